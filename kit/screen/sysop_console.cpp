/*
 * Gives the sysop hot keys and a two-row status bar above the program's text. SysOpConsoleInit
 * installs SysOpHotKey for the key wait; the handler then shows pages, changes the drop file
 * record or the minutes, or runs actions such as chat, shell and lockout. Pages and fields are
 * drawn through OnBar between SaveCursorState and RestoreCursorState, which share the single slot
 * g_cursor, so these brackets must not be nested. StatusBarShown decides whether program text
 * starts in row 1 or row 3, and StatusPage remembers the page to bring back.
 */
#include "screen/sysop_console.h"

#include <algorithm>
#include <random>
#include <string>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/tick_timers.h"
#include "common/utility.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/video.h"
#include "machine/speaker.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/macros.h"
#include "screen/text_output.h"
#include "screen/transfer_window.h"
#include "serial/port_operations.h"

namespace kit {

namespace {

namespace scr = platform::screen;

constexpr std::uint8_t kBullet = 0x04;
constexpr std::uint8_t kVipAttr = 0x8A, kChatAttr = 0x8C, kKillAttr = 0x8C;
constexpr int kPromptLength = 76;

// Hot key codes.
enum : std::uint8_t {
  kF10 = 196,
  kAltQ = 144,
  kAltT = 148,
  kAltS = 159,
  kAltG = 162,
  kAltH = 163,
  kAltL = 166,
  kAltZ = 172,
  kAltC = 174,
};

struct CursorState {
  int column = 1, row = 1;  // on the screen, not in the window
  std::uint8_t attr = 7;
};
CursorState g_cursor;
// True while the last caret chose the highlight colour. It is not reset between rows, so carets
// must come in pairs, or the next line starts with the colours swapped.
bool g_caretHighlight = false;

int TextTop() { return StatusBarShown ? 3 : 1; }

// Keeps the program's output and scrolling off the bar's rows. The row count is asked afresh
// because ToggleScreenLines changes it.
void TextWindow() { scr::Window(1, TextTop(), scr::kColumns, scr::Rows()); }

std::string Num(std::int32_t v, std::uint8_t width) { return IntToText(v, width); }
std::string Field(const std::string& s, std::uint8_t width) { return PadText(s, width); }
// Whole millions, cut and not rounded: 1999999 bytes show as 1.
std::string Millions(std::int32_t bytes) { return Num(bytes / 1000000, 5); }

// Writes S into bar row Row from column Col as the screen's cells: every
// character shows as its glyph (a caller's name may hold control
// characters), and nothing passes column 80. With Carets, '^' toggles the
// colour. The next free column (81 when the row is full).
int BarText(const std::string& s, int col, int row, bool carets) {
  for (char c : s) {
    if (carets && c == '^')
      ToggleBarColour();
    else if (col <= scr::kColumns)
      scr::PutCell(col++, row, c, platform::TextAttr);
  }
  return col;
}

// A whole bar row: the line, then blanks to its end.
void WriteBarLine(const std::string& s, int row) {
  // A full row gives 81, past the last column, and then there is nothing left to blank.
  const int end = BarText(s, 1, row, true);
  if (end <= scr::kColumns) {
    scr::GotoXY(end, row);
    scr::ClrEol();
  }
}

// Draws on the bar's rows with the cursor kept.
template <typename F>
void OnBar(F draw) {
  // Saved before the window changes, because the screen position is worked out from the window in
  // force. Restoring comes after draw, so it follows any change draw made to StatusBarShown.
  SaveCursorState();
  HideCursor();
  FullScreenWindow();
  draw();
  RestoreCursorState();
  ShowCursor();
  scr::Present();
}

// Off writes a blank, so one call both sets and wipes the mark between the page's brackets.
void Bullet(std::uint8_t col, std::uint8_t row, bool on, std::uint8_t attr) {
  if (on)
    WriteBarField(attr, BarBackColour, col, row, std::string(1, static_cast<char>(kBullet)));
  else
    WriteBarField(BarTextColour, BarBackColour, col, row, " ");
}

void ShowLevelOnBar() {
  // The place belongs to page 2; on another page, or with no bar, the write would land on other
  // text. Column 7 follows the six columns of " LvL [", as carets take up none.
  if (StatusPage == 2 && StatusBarShown)
    WriteBarField(BarHighlightColour, BarBackColour, 7, 1, Num(DropFile.SecurityLevel, 3));
}

void ShowMinutesOnBar() {
  if (StatusPage == 2 && StatusBarShown) WriteBarField(BarHighlightColour, BarBackColour, 7, 2, Num(MinutesLeft(), 3));
}

void ToneSweep(int from, int to) {
  // Both ends are sounded, one tone per hertz: 2000 to 4000 makes 2001 tones of 1 ms, so the call
  // blocks for about two seconds.
  const int step = from < to ? 1 : -1;
  for (int hz = from; hz != to + step; hz += step) {
    platform::Sound(static_cast<std::uint16_t>(hz));
    DelayMs(1);
  }
  platform::NoSound();
}

void Chat() {
  DisplayFile(NodeConfig.TextDirectory() + "CHATSTART", false);
  for (;;) {
    const std::uint8_t key = DoorReadKey();
    if (key == kKeyEsc) break;
    // Steps left and blanks the character; the backspace itself, written below, then moves the
    // cursor back onto the blank.
    if (key == kKeyBackspace) DoorWrite("\x1b[1D ");
    if (key == kKeyEnter) DoorNewLine();
    // Sent again for each key, since sysop and caller may take turns from one character to the
    // next.
    DoorWrite((RemoteKey ? NodeConfig.ChatColourCaller : NodeConfig.ChatColourSysOp).str());
    if (key != kKeyEnter) DoorWrite(std::string(1, static_cast<char>(key)));
  }
  DisplayFile(NodeConfig.TextDirectory() + "CHATEND", false);
}

[[noreturn]] void ThrowOut() {
  SendColour(15, 0);
  DoorClearScreen();
  DoorWriteLn("\a");
  DoorWriteLn("The Sysop is throwing you out of the door!");
  DoorWriteLn("Standby as control returns to " + NodeConfig.BoardName.str());
  // Five steps of 200 ms give the caller about a second to read the message before the door ends
  // with exit code 1.
  for (int n = 5; n >= 1; --n) {
    DoorWrite(std::to_string(n) + " ");
    DelayMs(200);
  }
  DoorWriteLn("Poff!");
  platform::Halt(1);
}

void Garbage() {
  static std::minstd_rand random(std::random_device{}());
  // Gives 8 to 22 characters with codes 33 to 254. Each goes out in its own write, so an at sign
  // cannot form a macro with its neighbours.
  const int count = 8 + static_cast<int>(random() % 15);
  for (int i = 0; i < count; ++i) DoorWrite(std::string(1, static_cast<char>(33 + random() % 222)));
}

void DosShell() {
  DoorWriteLn("SysOp has left the building...");
  PutEnvText("PROMPT=Type \"EXIT\" to return to Zephyr Version 2.68$_$p$g");
  ShellToDos("");
  // Keys typed while the shell ran are dropped, or they would reach the door as input; the port
  // buffers are emptied too when there is a caller on the line.
  platform::keyboard::Clear();
  if (!LocalMode) {
    FlushInput(DoorPort);
    FlushOutput(DoorPort);
  }
  DoorWriteLn("Thnx for waiting.");
}

void Lockout() {
  // Set before hanging up, since HangUpAndExit does not return and the record has to hold the new
  // level by then.
  DropFile.SecurityLevel = 0;
  DisplayFile(NodeConfig.TextDirectory() + "LOCKOUT", false);
  HangUpAndExit();
}

// The bar's file-name prompt: local keys only, straight from the keyboard.
std::string PromptFileName(const std::string& title) {
  DrawStatusBar(std::string(" ") + CenterText(title, 80, '\xC4'), std::string(" [^") + RepeatChar('\xFA', kPromptLength) + "^]");
  // Must follow DrawStatusBar, which uses the same saved slot and may move the text window down.
  SaveCursorState();
  FullScreenWindow();
  SetBarColours(BarHighlightColour, BarBackColour);
  // The field begins in column 3, after the blank and the bracket; its 76 dots reach column 78.
  scr::GotoXY(3, 2);
  scr::Present();
  std::string name;
  for (;;) {
    const char c = platform::keyboard::ReadKey();
    if (c == 0) {
      platform::keyboard::ReadKey();  // an extended key: its scan code
      continue;
    }
    const auto k = static_cast<std::uint8_t>(c);
    if (k == kKeyEnter) break;
    if (k == kKeyEsc) {
      // An empty name tells both prompt callers to do nothing, just as Enter on an empty field
      // does.
      name.clear();
      break;
    }
    if (k == kKeyBackspace) {
      if (!name.empty()) {
        name.pop_back();
        // Steps back, puts the dot of the empty field over the character and steps back again.
        scr::WriteText("\b\xFA\b");
      }
    } else if (k >= 32 && k <= 154 && name.size() < kPromptLength) {
      name.push_back(c);
      scr::WriteChar(c);
    }
    scr::Present();
  }
  RestoreCursorState();
  // The page shown before comes back; a bar that only the prompt opened goes.
  if (StatusPage >= 1 && StatusPage <= 9)
    ShowStatusPage(StatusPage);
  else
    RemoveStatusBar();
  return name;
}

}  // namespace

void SaveCursorState() {
  int x1, y1, x2, y2;
  scr::GetWindow(x1, y1, x2, y2);
  // Turns window coordinates into screen ones: window row 8 in a window starting at row 3 is
  // screen row 10.
  g_cursor.column = x1 + scr::WhereX() - 1;
  g_cursor.row = y1 + scr::WhereY() - 1;
  g_cursor.attr = platform::TextAttr;
}

void RestoreCursorState() {
  TextWindow();
  // Converts back using the window in force now, which may differ from the one at saving. Screen
  // row 10 becomes window row 8 under the bar; row 1, just covered by a new bar, would give -1 and
  // is raised to 1.
  scr::GotoXY(g_cursor.column, std::max(1, g_cursor.row - TextTop() + 1));
  platform::TextAttr = g_cursor.attr;
}

void FullScreenWindow() { scr::Window(1, 1, scr::kColumns, scr::Rows()); }

void SetBarColours(std::uint8_t fore, std::uint8_t back) {
  // Bit 7 is the blink bit of a text attribute, and a foreground of 16 to 31 asks for it as well:
  // 0x1E on background 1 becomes 0x8E and then 0x9E.
  const std::uint8_t f = static_cast<std::uint8_t>((fore & 0x8F) | ((fore & 0x10) ? 0x80 : 0));
  platform::TextAttr = static_cast<std::uint8_t>(f | ((back & 7) << 4));
}

void ToggleBarColour() {
  SetBarColours(g_caretHighlight ? BarTextColour : BarHighlightColour, BarBackColour);
  g_caretHighlight = !g_caretHighlight;
}

// StatusBarShown changes inside the drawing: the text window the cursor
// returns to depends on it.
void DrawStatusBar(const std::string& line1, const std::string& line2) {
  OnBar([&] {
    SetBarColours(BarTextColour, BarBackColour);
    WriteBarLine(line1, 1);
    WriteBarLine(line2, 2);
    StatusBarShown = true;
  });
}

void RemoveStatusBar() {
  if (!StatusBarShown) return;
  OnBar([] {
    for (int row = 1; row <= 2; ++row) {
      scr::GotoXY(1, row);
      scr::ClrEol();
    }
    StatusBarShown = false;
  });
}

void WriteBarField(std::uint8_t attr, std::uint8_t back, std::uint8_t col, std::uint8_t row, const std::string& s) {
  // Places outside the two bar rows are ignored, so a wrong position cannot touch the program's
  // text.
  if ((row != 1 && row != 2) || col < 1 || col > 80) return;
  // Colours are reduced to what a monochrome screen can show, with brightness and blink kept on a
  // dark background: 138 on background 1 becomes 143 on 0. Background 7 stays light, with dark
  // text.
  if (MonoScreen) {
    if (back == 7) {
      attr = attr > 128 ? 128 : 0;
    } else {
      back = 0;
      if (attr <= 6) attr = 7;
      else if (attr >= 8 && attr <= 14) attr = 15;
      else if (attr >= 128 && attr <= 134) attr = 135;
      else if (attr >= 136 && attr <= 142) attr = 143;
    }
  }
  OnBar([&] {
    SetBarColours(attr, back);
    BarText(s, col, row, false);
  });
}

void ShowStatusPage(std::uint8_t page) {
  const DropFileRecord& d = DropFile;
  switch (page) {
    case 1:
      DrawStatusBar(std::string(" User [^") + Field(d.UserName.str(), 30) + "^][^" + Field(d.Location.str(), 30) + "^]  Vip [ ]",
                    " Comment [^" + Field(d.Comment.str(), 45) + "^]  Help F5-F8   Chat [ ]");
      StatusPage = 1;
      // The page is drawn with blanks in the brackets, so the marks have to follow it; column 78
      // lies inside the last pair on both rows.
      if (d.VipFlag) Bullet(78, 1, true, kVipAttr);
      if (d.ChatFlag) Bullet(78, 2, true, kChatAttr);
      return;
    case 2:
      DrawStatusBar(std::string(" LvL [^") + Num(d.SecurityLevel, 3) + "^] UL(#/Mb) [^" + Num(d.Uploads, 5) + "^/^" +
                        Millions(d.UploadedBytes) + "^] Posted  [^" + Num(d.MessagesPosted, 5) + "^] Calls [^" +
                        Num(d.Calls, 5) + "^]",
                    " Min [^" + Num(MinutesLeft(), 3) + "^] DL(#/Mb) [^" + Num(d.Downloads, 5) + "^/^" +
                        Millions(d.DownloadedBytes) + "^] Recived [^" + Num(d.MessagesReceived, 5) +
                        "^] Kill User [ ]");
      StatusPage = 2;
      if (d.KillUserFlag) Bullet(62, 2, true, kKillAttr);
      return;
    case 3:
      DrawStatusBar(std::string(" UL Week [^") + Num(d.UlWeek, 11) + "^]      UL Month [^" + Num(d.UlMonth, 11) +
                        "^]      Byte Cred [^" + Num(d.ByteCredits, 11) + "^]",
                    " DL Week [^" + Num(d.DlWeek, 11) + "^]      UL Month [^" + Num(d.DlMonth, 11) +
                        "^]      File Cred [^" + Num(d.FileCredits, 11) + "^]");
      break;
    case 4:
      DrawStatusBar(std::string(" Baud rate  [^") + Num(d.BaudRate, 5) + "^] Top UL CPS [^" + Num(d.TopUploadCps, 4) +
                        "^] Lastdate [^" + d.LastCallDate.str() + "^] First date [^" + d.FirstCallDate.str() + "^]",
                    " Lock rate [^" + Num(d.LockRate, 6) + "^] Top DL CPS [^" + Num(d.TopDownloadCps, 4) +
                        "^] Lasttime [^" + d.LastCallTime.str() + "^] Birthdate  [^" + d.BirthDate.str() + "^]");
      break;
    case 5:
      DrawStatusBar(" Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen",
                    "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout");
      break;
    case 6:
      DrawStatusBar(" Shift: [^\x18^] Inc Time 1 Min    [^\x1A^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]",
                    "        [^\x19^] Dec Time 1 Min    [^\x1B^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]");
      break;
    case 7:
      DrawStatusBar(" Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Ruro User Up ;)",
                    "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode");
      break;
    case 8:
      DrawStatusBar(" [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys",
                    " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar");
      break;
    case 9:
      DrawStatusBar("", " \xC4\xC4 ^Zephyr Door Kit Version 2.68^ \xC4\xC4");
      break;
    // Recorded as page 10, outside 1 to 9, so a later prompt or mode change does not bring the bar
    // back.
    case 10:
      RemoveStatusBar();
      break;
    // An unknown page leaves both the bar and StatusPage as they are.
    default:
      return;
  }
  StatusPage = page;
}

bool SysOpHotKey(std::uint8_t key) {
  // The shift state that came with this key.
  const bool shift = ShiftPressed();
  // The codes run on from F1 (187) to F10 (196), so the difference plus one is the page: F10 gives
  // 196 - 187 + 1 = 10.
  if (key >= kKeyF1 && key <= kF10) {
    ShowStatusPage(static_cast<std::uint8_t>(key - kKeyF1 + 1));
    return true;
  }
  // Without Shift, this and the other editing and cursor keys fall through to the switch, which
  // returns false, and the program gets them.
  if (key == kKeyIns && shift) {
    DropFile.VipFlag = DropFile.VipFlag ? 0 : 1;
    if (StatusPage == 1 && StatusBarShown) Bullet(78, 1, DropFile.VipFlag != 0, kVipAttr);
    ClickSound();
    return true;
  }
  if (key == kKeyDel && shift) {
    if (DropFile.KillUserFlag) {
      DropFile.KillUserFlag = 0;
      ToneSweep(2000, 4000);
    } else {
      DropFile.KillUserFlag = 1;
      ToneSweep(4000, 2000);
    }
    if (StatusPage == 2 && StatusBarShown) Bullet(62, 2, DropFile.KillUserFlag != 0, kKillAttr);
    return true;
  }
  if (key == kKeyHome && shift) {
    DoorWrite("\a");
    return true;
  }
  if (key == kKeyEnd && shift) {
    ToggleScreenLines();
    return true;
  }
  if ((key == kKeyPgUp || key == kKeyPgDn) && shift) {
    // Worked out as int so that it can go below zero before the clamp: 3 - 5 = -2 becomes 0, where
    // the unsigned field would wrap. At the top, 253 + 5 stops at 255.
    int level = DropFile.SecurityLevel + (key == kKeyPgUp ? 5 : -5);
    DropFile.SecurityLevel = static_cast<std::uint16_t>(std::clamp(level, 0, 255));
    ShowLevelOnBar();
    ClickSound();
    return true;
  }
  if ((key == kKeyUp || key == kKeyDown || key == kKeyRight || key == kKeyLeft) && shift) {
    const int change = key == kKeyUp ? 1 : key == kKeyDown ? -1 : key == kKeyRight ? 5 : -5;
    // The limit of 999 fits the three columns that the bar has for minutes.
    StartMinutes = static_cast<std::int16_t>(std::clamp(StartMinutes + change, 0, 999));
    ShowMinutesOnBar();
    ClickSound();
    return true;
  }
  // ThrowOut and HangUpAndExit do not return, so their cases cannot run on into the next one.
  switch (key) {
    case kAltC: Chat(); return true;
    case kAltQ: ThrowOut();
    case kAltH: HangUpAndExit();
    case kAltG: Garbage(); return true;
    case kAltT: PromptTypeFile(); return true;
    case kAltS: DoorClearScreen(); return true;
    case kKeyAltJ: DosShell(); return true;
    case kAltZ: PromptSendFile(); return true;
    case kAltL: Lockout(); return true;
    default: return false;
  }
}

int ProgressCells(double fraction, std::uint16_t width) {
  if (width == 0) return 0;
  // Rounds down, so the last cell fills only at the full fraction: 0.5 of 40 is 50 / 2.5 = 20
  // cells, and 0.99 of 10 is 9. Fractions below 0 or above 1 are held to an empty or full bar.
  const double cells = fraction * 100.0 / (100.0 / width);
  return cells <= 0 ? 0 : (cells >= width ? width : static_cast<int>(cells));
}

void DrawProgressBar(double fraction, std::uint8_t width, char fillCh, char restCh) {
  if (width == 0) return;
  const int n = ProgressCells(fraction, width);
  // The two parts add up to width, so a redraw from the same column covers the previous bar
  // completely.
  DoorWrite(std::string(static_cast<std::size_t>(n), fillCh) + std::string(static_cast<std::size_t>(width - n), restCh));
}

void ToggleScreenLines() {
  // Kept across the mode change so that the program goes on in its own colour.
  const std::uint8_t attr = platform::TextAttr;
  if (EgaPresent() && !ExtendedLines) {
    platform::bios::SetVideoMode(3);
    Set43Or50Lines();
    ExtendedLines = true;
  } else {
    platform::bios::SetVideoMode(MonoScreen ? 7 : 3);
    ExtendedLines = false;
  }
  platform::TextAttr = attr;
  // The new mode has a different number of rows, so the text window has to be set again before
  // anything is drawn.
  TextWindow();
  if (StatusBarShown && StatusPage >= 1 && StatusPage <= 9) {
    // A fresh mode shows a clear screen: the bar is drawn again whole.
    StatusBarShown = false;
    ShowStatusPage(StatusPage);
  }
  scr::Present();
}

void PromptSendFile() {
  const std::string name = PromptFileName("[ ^Enter path & filename of the file to send, Esc=Quit ^]");
  if (!name.empty() && FileExists(name)) SendFile(name);
}

void PromptTypeFile() {
  const std::string name = PromptFileName("[ ^Enter path + filename to display or Esc to quit^ ]");
  // The name must exist exactly as typed, so the .ANS and .ASC endings that DisplayFile can add do
  // not come into play here.
  if (!name.empty() && FileExists(name)) {
    DoorNewLine();
    DisplayFile(name, true);
  }
}

void ClickSound() {
  platform::Sound(200);
  DelayMs(5);
  platform::NoSound();
}

// Until this runs the handler stays uninstalled and the keys above go to the program like others.
void SysOpConsoleInit() { HandleSysOpKey = SysOpHotKey; }

}  // namespace kit
