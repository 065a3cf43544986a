// The video BIOS and the keyboard BIOS's shift flags, as far as the kit's
// start-up and utility units use them: the text mode, the text attribute,
// the cursor's shape and position, the adapter tests and the 8x8 font.
#pragma once

#include <cstdint>

namespace platform {

// The text attribute that local output uses (colour 7 on 0 at start).
extern std::uint8_t TextAttr;

namespace bios {

// Mode 3 is 80x25 colour text, mode 7 monochrome text.
std::uint8_t GetVideoMode();
void SetVideoMode(std::uint8_t mode);
// Screen rows of the current mode (25, 43 or 50).
std::uint8_t ScreenRows();

// Cursor scan lines; a start line with bit 5 (20h) hides the cursor.
void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine);
void GetCursorShape(std::uint8_t& startLine, std::uint8_t& endLine);
// Page 0 cursor, 0-based row and column.
void SetCursorPosition(std::uint8_t row, std::uint8_t column);
void GetCursorPosition(std::uint8_t& row, std::uint8_t& column);

// Function 12h/BL=10h: answers CX changed on an EGA or better.
bool EgaInfoAnswers();
// Function 1Ah: answers AL=1Ah on a VGA.
bool VgaDisplayCodeAnswers();
// Loads the 8x8 font into the current text mode: 43 lines on EGA, 50 on VGA.
void Load8x8Font();

// Multiplex 1A00h: an ANSI console driver answers AL=FFh.
bool AnsiDriverInstalled();

// Keyboard flags at 40h:17h (bit 0 right Shift, bit 1 left Shift, ...).
std::uint8_t KeyboardShiftFlags();

}  // namespace bios
}  // namespace platform
