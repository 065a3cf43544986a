// The sysop's side of a call at the node's local screen: a two-line status
// bar at the top of the local screen with nine pages of caller data and
// help, the hot keys that chat with the caller, change the caller's level
// and minutes, throw the caller out or lock the caller out, shell to DOS,
// send or show a file and switch the screen lines, and the progress bar
// that the sysop tools draw. The bar exists only on the local screen; the
// caller sees only what the hot keys send through the door writers.
//
// The hot keys come from the local keyboard through the key wait, while
// SysOpKeysOff is clear. A key that wants Shift tests the shift state that
// came with the key itself (a terminal sends it with the key).
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// True when the key was a hot key and has been dealt with.
bool SysOpHotKey(std::uint8_t key);
// Page 1 to 9; 10 removes the bar; other numbers do nothing.
void ShowStatusPage(std::uint8_t page);
// Two bar lines ('^' toggles between the bar's two text colours); the
// first time, the text window shrinks to below the bar.
void DrawStatusBar(const std::string& line1, const std::string& line2);
void RemoveStatusBar();
// S at column 1..80 of bar row 1 or 2 in the given colours.
void WriteBarField(std::uint8_t attr, std::uint8_t back, std::uint8_t col, std::uint8_t row,
                   const std::string& s);
// Width cells through the door writers: Fraction (0 to 1) of them in
// FillCh, the rest in RestCh.
void DrawProgressBar(double fraction, std::uint8_t width, char fillCh, char restCh);
// The filled cells of a bar Width cells wide at Fraction, in the bar's own
// real arithmetic: 0 to Width.
int ProgressCells(double fraction, std::uint16_t width);
void ToggleScreenLines();
void PromptSendFile();
void PromptTypeFile();
void ClickSound();

// The local cursor (screen position and text attribute), kept while
// something is drawn outside the text window.
void SaveCursorState();
void RestoreCursorState();
// The whole screen as the window, for drawing over the bar's rows.
void FullScreenWindow();
// The text colours as the run time's TextColor and TextBackground set them.
void SetBarColours(std::uint8_t fore, std::uint8_t back);
// The next '^' of a bar text: the highlight colour, then the text colour.
void ToggleBarColour();

// The unit's start-up: installs the hot keys in the key wait.
void SysOpConsoleInit();

}  // namespace kit
