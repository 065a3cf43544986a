/*
 * Draws the sysop's command bar and runs the command behind each key. RunSysOpMenu reads a key,
 * folds it to upper case, checks the level through CommandAllowed and calls the tool; then it
 * redraws the page and the bar, since a tool may have overwritten both. SysOpLetter uses the same
 * level check, so the bar and the key loop agree on what is open. AskOptimize is a second prompt
 * that handles its own page redraw.
 */
#include "sysop_menu.h"

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/utility.h"
#include "copy_move_tools.h"
#include "door_config.h"
#include "file_lists/scan_animation.h"
#include "list_edit_tools.h"
#include "list_optimizer.h"
#include "nuke_tool.h"
#include "page_buffer.h"
#include "screen/key_wait.h"
#include "screen/text_output.h"

namespace quiver {

MenuScreen MemoryInfoScreen = nullptr;

namespace {

const std::string& Fg(int colour) { return DoorColourCodes[colour]; }

std::string Item(const std::string& letter, const std::string& rest) {
  return Fg(kForeground3) + "[" + letter + Fg(kForeground3) + "]" + Fg(kForeground1) + rest;
}
std::string Separator() { return Fg(kFileList4) + ","; }

// The level byte of a command letter; the items without one are open to
// everyone who reaches the menu.
bool CommandAllowed(char letter) {
  const QuiverConfigRecord& c = QuiverConfig;
  switch (letter) {
    case 'C': return LevelAllows(c.CommentLevel);
    case 'R': return LevelAllows(c.RemoveCommentLevel);
    case 'D': return LevelAllows(c.DeleteLevel);
    case 'M': return LevelAllows(c.MoveLevel);
    case 'N': return LevelAllows(c.NukeLevel);
    case 'P': return LevelAllows(c.CopyLevel);
    case 'O': return LevelAllows(c.OptimizeLevel);
    default: return true;
  }
}

void RedrawWithMenu() {
  RedrawPage(true);
  DrawSysOpMenuBar();
}

void GreyClear() {
  kit::SendColour(7, 0);
  kit::DoorClearScreen();
}

}  // namespace

std::string SysOpLetter(char letter) {
  // A refused 'C' is shown as 'c'; the letter passed in has to be upper case for this shift and
  // for the level lookup.
  const char shown = CommandAllowed(letter) ? letter : static_cast<char>(letter - 'A' + 'a');
  return Fg(kForeground2) + shown;
}

void DrawSysOpMenuBar() {
  // The bar takes the last two screen rows. The erase sequence that ends the first row clears the
  // rest of the screen before the second row is written.
  kit::DoorGotoXY(1, static_cast<std::uint8_t>(ScreenLines() - 1));
  kit::DoorWrite(Fg(kForeground4) + "Quiver v1.20" + std::string(3, '\xC4') + ": ");
  kit::DoorWrite(Item(SysOpLetter('C'), "omment") + Separator());
  kit::DoorWrite(Item(SysOpLetter('R'), "emove comment(s)") + Separator());
  kit::DoorWrite(Item(SysOpLetter('D'), "elete") + Separator());
  kit::DoorWrite(Item(SysOpLetter('M'), "ove") + Separator());
  kit::DoorWrite(Item(SysOpLetter('N'), "uke") + Separator());
  kit::DoorWrite(Fg(kForeground1) + "co" + Item(SysOpLetter('P'), "y") + Separator());
  kit::DoorWriteLn("\x1b[0J");
  kit::DoorWrite(Item(Fg(kForeground2) + "S", "how Nuke Config") + Separator());
  kit::DoorWrite(Item(SysOpLetter('O'), "ptimize") + Separator());
  kit::DoorWrite(Item(Fg(kForeground2) + "F", "reeMem"));
}

void RunSysOpMenu(std::uint16_t conference, std::uint8_t area) {
  // Only the optimizer prompt gets this narrowed number, where conference 300 becomes 255; the
  // other tools receive the full one.
  const auto conf = static_cast<std::uint8_t>(conference > 255 ? 255 : conference);
  DrawSysOpMenuBar();
  for (;;) {
    std::uint8_t key = kit::DoorReadKey();
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 32);
    if (key == kit::kKeyEnter || key == kit::kKeyEsc) return;
    if (std::string_view("CDFMNOPRS").find(static_cast<char>(key)) == std::string_view::npos) continue;
    const char letter = static_cast<char>(key);
    // The lower-case letter in the bar is only a display, so the level is enforced here. S and F
    // have no level byte and pass.
    if (!CommandAllowed(letter)) continue;
    switch (letter) {
      case 'C': RunCommentTool(conference, area); break;
      case 'R': RunRemoveCommentTool(conference, area); break;
      case 'D': RunDeleteTool(conference, area); break;
      case 'M': RunMoveTool(conference, area); break;
      case 'P': RunCopyTool(conference, area); break;
      case 'N':
        GreyClear();
        RunNukeTool(0);
        kit::DeleteIfExists(NukeTrackFileName());
        break;
      case 'S':
        // When the configuration does not load, nothing has been drawn over the page yet, so the
        // loop goes on without a redraw.
        if (!LoadNukeConfig()) continue;
        GreyClear();
        ShowNukeConfig(true);
        break;
      case 'F':
        if (MemoryInfoScreen) MemoryInfoScreen();
        break;
      case 'O':
        // AskOptimize redraws the page itself after a run, and its prompt covers only the last
        // row, so putting the bar back is enough here.
        AskOptimize(conf, area);
        DrawSysOpMenuBar();
        continue;
    }
    RedrawWithMenu();
  }
}

void AskOptimize(std::uint16_t conference, std::uint8_t area) {
  const bool animation = kit::ScanAnimationOn();
  // Esc is one of the prompt's answers, so abort on Esc is off until the end. It is then set to on
  // whatever it was before, while the scan animation gets its earlier setting back.
  kit::SetAbortOnEsc(false);
  kit::SetScanAnimation(false);
  kit::DoorGotoXY(1, ScreenLines());
  kit::DoorWrite(Fg(kForeground4) + "[O]ptimize" + std::string(3, '\xC4') + "--: ");
  kit::DoorWrite(Fg(kForeground3) + "[" + Fg(kForeground2) + "G" + Fg(kForeground3) + "]" + Fg(kForeground1) +
                 "lobal or ");
  kit::DoorWrite(Fg(kForeground3) + "[" + Fg(kForeground2) + "A" + Fg(kForeground3) + "]" + Fg(kForeground1) + "rea" +
                 Fg(kForeground4) + ":   " + "\x1b[0K" + "\x1b[2D");
  std::uint8_t key;
  do {
    key = kit::DoorReadKey();
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 32);
  } while (key != kit::kKeyEnter && key != kit::kKeyEsc && key != 'A' && key != 'G');
  if (key == 'A' || key == 'G') {
    GreyClear();
    // The listed area is sorted for A; G leaves the arguments aside and goes through all
    // conferences.
    if (key == 'A')
      OptimizeArea(static_cast<std::uint8_t>(conference > 255 ? 255 : conference), area);
    else
      OptimizeAllConferences();
    kit::DoorWrite("(Pause)...Press Space to Resume.");
    kit::DoorReadKey();
    RedrawPage(true);
  }
  kit::SetScanAnimation(animation);
  kit::SetAbortOnEsc(true);
}

}  // namespace quiver
