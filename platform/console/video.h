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

// Function 10h/03h (EGA or better): BL = 1 makes attribute bit 7 blink,
// 0 a bright background.
void SetBlinkBit(bool blink);
// The equipment byte at 40h:10h: bits 4 and 5 are the initial video mode,
// 11b for the monochrome 80x25 adapter, 10b for colour 80x25.
std::uint8_t EquipmentByte();
// The mode-control registers of the colour (3D8h) and monochrome (3B8h)
// adapters on the I/O bus; bit 5 of a value written there enables blinking.
void InstallModeControlPorts();

// Multiplex 1A00h: an ANSI console driver answers AL=FFh.
bool AnsiDriverInstalled();

// Keyboard flags at 40h:17h (bit 0 right Shift, bit 1 left Shift, ...).
std::uint8_t KeyboardShiftFlags();

}  // namespace bios
}  // namespace platform
