/*
 * Sends Hayes-style commands to a modem on an open port and turns its answers into status codes.
 * ModemSendCommand finds the text in a byte table and passes it to ModemSendText, which flushes
 * old input, sends at a slow pace and, if WaitResult is set, goes on to ModemWaitResult. That
 * reads one response, worded or numeric, matches it against the response or code table and records
 * rate and reliability on a connect. The outcome is left in CommStatus, which the steps also use
 * to stop early. ModemInit must come before the rest, and the port stays the caller's.
 */
#include "serial/modem_layer.h"

#include <cstring>

#include "common/core_utilities.h"
#include "serial/port_operations.h"
#include "common/tick_timers.h"

namespace kit {

// Entries: length L, options, the command text (L - 2 characters), number.
const std::uint8_t HayesCommands[110] = {
    0x03, 0x07, 0x41, 0x01, 0x04, 0x00, 0x41, 0x2F, 0x02, 0x03, 0x03, 0x43,
    0x03, 0x03, 0x0F, 0x44, 0x04, 0x03, 0x03, 0x45, 0x05, 0x03, 0x03, 0x46,
    0x06, 0x03, 0x03, 0x48, 0x07, 0x03, 0x03, 0x4D, 0x08, 0x03, 0x03, 0x4F,
    0x09, 0x03, 0x03, 0x51, 0x0A, 0x03, 0x03, 0x53, 0x0B, 0x03, 0x03, 0x53,
    0x0C, 0x03, 0x03, 0x50, 0x0D, 0x03, 0x03, 0x56, 0x0E, 0x03, 0x03, 0x58,
    0x0F, 0x03, 0x03, 0x5A, 0x10, 0x03, 0x03, 0x54, 0x11, 0x04, 0x03, 0x26,
    0x43, 0x13, 0x04, 0x03, 0x26, 0x44, 0x14, 0x05, 0x00, 0x2B, 0x2B, 0x2B,
    0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00,
};
// Entries: length L, the response text (L - 1 characters), its type.
const std::uint8_t HayesResponses[120] = {
    0x08, 0x43, 0x4F, 0x4E, 0x4E, 0x45, 0x43, 0x54, 0x01, 0x0B, 0x4E, 0x4F,
    0x20, 0x43, 0x41, 0x52, 0x52, 0x49, 0x45, 0x52, 0x03, 0x06, 0x45, 0x52,
    0x52, 0x4F, 0x52, 0x04, 0x08, 0x4E, 0x4F, 0x20, 0x44, 0x49, 0x41, 0x4C,
    0x06, 0x08, 0x4E, 0x4F, 0x20, 0x54, 0x4F, 0x4E, 0x45, 0x06, 0x05, 0x42,
    0x55, 0x53, 0x59, 0x07, 0x0A, 0x4E, 0x4F, 0x20, 0x41, 0x4E, 0x53, 0x57,
    0x45, 0x52, 0x08, 0x06, 0x56, 0x4F, 0x49, 0x43, 0x45, 0x09, 0x05, 0x52,
    0x49, 0x4E, 0x47, 0x02, 0x03, 0x4F, 0x4B, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// Entries: code, rate bits (big-endian), type; a code 0 after the first ends it.
const std::uint8_t HayesCodes[60] = {
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x01, 0x02, 0x00, 0x00, 0x02,
    0x03, 0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x04, 0x05, 0x00, 0x08, 0x01,
    0x06, 0x00, 0x00, 0x06, 0x07, 0x00, 0x00, 0x07, 0x08, 0x00, 0x00, 0x08,
    0x09, 0x00, 0x00, 0x63, 0x0A, 0x00, 0x10, 0x01, 0xFF, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

namespace {

namespace cpu = platform::cpu;

// ModemInit copies this by the size of SRegisters, so the array must not be shorter than that
// field.
constexpr std::uint8_t kSRegisterDefaults[39] = {
    0, 255, 0,  0, 255, 0,  0, 127, 43, 0, 127, 13, 0, 127, 10, 0, 32, 8,   0, 255, 2,
    1, 255, 30, 0, 255, 2,  1, 255, 6,  1, 255, 7,  1, 255, 70, 20, 255, 50};

// These match the number in the last byte of a command entry, not its position in the table.
constexpr std::uint16_t kHangUpCommand = 7;
constexpr std::uint16_t kEscapeCommand = 21;
// Bits of an entry's options byte: 3 asks for prefix and terminator, and 7 also selects the long
// timeout.
constexpr std::uint8_t kOptPrefix = 1, kOptCr = 2, kOptLongWait = 4;
constexpr std::int32_t kDtrDropTicks = 8;
constexpr std::uint16_t kDrainTicks = 36;
constexpr std::int32_t kEscapeGuardTicks = 27;
constexpr std::uint16_t kCharacterPaceMs = 10;

void Report(ModemObject* m, std::uint16_t code) { PortDriver.PortReportError(ModemPort(m), code); }

const std::uint8_t* TableAt(const ModemTableRef& ref) {
  return static_cast<const std::uint8_t*>(cpu::DataAt(ref.Table));
}

// Blanks and control characters off both ends.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Accepts one to ten plain digits, with no sign or blanks. The length limit keeps the sum well
// inside a long long; callers check for their own narrower types.
bool ToNumber(const std::string& text, long long& value) {
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

ByteSet One(char c) {
  ByteSet s;
  s[static_cast<std::uint8_t>(c)] = true;
  return s;
}

// The mask drops bit 0, which ModemWaitResult reads as the reliable flag, and the bits above 9.
// Bits 17 therefore give 16 and 2400; two rate bits together match no case and give 0.
std::uint32_t RateOfBits(std::uint16_t bits) {
  switch (bits & 0x3FE) {
    case 4: return 600;
    case 8: return 1200;
    case 16: return 2400;
    case 32: return 4800;
    case 64: return 7200;
    case 128: return 9600;
    case 256: return 12000;
    case 512: return 14400;
    default: return 0;
  }
}

// Type 99, preset by ModemWaitResult when nothing matches, falls to the default and becomes
// unknown.
std::uint16_t StatusOfType(std::uint8_t type) {
  switch (type) {
    case 0: return 0;
    case 1: return kModemConnect;
    case 2: return kModemRing;
    case 3: return kModemNoCarrier;
    case 4: return kModemError;
    case 6: return kModemNoDialTone;
    case 7: return kModemBusy;
    case 8: return kModemNoAnswer;
    default: return kModemUnknown;
  }
}

}  // namespace

PortRecord* ModemPort(const ModemObject* m) {
  return m ? static_cast<PortRecord*>(cpu::DataAt(m->Port)) : nullptr;
}

// On failure m is null and the error goes to the port. The block is zeroed first, so fields not
// set below start at 0 or empty; with an empty ReliableMarker a worded connect is not marked
// reliable.
void ModemInit(ModemObject*& m, PortRecord* port) {
  CommStatus = 0;
  m = nullptr;
  void* block = nullptr;
  if (!AllocChecked(block, static_cast<std::uint16_t>(sizeof(ModemObject)))) {
    PortDriver.PortReportError(port, kCommNoHeap);
    return;
  }
  std::memset(block, 0, sizeof(ModemObject));
  m = static_cast<ModemObject*>(block);
  m->Port = cpu::DataAddress(port);
  std::memcpy(m->SRegisters, kSRegisterDefaults, sizeof m->SRegisters);
  m->Reserved300 = 1;
  m->Reserved301 = 40;
  m->WaitResult = 1;
  m->Reserved303 = 13;
  m->ResponseTerminator = 13;
  m->LineTerminator = 10;
  m->RateTerminator = '/';
  m->NormalTimeout = 182;
  m->LongTimeout = 1092;
  m->GuardPause = 2;
  m->CommandPrefix = "AT";
  m->CommandTerminator = 13;
  m->LastCode = -1;
  // Only addresses and sizes are stored, so the tables must outlive the object.
  m->Commands = {cpu::DataAddress(HayesCommands), sizeof HayesCommands};
  m->Responses = {cpu::DataAddress(HayesResponses), sizeof HayesResponses};
  m->Codes = {cpu::DataAddress(HayesCodes), sizeof HayesCodes};
}

void ModemDone(ModemObject*& m) { FreeChecked(m, static_cast<std::uint16_t>(sizeof(ModemObject))); }

// An entry of length L takes L + 1 bytes, with its number at offset L: L = 3 at offset 0 puts the
// number at 3 and the next entry at 4. A length of 0, or an entry running past the table, ends the
// search. A negative value sends the command without digits.
void ModemSendCommand(ModemObject* m, std::uint16_t number, std::int16_t value) {
  const std::uint8_t* t = TableAt(m->Commands);
  std::size_t r = 0;
  while (r < m->Commands.Size && t[r] != 0 && r + t[r] < m->Commands.Size && t[r + t[r]] != number)
    r += t[r] + 1u;
  if (r >= m->Commands.Size || t[r] == 0 || r + t[r] >= m->Commands.Size) {
    Report(m, kModemNoSuchCommand);
    return;
  }
  const std::uint8_t length = t[r];
  m->CommandOptions = t[r + 1];
  std::string text(reinterpret_cast<const char*>(t + r + 2), length - 2u);
  if (m->CommandOptions & kOptPrefix) text = m->CommandPrefix.str() + text;
  if (value >= 0) text += std::to_string(value);
  m->Buffer = text;
  ModemSendText(m, m->Buffer.str());
}

// Input is flushed first so that leftover bytes are not taken for the response. CommandOptions is
// cleared at the end because it holds for one command only.
void ModemSendText(ModemObject* m, const std::string& s) {
  PortRecord* port = ModemPort(m);
  FlushInput(port);
  ModemSendString(m, s);
  // A send that was aborted has no result to wait for.
  if (m->WaitResult && CommStatus == 0)
    ModemWaitResult(m, static_cast<std::uint16_t>((m->CommandOptions & kOptLongWait) ? +m->LongTimeout : +m->NormalTimeout));
  m->CommandOptions = 0;
}

void ModemSendString(ModemObject* m, const std::string& in) {
  PortRecord* port = ModemPort(m);
  if (m->GuardPause != 0) {
    TimerRecord timer;
    StartTimer(timer, m->GuardPause);
    while (!PortWaitStep(port, timer)) DelayMs(1);
    // Only an abort stops the send; any other status left by the pause is cleared so it does not
    // look like a send error.
    if (CommStatus == kCommAborted) {
      Report(m, kCommClass + kCommAborted);
      return;
    }
    CommStatus = 0;
  }
  std::string s = in.substr(0, 255);
  if ((m->CommandOptions & kOptCr) && s.find('\r') == std::string::npos && s.size() < 255)
    s += m->CommandTerminator;
  for (char c : s) {
    DelayMs(kCharacterPaceMs);
    PortDriver.PortWriteChar(port, static_cast<std::uint8_t>(c));
  }
}

// The first byte, peeked and not removed, decides the form: the prefix letter means an echo, which
// is read and skipped, the terminator a worded answer, a digit a numeric one. Worded answers fill
// text and leave code at -1; numeric ones leave text empty.
void ModemReadResponse(ModemObject* m, std::string& text, std::int16_t& code, std::uint16_t timeout) {
  PortRecord* port = ModemPort(m);
  text.clear();
  code = -1;
  WaitOutputEmpty(port, timeout);
  if (CommStatus != 0) return;
  platform::PString255 line;
  for (;;) {
    std::uint8_t ch = 0;
    PeekCharWait(port, ch, 1, timeout);
    if (CommStatus != 0) return;
    const char prefix = m->CommandPrefix.empty() ? 'A' : m->CommandPrefix.chars[0];
    if (ch == static_cast<std::uint8_t>(prefix)) {
      // The modem echoed the command.
      ReadDelimitedWait(port, line, 0, One('\r'), timeout);
      // The remainder strips the error class, so a plain code and one with the class added compare
      // alike.
      if (CommStatus % kCommClass == kCommTimeOut || CommStatus % kCommClass == kCommAborted) return;
      continue;
    }
    if (ch == m->ResponseTerminator) {
      m->Verbal = 1;
      const ByteSet lf = One(static_cast<char>(m->LineTerminator));
      // For CR LF OK CR LF the first read takes the blank line and the second the text. If the
      // second yields only a CR, one more read follows.
      ReadDelimitedWait(port, line, 0, lf, timeout);
      ReadDelimitedWait(port, line, 0, lf, timeout);
      if (line.str() == "\r") ReadDelimitedWait(port, line, 0, lf, timeout);
      text = Trim(line.str());
      return;
    }
    if (ch >= '0' && ch <= '9') {
      m->Verbal = 0;
      ReadDelimitedWait(port, line, 0, One(static_cast<char>(m->ResponseTerminator)), timeout);
      long long n = 0;
      if (!ToNumber(Trim(line.str()), n) || n > 32767) {
        Report(m, kCommClass + kModemUnknown);
        return;
      }
      CommStatus = 0;
      code = static_cast<std::int16_t>(n);
      return;
    }
    Report(m, kCommClass + kModemUnknown);
    FlushInput(port);
    return;
  }
}

// Waits for one response and sets CommStatus to its kind, so connect and ring are reported there
// as well as failures. If reading fails, LastResponse is empty, LastCode is -1 and the reader's
// status stands.
void ModemWaitResult(ModemObject* m, std::uint16_t timeout) {
  m->LastResponse = "";
  m->LastCode = -1;
  std::string text;
  std::int16_t code = -1;
  ModemReadResponse(m, text, code, timeout);
  if (CommStatus != 0) return;
  std::uint8_t type = 99;
  if (m->Verbal) {
    text = text.substr(0, 30);
    const std::string upper = Upper(text);
    const std::uint8_t* t = TableAt(m->Responses);
    std::size_t best = 0;
    for (std::size_t r = 0; r < m->Responses.Size && t[r] != 0 && r + t[r] < m->Responses.Size;
         r += t[r] + 1u) {
      const std::string entry(reinterpret_cast<const char*>(t + r + 1), t[r] - 1u);
      // The longest entry found anywhere in the text wins, whatever the table order; one as long
      // as the whole text cannot be beaten and ends the search.
      if (entry.size() > best && upper.find(entry) != std::string::npos) {
        best = entry.size();
        type = t[r + t[r]];
        if (entry.size() == upper.size()) break;
      }
    }
    if (type == 1) {
      m->Rate = ParseConnectRate(m, text);
      m->Reliable = !m->ReliableMarker.empty() && upper.find(Upper(m->ReliableMarker.str())) != std::string::npos;
    }
    m->LastResponse = Trim(text);
  } else {
    m->LastCode = code;
    const std::uint8_t* t = TableAt(m->Codes);
    std::uint16_t bits = 0;
    for (std::size_t r = 0; r + 3 < m->Codes.Size; r += 4) {
      // Code 0 is a real entry in first place only; later it marks the end.
      if (r > 0 && t[r] == 0) break;
      if (t[r] == code) {
        bits = static_cast<std::uint16_t>(t[r + 1] << 8 | t[r + 2]);
        type = t[r + 3];
        break;
      }
    }
    if (type == 1) {
      m->Rate = RateOfBits(bits);
      m->Reliable = bits & 1;
    }
  }
  const std::uint16_t status = StatusOfType(type);
  if (status == kModemUnknown || status == kModemNoCarrier || status == kModemNoDialTone ||
      status == kModemBusy || status == kModemNoAnswer || status == kModemError)
    Report(m, static_cast<std::uint16_t>(kCommClass + status));
  // Assigned after Report so that callers find the plain status, without the class added for
  // reporting.
  CommStatus = status;
}

// CONNECT 2400/ARQ is cut at the slash and trimmed, giving 2400. A bare CONNECT, or other words
// left beside the number, gives 0.
std::uint32_t ParseConnectRate(const ModemObject* m, const std::string& text) {
  const std::string upper = Upper(text);
  const std::size_t at = upper.find("CONNECT");
  if (at == std::string::npos) return 0;
  std::string rest = upper.substr(at + 7);
  const std::size_t end = rest.find_first_of(std::string{static_cast<char>(m->ResponseTerminator), m->RateTerminator});
  if (end != std::string::npos) rest.resize(end);
  std::size_t a = 0, b = rest.size();
  while (a < b && rest[a] == ' ') ++a;
  while (b > a && rest[b - 1] == ' ') --b;
  long long n = 0;
  if (!ToNumber(rest.substr(a, b - a), n) || n > 0xFFFFFFFFLL) return 0;
  return static_cast<std::uint32_t>(n);
}

// The modem expects silence on both sides of the escape text, hence the two delays. WaitResult is
// switched off meanwhile, or ModemSendText would start waiting for the answer before the second
// silence; both exits restore it.
void ModemEscape(ModemObject* m) {
  const std::uint8_t savedWait = m->WaitResult;
  m->WaitResult = 0;
  const std::uint8_t* t = TableAt(m->Commands);
  std::size_t r = 0;
  while (r < m->Commands.Size && t[r] != 0 && r + t[r] < m->Commands.Size && t[r + t[r]] != kEscapeCommand)
    r += t[r] + 1u;
  if (r >= m->Commands.Size || t[r] == 0 || r + t[r] >= m->Commands.Size) {
    Report(m, kModemNoSuchCommand);
    m->WaitResult = savedWait;
    return;
  }
  m->CommandOptions = t[r + 1];
  m->Buffer = std::string(reinterpret_cast<const char*>(t + r + 2), t[r] - 2u);
  const std::string escape = m->Buffer.str();
  DelayTicks(kEscapeGuardTicks);
  ModemSendText(m, escape);
  DelayTicks(kEscapeGuardTicks);
  AwaitText(ModemPort(m), escape, m->GuardPause);
  ModemWaitResult(m, m->GuardPause);
  m->WaitResult = savedWait;
}

// Dropping DTR needs no command mode; the other way must escape from data mode first, or the
// hang-up command would be sent as data. A null m just clears CommStatus.
void ModemHangUp(ModemObject* m, std::int16_t value, bool byDtr) {
  CommStatus = 0;
  if (!m) return;
  PortRecord* port = ModemPort(m);
  if (byDtr) {
    // What the door wrote last (the reason for the hang-up) goes out
    // before the line drops.
    WaitOutputEmpty(port, kDrainTicks);
    // A drain that failed or timed out must not keep the line from being dropped.
    CommStatus = 0;
    SetDtrLine(port, false);
    DelayTicks(kDtrDropTicks);
    SetDtrLine(port, true);
  } else {
    ModemEscape(m);
    ModemSendCommand(m, kHangUpCommand, value);
  }
  m->Rate = 0;
}

}  // namespace kit
