// Text to the local screen and, through the port operations table, to the
// caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text = {});
void DoorNewLine();
// Colour (foreground 0-15, background 0-7) for what follows.
void DoorSetColour(std::uint8_t foreground, std::uint8_t background);
void DoorClearScreen();

// The console device file: open while the local screen goes through an
// ANSI console driver.
bool AnsiConsoleOpen();
void CloseAnsiConsole();

}  // namespace kit
