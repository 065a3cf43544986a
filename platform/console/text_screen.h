// The PC's text screen: a buffer of character/attribute cells (what video
// memory holds), a cursor, a window and the console operations that the
// run time's console unit offers on it. Tests read the cells directly;
// when standard output is a terminal the buffer is also shown there, in
// colour, with the PC's characters as their Unicode glyphs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::screen {

constexpr int kColumns = 80;
constexpr int kMaxRows = 50;

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;
};

// Rows of the current text mode: 25, 43 or 50.
int Rows();
void SetRows(int rows);

// The cell at 0-based row and column (video memory).
Cell& At(int row, int column);
// A row's characters as text (trailing blanks kept).
std::string RowText(int row);
// Fills the whole screen with blanks in the given attribute; cursor home.
void Reset(std::uint8_t attr = 0x07);

// ---- the console unit's operations (1-based, relative to the window) ----
void Window(int x1, int y1, int x2, int y2);
void GetWindow(int& x1, int& y1, int& x2, int& y2);
void GotoXY(int x, int y);  // outside the window: ignored
int WhereX();
int WhereY();
void ClrScr();   // the window in TextAttr; cursor to its top left
void ClrEol();   // from the cursor to the window's right edge
// Writes one character at the cursor in TextAttr: CR, LF, BS and BEL act
// as controls; the cursor wraps at the window's right edge and the window
// scrolls at its bottom.
void WriteChar(char ch);
void WriteText(std::string_view text);
// Writes a character without moving the cursor or treating controls.
void PutCell(int x, int y, char ch, std::uint8_t attr);
// Attribute bit 7: blinking (true, at start) or a bright background.
void SetBlinkEnabled(bool blink);
bool BlinkEnabled();
// BEL: the speaker. Counted, for tests; a terminal gets its bell.
int BeepCount();
void Beep();

// ---- the real terminal ---------------------------------------------------
// The buffer is shown when standard output is a terminal (not TERM=dumb,
// not DOS_SCREEN=headless): from its top left, the PC's characters as their
// Unicode glyphs (the control characters too, as the PC draws them), the
// attributes as ANSI colours (bright foregrounds as 90-97, blink as 5),
// the cursor where the console unit has it and hidden when the BIOS cursor
// shape hides it. The first Present takes the terminal over (clears it,
// turns line wrap off, puts the keyboard into raw mode); at the end of the
// program, or when it is ended by a signal, the terminal gets its colours,
// cursor and line wrap back and the cursor goes below the screen's rows.
//
// The terminal is the PC's display, and shows the buffer the way a display
// refreshes: a Present that comes less than kRefreshInterval after the last
// one that wrote to the terminal is held (only remembered), so a program
// that writes its screen thousands of times a second (a spinner) does not
// pay a terminal write for each. The first Present after a quiet moment is
// written at once. A held Present is carried out, at the latest, by the
// next Present after the interval, by Refresh (every wait for a key goes
// through it), by the keyboard's checks for a key once the interval has
// passed, by a read of a key, a pause, ReleaseTerminal, and before text
// goes straight to standard output or a child program is given the
// terminal. What the program sees in the cells never waits for any of this.
inline constexpr std::chrono::milliseconds kRefreshInterval{10};
// True when the buffer is being shown on a terminal.
bool Showing();
// Brings the terminal up to date with the buffer (only the cells that
// changed since the last time; all of them after a resize), or holds it.
void Present();
// Present, but only once the screen has been shown, and never held: the
// idle call uses it, so cells written without a Present still reach the
// terminal, while a program that never showed the screen keeps the
// terminal to itself.
void Refresh();
// Carries out a held Present now; nothing (not even a look at the clock)
// when none is held.
void PresentHeld();
// Carries out a held Present once the refresh interval has passed: for the
// checks a busy program makes between its steps.
void PresentHeldWhenDue();
// Puts the terminal back as it was found (cursor shown, colours reset,
// line wrap on, keyboard out of raw mode); a later Present takes it again.
void ReleaseTerminal();

// The clock the refresh interval is measured on (tests): nullptr for the
// steady clock.
using RefreshClock = std::chrono::steady_clock::time_point (*)();
void SetRefreshClock(RefreshClock now);

}  // namespace platform::screen
