/*
 * Runs other programs from the command bar while Quiver's heap is swapped out. Both commands put a
 * notice on the bar line, pause, release the port, call RunSwapped and take the port back. The DOS
 * jump also saves and restores the local screen and the current directory; the personalizer run
 * ends by reading the configuration again and redrawing the page.
 */
#include "shell_commands.h"

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/utility.h"
#include "console/text_screen.h"
#include "door_config.h"
#include "dos/dos_files.h"
#include "local_screen_copy.h"
#include "page_buffer.h"
#include "page_end_loop.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"
#include "shell_swapper.h"

namespace quiver {

namespace {

constexpr std::uint16_t kPortPauseMs = 200;

void NoticeOnBarLine(const std::string& text) {
  kit::DoorGotoXY(11, static_cast<std::uint8_t>(ScreenLines() - 1));
  kit::DoorWrite(DoorColourCodes[kForeground2] + text);
}

// Grey on black and a clear screen, on the local screen alone: the port is
// released by now.
void ClearLocalScreen() { kit::WriteLocal("\x1b[0;37;40m\x1b[2J\x1b[H"); }

}  // namespace

// The node number keeps nodes that share a directory from using the same swap file: node 3 gets
// QUIVER3.SWP.
std::string SwapFileNameForNode() { return "QUIVER" + std::to_string(kit::NodeNumber) + ".SWP"; }

// RunSwapped sends stage 1 after the swap target is reserved, so the medium flags and SwapSize
// already hold this run's values.
void ShowShellBanner(std::uint16_t stage, std::uint16_t) {
  if (stage != 1) return;
  const char* medium = SwapInXms ? "XMS." : SwapInEms ? "EMS." : SwapInFile ? "DISK." : "";
  kit::WriteLocal("Quiver \xAE+--+\xAF DOS Shell.\r\n");
  kit::WriteLocal("Swapping " + std::to_string(SwapSize) + " bytes to " + medium + "\r\n");
  kit::WriteLocal("Type \"EXIT\" + <ENTER> to return to Quiver v1.20\r\n");
  platform::screen::Present();
}

void SysOpJumpToDos() {
  SaveLocalScreen();
  NoticeOnBarLine(std::string(12, ' ') + DoorColourCodes[kForeground2] +
                  "The SysOp has jumped to DOS, please wait...\x1b[0J");
  kit::PauseMs(kPortPauseMs);
  kit::SuspendPort();
  ClearLocalScreen();
  std::string directory;
  // Drive 0 is the current drive, whose directory is always there to read.
  static_cast<void>(platform::dos::GetCurrentDir(0, directory));
  // The empty command starts an interactive shell, and only then does RunSwapped send the stage 1
  // that prints the banner.
  RunSwapped("", false, ShowShellBanner, SwapFileNameForNode());
  // The current directory belongs to DOS, not to the program, so a CD typed in the shell would
  // otherwise stay in force here.
  platform::ChDir(directory);
  platform::InOutCheck();
  RestoreLocalScreen();
  kit::ResumePort();
  kit::PauseMs(kPortPauseMs);
  DrawListCommandBar();
}

void RunPersonalizer() {
  NoticeOnBarLine("Loading Quiver Personalizer   @X07\x1b[3D");
  kit::PauseMs(kPortPauseMs);
  kit::SuspendPort();
  RunSwapped("QVPERSON U -N" + std::to_string(kit::NodeNumber), false, nullptr, SwapFileNameForNode());
  kit::ResumePort();
  ReadQuiverConfig();
  BuildColourCodes();
  if (kit::DropFile.ScreenLines > 25 && platform::screen::Rows() <= 25) kit::Set43Or50Lines();
  RedrawPage(true);
}

}  // namespace quiver
