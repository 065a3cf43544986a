/*
 * Sends files by Zmodem as a state machine: each call of ZmodemSendStep does the work of one
 * state, and ZmodemTransmit repeats it until the end is reported. Before the state runs, the step
 * restores CommStatus, tests for an abort, shows the status and, in the waiting states, turns
 * incoming bytes or an expired timer into a status for the state to judge. The transfer record's
 * hooks supply the files and their data. A record comes from ZmodemInit, needs ZmodemTransmitSetup
 * before the first step and goes back through ZmodemDone. The last two functions open and close
 * the local file when receiving.
 */
#include "serial/zmodem_sender.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "call/caller_routines.h"
#include "common/core_utilities.h"
#include "machine/ticks.h"
#include "runtime/runtime.h"
#include "serial/port_operations.h"

namespace kit {

namespace {

constexpr std::uint16_t kBlock = 1024, kBigBlock = 8192;
constexpr std::uint16_t kSmallestBlock = 256;
// Ring space asked for beyond a built block. SendSubpacket adds at most 11 bytes: ZDLE, the frame
// end, a CRC-32 with its four bytes escaped, and XON.
constexpr std::uint16_t kRoomMargin = 30;
constexpr std::uint16_t kEofRetryLimit = 20;
constexpr std::uint16_t kDrainStatusPeriod = 18;

TransferRecord& T(ZmodemRecord& z) { return *z.Transfer; }
PortRecord* Port(ZmodemRecord& z) { return z.Transfer->Port; }

std::uint16_t WorkSize(bool big) { return big ? 2 * kBigBlock : 2 * kBlock; }
std::uint16_t DataSize(bool big) { return big ? kBigBlock : kBlock; }

// The sizes are worked out again from BigBlocks, so that flag must not change between allocation
// and release.
void ReleaseBuffers(ZmodemRecord& z) {
  FreeChecked(z.DataBlock, DataSize(z.BigBlocks));
  FreeChecked(z.WorkBuffer, WorkSize(z.BigBlocks));
}

void Report(ZmodemRecord& z, std::uint16_t code) { PortDriver.PortReportError(Port(z), code); }

void AwaitHeader(ZmodemRecord& z, std::uint16_t ticks) {
  StartTimer(z.HeaderTimer, ticks);
  z.HeaderState = 0;
}

// The receiver's position from a ZRPOS (or the resume point of its first).
void TakePosition(ZmodemRecord& z) {
  TransferRecord& t = T(z);
  t.Position = HeaderPosition(z.RxHeaderData);
  t.BytesSent = static_cast<std::int32_t>(t.Position);
  t.StartOffset = t.Position;
  t.BytesRemaining = t.FileLength - static_cast<std::int32_t>(t.Position);
}

// A ZRPOS in mid-stream: data from the receiver's position again, in
// smaller blocks, and what is still queued is dropped.
void Reposition(ZmodemRecord& z, bool countError) {
  TransferRecord& t = T(z);
  if (countError) ++t.TotalErrors;
  TakePosition(z);
  // The size halves down to 256, as in 1024, 512, 256; kZsNextBlock brings the full size back
  // later.
  if (t.BlockSize > kSmallestBlock) t.BlockSize = static_cast<std::uint16_t>(t.BlockSize / 2);
  z.BlockReduced = true;
  z.BlocksSinceReduce = 0;
  FlushOutput(Port(z));
  z.SendState = kZsDataHeader;
}

// Keeps CommStatus across calls that would change it.
template <typename F>
void Keeping(F f) {
  const std::uint16_t kept = CommStatus;
  f();
  CommStatus = kept;
}

// The transfer given up with the error reported on the port.
void Abort(ZmodemRecord& z, std::uint16_t code) {
  Report(z, code);
  z.SendState = kZsAbort;
}

// A handshake header sent: its answer awaited in the state given, with the
// retries counted afresh.
void AwaitAnswer(ZmodemRecord& z, ZmodemSendState state) {
  TransferRecord& t = T(z);
  t.ConsecutiveErrors = 0;
  AwaitHeader(z, t.HandshakeWait);
  z.SendState = state;
}

// An answer to a handshake header that did not come: counted, and the
// header sent again until the retry limit, where the transfer ends with the
// error given.
template <typename F>
void RetryHandshake(ZmodemRecord& z, std::uint16_t giveUp, F resend) {
  TransferRecord& t = T(z);
  ++t.ConsecutiveErrors;
  ++t.TotalErrors;
  // With a RetryLimit of 10 the header goes out ten more times, and the eleventh failure ends the
  // transfer.
  if (t.ConsecutiveErrors > t.RetryLimit) {
    Abort(z, giveUp);
  } else {
    Keeping(resend);
    StartTimer(z.HeaderTimer, t.HandshakeWait);
  }
}

// A header the sender did not expect, or one damaged: a ZNAK asks for it
// again.
void SendNak(ZmodemRecord& z) {
  Keeping([&] { ZmodemSendBinHeader(z, kZnak); });
}

// A file that could not be opened or read: the receiver gets the cancel
// sequence, and the transfer ends with the file's error kept.
void CancelWithFileError(ZmodemRecord& z) {
  const std::uint16_t failure = CommStatus;
  ZmodemCancel(z);
  CommStatus = failure;
  z.SendState = kZsAbort;
}

// The states in which ZmodemSendStep looks for a header before it acts. kZsSendBlock is one of
// them, so a ZRPOS can break into a running stream; kZsDrain is not, so an answer that comes early
// stays at the port until the ring is empty.
bool WaitingState(std::uint8_t s) {
  return s == kZsAwaitInit || s == kZsAwaitFileAnswer || s == kZsSendBlock || s == kZsAwaitAck ||
         s == kZsAwaitEofAnswer || s == kZsAwaitFin;
}

// What the sender does while a step found nothing to do: waiting for room
// in the transmit ring or for it to drain is short, a header takes longer.
void Pause(std::uint8_t state) {
  if (state == kZsSendBlock || state == kZsDrain)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  else
    GiveTimeSlice();
}

}  // namespace

void ZmodemInit(ZmodemRecord*& z, PortRecord* port, std::uint16_t options) {
  z = nullptr;
  CommStatus = 0;
  TransferRecord* t = nullptr;
  ProtocolInit(t, port, options);
  if (!t) return;
  auto* rec = new (std::nothrow) ZmodemRecord;
  if (!rec) {
    PortDriver.PortReportError(port, kCommNoHeap);
    ProtocolDone(t);
    return;
  }
  rec->Transfer = t;
  rec->BigBlocks = (options & kTransferBigBlocks) != 0;
  // Only a ring the port owns is measured. Less than 2 * 1024 + 30 = 2078 bytes, or 16414 with big
  // blocks, is refused, because kZsSendBlock sends a block only when the ring has room for all of
  // it.
  if (port && port->OwnRings && port->TxSize < WorkSize(rec->BigBlocks) + kRoomMargin) {
    CommStatus = kZRingTooSmall;
    ProtocolDone(t);
    delete rec;
    return;
  }
  if (!AllocChecked(rec->DataBlock, DataSize(rec->BigBlocks)) ||
      !AllocChecked(rec->WorkBuffer, WorkSize(rec->BigBlocks))) {
    ReleaseBuffers(*rec);
    ProtocolDone(t);
    delete rec;
    PortDriver.PortReportError(port, kCommNoHeap);
    return;
  }
  t->ProtocolKind = 6;
  t->ProtocolFlag = 1;
  t->CheckKind = 4;
  t->Position = 0;
  t->FileTime = 0;
  t->BlockSize = DataSize(rec->BigBlocks);
  t->FileOpen = false;
  t->BlockOverhead = 20;
  t->HandshakeWait = 1092;
  t->PrepareWriteHook = ZmodemPrepareReceive;
  t->FinishWriteHook = ZmodemFinishReceive;
  z = rec;
}

void ZmodemInitDefault(ZmodemRecord*& z, PortRecord* port) { ZmodemInit(z, port, 0); }

void ZmodemDone(ZmodemRecord*& z) {
  if (!z) return;
  ReleaseBuffers(*z);
  ProtocolDone(z->Transfer);
  delete z;
  z = nullptr;
}

void ZmodemTransmitSetup(ZmodemRecord& z) {
  TransferRecord& t = T(z);
  t.FirstSearch = true;
  // ZmodemSendStep compares CommStatus with bare codes such as kZBadCrc, while the frame layer
  // reports that one with kCommClass added. StripClass stays on until kZsClose.
  Port(z)->StripClass = true;
  z.HeaderState = 0;
  ResetTransferCounters(z);
  StatusStart(z);
  StartTimer(t.StatusTimer, t.StatusPeriod);
  t.StatusNow = false;
  z.TimingFile = false;
  z.SendState = kZsStart;
  z.FileOffered = false;
  z.SavedStatus = 0;
  CommStatus = 0;
}

void ZmodemTransmit(ZmodemRecord& z) {
  ZmodemTransmitSetup(z);
  for (;;) {
    T(z).StepHook(z);
    const std::uint8_t before = z.SendState;
    const std::uint8_t answer = ZmodemSendStep(z);
    if (answer == 2) break;
    // Answer 1 with the state unchanged means that the step found nothing to do; otherwise the
    // next step follows at once.
    if (answer == 1 && z.SendState == before) Pause(before);
  }
  StatusEnd(z);
  Port(z)->StripClass = false;
}

void ApplyZrinit(ZmodemRecord& z) {
  // Low byte first: 00 04 is a buffer of 1024 bytes. Zero sets no limit, and kZsNextBlock then
  // streams without stopping for a ZACK.
  z.RxBufferSize = static_cast<std::uint16_t>(z.RxHeaderData[0] + 256 * z.RxHeaderData[1]);
  const std::uint8_t flags = z.RxHeaderData[3];
  z.WantCrc32 = (flags & kCanFc32) != 0;
  T(z).CheckKind = z.WantCrc32 ? 4 : 3;
  z.EscapeControls = (flags & kEscCtl) != 0;
}

void BuildZfileInfo(ZmodemRecord& z) {
  TransferRecord& t = T(z);
  std::memset(z.DataBlock, 0, kBlock);
  t.FilePath = UpperCaseFar(t.FilePath.view());
  std::string name = (t.TransferOptions & kTransferSendPath) ? t.FilePath.str() : TransferFileName(z);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  // The block holds the name, a NUL and the length in decimal, then, if the file has a time, a
  // space, the time in octal and a NUL. A name A.TXT goes as a.txt.
  std::string info = name + '\0' + std::to_string(t.FileLength);
  if (t.FileTime != 0) info += ' ' + OctalText(DosTimeToUnix(t.FileTime)) + '\0';
  std::memcpy(z.DataBlock, info.data(), info.size());
  z.DataLength = static_cast<std::uint16_t>(info.size());
  t.BytesRemaining = t.FileLength;
  t.BytesSent = 0;
  t.StatusNow = true;
}

// Answers 2 when the transfer is over, 1 when the caller may pause, and 0 when the next step has
// work at once.
std::uint8_t ZmodemSendStep(ZmodemRecord& z) {
  TransferRecord& t = T(z);
  // The last step's status is put back, so what the caller did to CommStatus between steps does
  // not count.
  CommStatus = z.SavedStatus;
  if (CommStatus != kZCancelled && z.SendState < kZsAbort && ZmodemAbortTest(z)) {
    CommStatus = kZCancelled;
    z.SendState = kZsAbort;
  }
  if (t.StatusNow || TimerDone(t.StatusTimer)) {
    if (z.TimingFile) t.TransferTicks = static_cast<std::uint32_t>(ElapsedTicks(t.TransferTimer));
    CallStatusHook(z, false, false);
    StartTimer(t.StatusTimer, z.SendState == kZsDrain ? kDrainStatusPeriod : t.StatusPeriod);
    t.StatusNow = false;
  }
  if (WaitingState(z.SendState)) {
    if (PortDriver.PortCharReady(Port(z))) {
      ZmodemReadHeader(z);
      if (CommStatus == kZCancelled) z.SendState = kZsAbort;
      // Bytes that never make a header (line noise, a receiver answering
      // garbage) do not hold the time-out off.
      else if (CommStatus == kZNoHeaderYet && z.SendState != kZsSendBlock && TimerDone(z.HeaderTimer))
        CommStatus = kCommTimeOut;
    } else {
      CommStatus = TimerDone(z.HeaderTimer) ? kCommTimeOut : kZNoHeaderYet;
    }
  }
  const bool header = CommStatus == kZHeaderDone;
  // RxHeaderType keeps the type of the last header, so got() accepts it only when a header was
  // completed in this step.
  const std::uint8_t type = z.RxHeaderType;
  const bool error = CommStatus == kZBadCrc || CommStatus == kCommTimeOut;
  auto got = [&](std::uint8_t which) { return header && type == which; };
  auto cancelled = [&] { return got(kZcan) || got(kZabort); };

  switch (z.SendState) {
    case kZsStart:
      z.CanCount = 0;
      std::memset(z.AttnText, 0, sizeof z.AttnText);
      std::memcpy(z.AttnText, "rz\r", 3);
      SendAttention(z);
      std::memset(z.AttnText, 0, sizeof z.AttnText);
      std::memset(z.TxHeaderData, 0, 4);
      ZmodemSendHexHeader(z, kZrqinit);
      AwaitAnswer(z, kZsAwaitInit);
      break;

    case kZsAwaitInit:
      if (got(kZrinit)) {
        ApplyZrinit(z);
        z.SendState = kZsNextFile;
      } else if (got(kZchallenge)) {
        std::memcpy(z.TxHeaderData, z.RxHeaderData, 4);
        ZmodemSendHexHeader(z, kZack);
      } else if (got(kZrqinit)) {
      } else if (header) {
        ZmodemSendHexHeader(z, kZnak);
      } else if (error) {
        RetryHandshake(z, kZNoAnswer, [&] { ZmodemSendHexHeader(z, kZrqinit); });
      }
      break;

    case kZsNextFile:
      if (!t.NextFileHook(z, t.FilePath)) {
        z.SendState = kZsFinish;
        break;
      }
      z.FileOffered = true;
      t.FilePath = UpperCaseFar(t.FilePath.view());
      t.LogFileHook(z, kLogFileBegins);
      CommStatus = 0;
      t.PrepareReadHook(z);
      if (CommStatus != 0) {
        CancelWithFileError(z);
        break;
      }
      // Started with a whole day because this timer measures elapsed time and is not meant to run
      // out.
      StartTimer(t.TransferTimer, static_cast<std::int32_t>(platform::kTicksPerDay));
      z.TimingFile = true;
      z.TxHeaderData[0] = 0;
      z.TxHeaderData[1] = 0;
      z.TxHeaderData[2] = z.ManagementOption;
      z.TxHeaderData[3] = z.ResumeWanted ? 3 : 0;
      BuildZfileInfo(z);
      t.StatusNow = true;
      z.SendState = kZsSendFile;
      break;

    case kZsSendFile:
      // The header goes first because it uses the same CRC register in which BuildSubpacket leaves
      // the data's CRC.
      ZmodemSendBinHeader(z, kZfile);
      z.EndCode = kZcrcw;
      BuildSubpacket(z, z.DataBlock, z.DataLength);
      SendSubpacket(z);
      // SendSubpacket counted the file information as file data. The counts are cleared here, and
      // Position is taken from the receiver's ZRPOS.
      t.BytesSent = 0;
      t.BytesRemaining = 0;
      AwaitAnswer(z, kZsAwaitFileAnswer);
      break;

    case kZsAwaitFileAnswer:
      if (got(kZrpos)) {
        TakePosition(z);
        z.SendState = kZsDataHeader;
      } else if (got(kZskip)) {
        // The status hook sees kZSkipped once; then it is cleared, since a skipped file is no
        // error of the transfer.
        CommStatus = kZSkipped;
        CallStatusHook(z, false, false);
        CommStatus = 0;
        t.FinishReadHook(z);
        t.LogFileHook(z, kLogFileSkipped);
        z.SendState = kZsNextFile;
      } else if (got(kZcrc)) {
        CommStatus = 0;
        const std::uint32_t crc = FileCrc32(z, t.FilePath.view(), 0);
        if (CommStatus != 0) {
          z.SendState = kZsAbort;
        } else {
          SetHeaderPosition(z.TxHeaderData, crc);
          ZmodemSendHexHeader(z, kZcrc);
          CommStatus = kZHeaderDone;
        }
      } else if (error) {
        RetryHandshake(z, kCommTimeOut, [&] {
          ZmodemSendBinHeader(z, kZfile);
          SendSubpacket(z);
        });
      }
      break;

    case kZsDataHeader:
      z.WindowCount = 0;
      t.ConsecutiveErrors = 0;
      SetHeaderPosition(z.TxHeaderData, t.Position);
      ZmodemSendBinHeader(z, kZdata);
      z.SendState = kZsNextBlock;
      break;

    case kZsNextBlock: {
      // After a Reposition four blocks go out at the reduced size. At the fifth the size returns
      // to the full one in a single step, not by doubling.
      if (z.BlockReduced && ++z.BlocksSinceReduce > 4) {
        z.BlockReduced = false;
        if (DataSize(z.BigBlocks) > t.BlockSize) t.BlockSize = DataSize(z.BigBlocks);
      }
      z.DataLength = t.BlockSize;
      CommStatus = 0;
      z.AtFileEnd = t.ReadBlockHook(z, z.DataBlock, z.DataLength);
      if (CommStatus != 0) {
        CancelWithFileError(z);
        break;
      }
      if (z.RxBufferSize != 0) z.WindowCount = static_cast<std::uint16_t>(z.WindowCount + z.DataLength);
      // With a receiver buffer of 4096 and blocks of 1024, three blocks end in ZCRCG; the fourth
      // brings WindowCount to 4096 and ends in ZCRCW, after which the sender waits for a ZACK. The
      // end of the file takes precedence over the window.
      if (z.AtFileEnd)
        z.EndCode = kZcrce;
      else if (z.RxBufferSize != 0 && z.WindowCount >= z.RxBufferSize)
        z.EndCode = kZcrcw;
      else
        z.EndCode = kZcrcg;
      BuildSubpacket(z, z.DataBlock, z.DataLength);
      StartTimer(z.HeaderTimer, t.TransferWait);
      t.ConsecutiveErrors = 0;
      z.SendState = kZsSendBlock;
      break;
    }

    case kZsSendBlock:
      if (CommStatus == kZNoHeaderYet) {
        // The block and its tail must fit before any of it is sent. Otherwise the state stays as
        // it is and the next step looks again, until HeaderTimer runs out.
        if (OutFree(Port(z)) > z.BuiltLength + kRoomMargin) {
          CommStatus = kZNoHeaderYet;
          SendSubpacket(z);
          if (z.AtFileEnd) {
            z.SendState = kZsSendEof;
            t.ConsecutiveErrors = 0;
          } else if (z.EndCode == kZcrcw) {
            StartTimer(z.HeaderTimer, t.TransferWait);
            z.SendState = kZsAwaitAck;
          } else {
            z.SendState = kZsNextBlock;
          }
          t.StatusNow = true;
          CommStatus = kZNoHeaderYet;
        } else {
          CommStatus = kZNoHeaderYet;
        }
      } else if (cancelled()) {
        Abort(z, kZCancelled);
      } else if (got(kZrpos)) {
        Reposition(z, true);
      } else if (got(kZack) || got(kZskip) || got(kZrinit)) {
      } else if (header || CommStatus == kZBadCrc) {
        SendNak(z);
      } else if (CommStatus == kCommTimeOut) {
        Abort(z, kCommLostOrNoRoom);
      }
      break;

    case kZsAwaitAck:
      if (cancelled()) {
        Abort(z, kZCancelled);
      } else if (got(kZack)) {
        z.SendState = kZsDataHeader;
      } else if (got(kZrpos)) {
        Reposition(z, true);
      } else if (header) {
        SendNak(z);
      } else if (error) {
        ++t.TotalErrors;
        z.SendState = kZsDataHeader;
      }
      break;

    case kZsSendEof:
      // ConsecutiveErrors is not reset here: kZsAwaitEofAnswer comes back to this state for each
      // retry and counts them against kEofRetryLimit.
      SetHeaderPosition(z.TxHeaderData, t.Position);
      ZmodemSendBinHeader(z, kZeof);
      StartTimer(z.HeaderTimer, t.TransferWait);
      z.SendState = kZsDrain;
      StartTimer(t.StatusTimer, kDrainStatusPeriod);
      break;

    case kZsDrain:
      if (OutCount(Port(z)) == 0) {
        z.SendState = kZsAwaitEofAnswer;
        // The wait for the answer starts only once the ring is empty, so the time spent on queued
        // data does not shorten it.
        AwaitHeader(z, z.FinishWait);
      } else if (TimerDone(z.HeaderTimer)) {
        CommStatus = kCommTimeOut;
        z.SendState = kZsAbort;
      }
      break;

    case kZsAwaitEofAnswer:
      if (cancelled()) {
        Abort(z, kZCancelled);
      } else if (got(kZrpos)) {
        Reposition(z, false);
      } else if (got(kZack)) {
      } else if (got(kZskip) || got(kZrinit)) {
        t.FinishReadHook(z);
        CommStatus = 0;
        t.LogFileHook(z, kLogFileConfirmed);
        z.SendState = kZsNextFile;
      } else if (header) {
        SendNak(z);
      } else if (error) {
        ++t.ConsecutiveErrors;
        ++t.TotalErrors;
        z.SendState = t.ConsecutiveErrors > kEofRetryLimit ? kZsAbort : kZsSendEof;
      }
      break;

    case kZsFinish:
      SetHeaderPosition(z.TxHeaderData, t.Position);
      ZmodemSendHexHeader(z, kZfin);
      StartTimer(z.HeaderTimer, z.FinishWait);
      t.ConsecutiveErrors = 0;
      z.SendState = kZsAwaitFin;
      z.HeaderState = 0;
      break;

    case kZsAwaitFin:
      if (got(kZfin)) {
        WriteText(Port(z), "OO");
        z.SendState = kZsClose;
      } else if (header || error) {
        // The files have been dealt with by now, so a missing or unexpected answer to ZFIN is not
        // treated as an error.
        CommStatus = 0;
        z.SendState = kZsClose;
      }
      break;

    case kZsAbort:
      // The clean-up calls must not overwrite the status that brought the transfer here.
      Keeping([&] {
        if (z.FileOffered) {
          t.FinishReadHook(z);
          t.LogFileHook(z, kLogTransferAborted);
        }
        FlushOutput(Port(z));
      });
      z.SendState = kZsClose;
      break;

    case kZsClose:
      Keeping([&] {
        FlushInput(Port(z));
        StatusEnd(z);
      });
      Port(z)->StripClass = false;
      z.SendState = kZsDone;
      // NextFileHook supplied no file at all; an error already set is kept.
      if (CommStatus == 0 && !z.FileOffered) CommStatus = kXferNoMatch;
      z.TimingFile = false;
      break;

    default:
      break;
  }

  std::uint8_t answer = 0;
  if (z.SendState == kZsDone)
    answer = 2;
  else if (WaitingState(z.SendState) || z.SendState == kZsNextBlock || z.SendState == kZsDrain)
    answer = 1;
  // These two only tell how the header reader stands, and must not reach the caller or the next
  // step as errors.
  if (CommStatus == kZHeaderDone || CommStatus == kZNoHeaderYet) CommStatus = 0;
  // A completed header serves one step; after that the reader hunts for the next.
  if (z.HeaderState == 6) z.HeaderState = 0;
  z.SavedStatus = CommStatus;
  return answer;
}

// Decides what becomes of an existing local file, then opens it. The low three bits of
// ManagementOption choose the rule, and 0x80 refuses a file that does not exist locally. On an
// error or a deliberate skip it returns before FileOpen is set.
void ZmodemPrepareReceive(ProtocolRecord& r) {
  auto& z = static_cast<ZmodemRecord&>(r);
  TransferRecord& t = *r.Transfer;
  CommStatus = 0;
  const bool skipNoLocal = (z.ManagementOption & 0x80) != 0;
  const std::uint8_t option = z.ManagementOption & 7;
  if (z.ResumeWanted) z.ReceiveFlags |= 3;
  platform::FileVar probe;
  std::uint8_t saved = 0;
  const int e = OpenForRead(probe, t.FilePath.view(), &saved);
  if (e != 0 && e != platform::dos::kFileNotFound) {
    TransferReport(r, static_cast<std::uint16_t>(e));
    return;
  }
  const bool exists = e == 0;
  std::int32_t localSize = 0;
  std::uint32_t localTime = 0;
  if (exists) {
    localSize = platform::FileSize(probe);
    std::uint16_t time = 0, date = 0;
    // Without its time the file compares as the oldest.
    static_cast<void>(platform::dos::GetFileTime(probe.handle, time, date));
    localTime = DosTimeToUnix(static_cast<std::uint32_t>(date) << 16 | time);
    platform::Close(probe);
    platform::IoResult();
  }
  std::uint32_t offset = 0;
  bool append = false;
  // A local file of 3000 bytes out of 10000 is resumed at 3000. One as long as the offered file,
  // or longer, goes through the options below instead.
  if (exists && localSize < t.FileLength && (z.ReceiveFlags & 3) == 3) {
    offset = static_cast<std::uint32_t>(localSize);
    t.StartOffset = offset;
  } else {
    t.StartOffset = 0;
    if (skipNoLocal && !exists) {
      CommStatus = kZMustExist;
      return;
    }
    bool skip = false;
    if (exists) {
      const bool newer = t.FileTime > localTime;
      // Option 1 takes newer or longer files, 2 and 5 only newer ones, 3 appends, 6 takes files
      // that differ in time or length, and 7 keeps the local file. The others, 0 and 4, overwrite.
      switch (option) {
        case 1: skip = !(newer || t.FileLength > localSize); break;
        case 2:
        case 5: skip = !newer; break;
        case 3: append = true; offset = static_cast<std::uint32_t>(localSize); break;
        case 6: skip = t.FileTime == localTime && t.FileLength == localSize; break;
        case 7: skip = true; break;
        default: break;
      }
    }
    if (skip) {
      CommStatus = kZSkippedByOption;
      return;
    }
  }
  platform::Assign(t.FileVar, t.FilePath.view());
  if (exists && (offset > 0 || append)) {
    // Mode 2 opens for reading and writing and keeps the contents, which Rewrite would discard.
    // FileMode is global, so it is put back at once.
    platform::FileMode = 2;
    platform::Reset(t.FileVar, 1);
    platform::FileMode = saved;
    if (platform::IoResult() == 0) platform::Seek(t.FileVar, static_cast<std::int32_t>(offset));
  } else {
    platform::Rewrite(t.FileVar, 1);
  }
  if (int err = platform::IoResult()) {
    TransferReport(r, static_cast<std::uint16_t>(err));
    return;
  }
  t.Position = offset;
  RestartWindow(t, offset);
  t.FileOpen = true;
}

int ZmodemFinishReceive(ProtocolRecord& r) {
  TransferRecord& t = *r.Transfer;
  if (!t.FileOpen) return 0;
  // Data still in the window goes to disk first: with WindowStart 8192 and LastPosition 10000, the
  // last 1808 bytes are written at 8192.
  if (t.LastPosition > t.WindowStart) {
    platform::Seek(t.FileVar, static_cast<std::int32_t>(t.WindowStart));
    platform::IoResult();
    WriteFileDisk(r, t.FileBuffer, t.LastPosition - t.WindowStart);
  }
  // The time is set while the handle is still open. The low word is the time and the high word the
  // date, as ZmodemPrepareReceive packs them.
  const std::uint32_t dos = UnixTimeToDos(t.FileTime);
  // A time the host refuses leaves the file with its own; its data is whole.
  static_cast<void>(platform::dos::SetFileTime(t.FileVar.handle, static_cast<std::uint16_t>(dos & 0xFFFF),
                                               static_cast<std::uint16_t>(dos >> 16)));
  platform::Close(t.FileVar);
  t.FileOpen = false;
  return platform::IoResult();
}

}  // namespace kit
