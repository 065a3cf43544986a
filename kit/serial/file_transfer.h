// The protocol-independent base of a file transfer over an open port: the
// transfer record with its hooks, the list of files to send taken from a
// file mask, the file being sent read through an 8192-byte window (padded
// with ^Z behind the file's end, reread from an earlier position on a
// rewind), buffered writes for a receiver, the progress counters, the
// status-hook calls, a file's CRC-32 and the DOS/Unix time conversions.
//
// A protocol keeps its own record whose first field is the reference to the
// transfer record (ProtocolRecord); every operation and hook takes that.
#pragma once

#include <cstdint>
#include <string>

#include "common/tick_timers.h"
#include "dos/dos_files.h"
#include "runtime/pascal_files.h"
#include "runtime/pascal_string.h"
#include "serial/serial_core.h"

namespace kit {

struct TransferRecord;

// What every protocol's record begins with.
struct ProtocolRecord {
  TransferRecord* Transfer = nullptr;
};

using FileName79 = platform::PString<79>;

using TransferStatusHook = void (*)(ProtocolRecord& r, bool starting, bool ending);
using NextFileHookProc = bool (*)(ProtocolRecord& r, FileName79& name);
using LogFileHookProc = void (*)(ProtocolRecord& r, std::uint8_t event);
using AcceptFileHookProc = bool (*)(ProtocolRecord& r);
using StepHookProc = void (*)(ProtocolRecord& r);
using PrepareFileHook = void (*)(ProtocolRecord& r);
using ReadBlockHookProc = bool (*)(ProtocolRecord& r, std::uint8_t* block, std::uint16_t& count);
using WriteBlockHookProc = bool (*)(ProtocolRecord& r, const std::uint8_t* block, std::uint16_t count);
using FinishFileHook = int (*)(ProtocolRecord& r);

constexpr std::uint16_t kFileWindowSize = 8192;

// TransferOptions bits.
constexpr std::uint16_t kTransferSendPath = 0x0001;
constexpr std::uint16_t kTransferHoldRtsOnWrite = 0x0004;
constexpr std::uint16_t kTransferBigBlocks = 0x8000;

// Status codes of the base.
constexpr std::uint16_t kXferNoFileName = 2;
constexpr std::uint16_t kXferShortWrite = 101;
constexpr std::uint16_t kXferNotOpen = 103;
constexpr std::uint16_t kXferMaskPath = 9905;
constexpr std::uint16_t kXferNoMatch = 9906;
constexpr std::uint16_t kXferNoMask = 9916;
constexpr std::uint16_t kXferRenamed = 19910;
constexpr std::uint16_t kXferRefused = 19911;
constexpr std::uint16_t kXferCrcNoHeap = 10008;

struct TransferRecord {
  PortRecord* Port = nullptr;
  std::uint8_t ProtocolKind = 0;
  std::int32_t FileLength = 0;
  std::uint32_t FileTime = 0;  // DOS packed date (high word) and time; 0 none
  TransferStatusHook StatusHook = nullptr;
  std::uint8_t ProtocolFlag = 0;
  std::uint32_t CrcRegister = 0;
  std::uint8_t CheckKind = 0;
  std::uint16_t HandshakeWait = 182;
  std::uint16_t RetryLimit = 10;
  std::uint16_t BlockSize = 128;
  std::uint16_t TransferOptions = 0;
  std::uint16_t TransferWait = 1092;
  std::uint32_t StartOffset = 0;
  FileName79 FilePath;
  NextFileHookProc NextFileHook = nullptr;
  platform::dos::SearchRec SearchState;
  FileName79 FileMask;
  bool FirstSearch = true;
  LogFileHookProc LogFileHook = nullptr;
  AcceptFileHookProc AcceptFileHook = nullptr;
  StepHookProc StepHook = nullptr;
  std::int32_t BytesRemaining = 0;
  std::int32_t BytesSent = 0;
  std::uint16_t ConsecutiveErrors = 0;
  std::uint16_t TotalErrors = 0;
  TimerRecord TransferTimer{};
  std::uint32_t TransferTicks = 0;
  std::uint8_t StatusDepth = 0;
  std::uint16_t LineRate = 0;
  std::uint16_t BlockOverhead = 0;
  TimerRecord StatusTimer{};
  bool StatusNow = false;
  std::uint16_t StatusPeriod = 91;
  PrepareFileHook PrepareReadHook = nullptr;
  ReadBlockHookProc ReadBlockHook = nullptr;
  FinishFileHook FinishReadHook = nullptr;
  PrepareFileHook PrepareWriteHook = nullptr;
  WriteBlockHookProc WriteBlockHook = nullptr;
  FinishFileHook FinishWriteHook = nullptr;
  platform::FileVar FileVar;
  std::uint8_t* FileBuffer = nullptr;
  std::uint32_t WindowStart = 0, WindowEnd = 0;
  std::uint32_t LastPosition = 0;
  std::uint32_t Position = 0;
  std::uint32_t DataEnd = 0;
  bool AtEnd = false;
  std::uint8_t ReceiveMode = 0;  // existing file: 0 refuse, 1 changed name, else overwrite
  bool FileOpen = false;
  std::uint8_t SavedFileMode = 2;
};

// ---- the record -----------------------------------------------------------
void ProtocolInit(TransferRecord*& t, PortRecord* port, std::uint16_t options);
void ProtocolDone(TransferRecord*& t);
void SetStatusHook(ProtocolRecord& r, TransferStatusHook hook);
void SetFileMask(ProtocolRecord& r, std::string_view mask);

// ---- counters -------------------------------------------------------------
std::string TransferFileName(ProtocolRecord& r);
std::int32_t TransferFileSize(ProtocolRecord& r);
// What the remote can have received: BytesSent less the data still queued
// in the transmit ring (without the framing of the whole blocks in it).
std::int32_t TransferBytesConfirmed(ProtocolRecord& r);
std::int32_t TransferBytesRemaining(ProtocolRecord& r);
std::uint32_t TransferElapsed(ProtocolRecord& r);
std::uint16_t TransferErrors(ProtocolRecord& r);
std::uint32_t TransferStartOffset(ProtocolRecord& r);
void ResetTransferCounters(ProtocolRecord& r);

// ---- status hook ----------------------------------------------------------
// Calls the hook, keeping CommStatus as it was (the frame layer's header
// states 9937 and 9938 read as 0 inside the hook).
void CallStatusHook(ProtocolRecord& r, bool starting, bool ending);
void StatusStart(ProtocolRecord& r);
void StatusEnd(ProtocolRecord& r);

// ---- default hooks --------------------------------------------------------
void NoStatus(ProtocolRecord& r, bool starting, bool ending);
void NoLog(ProtocolRecord& r, std::uint8_t event);
void NoStep(ProtocolRecord& r);
bool AcceptAll(ProtocolRecord& r);
bool NextFileByMask(ProtocolRecord& r, FileName79& name);
void PrepareReadFile(ProtocolRecord& r);
bool ReadFileBlock(ProtocolRecord& r, std::uint8_t* block, std::uint16_t& count);
int FinishReadFile(ProtocolRecord& r);
void PrepareWriteFile(ProtocolRecord& r);
bool WriteFileBlock(ProtocolRecord& r, const std::uint8_t* block, std::uint16_t count);
int FinishWriteFile(ProtocolRecord& r);
// The disk write under the write side: with option 4 the remote is held
// with RTS for the length of the write.
void WriteFileDisk(ProtocolRecord& r, const void* data, std::uint32_t count);
// Opens Name in the kit's transfer read mode and answers the DOS error;
// the file mode in force before is given back in SavedMode when asked.
int OpenForRead(platform::FileVar& f, std::string_view name, std::uint8_t* savedMode = nullptr);
// The write window starts afresh at At.
void RestartWindow(TransferRecord& t, std::uint32_t at);

// ---- files and times ------------------------------------------------------
// The CRC-32 register (not inverted) over the file's first Count bytes, the
// whole file when Count is 0.
std::uint32_t FileCrc32(ProtocolRecord& r, std::string_view name, std::uint32_t count);
// Twelve octal digits.
std::string OctalText(std::uint32_t value);
// DOS packed date/time (date in the high word) and Unix seconds; local DOS
// time is taken as Unix time without a zone correction.
std::uint32_t DosTimeToUnix(std::uint32_t dosTime);
std::uint32_t UnixTimeToDos(std::uint32_t seconds);
// The unit's start-up.
void TransferProtocolInit();

// Reports Code on the record's port (with the port's class stripping).
void TransferReport(ProtocolRecord& r, std::uint16_t code);

}  // namespace kit
