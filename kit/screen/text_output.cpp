/*
 * Expands the colour codes and macros of a text once, then gives the same result to the local
 * screen and, in a remote call, byte by byte to the caller's port. The Door and Remote writers all
 * end in Write, which checks the carrier before anything else. Clearing, cursor moves and colours
 * are texts as well and take the same path, so both screens stay in step. LocalOutputMode, set by
 * DetectAnsiConsole and CloseAnsiConsole, chooses between the built-in emulator and the console. A
 * remote write needs DoorPort set.
 */
#include "screen/text_output.h"

#include "screen/ansi_emulator.h"
#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "screen/key_wait.h"
#include "screen/macros.h"
#include "serial/port_operations.h"
#include "runtime/runtime.h"
#include "common/utility.h"
#include "console/video.h"

namespace kit {

// 0 sends local text through the built-in emulator; another value passes it to the console with
// its sequences intact.
std::uint8_t LocalOutputMode = 0;

namespace {

// The longest text a Pascal string with a one-byte length can hold.
constexpr std::size_t kMaxText = 255;

bool g_consoleOpen = false;

void CutToLimit(std::string& text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
}

// The ANSI colour digits of the PC colours 0 to 7.
constexpr char kDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

const std::string kEsc = "\x1b[";

// The sequence of one @X code, by its background and foreground characters
// as written; empty for a code without an entry.
std::string XCodeSequence(char b, char f, bool nodeColours) {
  int fore;
  if (f >= '0' && f <= '9')
    fore = f - '0';
  else if (f >= 'A' && f <= 'F')
    fore = f - 'A' + 10;
  else
    return "";  // a lower-case hexadecimal letter has no entry
  const char d = kDigit[fore & 7];
  const int back = b - '0';
  if (back == 0) return kEsc + "0m" + kEsc + (fore < 8 ? "0;3" : "1;3") + d + "m";
  if (back >= 1 && back <= 7) {
    const char db = kDigit[back];
    // White on a colour names no foreground: after the reset, bold makes the default grey white.
    // @X4F gives 0;1;41.
    if (fore == 15) return kEsc + "0;1;4" + db + "m";
    return kEsc + (fore < 8 ? "0;3" : "1;3") + d + ";4" + db + "m";
  }
  if (back == 8) return kEsc + (fore < 8 ? "0;3" : "1;3") + d + "m" + kEsc + "5m";
  // 9 is no background here but selects special entries: 0 resets the attributes, 1 to 4 give the
  // node's own colours, and the rest vanish.
  if (back == 9 && nodeColours) {
    if (fore == 0) return kEsc + "00m";
    if (fore >= 1 && fore <= 4) {
      const platform::PString<10>* colours[] = {&NodeConfig.NodeColour1, &NodeConfig.NodeColour2,
                                                &NodeConfig.NodeColour3, &NodeConfig.NodeColour4};
      return colours[fore - 1]->str();
    }
  }
  return "";
}

std::string PipeSequence(int n, bool nodeColours) {
  if (n >= 0 && n <= 15) return AnsiForeground(static_cast<std::uint8_t>(n)) + "m";
  // Adding 108 maps 20 to 35 onto 128 to 143, the sixteen colours with the blink bit set.
  if (n >= 20 && n <= 35) return AnsiForeground(static_cast<std::uint8_t>(n + 108)) + "m";
  if (n >= 40 && n <= 47) return AnsiBackground(static_cast<std::uint8_t>(n - 40), false) + "m";
  if (n >= 51 && n <= 54 && nodeColours) {
    const platform::PString<10>* colours[] = {&NodeConfig.NodeColour1, &NodeConfig.NodeColour2,
                                              &NodeConfig.NodeColour3, &NodeConfig.NodeColour4};
    return colours[n - 51]->str();
  }
  return "";
}

void CheckCarrier() {
  EndCallOnSignal();
  // The switch is tested first, so the port is not looked at while CarrierCheck is off.
  if (CarrierCheck && !CarrierPresent(DoorPort)) {
    platform::StdWriteLn("No carrier..., Exiting with error level 99.");
    platform::Halt(99);
  }
}

// Expands the codes and macros of a text as the writers do.
std::string Expanded(std::string_view text, bool newLine) {
  std::string t(text.substr(0, kMaxText));
  // The order matters. Pipe codes go first, so a bar inside a macro's value is shown as it is; @X
  // codes go last, so a colour code inside such a value still takes effect.
  if (PipeCodesOn && t.find('|') != std::string::npos) ExpandPipeCodes(t);
  if (MacrosOn && t.find('@') != std::string::npos) ExpandMacros(t);
  if (XCodesOn && t.find('@') != std::string::npos) ExpandXColourCodes(t);
  // Added after the cuts to 255, so a text of full length keeps its line end.
  if (newLine) t += "\r\n";
  return t;
}

void ToCaller(const std::string& text) {
  if (LocalMode) return;
  for (char c : text) SendByte(static_cast<std::uint8_t>(c));
}

void Write(std::string_view text, bool newLine, bool local) {
  CheckCarrier();
  // Expanded once for both sides, because a macro may act while it is expanded, and doing so twice
  // would repeat the effect.
  std::string t = Expanded(text, newLine);
  if (local) WriteLocal(t);
  ToCaller(t);
}

}  // namespace

void DoorWrite(std::string_view text) { Write(text, false, true); }
void DoorWriteLn(std::string_view text) { Write(text, true, true); }
void RemoteWrite(std::string_view text) { Write(text, false, false); }
void RemoteWriteLn(std::string_view text) { Write(text, true, false); }
void DoorNewLine() { DoorWrite("\r\n"); }
void DoorClearScreen() { DoorWrite("\x1b[2J"); }
void DoorSaveCursor() { DoorWrite("\x1b[s"); }
void DoorRestoreCursor() { DoorWrite("\x1b[u"); }

void DoorGotoXY(std::uint8_t column, std::uint8_t row) {
  DoorWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

// A pipe code needs exactly two digits, so SendColour must pad: colour 5 has to be sent as |05.
std::string TwoDigits(std::uint8_t n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

void SendColour(std::uint8_t fore, std::uint8_t back) {
  if (!AnsiOn) return;
  const bool saved = PipeCodesOn;
  // The colours are written as pipe codes, which would appear as plain text if the user's setting
  // had them off. The setting is put back afterwards.
  PipeCodesOn = true;
  DoorWrite("|" + TwoDigits(fore) + "|" + TwoDigits(static_cast<std::uint8_t>(back + 40)));
  PipeCodesOn = saved;
}

void WriteLocal(std::string_view text) {
  std::string t(text);
  if (QuietMode) std::erase(t, '\a');
  if (LocalOutputMode == 0) {
    AnsiEmulatorWriteStr(t);
  } else {
    // The console driver interprets what it is given; our terminal is that
    // driver here.
    platform::StdWrite(t);
    platform::StdFlush();
  }
}

void SendByte(std::uint8_t b) {
  // Waits as long as the transmitter is busy. Without a driver it would wait for ever, so the byte
  // is dropped; a signal can end the call from inside the loop, and each turn gives up its time
  // slice.
  while (!PortDriver.PortTransmitReady(DoorPort)) {
    if (CommStatus == kCommNoDriver) return;  // nothing to wait for
    EndCallOnSignal();
    GiveTimeSlice();
  }
  PortDriver.PortWriteChar(DoorPort, b);
}

bool DetectAnsiConsole() {
  // With the internal emulator asked for, the function leaves the present output mode alone.
  if (InternalAnsi) return false;
  if (platform::bios::AnsiDriverInstalled()) {
    g_consoleOpen = true;
    LocalOutputMode = 1;
    return true;
  }
  LocalOutputMode = 0;
  return false;
}

void CloseAnsiConsole() {
  LocalOutputMode = 0;
  g_consoleOpen = false;
}

bool AnsiConsoleOpen() { return g_consoleOpen; }

void DiscardInput() {
  while (LocalKeyWaiting()) ReadKeyTranslated();
  // The port's buffers are flushed just in a remote call; a local one may have no port.
  if (!LocalMode) {
    FlushInput(DoorPort);
    FlushOutput(DoorPort);
  }
}

void ExpandPipeCodes(std::string& text) { ExpandPipeCodes(text, {AnsiOn, true}); }

// Builds the result in a second string and moves on past each code, so what a code expands to is
// not scanned again. A node colour that held a bar would come out as written.
void ExpandPipeCodes(std::string& text, ColourCodeStyle style) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t bar = text.find('|', pos);
    if (bar == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    // Both digits must be within the text, so "end|1" stays whole. The first digit may be 0 to 5;
    // a code of that form is removed even when it has no sequence or ANSI is off.
    if (bar + 2 < text.size() && text[bar + 1] >= '0' && text[bar + 1] <= '5' &&
        text[bar + 2] >= '0' && text[bar + 2] <= '9') {
      out.append(text, pos, bar - pos);
      if (style.ansi) out += PipeSequence((text[bar + 1] - '0') * 10 + (text[bar + 2] - '0'), style.nodeColours);
      pos = bar + 3;
    } else {
      out.append(text, pos, bar + 1 - pos);
      // Goes on right after the bar, not after the characters tested, since the next one may
      // itself be a bar that starts a code.
      pos = bar + 1;
    }
  }
  CutToLimit(out);
  text = out;
}

bool IsXColourCode(std::string_view text, std::size_t at) {
  // A code takes four characters, so the last one, at + 3, must still lie inside the text.
  if (at + 3 >= text.size() || text[at] != '@') return false;
  if (text[at + 1] != 'X' && text[at + 1] != 'x') return false;
  if (text[at + 2] < '0' || text[at + 2] > '9') return false;
  char f = text[at + 3];
  // Lower-case a to f count as part of a code here although XCodeSequence has no entry for them,
  // so @X1e disappears without setting a colour.
  char fu = (f >= 'a' && f <= 'f') ? static_cast<char>(f - 32) : f;
  return (fu >= '0' && fu <= '9') || (fu >= 'A' && fu <= 'F');
}

void ExpandXColourCodes(std::string& text) { ExpandXColourCodes(text, {AnsiOn, true}); }

void ExpandXColourCodes(std::string& text, ColourCodeStyle style) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = text.find('@', pos);
    if (at == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    if (IsXColourCode(text, at)) {
      out.append(text, pos, at - pos);
      if (style.ansi) out += XCodeSequence(text[at + 2], text[at + 3], style.nodeColours);
      pos = at + 4;
      continue;
    }
    out.append(text, pos, at + 1 - pos);
    pos = at + 1;
  }
  CutToLimit(out);
  text = out;
}

}  // namespace kit
