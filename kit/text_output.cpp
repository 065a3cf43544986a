/*
 * Sends text to the local screen and, unless the session is local or has no port, to the caller
 * byte by byte. In quiet mode bell characters are dropped from the local copy only. Screen and
 * colour functions build their ANSI sequences and send them the same way.
 */
#include "text_output.h"

#include <string>

#include "door_startup.h"
#include "runtime.h"
#include "serial_core.h"
#include "utility.h"
#include "video.h"

namespace kit {

namespace {

bool g_consoleOpen = false;

void ToCaller(std::string_view bytes) {
  if (LocalMode || !DoorPort) return;
  for (char c : bytes) PortDriver.PortWriteChar(DoorPort, static_cast<std::uint8_t>(c));
}

void ToLocal(std::string_view bytes) {
  if (!QuietMode) {
    platform::StdWrite(bytes);
    return;
  }
  std::string quiet;
  for (char c : bytes)
    if (c != 7) quiet.push_back(c);
  platform::StdWrite(quiet);
}

void Both(std::string_view bytes) {
  ToLocal(bytes);
  ToCaller(bytes);
}

}  // namespace

void DoorWrite(std::string_view text) { Both(text); }

void DoorWriteLn(std::string_view text) {
  Both(text);
  DoorNewLine();
}

void DoorNewLine() { Both("\r\n"); }

void DoorSetColour(std::uint8_t foreground, std::uint8_t background) {
  // Background in bits 4 to 6, foreground in bits 0 to 3: 14 on 1 gives 1Eh. Set even without
  // ANSI.
  platform::TextAttr = static_cast<std::uint8_t>((background & 7) << 4 | (foreground & 15));
  if (!AnsiOn) return;
  std::string seq = AnsiForeground(foreground) + AnsiBackground(background, true) + "m";
  Both(seq);
}

void DoorClearScreen() {
  if (AnsiOn)
    Both("\x1b[2J\x1b[H");
  else
    Both("\x0c");
}

bool AnsiConsoleOpen() { return g_consoleOpen; }
void CloseAnsiConsole() { g_consoleOpen = false; }

}  // namespace kit
