/*
 * Reads and writes an open port through the PortDriver table and leaves the outcome in the shared
 * CommStatus, so a caller must look at it before its next serial call. Waiting reads poll the
 * driver, let PortWaitStep decide when to give up and sleep briefly between polls. Delimited reads
 * may first peek for a complete item, then take it byte by byte through TakeItemByte. WriteBlock
 * alone copies straight into the transmit ring; the other writes hand over single characters.
 */
#include "serial/port_operations.h"

#include <cstring>
#include <string>
#include <thread>

#include "machine/cpu_interrupts.h"

namespace kit {

TraceProcedure ReceiveTrace = NoTrace;

namespace {

// The reporter may strip the class again (StripClass), so after this call CommStatus can hold
// 12923 or 2923 for the same time-out; code that compares it takes the remainder by kCommClass
// first.
void Report(PortRecord* port, std::uint16_t code) { PortDriver.PortReportError(port, code); }

// Between two polls of a wait the processor is given a moment: the line's
// bytes come from another thread, which needs it more than the poll does.
void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether the bytes buffered hold a whole item (nothing is taken).
bool CompleteItemBuffered(PortRecord* port, std::uint8_t maxLen, const ByteSet& delims) {
  if (!port->OwnRings) {
    Report(port, kCommClass + kCommNeedsRings);
    return false;
  }
  const std::uint16_t n = InCount(port);
  if (maxLen != 0 && n >= maxLen) return true;
  const std::uint16_t saved = CommStatus;
  bool found = false;
  for (std::uint16_t k = 1; k <= n && !found; ++k) {
    std::uint8_t b = 0;
    PortDriver.PortPeekChar(port, b, k);
    if (CommStatus == 0 && delims[b]) found = true;
  }
  CommStatus = saved;
  return found;
}

// The end of an item: the delimiter goes unless the port keeps it.
void EndItem(PortRecord* port, platform::PString255& s, std::size_t length, const ByteSet& delims) {
  s.length = static_cast<std::uint8_t>(length);
  if (length > 0 && delims[static_cast<std::uint8_t>(s.chars[length - 1])] &&
      !(port->Options & kOptKeepDelimiter))
    s.length = static_cast<std::uint8_t>(length - 1);
}

}  // namespace

void NoTrace(PortRecord*, std::uint8_t) {}
void PortOperationsInit() { ReceiveTrace = NoTrace; }

// Folding the set once leaves a single lookup for each received byte. 'A' (65) brings in 'a' (97)
// and '[' (91) brings in '{' (123), and the reverse; CR lies outside both ranges and gains no
// partner.
ByteSet FoldSet(ByteSet set) {
  for (int c = 64; c <= 96; ++c)
    if (set[c]) set[c + 32] = true;
  for (int c = 96; c <= 128; ++c)
    if (set[c]) set[c - 32] = true;
  return set;
}

// Stores the bare code; the waiting callers add kCommClass when they report it. The timer is
// tested first, so an expired wait counts as a time-out even if the abort function would also
// answer true.
bool PortWaitStep(PortRecord* port, TimerRecord& timer) {
  if (TimerDone(timer)) {
    CommStatus = kCommTimeOut;
    return true;
  }
  if (port && port->AbortFunc && port->AbortFunc()) {
    CommStatus = kCommAborted;
    return true;
  }
  return false;
}

void ReadCharWait(PortRecord* port, std::uint8_t& ch, std::uint16_t ticks) {
  CommStatus = 0;
  ch = 255;
  // A byte already waiting is taken before the timer is started, so the call works as a plain read
  // even with ticks 0.
  if (PortDriver.PortCharReady(port)) {
    PortDriver.PortReadChar(port, ch);
    return;
  }
  TimerRecord timer;
  StartTimer(timer, ticks);
  for (;;) {
    if (PortDriver.PortCharReady(port)) {
      PortDriver.PortReadChar(port, ch);
      return;
    }
    if (PortWaitStep(port, timer)) {
      ch = 255;
      Report(port, static_cast<std::uint16_t>(kCommClass + CommStatus));
      return;
    }
    Pause();
  }
}

void PeekCharWait(PortRecord* port, std::uint8_t& ch, std::uint16_t n, std::uint16_t ticks) {
  CommStatus = 0;
  auto ready = [port, n] { return n == 1 ? PortDriver.PortCharReady(port) : InCount(port) >= n; };
  TimerRecord timer;
  StartTimer(timer, ticks);
  while (!ready()) {
    if (PortWaitStep(port, timer)) {
      Report(port, static_cast<std::uint16_t>(kCommClass + CommStatus));
      return;
    }
    Pause();
  }
  PortDriver.PortPeekChar(port, ch, n);
}

// Byte B as character I of an item being read: true when the item is done
// (a delimiter, MaxLen reached, or 255 characters: too long).
static bool TakeItemByte(PortRecord* port, platform::PString255& s, std::size_t i, std::uint8_t b, std::uint8_t maxLen,
                         const ByteSet& delims) {
  // i counts from 1. The delimiter and maxLen are tested before the 255 limit, so a delimiter
  // arriving as byte 255 still ends a good item, while an ordinary byte there, with maxLen 0,
  // gives kCommItemTooLong.
  s.chars[i - 1] = static_cast<char>(b);
  if (delims[b] || (maxLen != 0 && i == maxLen)) {
    EndItem(port, s, i, delims);
    return true;
  }
  if (i == 255) {
    s.length = 255;
    Report(port, kCommClass + kCommItemTooLong);
    return true;
  }
  return false;
}

void ReadDelimited(PortRecord* port, platform::PString255& s, std::uint8_t maxLen, ByteSet delims) {
  CommStatus = 0;
  s.length = 0;
  if (maxLen == 0 && delims.none()) {
    Report(port, kCommClass + kCommBadArgument);
    return;
  }
  if (delims.any() && (port->Options & kOptEitherCase)) delims = FoldSet(delims);
  // Without kOptTakeBuffered an unfinished item stays in the receive buffer and the call reports
  // no byte, so a later call can find it whole. The default options include the bit, and then the
  // loop below takes what there is.
  if (!(port->Options & kOptTakeBuffered) && port->OwnRings && !CompleteItemBuffered(port, maxLen, delims)) {
    Report(port, kCommClass + kCommNoByte);
    return;
  }
  for (std::size_t i = 1;; ++i) {
    if (!PortDriver.PortCharReady(port)) {
      s.length = static_cast<std::uint8_t>(i - 1);
      Report(port, i == 1 ? kCommClass + kCommNoByte : kCommClass + kCommPartialItem);
      return;
    }
    std::uint8_t b = 0;
    PortDriver.PortReadChar(port, b);
    if (CommStatus != 0) {
      s.length = static_cast<std::uint8_t>(i - 1);
      return;
    }
    if (TakeItemByte(port, s, i, b, maxLen, delims)) return;
  }
}

void ReadDelimitedWait(PortRecord* port, platform::PString255& s, std::uint8_t maxLen, ByteSet delims,
                       std::uint16_t ticks) {
  CommStatus = 0;
  s.length = 0;
  TimerRecord timer;
  StartTimer(timer, ticks);
  if (delims.any() && (port->Options & kOptEitherCase)) delims = FoldSet(delims);
  // With the port's own rings, ticks limits the wait for the whole item. Without them the loop
  // further down calls ReadCharWait for each byte, which starts a new timer every time, so ticks
  // limits the gap between bytes.
  if (port->OwnRings) {
    std::uint16_t waitCode = 0;
    while (!CompleteItemBuffered(port, maxLen, delims)) {
      if (PortWaitStep(port, timer)) {
        waitCode = CommStatus;
        break;
      }
      Pause();
    }
    if (waitCode != 0 && !(port->Options & kOptTakeBuffered)) {
      Report(port, static_cast<std::uint16_t>(kCommClass + waitCode));
      return;
    }
    ReadDelimited(port, s, maxLen, delims);
    const std::uint16_t r = CommStatus % kCommClass;
    // The time-out or abort replaces success, no byte and a partial item, since those only tell
    // what was taken after the wait had ended. Other codes, such as kCommItemTooLong, stand.
    if (waitCode != 0 && (r == 0 || r == kCommNoByte || r == kCommPartialItem))
      Report(port, static_cast<std::uint16_t>(kCommClass + waitCode));
    return;
  }
  if (maxLen == 0 && delims.none()) {
    Report(port, kCommClass + kCommBadArgument);
    return;
  }
  for (std::size_t i = 1;; ++i) {
    std::uint8_t b = 0;
    ReadCharWait(port, b, ticks);
    if (CommStatus != 0) {
      s.length = static_cast<std::uint8_t>(i - 1);
      if (CommStatus % kCommClass == kCommNoByte) Report(port, kCommClass + kCommPartialItem);
      EndItem(port, s, i - 1, delims);
      return;
    }
    if (TakeItemByte(port, s, i, b, maxLen, delims)) return;
  }
}

void AwaitText(PortRecord* port, std::string_view textIn, std::uint16_t ticks) {
  CommStatus = 0;
  std::string text(textIn.substr(0, 255));
  const bool eitherCase = port->Options & kOptEitherCase;
  if (eitherCase)
    for (char& c : text) c = Upper(c);
  TimerRecord timer;
  StartTimer(timer, ticks);
  std::size_t matched = 0;
  for (;;) {
    // Tested on every pass, also while bytes keep arriving, so a busy line that lacks the text
    // cannot hold the call past ticks. An empty text matches nothing: bytes are taken and traced
    // until this test or a read error ends the loop.
    if (PortWaitStep(port, timer)) {
      Report(port, static_cast<std::uint16_t>(kCommClass + CommStatus));
      return;
    }
    if (!PortDriver.PortCharReady(port)) {
      Pause();
      continue;
    }
    std::uint8_t b = 0;
    PortDriver.PortReadChar(port, b);
    if (CommStatus != 0) return;
    ReceiveTrace(port, b);
    ++matched;
    char c = static_cast<char>(b);
    if (eitherCase) c = Upper(c);
    // matched already counts this byte. After a mismatch the byte is tried again as the first
    // character: waiting for "OK", the input "OOK" gives matched 1, 1, 2 and succeeds.
    if (!text.empty() && c == text[matched - 1]) {
      if (matched == text.size()) return;
    } else {
      matched = !text.empty() && c == text[0] ? 1 : 0;
    }
  }
}

void WriteText(PortRecord* port, std::string_view s) {
  CommStatus = 0;
  s = s.substr(0, 255);
  if (!(port->Options & kOptWriteNoRoomTest) && OutFree(port) < s.size()) {
    Report(port, kCommClass + kCommLostOrNoRoom);
    return;
  }
  CommStatus = 0;
  for (char c : s) {
    PortDriver.PortWriteChar(port, static_cast<std::uint8_t>(c));
    if (CommStatus != 0) return;
  }
}

void WriteBytes(PortRecord* port, const void* buf, std::uint16_t len, std::uint16_t& written) {
  written = 0;
  CommStatus = 0;
  if (len == 0) {
    Report(port, kCommClass + kCommBadArgument);
    return;
  }
  if (!(port->Options & kOptWriteNoRoomTest) && OutFree(port) < len) {
    Report(port, kCommClass + kCommLostOrNoRoom);
    return;
  }
  CommStatus = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  for (std::uint16_t i = 0; i < len; ++i) {
    PortDriver.PortWriteChar(port, bytes[i]);
    if (CommStatus != 0) return;
    written = static_cast<std::uint16_t>(i + 1);
  }
}

void WriteBlock(PortRecord* port, const void* buf, std::uint16_t len, std::uint16_t& written) {
  written = 0;
  CommStatus = 0;
  if (len == 0) {
    Report(port, kCommClass + kCommBadArgument);
    return;
  }
  if (!port->OwnRings) {
    WriteBytes(port, buf, len, written);
    return;
  }
  const std::uint16_t room = OutFree(port);
  CommStatus = 0;
  // With kOptWriteNoRoomTest a block too large is cut: 600 bytes with 500 free send 500, and only
  // written shows it, as no error is reported.
  if (room < len) {
    if (!(port->Options & kOptWriteNoRoomTest)) {
      Report(port, kCommClass + kCommLostOrNoRoom);
      return;
    }
    len = room;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  {
    // The driver's interrupt handler works on the same ring, so the copy, the head, the count and
    // the start of transmission must look like one step to it.
    platform::cpu::InterruptsOff off;
    const std::size_t toEnd = static_cast<std::size_t>(port->TxEnd - port->TxHead);
    // The free space can wrap only while the head is at or past the tail. In a ring of 1000 with
    // head 900, tail 400 and len 250, toEnd is 100: 100 bytes go to the end, 150 to the start, and
    // the head becomes 150. With the head below the tail the space is one piece.
    if (port->TxHead >= port->TxTail && toEnd < len) {
      std::memcpy(port->TxHead, bytes, toEnd);
      std::memcpy(port->TxBuffer, bytes + toEnd, len - toEnd);
      port->TxHead = port->TxBuffer + (len - toEnd);
    } else {
      std::memcpy(port->TxHead, bytes, len);
      port->TxHead += len;
    }
    port->TxCount = static_cast<std::uint16_t>(port->TxCount + len);
    if (port->TxHead == port->TxEnd) port->TxHead = port->TxBuffer;
    PortDriver.PortStartTransmit(port);
  }
  written = len;
}

void WaitOutputEmpty(PortRecord* port, std::uint16_t ticks) {
  CommStatus = 0;
  if (!port) return;
  TimerRecord timer;
  StartTimer(timer, ticks);
  // Looks at the ring only; the last characters may still be in the chip, which TransmitterEmpty
  // tells.
  while (CommStatus == 0 && port->TxCount != 0) {
    if (PortWaitStep(port, timer)) {
      Report(port, static_cast<std::uint16_t>(kCommClass + CommStatus % kCommClass));
      return;
    }
    Pause();
  }
}

void FlushInput(PortRecord* port) { PortDriver.PortFlush(port, true, false); }
void FlushOutput(PortRecord* port) { PortDriver.PortFlush(port, false, true); }

std::uint16_t InCount(PortRecord* port) {
  std::uint16_t rxFree = 0, txFree = 0, rxUsed = 0, txUsed = 0;
  PortDriver.PortBufferStatus(port, rxFree, txFree, rxUsed, txUsed);
  return rxUsed;
}

std::uint16_t OutCount(PortRecord* port) {
  std::uint16_t rxFree = 0, txFree = 0, rxUsed = 0, txUsed = 0;
  PortDriver.PortBufferStatus(port, rxFree, txFree, rxUsed, txUsed);
  return txUsed;
}

std::uint16_t OutFree(PortRecord* port) {
  std::uint16_t rxFree = 0, txFree = 0, rxUsed = 0, txUsed = 0;
  PortDriver.PortBufferStatus(port, rxFree, txFree, rxUsed, txUsed);
  return txFree;
}

void EnableHwFlow(PortRecord* port, std::uint16_t fullMark, std::uint16_t resumeMark,
                  std::uint16_t lines) {
  PortDriver.PortSetHwFlow(port, true, fullMark, resumeMark, lines);
}

void SetDtrLine(PortRecord* port, bool on) {
  // The driver sets both lines in one call, so the other line's state is carried over from the
  // shadow: bit 0x02 is RTS, bit 0x01 DTR. With a null port it is passed as off.
  bool rts = port && (port->ModemControlShadow & 0x02);
  PortDriver.PortSetModem(port, on, rts);
}

void SetRtsLine(PortRecord* port, bool on) {
  bool dtr = port && (port->ModemControlShadow & 0x01);
  PortDriver.PortSetModem(port, dtr, on);
}

std::uint8_t ModemStatusBits(PortRecord* port, std::uint8_t keep) {
  std::uint8_t status;
  {
    platform::cpu::InterruptsOff off;
    status = PortDriver.PortModemStatus(port);
    // On a UART, reading the register clears its change bits, so the value is saved before
    // interrupts come on again. Bits outside keep are then cleared from the shadow, while the
    // caller gets them all.
    if (port) port->ModemStatusShadow = status;
  }
  if (port) {
    platform::cpu::InterruptsOff off;
    port->ModemStatusShadow &= keep;
  }
  return status;
}

bool CarrierPresent(PortRecord* port) { return (ModemStatusBits(port, 0xFF) & 0x80) != 0; }

bool TransmitterEmpty(PortRecord* port) {
  std::uint8_t status = PortDriver.PortLineStatus(port);
  if (port) port->LineStatusSeen = status;
  return (status & 0x40) != 0;
}

void SetAbortFunc(PortRecord* port, AbortFunction func) {
  if (port) port->AbortFunc = func;
}

// The UART's handler reads the options (which controllers to acknowledge):
// they change with interrupts off.
void SetPortOption(PortRecord* port, std::uint16_t bits) {
  if (!port) return;
  platform::cpu::InterruptsOff off;
  // kOptDriverInternal is masked out, so callers cannot change it here: 0x1008 sets only 0x0008.
  port->Options |= static_cast<std::uint16_t>(bits & ~kOptDriverInternal);
}

void ClearPortOption(PortRecord* port, std::uint16_t bits) {
  if (!port) return;
  platform::cpu::InterruptsOff off;
  port->Options &= static_cast<std::uint16_t>(~(bits & ~kOptDriverInternal));
}

bool PortOptionOn(PortRecord* port, std::uint16_t bits) {
  return port && (port->Options & bits) == bits;
}

}  // namespace kit
