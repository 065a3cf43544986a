/*
 * Turns Zmodem headers and data subpackets into line bytes and picks headers out of the incoming
 * ones. A header is put together whole, with its CRC, before it goes to the port; a subpacket is
 * first escaped into WorkBuffer by BuildSubpacket, and SendSubpacket then adds the frame end and
 * the CRC. Reading runs from ZmodemReadHeader through the two collectors to the byte readers,
 * which keep half-read digits, escapes and indexes in the record. Sending and reading share
 * UseCrc32 and the transfer's CRC register, and results come back through the global CommStatus.
 */
#include "serial/zmodem_frames.h"

#include <array>

#include "common/core_utilities.h"
#include "serial/port_operations.h"

namespace kit {

namespace {

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
// What the CRC-32 register holds once a good header and its own complemented CRC have both run
// through it.
constexpr std::uint32_t kCrc32Residue = 0xDEBB20E3u;
constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes that always go escaped: ZDLE, DLE and the flow-control bytes, with
// and without the parity bit.
constexpr std::array<bool, 256> MakeAlwaysEscaped() {
  std::array<bool, 256> t{};
  for (int c : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}) t[static_cast<std::size_t>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kAlwaysEscaped = MakeAlwaysEscaped();

TransferRecord& T(ZmodemRecord& z) { return *z.Transfer; }
PortRecord* Port(ZmodemRecord& z) { return z.Transfer->Port; }

// With EscapeControls the mask takes 0x00 to 0x1F and 0x80 to 0x9F. A CR is otherwise escaped only
// after an '@', and LastSent is the byte in its line form, so a NUL escaped to 0x40 counts as '@'
// too.
bool Escaped(const ZmodemRecord& z, std::uint8_t c) {
  if (z.EscapeControls && (c & 0x60) == 0) return true;
  if (kAlwaysEscaped[c]) return true;
  return (c & 0x7F) == 0x0D && (z.LastSent & 0x7F) == 0x40;
}

// Appends C as it goes on the line; the escaping state follows.
template <typename Out>
void EscapeInto(ZmodemRecord& z, std::uint8_t c, Out& out) {
  if (Escaped(z, c)) {
    out.push_back(static_cast<char>(kZdle));
    c ^= 0x40;
  }
  out.push_back(static_cast<char>(c));
  z.LastSent = c;
}

// A raw appender into the work buffer.
struct BufferOut {
  std::uint8_t* at;
  void push_back(char c) { *at++ = static_cast<std::uint8_t>(c); }
};

void Send(ZmodemRecord& z, const std::string& bytes) { WriteText(Port(z), bytes); }

// Ends the CRC the caller began. CRC-32 goes complemented and low byte first; CRC-16 is pushed out
// by two zero bytes and goes high byte first. The CRC bytes are escaped like data.
void AppendCrc(ZmodemRecord& z, std::string& out) {
  TransferRecord& t = T(z);
  if (z.UseCrc32) {
    const std::uint32_t crc = ~t.CrcRegister;
    for (int i = 0; i < 4; ++i) EscapeInto(z, static_cast<std::uint8_t>(crc >> (8 * i)), out);
  } else {
    ZCrcUpdate(z, 0);
    ZCrcUpdate(z, 0);
    const std::uint16_t crc = static_cast<std::uint16_t>(t.CrcRegister);
    EscapeInto(z, static_cast<std::uint8_t>(crc >> 8), out);
    EscapeInto(z, static_cast<std::uint8_t>(crc), out);
  }
}

void AppendHex(std::string& out, std::uint8_t b) {
  out.push_back(kHexDigits[b >> 4]);
  out.push_back(kHexDigits[b & 15]);
}

// One waiting byte, without a line condition of the port disturbing the
// reader's status.
std::uint8_t TakeByte(ZmodemRecord& z) {
  const std::uint16_t kept = CommStatus;
  std::uint8_t b = 0;
  PortDriver.PortReadChar(Port(z), b);
  CommStatus = kept;
  return b;
}

bool Waiting(ZmodemRecord& z) { return PortDriver.PortCharReady(Port(z)); }

void Cancelled(ZmodemRecord& z) { PortDriver.PortReportError(Port(z), kZCancelled); }

// A header's byte at Index: its type, its data, then its CRC; true when the
// header is complete and good. A bad CRC starts the hunt again.
bool TakeHeaderByte(ZmodemRecord& z, std::uint8_t& index, std::uint8_t b, std::uint8_t last) {
  ZCrcUpdate(z, b);
  if (index == 0)
    z.RxHeaderType = b;
  else if (index <= 4)
    z.RxHeaderData[index - 1] = b;
  // LAST is 6 with CRC-16 (type, four data bytes, two CRC bytes) and 8 with CRC-32. CRC bytes run
  // through the register but are not stored.
  if (index == last) {
    index = 0;
    if (ZCrcCheck(z)) return true;
    PortDriver.PortReportError(Port(z), kCommClass + kZBadCrc);
    ++T(z).TotalErrors;
    z.HeaderState = 0;
    return false;
  }
  ++index;
  return false;
}

}  // namespace

const std::string kZmodemCancelSequence = std::string(8, '\x18') + std::string(10, '\x08');

std::uint32_t HeaderPosition(const std::uint8_t data[4]) {
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

void SetHeaderPosition(std::uint8_t data[4], std::uint32_t position) {
  for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(position >> (8 * i));
}

std::uint16_t ZCrcUpdate(ZmodemRecord& z, std::uint8_t b) {
  TransferRecord& t = T(z);
  if (z.UseCrc32)
    t.CrcRegister = Crc32Table[(t.CrcRegister ^ b) & 0xFF] ^ (t.CrcRegister >> 8);
  else
    t.CrcRegister = Crc16Step(static_cast<std::uint16_t>(t.CrcRegister), b);
  return static_cast<std::uint16_t>(t.CrcRegister);
}

void ZSendCrc(ZmodemRecord& z) {
  std::string out;
  AppendCrc(z, out);
  Send(z, out);
}

bool ZCrcCheck(ZmodemRecord& z) {
  if (z.UseCrc32) return T(z).CrcRegister == kCrc32Residue;
  ZCrcUpdate(z, 0);
  ZCrcUpdate(z, 0);
  return static_cast<std::uint16_t>(T(z).CrcRegister) == 0;
}

std::string ZEscapeText(ZmodemRecord& z, std::uint8_t b) {
  std::string out;
  EscapeInto(z, b, out);
  return out;
}

void ZSendByte(ZmodemRecord& z, std::uint8_t b) { Send(z, ZEscapeText(z, b)); }

void SendHexByte(ZmodemRecord& z, std::uint8_t b) {
  std::string out;
  AppendHex(out, b);
  Send(z, out);
}

// Hex headers carry CRC-16 even in a CRC-32 transfer, so UseCrc32 is switched off for the
// computation and put back at the end.
void ZmodemSendHexHeader(ZmodemRecord& z, std::uint8_t type) {
  const bool kept = z.UseCrc32;
  z.UseCrc32 = false;
  T(z).CrcRegister = 0;
  std::string out = {static_cast<char>(kZpad), static_cast<char>(kZpad), static_cast<char>(kZdle),
                     static_cast<char>(kZhex)};
  ZCrcUpdate(z, type);
  AppendHex(out, type);
  for (std::uint8_t b : z.TxHeaderData) {
    ZCrcUpdate(z, b);
    AppendHex(out, b);
  }
  ZCrcUpdate(z, 0);
  ZCrcUpdate(z, 0);
  const std::uint16_t crc = static_cast<std::uint16_t>(T(z).CrcRegister);
  AppendHex(out, static_cast<std::uint8_t>(crc >> 8));
  AppendHex(out, static_cast<std::uint8_t>(crc));
  out.push_back('\r');
  out.push_back(static_cast<char>(0x8A));
  // The XON frees a line that a stray XOFF may have stopped.
  if (type != kZfin && type != kZack) out.push_back(static_cast<char>(kXon));
  Send(z, out);
  z.LastHeaderType = type;
  z.UseCrc32 = kept;
}

void ZmodemSendBinHeader(ZmodemRecord& z, std::uint8_t type) {
  z.UseCrc32 = z.WantCrc32;
  std::string out = {static_cast<char>(kZpad), static_cast<char>(kZdle)};
  // CRC-32 starts from all ones and CRC-16 from zero, as in CollectBinHeader. The format byte goes
  // out uncounted; the CRC covers the type and data bytes.
  T(z).CrcRegister = z.UseCrc32 ? 0xFFFFFFFFu : 0;
  EscapeInto(z, z.UseCrc32 ? kZbin32 : kZbin, out);
  ZCrcUpdate(z, type);
  EscapeInto(z, type, out);
  for (std::uint8_t b : z.TxHeaderData) {
    ZCrcUpdate(z, b);
    EscapeInto(z, b, out);
  }
  AppendCrc(z, out);
  Send(z, out);
  z.LastHeaderType = type;
}

// Escapes the block into WorkBuffer, which must hold twice LENGTH, and leaves the CRC of the plain
// bytes in the register, where SendSubpacket goes on. A data byte 0x11 takes two places, 18 51,
// but counts once in the CRC.
void BuildSubpacket(ZmodemRecord& z, const std::uint8_t* block, std::uint16_t length) {
  TransferRecord& t = T(z);
  z.UseCrc32 = z.WantCrc32;
  BufferOut out{z.WorkBuffer};
  if (z.UseCrc32) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint16_t i = 0; i < length; ++i) {
      const std::uint8_t c = block[i];
      crc = Crc32Table[(crc ^ c) & 0xFF] ^ (crc >> 8);
      EscapeInto(z, c, out);
    }
    t.CrcRegister = crc;
  } else {
    t.CrcRegister = 0;
    for (std::uint16_t i = 0; i < length; ++i) {
      ZCrcUpdate(z, block[i]);
      EscapeInto(z, block[i], out);
    }
  }
  z.BuiltLength = static_cast<std::uint16_t>(out.at - z.WorkBuffer);
}

void SendSubpacket(ZmodemRecord& z) {
  TransferRecord& t = T(z);
  // The CRC register holds the data's CRC until the frame end is added;
  // keep it so that the same subpacket can be sent again unchanged.
  const std::uint32_t dataCrc = t.CrcRegister;
  if (z.BuiltLength > 0) {
    std::uint16_t written = 0;
    WriteBlock(Port(z), z.WorkBuffer, z.BuiltLength, written);
  }
  ZCrcUpdate(z, z.EndCode);
  std::string tail = {static_cast<char>(kZdle), static_cast<char>(z.EndCode)};
  // The frame end bypasses EscapeInto, so LastSent is set by hand for the CRC bytes that follow.
  z.LastSent = z.EndCode;
  AppendCrc(z, tail);
  if (z.EndCode == kZcrcw) tail.push_back(static_cast<char>(kXon));
  Send(z, tail);
  t.CrcRegister = dataCrc;
  t.Position += z.DataLength;
  t.BytesSent += z.DataLength;
  t.BytesRemaining -= z.DataLength;
  t.StatusNow = true;
}

// Sends the attention string unescaped, up to its first zero byte or the full 32. In it 0xDD
// stands for a break and 0xDE for a pause of 18 ticks. A failed write ends the string.
void SendAttention(ZmodemRecord& z) {
  for (std::uint8_t c : z.AttnText) {
    if (c == 0) break;
    if (c == 0xDD) {
      PortDriver.PortSendBreak(Port(z));
    } else if (c == 0xDE) {
      DelayTicks(18);
    } else {
      CommStatus = 0;
      PortDriver.PortWriteChar(Port(z), c);
      if (CommStatus != 0) break;
    }
  }
}

void ZmodemCancel(ZmodemRecord& z) {
  TransferRecord& t = T(z);
  const std::int32_t queued = OutCount(Port(z));
  // Queued bytes are about to be dropped, so they come off the count first, less their framing.
  // With 3000 queued, blocks of 1024 and an overhead of 20: 3000 / 1024 = 2, 2 * 20 = 40, and 2960
  // come off.
  if (queued > t.BlockSize) t.BytesSent -= queued - queued / t.BlockSize * t.BlockOverhead;
  FlushOutput(Port(z));
  WriteText(Port(z), kZmodemCancelSequence);
  WaitOutputEmpty(Port(z), 1);
  // Set last, over whatever the port calls left; a caller that needs its own status must keep it.
  CommStatus = kZCancelled;
}

void ZmodemCancelReport(ZmodemRecord& z) {
  ZmodemCancel(z);
  Cancelled(z);
}

bool ZmodemAbortTest(ZmodemRecord& z) {
  AbortFunction abort = Port(z)->AbortFunc;
  if (abort && abort()) {
    ZmodemCancelReport(z);
    return true;
  }
  return false;
}

void ZReadByte(ZmodemRecord& z, std::uint8_t& b) {
  if (!Waiting(z)) {
    CommStatus = kCommNoByte;
    return;
  }
  std::uint8_t c = TakeByte(z);
  while ((c == kXon || c == kXoff) && Waiting(z)) c = TakeByte(z);
  c &= 0x7F;
  if (c == kZdle) {
    // CAN and ZDLE are the same byte, 0x18, and the fifth in a row is a cancel. The count lives in
    // the record, so the run may span calls.
    if (++z.CanCount == 5) Cancelled(z);
  } else {
    z.CanCount = 0;
  }
  b = c;
}

// Reads one byte with its escape undone; the caller must have seen one waiting. B counts as data
// only if ZdlePending (the byte after a ZDLE has not come yet) and ByteIgnored (a flow-control
// byte was passed over) are both clear and CommStatus is not kZCancelled.
void ZdleReadByte(ZmodemRecord& z, std::uint8_t& b) {
  z.ByteIgnored = false;
  if (!z.ZdlePending) {
    const std::uint8_t c = TakeByte(z);
    if (c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93) {
      z.ByteIgnored = true;
      b = c;
      return;
    }
    if (c != kZdle) {
      z.CanCount = 0;
      b = c;
      return;
    }
    if (++z.CanCount > 5) {
      Cancelled(z);
      return;
    }
    if (!Waiting(z)) {
      z.ZdlePending = true;
      return;
    }
  } else {
    z.ZdlePending = false;
  }
  std::uint8_t e = TakeByte(z);
  // Flow-control bytes never stand escaped; one between ZDLE and its byte
  // was put there by the line.
  while (e == 0x11 || e == 0x13 || e == 0x91 || e == 0x93) {
    if (!Waiting(z)) {
      z.ZdlePending = true;
      z.ByteIgnored = true;
      return;
    }
    e = TakeByte(z);
  }
  if (e == kZdle) {
    if (++z.CanCount == 5) Cancelled(z);
    b = e;
    return;
  }
  z.CanCount = 0;
  // CommStatus tells a frame end from escaped data. 'l' and 'm' stand before the general rule,
  // which would turn 'l' into ','; 0x58 falls to that rule and gives 0x18.
  switch (e) {
    case kZcrce: CommStatus = kZGotCrce; b = e; return;
    case kZcrcg: CommStatus = kZGotCrcg; b = e; return;
    case kZcrcq: CommStatus = kZGotCrcq; b = e; return;
    case kZcrcw: CommStatus = kZGotCrcw; b = e; return;
    case 'l': b = 0x7F; return;
    case 'm': b = 0xFF; return;
    default: b = static_cast<std::uint8_t>(e ^ 0x40); return;
  }
}

// Knows lower-case digits only. Another character reads as 0, and it is then for the header's CRC
// to turn the header down.
std::uint8_t HexDigit(ZmodemRecord& z) {
  std::uint8_t c = 0;
  ZReadByte(z, c);
  for (std::uint8_t i = 0; i < 16; ++i)
    if (kHexDigits[i] == static_cast<char>(c)) return i;
  return 0;
}

// While the second digit is still to come, HexHalf is set and the 0 returned is no data. For "4f"
// the first digit gives HexHigh 0x40; the next call skips that step and adds 15, which makes 0x4F.
std::uint8_t HexByte(ZmodemRecord& z) {
  if (!z.HexHalf) z.HexHigh = static_cast<std::uint8_t>(16 * HexDigit(z));
  if (CommStatus == kZCancelled) return 0;
  if (!Waiting(z)) {
    z.HexHalf = true;
    return 0;
  }
  z.HexHalf = false;
  return static_cast<std::uint8_t>(z.HexHigh + HexDigit(z));
}

bool CollectHexHeader(ZmodemRecord& z) {
  if (!Waiting(z)) return false;
  const std::uint8_t b = HexByte(z);
  if (z.HexHalf || CommStatus == kZCancelled) return false;
  if (z.HexIndex == 0) {
    T(z).CrcRegister = 0;
    z.UseCrc32 = false;
  }
  return TakeHeaderByte(z, z.HexIndex, b, 6);
}

bool CollectBinHeader(ZmodemRecord& z, bool crc32) {
  if (!Waiting(z)) return false;
  std::uint8_t b = 0;
  ZdleReadByte(z, b);
  // In these cases no data byte was delivered, so BinIndex must not move.
  if (z.ZdlePending || z.ByteIgnored || CommStatus == kZCancelled) return false;
  if (z.BinIndex == 0) {
    z.UseCrc32 = crc32;
    T(z).CrcRegister = crc32 ? 0xFFFFFFFFu : 0;
  }
  return TakeHeaderByte(z, z.BinIndex, b, crc32 ? 8 : 6);
}

// HeaderState 0 hunts for ZPAD, 1 has seen it, 2 has seen ZDLE, 3 and 4 collect a binary header
// with CRC-16 or CRC-32, 5 collects a hex header, and 6 is complete and stays until the caller
// sets 0 again. ZRQINIT is type 0 too, so a caller has to go by CommStatus, not by the value
// returned.
std::uint8_t ZmodemReadHeader(ZmodemRecord& z) {
  CommStatus = kZNoHeaderYet;
  while (Waiting(z)) {
    bool complete = false;
    if (z.HeaderState <= 2) {
      std::uint8_t b = 0;
      ZReadByte(z, b);
      if (CommStatus == kZCancelled) return 0;
      CommStatus = kZNoHeaderYet;
      switch (z.HeaderState) {
        case 0:
          if (b == kZpad) z.HeaderState = 1;
          break;
        case 1:
          if (b == kZdle)
            z.HeaderState = 2;
          else if (b != kZpad)
            z.HeaderState = 0;
          break;
        default:
          if (b == kZbin || b == kZbin32) {
            z.HeaderState = b == kZbin ? 3 : 4;
            z.HexHeader = false;
            z.BinIndex = 0;
            z.ZdlePending = false;
            complete = CollectBinHeader(z, b == kZbin32);
          } else if (b == kZhex) {
            z.HeaderState = 5;
            z.HexHeader = true;
            z.HexIndex = 0;
            z.HexHalf = false;
            complete = CollectHexHeader(z);
          } else {
            z.HeaderState = 0;
          }
          break;
      }
    } else if (z.HeaderState == 5) {
      complete = CollectHexHeader(z);
    } else if (z.HeaderState == 3 || z.HeaderState == 4) {
      complete = CollectBinHeader(z, z.HeaderState == 4);
    }
    if (complete) z.HeaderState = 6;
    if (z.HeaderState == 6) break;
    if (CommStatus != 0 && CommStatus != kZNoHeaderYet) break;
  }
  if (z.HeaderState != 6) return 0;
  CommStatus = kZHeaderDone;
  z.LastHeaderType = z.RxHeaderType;
  return z.RxHeaderType;
}

}  // namespace kit
