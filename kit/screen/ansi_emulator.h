// The local ANSI emulator: the local screen shows the same text, colours
// and cursor movements that the caller's terminal does, also when no ANSI
// console driver is there to interpret them.
#pragma once

#include <string_view>

namespace kit {

void AnsiEmulatorWrite(char ch);
void AnsiEmulatorWriteStr(std::string_view text);
void ResetAnsiEmulator();
void AnsiEmulatorCommand(char final);
void Beep();

}  // namespace kit
