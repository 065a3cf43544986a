// All text a door shows goes through these writers: to the local screen
// and, in a remote call, byte by byte to the caller, after pipe colour
// codes, macros and @X colour codes are expanded. Both colour notations
// become ANSI sequences for a caller with ANSI and vanish otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// 0: local text goes through the kit's ANSI emulator; 1: through the DOS
// console, for an ANSI console driver to interpret.
extern std::uint8_t LocalOutputMode;

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text = {});
void RemoteWrite(std::string_view text);
void RemoteWriteLn(std::string_view text = {});
void DoorNewLine();
void DoorClearScreen();
void DoorSaveCursor();
void DoorRestoreCursor();
void DoorGotoXY(std::uint8_t column, std::uint8_t row);
void SendColour(std::uint8_t fore, std::uint8_t back);
std::string TwoDigits(std::uint8_t n);
void WriteLocal(std::string_view text);
void SendByte(std::uint8_t b);
bool DetectAnsiConsole();
void CloseAnsiConsole();
bool AnsiConsoleOpen();
void DiscardInput();
void ExpandPipeCodes(std::string& text);
void ExpandXColourCodes(std::string& text);
// How the two translations work: Ansi, whether codes become sequences or
// vanish; NodeColours, whether the node's colours (|51 to |54, @X90 to
// @X94) are there. A program without a call has no node colours, so those
// codes vanish like the numbers without a sequence. The one-argument forms
// are the door's: AnsiOn, with the node colours.
struct ColourCodeStyle {
  bool ansi;
  bool nodeColours;
};
void ExpandPipeCodes(std::string& text, ColourCodeStyle style);
void ExpandXColourCodes(std::string& text, ColourCodeStyle style);
// Whether an @X colour code (four characters) starts at At.
bool IsXColourCode(std::string_view text, std::size_t at);

}  // namespace kit
