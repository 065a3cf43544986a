// The PC's text screen: a buffer of character/attribute cells (what video
// memory holds), a cursor, a window and the console operations that the
// run time's console unit offers on it. Tests read the cells directly;
// when standard output is a terminal the buffer is also shown there, in
// colour, with the PC's characters as their Unicode glyphs.
#pragma once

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
// BEL: the speaker. Counted, for tests; a terminal gets its bell.
int BeepCount();
void Beep();

// ---- the real terminal ---------------------------------------------------
// True when the buffer is being shown on a terminal.
bool Showing();
// Brings the terminal up to date with the buffer (only what changed).
void Present();
// Puts the terminal back as it was found (cursor shown, colours reset).
void ReleaseTerminal();

}  // namespace platform::screen
