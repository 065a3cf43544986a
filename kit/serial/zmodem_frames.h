// The frame layer of the kit's Zmodem sender: the Zmodem record, CRC-16 and
// CRC-32, ZDLE escaping (with every control character escaped when the
// receiver asks for it), hex and binary headers, data subpackets built once
// and sent in one block write, the cancel sequence, and a header reader
// that never blocks: it takes only the bytes already waiting at the port
// and keeps its place between calls, so a header may arrive in pieces.
#pragma once

#include <cstdint>
#include <string>

#include "common/tick_timers.h"
#include "serial/file_transfer.h"

namespace kit {

constexpr std::uint8_t kZpad = '*';
constexpr std::uint8_t kZdle = 0x18;
constexpr std::uint8_t kZhex = 'B';
constexpr std::uint8_t kZbin = 'A';
constexpr std::uint8_t kZbin32 = 'C';

enum ZFrameType : std::uint8_t {
  kZrqinit = 0,
  kZrinit = 1,
  kZack = 3,
  kZfile = 4,
  kZskip = 5,
  kZnak = 6,
  kZabort = 7,
  kZfin = 8,
  kZrpos = 9,
  kZdata = 10,
  kZeof = 11,
  kZcrc = 13,
  kZchallenge = 14,
  kZcan = 16,
  kZcommand = 18,
};

// Frame ends of a data subpacket.
constexpr std::uint8_t kZcrce = 'h';
constexpr std::uint8_t kZcrcg = 'i';
constexpr std::uint8_t kZcrcq = 'j';
constexpr std::uint8_t kZcrcw = 'k';

// Receiver capability bits of ZRINIT's ZF0.
constexpr std::uint8_t kCanFc32 = 0x20;
constexpr std::uint8_t kEscCtl = 0x40;

// Status codes of the frame layer.
constexpr std::uint16_t kZCancelled = 9902;
constexpr std::uint16_t kZBadCrc = 9915;
constexpr std::uint16_t kZGotCrce = 9925;
constexpr std::uint16_t kZGotCrcw = 9926;
constexpr std::uint16_t kZGotCrcq = 9927;
constexpr std::uint16_t kZGotCrcg = 9928;
constexpr std::uint16_t kZHeaderDone = 9937;
constexpr std::uint16_t kZNoHeaderYet = 9938;

struct ZmodemRecord : ProtocolRecord {
  bool UseCrc32 = true;
  bool WantCrc32 = true;
  std::uint8_t AttnText[32] = {};
  std::uint8_t ManagementOption = 5;
  std::uint8_t ReceiveFlags = 0;
  bool ResumeWanted = false;
  std::uint16_t FinishWait = 364;
  std::uint8_t LastHeaderType = 0;
  bool EscapeControls = false;
  std::uint8_t SendState = 0;
  std::uint8_t HeaderState = 0;
  TimerRecord HeaderTimer{};
  std::uint16_t BuiltLength = 0;
  bool AtFileEnd = false;
  std::uint8_t EndCode = kZcrcg;
  bool HexHalf = false;
  std::uint8_t HexHigh = 0;
  bool ZdlePending = false;
  bool ByteIgnored = false;
  std::uint8_t HexIndex = 0, BinIndex = 0;
  bool FileOffered = false;
  std::uint8_t CanCount = 0;
  std::uint16_t SavedStatus = 0;
  std::uint16_t WindowCount = 0;
  bool TimingFile = false;
  bool HexHeader = false;
  bool BigBlocks = false;
  bool BlockReduced = false;
  std::uint16_t BlocksSinceReduce = 0;
  std::uint8_t* DataBlock = nullptr;
  std::uint16_t DataLength = 0;
  std::uint8_t* WorkBuffer = nullptr;
  std::uint8_t RxHeaderData[4] = {};
  std::uint8_t RxHeaderType = 0;
  std::uint8_t TxHeaderData[4] = {};
  std::uint16_t RxBufferSize = 0;
  std::uint8_t LastSent = 0;
};

// The position carried in a header's four data bytes, low byte first.
std::uint32_t HeaderPosition(const std::uint8_t data[4]);
void SetHeaderPosition(std::uint8_t data[4], std::uint32_t position);

// ---- CRC --------------------------------------------------------------------
std::uint16_t ZCrcUpdate(ZmodemRecord& z, std::uint8_t b);
void ZSendCrc(ZmodemRecord& z);
bool ZCrcCheck(ZmodemRecord& z);

// ---- sending ----------------------------------------------------------------
void ZSendByte(ZmodemRecord& z, std::uint8_t b);
std::string ZEscapeText(ZmodemRecord& z, std::uint8_t b);
void SendHexByte(ZmodemRecord& z, std::uint8_t b);
void ZmodemSendHexHeader(ZmodemRecord& z, std::uint8_t type);
void ZmodemSendBinHeader(ZmodemRecord& z, std::uint8_t type);
void BuildSubpacket(ZmodemRecord& z, const std::uint8_t* block, std::uint16_t length);
void SendSubpacket(ZmodemRecord& z);
void SendAttention(ZmodemRecord& z);

// ---- cancel -----------------------------------------------------------------
// Eight CAN and ten BS.
extern const std::string kZmodemCancelSequence;
void ZmodemCancel(ZmodemRecord& z);
void ZmodemCancelReport(ZmodemRecord& z);
bool ZmodemAbortTest(ZmodemRecord& z);

// ---- reading ----------------------------------------------------------------
void ZReadByte(ZmodemRecord& z, std::uint8_t& b);
void ZdleReadByte(ZmodemRecord& z, std::uint8_t& b);
std::uint8_t HexDigit(ZmodemRecord& z);
std::uint8_t HexByte(ZmodemRecord& z);
bool CollectHexHeader(ZmodemRecord& z);
bool CollectBinHeader(ZmodemRecord& z, bool crc32);
// The type of a header completed by the bytes waiting now (CommStatus
// 9937), or 9938 while none is complete, or the failure's status.
std::uint8_t ZmodemReadHeader(ZmodemRecord& z);

}  // namespace kit
