/*
 * Sends tool output either through the ANSI emulator or straight to the text screen, a choice
 * InitConsoleOutput makes once and ConsoleWrite then follows. Until it has run, text goes straight
 * to the screen.
 */
#include "tool_console.h"

#include <string>

#include "common/utility.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/video.h"
#include "screen/ansi_emulator.h"

namespace utilities {

namespace {
bool g_throughDos = false;
}  // namespace

void InitConsoleOutput() {
  g_throughDos = kit::AnsiSysPresent();
  kit::ResetAnsiEmulator();
}

void ConsoleWrite(std::string_view text) {
  if (g_throughDos) {
    kit::AnsiEmulatorWriteStr(text);  // the driver's part: it interprets the sequences
    return;
  }
  platform::screen::WriteText(text);
  platform::screen::Present();
}

void ConsoleWriteLn(std::string_view text) { ConsoleWrite(std::string(text) + "\r\n"); }

void ConsoleGotoXY(int column, int row) {
  platform::screen::GotoXY(column, row);
  platform::screen::Present();
}

void ConsoleTextColour(std::uint8_t colour) {
  // Keeps the background bits and replaces the foreground and the top bit: 1Fh with colour 0Eh
  // becomes 1Eh.
  platform::TextAttr = static_cast<std::uint8_t>((platform::TextAttr & 0x70) | (colour & 0x8F));
}

char ConsoleReadKey() { return platform::keyboard::ReadKey(); }

}  // namespace utilities
