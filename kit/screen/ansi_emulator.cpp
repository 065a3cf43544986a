/*
 * Interprets ANSI escape sequences one character at a time and turns them into cursor moves,
 * erasures and colours on the local text screen. Plain text is written at once; after an escape,
 * parameters collect in the shared state g until a final character runs the command and the
 * sequence is reset. The saved cursor position and the reverse, bold and blink flags outlive that
 * reset. The characters of a sequence are also kept aside, so that one that cannot be interpreted
 * is shown as text.
 */
#include "screen/ansi_emulator.h"

#include <string>

#include "machine/speaker.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace kit {

namespace {

namespace scr = platform::screen;

// Fixed behaviour of this emulator.
constexpr bool IgnoreModeSet = true;
// J or K without a number acts like 2, so ESC[K blanks the whole row and not just the rest of it.
constexpr bool EraseAllByDefault = true;
constexpr bool MaskBlinkInReverse = false;
constexpr bool HoldLastColumn = false;
int ScreenWidth = 80;
int ScreenHeight = 25;

constexpr int kParams = 5;
// Further digits are dropped, which keeps a value at 99999 or less, well inside an int.
constexpr std::size_t kParamDigits = 5;
constexpr std::size_t kPushbackMax = 10;
// PC colours of the ANSI colour numbers 0 to 7.
constexpr std::uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The states are 0 for plain text, 1 after the escape, 2 after the bracket, 3 after a semicolon
// and 4 after a digit.
struct State {
  int state = 0;
  std::string param[kParams];
  int index = 0;  // 0-based current parameter
  int value[kParams] = {};
  bool defaulted[kParams] = {};
  std::string pushback;
  bool reverse = false, bold = false, blink = false;
  int savedX = 1, savedY = 1;
} g;

void PutText(char ch) {
  if (ch == '\x0c')
    scr::ClrScr();
  else if (ch == '\a')
    Beep();
  else
    scr::WriteChar(ch);
}

void WritePushbackAsText() {
  for (char c : g.pushback) PutText(c);
}

void ResetSequence() {
  g.state = 0;
  g.index = 0;
  for (int i = 0; i < kParams; ++i) {
    g.param[i].clear();
    g.defaulted[i] = false;
  }
  g.pushback.clear();
}

int WindowWidth() {
  int x1, y1, x2, y2;
  scr::GetWindow(x1, y1, x2, y2);
  return x2 - x1 + 1;
}

void Goto(int x, int y) {
  // Only the low end is held here, so ESC[0;0H goes to column 1, row 1.
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  scr::GotoXY(x, y);
}

// Blanks (x1, y1) to (x2, y2) in reading order and puts the cursor back.
void EraseRegion(int x1, int y1, int x2, int y2) {
  int x = scr::WhereX(), y = scr::WhereY();
  for (int row = y1; row <= y2; ++row) {
    int from = row == y1 ? x1 : 1;
    int to = row == y2 ? x2 : ScreenWidth;
    scr::GotoXY(from, row);
    if (to >= ScreenWidth) {
      scr::ClrEol();
    } else {
      int x0, y0, xw, yw;
      scr::GetWindow(x0, y0, xw, yw);
      // Cursor positions count from the window's corner, while PutCell takes screen positions, so
      // the window's origin is added. PutCell serves where the row must keep its cells to the
      // right, which ClrEol would blank.
      for (int col = from; col <= to; ++col) scr::PutCell(x0 + col - 1, y0 + row - 1, ' ', platform::TextAttr);
    }
  }
  scr::GotoXY(x, y);
}

// Exchanges foreground and background but leaves the bold and blink bits in place: 0x1E becomes
// 0x69.
std::uint8_t SwapNibbles(std::uint8_t a) {
  return static_cast<std::uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4));
}

void SelectRendition() {
  for (int i = 0; i <= g.index && i < kParams; ++i) {
    std::uint8_t a = platform::TextAttr;
    // Reverse is undone before a parameter is applied and redone after it, so that colour numbers
    // change the real foreground or background. With reverse on and 0x70 showing, 31 works on
    // 0x07, gives 0x04 and ends as 0x40.
    if (g.reverse) a = SwapNibbles(a);
    int p = g.value[i];
    if (p == 0) {
      a = 7;
      g.reverse = g.bold = g.blink = false;
    } else if (p == 1 || p == 4) {
      g.bold = true;
    } else if (p == 5 || p == 6) {
      g.blink = true;
    } else if (p == 7) {
      g.reverse = true;
    } else if (p == 8) {
      a = 0;
    } else if (p == 27) {
      g.reverse = false;
    } else if (p >= 30 && p <= 37) {
      a = static_cast<std::uint8_t>((a & 0xF8) | kPcColour[p - 30]);
    } else if (p >= 40 && p <= 47) {
      a = static_cast<std::uint8_t>((a & 0x8F) | kPcColour[p - 40] << 4);
    }
    if (g.reverse) {
      a = SwapNibbles(a);
      if (MaskBlinkInReverse) a &= 0x7F;
    }
    if (g.bold) a |= 0x08;
    if (g.blink) a |= 0x80;
    platform::TextAttr = a;
  }
}

}  // namespace

// Holds up the caller for a quarter of a second, 150 and then 100 milliseconds.
void Beep() {
  platform::Sound(400);
  platform::Delay(150);
  platform::Sound(300);
  platform::Delay(100);
  platform::NoSound();
}

void ResetAnsiEmulator() { ResetSequence(); }

void AnsiEmulatorCommand(char final) {
  for (int i = 0; i < kParams; ++i) {
    const std::string& p = g.param[i];
    bool ok = !p.empty();
    int v = 0;
    for (char c : p) v = v * 10 + (c - '0');
    g.value[i] = ok ? v : 1;
    g.defaulted[i] = !ok;
  }
  if ((final == 'J' || final == 'K') && g.defaulted[0]) g.value[0] = EraseAllByDefault ? 2 : 0;
  // A move by 0 counts as a move by 1.
  if ((final == 'A' || final == 'B' || final == 'C' || final == 'D') && g.value[0] == 0) g.value[0] = 1;
  const int p1 = g.value[0], p2 = g.value[1];
  const int x = scr::WhereX(), y = scr::WhereY();
  switch (final) {
    case 'A': Goto(x, y - p1); break;
    case 'B': Goto(x, y + p1); break;
    case 'C': Goto(x + p1, y); break;
    case 'D': Goto(x - p1, y); break;
    case 'H':
    // The row comes first in the sequence and the column first in Goto: ESC[5;10H goes to column
    // 10, row 5.
    case 'f': Goto(p2, p1); break;
    case 'J':
      if (p1 == 0)
        EraseRegion(x, y, ScreenWidth, ScreenHeight);
      else if (p1 == 1)
        EraseRegion(1, 1, x, y);
      else if (p1 == 2)
        scr::ClrScr();
      break;
    case 'K':
      if (p1 == 0)
        EraseRegion(x, y, ScreenWidth, y);
      else if (p1 == 1)
        EraseRegion(1, y, x, y);
      else if (p1 == 2)
        EraseRegion(1, y, ScreenWidth, y);
      break;
    case 'h':
    case 'l':
      if (!IgnoreModeSet && p1 >= 0 && p1 <= 3) {
        platform::bios::SetVideoMode(static_cast<std::uint8_t>(p1));
        ScreenWidth = p1 <= 1 ? 40 : 80;
      }
      break;
    case 'm': SelectRendition(); break;
    case 's':
      g.savedX = x;
      g.savedY = y;
      break;
    case 'u': Goto(g.savedX, g.savedY); break;
    default: WritePushbackAsText(); break;
  }
}

void AnsiEmulatorWrite(char ch) {
  // Stored before the character is looked at, so that the one that breaks a sequence is shown
  // along with the rest.
  if (g.pushback.size() < kPushbackMax) g.pushback.push_back(ch);
  switch (g.state) {
    case 0:
      if (ch == '\x1b') {
        g.state = 1;
        return;
      }
      if (ch == '\n') {
        std::uint8_t saved = platform::TextAttr;
        // Drops background and blink for the line feed, so that a row scrolled in is not filled
        // with the current background colour.
        platform::TextAttr &= 0x0F;
        scr::WriteChar(ch);
        platform::TextAttr = saved;
      } else if (ch == '\x0c') {
        scr::ClrScr();
      } else if (ch == '\a') {
        Beep();
      } else {
        const bool lastColumn = scr::WhereX() == WindowWidth();
        const int row = scr::WhereY();
        scr::WriteChar(ch);
        if (lastColumn && ch != '\r' && HoldLastColumn) scr::GotoXY(WindowWidth(), row);
      }
      g.pushback.clear();
      return;
    case 1:
      if (ch == '[') {
        g.state = 2;
      } else {
        WritePushbackAsText();
        ResetSequence();
      }
      return;
    default:
      if (ch >= '0' && ch <= '9') {
        if (g.param[g.index].size() < kParamDigits) g.param[g.index].push_back(ch);
        g.state = 4;
      } else if (ch == '=' || ch == '?') {
      } else if (ch == ';') {
        // A second semicolon in a row, or a sixth parameter, gives the sequence up as text; what
        // follows is then treated as plain characters.
        if (g.state == 3 || g.index + 1 >= kParams) {
          WritePushbackAsText();
          ResetSequence();
        } else {
          ++g.index;
          g.state = 3;
        }
      } else {
        // The command must run before the reset, since it reads the parameters and the kept
        // characters.
        AnsiEmulatorCommand(ch);
        ResetSequence();
      }
      return;
  }
}

void AnsiEmulatorWriteStr(std::string_view text) {
  for (char c : text) AnsiEmulatorWrite(c);
  platform::screen::Present();
}

}  // namespace kit
