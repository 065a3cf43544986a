/*
 * Gives the transfer protocols a common record, an 8192-byte file window and default hooks for
 * finding, reading and writing files. ProtocolInit comes first and ProtocolDone last; between them
 * a file is prepared, moved block by block at the Position the protocol sets, and finished. Both
 * directions share the window fields, but LastPosition differs: when reading it is where the last
 * block began, when writing it is the end of the buffered data. Failures are mostly reported
 * through the port driver and read back from CommStatus.
 */
#include "serial/file_transfer.h"

#include <cstring>
#include <new>

#include "common/core_utilities.h"
#include "machine/cpu_interrupts.h"
#include "runtime/runtime.h"
#include "serial/port_operations.h"

namespace kit {

namespace {

// The kit's zone offset in hours: local DOS time is sent as Unix time.
constexpr std::int32_t kZoneOffsetHours = 0;
// Stands in for a count of 0; the file's end then stops the loop in FileCrc32.
constexpr std::uint32_t kCrcWholeFile = 0x7FFFFFFF;
constexpr std::uint8_t kFindAttributes = 0x27;

// Origin of Unix time: DosTimeToUnix subtracts it and UnixTimeToDos counts from it.
DateStamp g_epoch{DateToDayNumber(1, 1, 1970), 0};

void CloseQuietly(platform::FileVar& f) {
  platform::Close(f);
  // Reading the result clears it, so a failed close is not mistaken for an error of the next file
  // operation.
  platform::IoResult();
}

TransferRecord& T(ProtocolRecord& r) { return *r.Transfer; }

// Writes the buffered bytes from WindowStart up to End; false on a failure
// (reported).
bool FlushWindow(ProtocolRecord& r, std::uint32_t end) {
  TransferRecord& t = T(r);
  // Nothing is buffered before the window's start, and the unsigned difference below would wrap.
  if (end <= t.WindowStart) return true;
  platform::Seek(t.FileVar, static_cast<std::int32_t>(t.WindowStart));
  if (int e = platform::IoResult()) {
    TransferReport(r, static_cast<std::uint16_t>(e));
    return false;
  }
  WriteFileDisk(r, t.FileBuffer, end - t.WindowStart);
  return CommStatus == 0;
}

}  // namespace

int OpenForRead(platform::FileVar& f, std::string_view name, std::uint8_t* savedMode) {
  const std::uint8_t saved = platform::FileMode;
  if (savedMode) *savedMode = saved;
  platform::FileMode = TransferFileMode();
  platform::Assign(f, name);
  platform::Reset(f, 1);
  // FileMode is global and read by Reset, so it is put back before the result is looked at, on
  // failure too.
  platform::FileMode = saved;
  return platform::IoResult();
}

// Leaves the window empty: LastPosition equals WindowStart until a block is copied in. WindowEnd
// is the first position outside.
void RestartWindow(TransferRecord& t, std::uint32_t at) {
  t.WindowStart = at;
  t.WindowEnd = at + kFileWindowSize;
  t.LastPosition = at;
}

void TransferReport(ProtocolRecord& r, std::uint16_t code) {
  // A record without a transfer still reports, with a null port.
  PortRecord* port = r.Transfer ? r.Transfer->Port : nullptr;
  PortDriver.PortReportError(port, code);
}

void ProtocolInit(TransferRecord*& t, PortRecord* port, std::uint16_t options) {
  CommStatus = 0;
  t = new (std::nothrow) TransferRecord;
  if (!t) {
    PortDriver.PortReportError(port, kCommNoHeap);
    return;
  }
  // On failure the record is freed and t set to null, so a caller can tell from t alone that there
  // is nothing to use.
  if (!AllocChecked(t->FileBuffer, kFileWindowSize)) {
    delete t;
    t = nullptr;
    PortDriver.PortReportError(port, kCommNoHeap);
    return;
  }
  t->Port = port;
  t->TransferOptions = options;
  // Bytes per second at ten bits a byte: 19200 baud give 1920.
  t->LineRate = port ? static_cast<std::uint16_t>(port->Baud / 10) : 0;
  // Each hook gets a working default, so callers such as CallStatusHook need no null test.
  t->StatusHook = NoStatus;
  t->NextFileHook = NextFileByMask;
  t->LogFileHook = NoLog;
  t->AcceptFileHook = AcceptAll;
  t->StepHook = NoStep;
  t->PrepareReadHook = PrepareReadFile;
  t->ReadBlockHook = ReadFileBlock;
  t->FinishReadHook = FinishReadFile;
  t->PrepareWriteHook = PrepareWriteFile;
  t->WriteBlockHook = WriteFileBlock;
  t->FinishWriteHook = FinishWriteFile;
}

void ProtocolDone(TransferRecord*& t) {
  if (!t) return;
  // Closes a file left open by a broken transfer. Buffered writes are not flushed here, so
  // FinishWriteFile has to come before.
  if (t->FileOpen) CloseQuietly(t->FileVar);
  FreeChecked(t->FileBuffer, kFileWindowSize);
  delete t;
  t = nullptr;
}

void SetStatusHook(ProtocolRecord& r, TransferStatusHook hook) { T(r).StatusHook = hook; }
void SetFileMask(ProtocolRecord& r, std::string_view mask) { T(r).FileMask = mask; }

std::string TransferFileName(ProtocolRecord& r) {
  const std::string path = T(r).FilePath.str();
  // Both separators count: "C:\DL\A.ZIP" and "C:A.ZIP" each give "A.ZIP".
  const std::size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::int32_t TransferFileSize(ProtocolRecord& r) { return T(r).FileLength; }

std::int32_t TransferBytesConfirmed(ProtocolRecord& r) {
  const TransferRecord& t = T(r);
  const std::int32_t queued = OutCount(t.Port);
  // Less than one block in the queue is ignored, and all of BytesSent counts as through.
  if (queued < t.BlockSize) return t.BytesSent;
  // With blocks of 1024, an overhead of 20 and 2100 bytes queued, two whole blocks carry 40 bytes
  // of framing. So 2060 queued bytes are data, and 10000 sent means 7940 confirmed.
  const std::int32_t framing = queued / t.BlockSize * t.BlockOverhead;
  const std::int32_t confirmed = t.BytesSent - (queued - framing);
  return confirmed > 0 ? confirmed : 0;
}

std::int32_t TransferBytesRemaining(ProtocolRecord& r) {
  const std::int32_t left = T(r).FileLength - TransferBytesConfirmed(r);
  return left > 0 ? left : 0;
}

std::uint32_t TransferElapsed(ProtocolRecord& r) { return T(r).TransferTicks; }
std::uint16_t TransferErrors(ProtocolRecord& r) { return T(r).TotalErrors; }
std::uint32_t TransferStartOffset(ProtocolRecord& r) { return T(r).StartOffset; }

void ResetTransferCounters(ProtocolRecord& r) {
  TransferRecord& t = T(r);
  // Within an open StatusStart the file's length survives a reset; the counters below restart
  // either way.
  if (t.StatusDepth == 0) {
    t.FileLength = 0;
    t.BytesRemaining = 0;
  }
  t.BytesSent = 0;
  t.TransferTicks = 0;
  t.ConsecutiveErrors = 0;
  t.TotalErrors = 0;
}

void CallStatusHook(ProtocolRecord& r, bool starting, bool ending) {
  const std::uint16_t kept = CommStatus;
  if (CommStatus == 9937 || CommStatus == 9938) CommStatus = 0;
  T(r).StatusHook(r, starting, ending);
  CommStatus = kept;
}

void StatusStart(ProtocolRecord& r) {
  // The depth is tested before it is raised, so only the outermost start passes starting as true.
  // StatusEnd mirrors this by lowering it first: two nested pairs give one starting and one ending
  // call.
  CallStatusHook(r, T(r).StatusDepth == 0, false);
  ++T(r).StatusDepth;
}

void StatusEnd(ProtocolRecord& r) {
  TransferRecord& t = T(r);
  // An end without a start is ignored; the unsigned depth would otherwise wrap to 255.
  if (t.StatusDepth == 0) return;
  --t.StatusDepth;
  CallStatusHook(r, false, t.StatusDepth == 0);
}

void NoStatus(ProtocolRecord&, bool, bool) {}
void NoLog(ProtocolRecord&, std::uint8_t) {}
void NoStep(ProtocolRecord&) {}
bool AcceptAll(ProtocolRecord&) { return true; }

bool NextFileByMask(ProtocolRecord& r, FileName79& name) {
  TransferRecord& t = T(r);
  name = "";
  if (t.FileMask.empty()) {
    TransferReport(r, kXferNoMask);
    // The report can strip the code's class, so the full code is stored again.
    CommStatus = kXferNoMask;
    return false;
  }
  int e;
  if (t.FirstSearch) {
    e = platform::dos::FindFirst(t.FileMask.view(), kFindAttributes, t.SearchState);
    // DOS answers "no more files" (or "file not found") when nothing matches.
    if (e == platform::dos::kNoMoreFiles || e == platform::dos::kFileNotFound) {
      // FirstSearch stays true here, so the next call searches from the beginning again.
      TransferReport(r, kXferNoMatch);
      return false;
    }
    t.FirstSearch = false;
  } else {
    e = platform::dos::FindNext(t.SearchState);
  }
  if (e == 0) {
    // The search yields bare names, so the mask's directory is put in front: "C:\DL\*.ZIP" finding
    // "A.ZIP" gives "C:\DL\A.ZIP".
    const std::string mask = t.FileMask.str();
    const std::size_t cut = mask.find_last_of("\\:");
    std::string dir = cut == std::string::npos ? "" : mask.substr(0, cut + 1);
    name = dir + t.SearchState.name;
    return true;
  }
  // A bad path is reported; running out of files is the normal end of the list and is not.
  if (e == platform::dos::kPathNotFound) TransferReport(r, kXferMaskPath);
  return false;
}

void PrepareReadFile(ProtocolRecord& r) {
  TransferRecord& t = T(r);
  // A second call keeps the open file and its window.
  if (t.FileOpen) return;
  CommStatus = 0;
  if (t.FilePath.empty()) {
    TransferReport(r, kXferNoFileName);
    return;
  }
  if (int e = OpenForRead(t.FileVar, t.FilePath.view(), &t.SavedFileMode)) {
    TransferReport(r, static_cast<std::uint16_t>(e));
    return;
  }
  t.FileLength = platform::FileSize(t.FileVar);
  platform::IoResult();
  t.BytesRemaining = t.FileLength;
  // Lets the display show the new name and size before data moves.
  CallStatusHook(r, false, false);
  std::uint16_t time = 0, date = 0;
  // A time that cannot be read goes out as 0: the receiver keeps its own.
  static_cast<void>(platform::dos::GetFileTime(t.FileVar.handle, time, date));
  t.FileTime = static_cast<std::uint32_t>(date) << 16 | time;
  // An empty window makes the first ReadFileBlock go to the disk.
  t.WindowStart = t.WindowEnd = t.LastPosition = 0;
  t.AtEnd = false;
  t.FileOpen = true;
}

int FinishReadFile(ProtocolRecord& r) {
  TransferRecord& t = T(r);
  if (!t.FileOpen) return 0;
  platform::Close(t.FileVar);
  t.FileOpen = false;
  return platform::IoResult();
}

bool ReadFileBlock(ProtocolRecord& r, std::uint8_t* block, std::uint16_t& count) {
  TransferRecord& t = T(r);
  CommStatus = 0;
  // A jump past the window or a step back behind the last block empties the window, which forces a
  // fresh read. Without this the subtraction below could wrap.
  if (t.WindowEnd < t.Position || t.Position < t.LastPosition) t.WindowEnd = t.Position;
  // For 1024 bytes at 7680 in a window ending at 8192, the 512 good bytes move to the front,
  // reading goes on at 8192, and the window becomes 7680 to 15872.
  if (t.Position + count > t.WindowEnd) {
    // The bytes of the window from Position on that are still good move to
    // the buffer's start (past the file's end there are none: only ^Z).
    std::uint32_t good = t.WindowEnd - t.Position;
    if (t.AtEnd) good = t.DataEnd > t.Position ? std::min(good, t.DataEnd - t.Position) : 0;
    if (good > 0) std::memmove(t.FileBuffer, t.FileBuffer + (t.Position - t.WindowStart), good);
    platform::Seek(t.FileVar, static_cast<std::int32_t>(t.Position + good));
    std::uint32_t done = 0;
    if (int e = platform::IoResult()) {
      TransferReport(r, static_cast<std::uint16_t>(e));
      // An error looks like the end of the file with no bytes; CommStatus tells the two apart.
      count = 0;
      return true;
    }
    platform::BlockRead(t.FileVar, t.FileBuffer + good, kFileWindowSize - good, &done);
    if (int e = platform::IoResult()) {
      TransferReport(r, static_cast<std::uint16_t>(e));
      count = 0;
      return true;
    }
    t.WindowStart = t.Position;
    t.WindowEnd = t.Position + kFileWindowSize;
    // A short read marks the file's end. With 10000 bytes and a window from 8192, 1808 arrive and
    // DataEnd becomes 10000.
    if (good + done < kFileWindowSize) {
      t.DataEnd = t.WindowStart + good + done;
      std::memset(t.FileBuffer + good + done, 0x1A, kFileWindowSize - good - done);
      t.AtEnd = true;
    } else {
      t.AtEnd = false;
    }
  }
  // The full block is copied, padding included, before count is cut, so the block needs room for
  // the count asked for.
  std::memcpy(block, t.FileBuffer + (t.Position - t.WindowStart), count);
  t.LastPosition = t.Position;
  // True marks the last block, with count cut to real data: at 9216 in a file of 10000 bytes, 1024
  // become 784.
  if (t.AtEnd && t.Position + count >= t.DataEnd) {
    count = static_cast<std::uint16_t>(t.DataEnd > t.Position ? t.DataEnd - t.Position : 0);
    return true;
  }
  return false;
}

void WriteFileDisk(ProtocolRecord& r, const void* data, std::uint32_t count) {
  TransferRecord& t = T(r);
  bool rtsDropped = false;
  if (t.TransferOptions & kTransferHoldRtsOnWrite) {
    bool dtr = false, rts = false;
    {
      // Interrupts are off only while the two modem lines are read, not during the disk write.
      platform::cpu::InterruptsOff off;
      PortDriver.PortGetModem(t.Port, dtr, rts);
    }
    // RTS is dropped only if it was up, so a line already low is not raised afterwards.
    if (rts) {
      SetRtsLine(t.Port, false);
      rtsDropped = true;
    }
  }
  std::uint32_t done = 0;
  platform::BlockWrite(t.FileVar, data, count, &done);
  const int e = platform::IoResult();
  // Comes before the error checks, so a failed write does not leave the remote held.
  if (rtsDropped) SetRtsLine(t.Port, true);
  CommStatus = 0;
  if (e)
    TransferReport(r, static_cast<std::uint16_t>(e));
  else if (done < count)
    TransferReport(r, kXferShortWrite);
}

void PrepareWriteFile(ProtocolRecord& r) {
  TransferRecord& t = T(r);
  platform::FileVar probe;
  // Opening the file for reading is the test for its existence. Not found is the good case;
  // another error ends the preparation.
  const int e = OpenForRead(probe, t.FilePath.view());
  if (e == 0) CloseQuietly(probe);
  if (e != 0 && e != platform::dos::kFileNotFound) {
    TransferReport(r, static_cast<std::uint16_t>(e));
    return;
  }
  if (e == 0) {
    if (t.ReceiveMode == 0) {
      TransferReport(r, kXferRefused);
      return;
    }
    if (t.ReceiveMode == 1) {
      const std::string path = t.FilePath.str();
      const std::size_t cut = path.find_last_of("\\:");
      const std::size_t nameAt = cut == std::string::npos ? 0 : cut + 1;
      std::string renamed = path;
      // "C:\UP\GAME.ZIP" becomes "C:\UP\$AME.ZIP"; a name that starts with a dot stays as it is.
      if (nameAt < renamed.size() && renamed[nameAt] != '.') renamed[nameAt] = '$';
      t.FilePath = renamed;
      TransferReport(r, kXferRenamed);
    }
  }
  // Called once the name is final, so the display shows the changed one.
  CallStatusHook(r, false, false);
  // The rename report is a notice, and clearing it keeps it from passing as a failure.
  CommStatus = 0;
  platform::Assign(t.FileVar, t.FilePath.view());
  platform::Rewrite(t.FileVar, 1);
  if (int err = platform::IoResult()) {
    TransferReport(r, static_cast<std::uint16_t>(err));
    CloseQuietly(t.FileVar);
    return;
  }
  RestartWindow(t, 0);
  t.FileOpen = true;
}

// The return value is false on every path; success or failure is read from CommStatus.
bool WriteFileBlock(ProtocolRecord& r, const std::uint8_t* block, std::uint16_t count) {
  TransferRecord& t = T(r);
  if (!t.FileOpen) {
    TransferReport(r, kXferNotOpen);
    return false;
  }
  CommStatus = 0;
  if (t.Position < t.LastPosition) {
    // The remote went back: what lies buffered before Position stays.
    if (t.Position > t.WindowStart && !FlushWindow(r, t.Position)) return false;
    // Buffered bytes from Position on are dropped, because the remote sends them again.
    RestartWindow(t, t.Position);
  }
  // A block that does not fit empties the window first: 512 bytes at 8000 would end at 8512, so
  // the 8000 buffered bytes are written and the window restarts at 8000.
  if (t.Position + count > t.WindowEnd || t.Position < t.WindowStart) {
    if (!FlushWindow(r, t.LastPosition)) return false;
    RestartWindow(t, t.Position);
  }
  std::memcpy(t.FileBuffer + (t.Position - t.WindowStart), block, count);
  t.LastPosition = t.Position + count;
  return false;
}

int FinishWriteFile(ProtocolRecord& r) {
  TransferRecord& t = T(r);
  if (!t.FileOpen) return 0;
  // Writes the last partial window. Its failure shows in CommStatus, while the return value is the
  // result of the close.
  FlushWindow(r, t.LastPosition);
  platform::Close(t.FileVar);
  t.FileOpen = false;
  return platform::IoResult();
}

std::uint32_t FileCrc32(ProtocolRecord& r, std::string_view name, std::uint32_t count) {
  if (name.size() > 79) name = name.substr(0, 79);
  if (count == 0) count = kCrcWholeFile;
  std::uint8_t* buffer = nullptr;
  if (!AllocChecked(buffer, kFileWindowSize)) {
    TransferReport(r, kXferCrcNoHeap);
    return 0;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  platform::FileVar f;
  // If the file cannot be opened, the untouched start value 0xFFFFFFFF is returned, so the caller
  // must look at the reported status.
  if (int e = OpenForRead(f, name)) {
    TransferReport(r, static_cast<std::uint16_t>(kCommClass + e));
  } else {
    std::uint32_t taken = 0;
    while (taken < count) {
      std::uint32_t done = 0;
      platform::BlockRead(f, buffer, kFileWindowSize, &done);
      if (platform::IoResult() != 0 || done == 0) break;
      // The last read is cut to the count: for 10000 bytes, the second pass uses 1808.
      if (done > count - taken) done = count - taken;
      for (std::uint32_t i = 0; i < done; ++i) crc = Crc32Table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
      taken += done;
    }
    CloseQuietly(f);
  }
  FreeChecked(buffer, kFileWindowSize);
  return crc;
}

std::string OctalText(std::uint32_t value) {
  // 32 bits need at most 11 octal digits, so the text always has a leading zero; 8 gives
  // "000000000010".
  std::string s(12, '0');
  for (int i = 11; i >= 0 && value; --i, value >>= 3) s[static_cast<std::size_t>(i)] = static_cast<char>('0' + (value & 7));
  return s;
}

std::uint32_t DosTimeToUnix(std::uint32_t dosTime) {
  int year, month, day, hour, minute, second;
  platform::dos::UnpackDate(static_cast<std::uint16_t>(dosTime >> 16), year, month, day);
  platform::dos::UnpackTime(static_cast<std::uint16_t>(dosTime & 0xFFFF), hour, minute, second);
  DateStamp stamp{DateToDayNumber(static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                                  static_cast<std::uint16_t>(year)),
                  HmsToSeconds(static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                               static_cast<std::uint8_t>(second))};
  // An impossible date gives 0, the same value as no time.
  if (stamp.Day == kNoDayNumber) return 0;
  DateTimeAdd(stamp, stamp, 0, -3600 * kZoneOffsetHours);
  // 1 January 1980 is 3652 days after the epoch, and 3652 * 86400 gives 315532800.
  return static_cast<std::uint32_t>(stamp.Day - g_epoch.Day) * kSecondsPerDay +
         static_cast<std::uint32_t>(stamp.Seconds - g_epoch.Seconds);
}

std::uint32_t UnixTimeToDos(std::uint32_t seconds) {
  DateStamp stamp{};
  // The split keeps the seconds below one day: 315532861 is 3652 days and 61 seconds, or 00:01:01
  // on 1 January 1980. DOS stores seconds in steps of two, so an odd second is lost on packing.
  DateTimeAdd(g_epoch, stamp, static_cast<std::uint16_t>(seconds / kSecondsPerDay),
              static_cast<std::int32_t>(seconds % kSecondsPerDay) + 3600 * kZoneOffsetHours);
  std::uint8_t day, month, h, m, s;
  std::uint16_t year;
  DayNumberToDate(stamp.Day, day, month, year);
  SecondsToHms(stamp.Seconds, h, m, s);
  return static_cast<std::uint32_t>(platform::dos::PackDate(year, month, day)) << 16 |
         platform::dos::PackTime(h, m, s);
}

// Sets the value g_epoch already starts with, so repeating the call changes nothing.
void TransferProtocolInit() { g_epoch = DateStamp{DateToDayNumber(1, 1, 1970), 0}; }

}  // namespace kit
