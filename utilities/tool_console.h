// The screen of the maintenance tools: their standard output. When an ANSI
// console driver is installed it goes through DOS, and the driver
// interprets escape sequences in it; otherwise it is written at the cursor
// as it stands, in the text colour.
#pragma once

#include <cstdint>
#include <string_view>

namespace utilities {

// The start-up of the tools' console: standard output through DOS when an
// ANSI driver is there, and the local ANSI emulator reset.
void InitConsoleOutput();
void ConsoleWrite(std::string_view text);
void ConsoleWriteLn(std::string_view text = {});
// Column and row from 1.
void ConsoleGotoXY(int column, int row);
void ConsoleTextColour(std::uint8_t colour);
// The next key's character (0 and then the scan code for an extended key).
char ConsoleReadKey();

}  // namespace utilities
