#include "file_lists/file_list_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/core_utilities.h"
#include "dos/dos_files.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"
#include "file_lists/scan_animation.h"
#include "screen/key_wait.h"
#include "common/utility.h"

namespace kit {

// ---- Real48 ------------------------------------------------------------------------

double Real48::Value() const {
  if (Bytes[0] == 0) return 0.0;
  std::uint64_t mantissa = 0;
  for (int i = 5; i >= 1; --i) mantissa = mantissa << 8 | Bytes[i];
  const bool negative = (mantissa >> 39) & 1;
  mantissa &= (std::uint64_t{1} << 39) - 1;
  const double fraction = 1.0 + static_cast<double>(mantissa) / static_cast<double>(std::uint64_t{1} << 39);
  const double value = std::ldexp(fraction, Bytes[0] - 129);
  return negative ? -value : value;
}

Real48 Real48::From(double value) {
  Real48 r;
  // Straight from the double's fields: its 52 bits of fraction rounded
  // (half away from zero) to 39, its exponent moved from a bias of 1023 to
  // one of 129.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int exponent = static_cast<int>(bits >> 52 & 0x7FF);
  if (exponent == 0x7FF) return r;  // infinite or not a number
  std::uint64_t mantissa = ((bits & ((std::uint64_t{1} << 52) - 1)) + (std::uint64_t{1} << 12)) >> 13;
  int biased = exponent - 1023 + 129;
  if (mantissa >> 39) {  // rounded up to the next power of two
    mantissa = 0;
    ++biased;
  }
  if (exponent == 0 || biased <= 0) return r;  // 0, or too small: 0
  if (biased > 255) {                           // too large: the largest value
    biased = 255;
    mantissa = (std::uint64_t{1} << 39) - 1;
  }
  if (bits >> 63) mantissa |= std::uint64_t{1} << 39;
  r.Bytes[0] = static_cast<std::uint8_t>(biased);
  for (int i = 1; i <= 5; ++i) {
    r.Bytes[i] = static_cast<std::uint8_t>(mantissa & 0xFF);
    mantissa >>= 8;
  }
  return r;
}

// ---- the reader's state ----------------------------------------------------------------

std::string ReaderBbsDirectory;
std::uint16_t BackStatus = 0;

namespace {

constexpr std::uint8_t kMaxConference = 200;
constexpr int kConferenceAttempts = 51;
constexpr int kListAttempts = 21;
constexpr std::uint16_t kBackwardBuffer = 1024;
constexpr std::size_t kBackwardCollectWidth = 60;
constexpr std::size_t kLineWidth = 255;

ConferenceRecord g_conference{};
std::string g_currentLine;            // the look-ahead line
std::int32_t g_lastPosition = 0;
std::int32_t g_listSize = 0;
std::uint8_t g_lastUsedArea = 0;
bool g_allFree = false;
bool g_readAgain = false;
FileListReadStats g_stats;

// The list being read, so that an abort with Esc can close it.
platform::TextVar g_forwardList;
BackwardFile g_backwardList;
bool g_forwardOpen = false;

platform::ExitProcedure g_savedExitProc = nullptr;
bool g_exitInstalled = false;

void ReaderExitProc() {
  platform::ExitProc = g_savedExitProc;
  g_exitInstalled = false;
  FreeScanAnimation();
}

bool IsDescriptionLine(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '>' || line[0] == '^');
}

// A header line starts a new entry. Empty lines are passed over: they
// neither start an entry nor end a description.
bool IsHeaderLine(std::string_view line) { return !line.empty() && !IsDescriptionLine(line) && line[0] != '.'; }

// A name from a list that may be looked up in the area's directory: no
// wildcards, no path, no control characters, so that a list's text cannot
// make the reader report on files outside the area.
bool SafeListName(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
  }
  return true;
}

void StepAnimation() {
  if (ScanAnimationOn()) StepScanAnimation();
}

void CloseOpenList() {
  if (g_forwardOpen) {
    platform::Close(g_forwardList);
    platform::IoResult();
    g_forwardOpen = false;
  }
  if (g_backwardList.IsOpen) BackClose(g_backwardList);
}

// Esc while reading ends the scan and the program; any other key waiting is
// taken and dropped.
void TestEscape() {
  EndCallOnSignal();
  if (!AbortOnEscOn() || !ScanKeyAvailableHook || !ScanKeyAvailableHook()) return;
  const std::uint8_t key = ScanPeekKeyHook ? ScanPeekKeyHook() : 0;
  if (ScanReadKeyHook) ScanReadKeyHook();
  if (key != 27) return;
  if (ScanOutputHook) ScanOutputHook("Scanning Aborted.");
  CloseOpenList();
  if (ScanAbortHook) ScanAbortHook();
  platform::Halt(0);
}

// The directory of an area's files: its own, or HOLD\ under the last used
// area for the held files.
void AppendFilesDirectory(std::string& out, std::uint8_t area) {
  if (area == 0) {
    out.append(g_conference.AreaDir(g_lastUsedArea).view());
    out.append("HOLD\\");
  } else {
    out.append(g_conference.AreaDir(area).view());
  }
}

void AppendListDirectory(std::string& out, std::uint8_t area) {
  if (area != 0 && g_conference.AreaListInConferenceDir(area))
    out.append(g_conference.ConferenceDir().view());
  else
    AppendFilesDirectory(out, area);
}

std::string ListDirectory(std::uint8_t area) {
  std::string dir;
  AppendListDirectory(dir, area);
  return dir;
}

// The names built for every entry keep their storage from call to call.
std::string g_listName;
std::string g_filePath;

const std::string& ListNameOf(std::uint8_t area) {
  g_listName.clear();
  AppendListDirectory(g_listName, area);
  g_listName.append("DIR");
  if (area < 10)
    g_listName.push_back(static_cast<char>('0' + area));
  else
    g_listName.append(std::to_string(area));
  g_listName.append(".TXT");
  return g_listName;
}

// Steps 1 of both reads: the entry emptied, the arguments checked and the
// conference's areas counted.
std::uint8_t StartRead(std::uint8_t conf, std::uint8_t area, FileListEntry& entry) {
  ClearFileEntry(entry);
  if (conf > kMaxConference || area > kMaxFileAreas) return kBadConferenceOrArea;
  g_lastUsedArea = CountFileAreas(conf);
  if (g_lastUsedArea == 0) return kNoFileAreas;
  g_allFree = g_conference.AllFree != 0;
  return kEntryRead;
}

std::uint8_t CheckList(const std::string& name, FileListEntry& entry) {
  // The list must exist and hold something; a missing file has the size -1.
  const std::int32_t size = FileSizeOf(name);
  if (size <= 0) return kListMissing;
  entry.ListSize = size;
  g_listSize = size;
  return kEntryRead;
}

// The header in Line: name, extension, pay flag, date, size comment, and the
// file's size and presence on disk.
void ParseHeader(const std::string& line, std::uint8_t area, FileListEntry& entry) {
  // The words of the header (separated by blanks, within its first 255
  // characters): the first three, where the third starts, and whether a
  // fourth follows.
  const std::string_view text = std::string_view(line).substr(0, std::min<std::size_t>(line.size(), kLineWidth));
  std::string_view words[4];
  int count = 0;
  for (std::size_t i = 0; count < 4 && !(words[count] = NextWord(text, i)).empty();) ++count;
  const std::size_t dateAt = count > 2 ? static_cast<std::size_t>(words[2].data() - text.data()) : 0;

  const std::string_view first = words[0];
  const std::size_t dot = first.find('.');
  if (dot == std::string_view::npos) {
    entry.FileName.assign(first);
  } else {
    entry.FileName.assign(first.substr(0, dot));
    entry.FileExt.assign(first.substr(dot + 1));
  }

  const std::string_view pay = words[1];
  entry.PayFile = g_allFree ? false : !(pay.size() == 1 && (pay[0] == 'F' || pay[0] == 'f'));

  entry.FileDate.assign(words[2]);
  if (count > 3) {
    // The comment starts one character after the date, which is the third
    // word (the name may hold the same digits).
    const std::size_t start = dateAt + entry.FileDate.size() + 1;
    if (start < line.size()) entry.SizeComment.assign(std::string_view(line).substr(start));
  }

  std::int32_t size = -1;
  if (SafeListName(first)) {
    g_filePath.clear();
    AppendFilesDirectory(g_filePath, area);
    g_filePath.append(first);
    size = FileSizeOf(g_filePath);
  }
  entry.FileExists = size >= 0;
  entry.FileSize = size >= 0 ? size : 0;
}

double Percent(std::int32_t position, std::int32_t size) {
  if (size <= 0) return 0.0;
  return static_cast<double>(position) / static_cast<double>(size) * 100.0;
}

// ---- forward ------------------------------------------------------------------------------

void ReadListLine(platform::TextVar& f, std::string& line) {
  platform::ReadLn(f, line, kLineWidth);
  platform::InOutCheck();
}

// The shared driver's fill, which CountedFill passes on to and counts what
// comes through the file layer.
std::function<int(platform::TextVar&)> g_sharedFill;

int CountedFill(platform::TextVar& t) {
  const int result = g_sharedFill(t);
  if (t.mode == platform::fmInput) g_stats.ListBytesRead += t.bufEnd;
  return result;
}

bool OpenForward(const std::string& name) {
  AssignShared(g_forwardList, name, true, false);
  g_sharedFill = std::move(g_forwardList.driver.inOut);
  g_forwardList.driver.inOut = CountedFill;
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    platform::Reset(g_forwardList);
    if (platform::IoResult() == 0) {
      g_forwardOpen = true;
      ++g_stats.ListOpens;
      return true;
    }
  }
  return false;
}

void CloseForward() {
  if (!g_forwardOpen) return;
  g_forwardOpen = false;
  platform::Close(g_forwardList);
  platform::InOutCheck();
}

// The entry whose header is the current line: its description lines follow
// until a line that is not one, the end of the list, or 60 lines; that line
// stays as the look-ahead and ResumePos points at it.
void ParseForwardEntry(std::uint8_t area, FileListEntry& entry) {
  ParseHeader(g_currentLine, area, entry);
  int lines = 0;
  for (;;) {
    entry.ResumePos = TextFilePos(g_forwardList);
    StepAnimation();
    TestEscape();
    if (platform::Eof(g_forwardList)) break;
    ReadListLine(g_forwardList, g_currentLine);
    if (IsDescriptionLine(g_currentLine)) {
      entry.Description[lines++].assign(g_currentLine);
      if (lines == kMaxDescriptionLines) break;
    } else if (!g_currentLine.empty()) {
      break;
    }
  }
  if (lines == 0) entry.Description[0].assign(kNoDescriptionText);
  entry.Progress = Real48::From(Percent(TextFilePos(g_forwardList), entry.ListSize));
}

// ---- backward -----------------------------------------------------------------------------

// The description lines met reading backward since the last header or
// separator, cut to 60 characters: the last 60 of them, in a ring that keeps
// its storage from entry to entry.
struct BackwardCollection {
  platform::PString<kBackwardCollectWidth> lines[kMaxDescriptionLines];
  int next = 0;   // where the next line goes
  int count = 0;  // lines held, at most 60

  void Clear() { next = count = 0; }
  void Add(std::string_view line) {
    lines[next].assign(line);
    next = (next + 1) % kMaxDescriptionLines;
    if (count < kMaxDescriptionLines) ++count;
  }
  // I = 0 the line added last, 1 the one before, ...
  std::string_view FromLast(int i) const {
    return lines[(next - 1 - i + 2 * kMaxDescriptionLines) % kMaxDescriptionLines].view();
  }
};

BackwardCollection g_collected;
std::string g_backwardLine;

// The bytes of a block are taken from its end; -1 at the start of the file
// or when a block holds nothing (after its 1Ah bytes).
int TakeBackward(BackwardFile& f) {
  if (BackStatus != 0 || !f.IsOpen) return -1;
  if (f.Count == 0) {
    if (f.Position <= 0) return -1;
    const std::int32_t n = std::min<std::int32_t>(f.BufferSize, f.Position);
    f.Position -= n;
    platform::Seek(f.File, f.Position);
    std::uint32_t done = 0;
    platform::BlockRead(f.File, f.Buffer, static_cast<std::uint32_t>(n), &done);
    if (const int error = platform::IoResult()) {
      BackStatus = static_cast<std::uint16_t>(error);
      return -1;
    }
    g_stats.ListBytesRead += done;
    f.Count = static_cast<std::uint16_t>(done);
    while (f.Count > 0 && f.Buffer[f.Count - 1] == 0x1A) --f.Count;
    if (f.Count == 0) return -1;
  }
  return f.Buffer[--f.Count];
}

}  // namespace

// ---- conferences ------------------------------------------------------------------------

void SetReaderBbsDirectory(std::string_view dir) {
  ReaderBbsDirectory = std::string(dir);
  if (ReaderBbsDirectory.empty() || ReaderBbsDirectory.back() != '\\') ReaderBbsDirectory += '\\';
}

const ConferenceRecord& ReaderConference() { return g_conference; }

void ReadConferenceRecord(std::uint8_t conf) {
  // Read for every entry: the name is built again only when the BBS
  // directory has changed, and the file variable keeps its storage.
  static std::string directory, name;
  static platform::FileVar f;
  if (name.empty() || directory != ReaderBbsDirectory) {
    directory = ReaderBbsDirectory;
    name = directory + "CONFER.CFG";
  }
  platform::Assign(f, name);
  SetShareMode(true, false);
  bool opened = false;
  for (int attempt = 0; attempt < kConferenceAttempts && !opened; ++attempt) {
    platform::Reset(f, sizeof(ConferenceRecord));
    opened = platform::IoResult() == 0;
  }
  if (!opened) return;
  const std::int32_t record = conf <= 1 ? 0 : conf - 1;
  if (record < platform::FileSize(f)) {
    platform::Seek(f, record);
    platform::ReadRecord(f, &g_conference);
    platform::InOutCheck();
  } else {
    g_conference = ConferenceRecord{};
  }
  platform::Close(f);
  platform::IoResult();
}

std::uint8_t CountFileAreas(std::uint8_t conf) {
  ReadConferenceRecord(conf);
  if (g_conference.HasFileAreas == 0) return 0;
  return static_cast<std::uint8_t>(UsedFileAreas(g_conference));
}

std::string AreaDirectory(std::uint8_t conf, std::uint8_t area) {
  ReadConferenceRecord(conf);
  g_lastUsedArea = static_cast<std::uint8_t>(UsedFileAreas(g_conference));
  return ListDirectory(area);
}

std::string FileListName(std::uint8_t conf, std::uint8_t area) {
  return AreaDirectory(conf, area) + "DIR" + std::to_string(area) + ".TXT";
}

// ---- entries ------------------------------------------------------------------------------

void ClearFileEntry(FileListEntry& entry) {
  entry.FileName.assign("");
  entry.FileExt.assign("");
  entry.SizeComment.assign("");
  entry.FileDate.assign("");
  for (auto& line : entry.Description) line.assign("");
  entry.FileSize = 0;
  entry.FileExists = false;
  entry.PayFile = false;
}

std::uint8_t DescriptionLineCount(const FileListEntry& entry) {
  for (int i = kMaxDescriptionLines; i >= 1; --i)
    if (!entry.Description[i - 1].empty()) return static_cast<std::uint8_t>(i);
  return 0;
}

void SetResumePosition(std::int32_t pos, FileListEntry& entry, bool readAgain) {
  entry.ResumePos = pos;
  g_readAgain = readAgain;
}

std::uint8_t GetFileEntry(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, bool first) {
  if (const std::uint8_t r = StartRead(conf, area, entry)) return r;
  const std::string& name = ListNameOf(area);
  if (const std::uint8_t r = CheckList(name, entry)) return r;
  if (first) {
    RestartScanAnimation();
    g_lastPosition = 0;
  }
  if (!OpenForward(name)) return kListNotOpened;

  std::uint8_t result = kEndOfList;
  if (!first) {
    TextFileSeek(g_forwardList, entry.ResumePos);
    platform::InOutCheck();
  }
  if (first || !platform::Eof(g_forwardList)) {
    for (;;) {
      std::int32_t position = TextFilePos(g_forwardList);
      g_lastPosition = position;
      entry.ResumePos = position;
      if (!first && g_readAgain && position != 0) {
        // A jump lands anywhere in a line: that line is passed over.
        g_readAgain = false;
        ReadListLine(g_forwardList, g_currentLine);
        position = TextFilePos(g_forwardList);
      }
      StepAnimation();
      if (platform::Eof(g_forwardList)) break;
      ReadListLine(g_forwardList, g_currentLine);
      if (IsHeaderLine(g_currentLine)) {
        entry.HeaderPos = position;
        ParseForwardEntry(area, entry);
        result = kEntryRead;
        break;
      }
      if (platform::Eof(g_forwardList)) break;
    }
  }
  CloseForward();
  return result;
}

std::uint8_t GetFileEntryBackward(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, bool first) {
  if (const std::uint8_t r = StartRead(conf, area, entry)) return r;
  const std::string& name = ListNameOf(area);
  if (const std::uint8_t r = CheckList(name, entry)) return r;
  if (first) {
    RestartScanAnimation();
    g_lastPosition = 0;
  }
  SetShareMode(true, false);
  BackAssign(g_backwardList, name);
  BackOpen(g_backwardList, kBackwardBuffer);
  if (BackStatus != 0) return kListNotOpened;
  // Positions are kept as the place of the next character to read, so that
  // a resume lands exactly where the last entry's header starts, whichever
  // block the header came from.
  if (!first) BackSetPos(g_backwardList, entry.ResumePos);

  // The description lines below the header, last first; more than 60 keep
  // the first 60, as reading forward does.
  BackwardCollection& collected = g_collected;
  collected.Clear();
  std::string& line = g_backwardLine;
  while (!BackAtStart(g_backwardList)) {
    const std::int32_t position = BackGetPos(g_backwardList);
    g_lastPosition = position;
    entry.ResumePos = position;
    StepAnimation();
    TestEscape();
    line.clear();
    if (g_readAgain && position != g_listSize) {
      g_readAgain = false;
      BackReadLine(g_backwardList, line);
    }
    BackReadLine(g_backwardList, line);
    if (BackStatus != 0) {
      const std::uint16_t error = BackStatus;
      BackClose(g_backwardList);
      platform::RunError(error);
    }
    if (IsDescriptionLine(line)) {
      collected.Add(line);
    } else if (!line.empty() && line[0] == '.') {
      // A separator ends the description of the entry above it: what lies
      // below it belongs to no entry.
      collected.Clear();
    } else if (IsHeaderLine(line)) {
      const std::int32_t headerStart = g_backwardList.LineStart;
      entry.Progress = Real48::From(headerStart == 0 ? 100.0 : 100.0 - Percent(position, entry.ListSize));
      entry.HeaderPos = headerStart;
      g_currentLine = line;
      ParseHeader(line, area, entry);
      // The line collected last stands highest in the list: it comes first.
      for (int i = 0; i < collected.count; ++i) entry.Description[i].assign(collected.FromLast(i));
      if (collected.count == 0) entry.Description[0].assign(kNoDescriptionText);
      entry.ResumePos = BackGetPos(g_backwardList);
      BackClose(g_backwardList);
      return kEntryRead;
    }
  }
  BackClose(g_backwardList);
  return kEndOfList;
}

// ---- text files ------------------------------------------------------------------------------

bool CheckTextInput(platform::TextVar& t) {
  if (platform::InOutRes != 0) return false;
  if (t.mode != platform::fmInput) {
    platform::InOutRes = platform::kIoNotOpenInput;
    return false;
  }
  return true;
}

std::int32_t TextFilePos(platform::TextVar& t) {
  if (!CheckTextInput(t)) return 0;
  std::uint32_t position = 0;
  if (const int error = platform::dos::Seek(t.handle, 0, 1, position)) {
    platform::InOutRes = error;
    return 0;
  }
  return static_cast<std::int32_t>(position) - static_cast<std::int32_t>(t.bufEnd) +
         static_cast<std::int32_t>(t.bufPos);
}

void TextFileSeek(platform::TextVar& t, std::int32_t pos) {
  if (!CheckTextInput(t)) return;
  std::uint32_t position = 0;
  if (const int error = platform::dos::Seek(t.handle, std::max<std::int32_t>(pos, 0), 0, position)) {
    platform::InOutRes = error;
    return;
  }
  t.bufPos = t.bufEnd = 0;
}

// ---- the backward text reader ----------------------------------------------------------------

void BackAssign(BackwardFile& f, std::string_view name) {
  if (f.IsOpen) BackClose(f);
  BackStatus = 0;
  g_listSize = FileSizeOf(name);
  platform::Assign(f.File, name);
  f.Position = 0;
  f.Size = 0;
  f.Count = 0;
}

void BackOpen(BackwardFile& f, std::uint16_t size) {
  if (BackStatus != 0 || f.IsOpen) return;
  bool opened = false;
  int error = 0;
  for (int attempt = 0; attempt < kListAttempts && !opened; ++attempt) {
    platform::Reset(f.File, 1);
    error = platform::IoResult();
    opened = error == 0;
  }
  if (!opened) {
    BackStatus = static_cast<std::uint16_t>(error);
    return;
  }
  f.Size = platform::FileSize(f.File);
  f.Position = f.Size;
  platform::Seek(f.File, f.Position);
  platform::IoResult();
  f.BufferSize = std::max<std::uint16_t>(size, 128);
  f.Count = 0;
  if (platform::MaxAvail() < f.BufferSize || !AllocChecked(f.Buffer, f.BufferSize)) {
    BackStatus = 203;
    platform::Close(f.File);
    platform::IoResult();
    return;
  }
  f.IsOpen = true;
  ++g_stats.ListOpens;
}

void BackSetPos(BackwardFile& f, std::int32_t pos) {
  if (BackStatus != 0 || !f.IsOpen) return;
  f.Position = std::clamp<std::int32_t>(pos, 0, f.Size);
  f.Count = 0;
}

std::int32_t BackGetPos(const BackwardFile& f) { return f.Position + f.Count; }

bool BackAtStart(const BackwardFile& f) { return BackStatus != 0 || !f.IsOpen || (f.Position == 0 && f.Count == 0); }

char BackReadChar(BackwardFile& f) {
  const int c = TakeBackward(f);
  return c < 0 ? '\n' : static_cast<char>(c);
}

void BackReadLine(BackwardFile& f, std::string& line) {
  line.clear();
  if (BackAtStart(f)) return;
  // Taken a buffered run at a time, back to the LF before the line or the
  // start of the file; each run goes in front of what was taken. Only the
  // line's first 255 characters are kept, so the tail of an over-long line
  // is dropped as it comes.
  for (;;) {
    if (f.Count == 0) {
      // The next block, or the start of the file.
      if (TakeBackward(f) < 0) {
        f.LineStart = BackGetPos(f);
        break;
      }
      ++f.Count;
    }
    const auto* lf = static_cast<const std::uint8_t*>(memrchr(f.Buffer, '\n', f.Count));
    const std::uint16_t from = lf ? static_cast<std::uint16_t>(lf - f.Buffer + 1) : 0;
    line.insert(0, reinterpret_cast<const char*>(f.Buffer) + from, f.Count - from);
    if (line.size() > kLineWidth) line.resize(kLineWidth);
    f.Count = from;
    if (lf) {
      --f.Count;  // the LF itself
      f.LineStart = BackGetPos(f) + 1;
      break;
    }
  }
  // The CR of a CR LF line end; a file with bare LF line ends keeps the
  // character.
  if (f.Count > 0 && f.Buffer[f.Count - 1] == '\r') {
    --f.Count;
  } else if (f.Count == 0 && f.Position > 0) {
    const int c = TakeBackward(f);
    if (c >= 0 && c != '\r') ++f.Count;
  }
}

void BackClose(BackwardFile& f) {
  if (f.Buffer) FreeChecked(f.Buffer, f.BufferSize);
  if (f.IsOpen) {
    f.IsOpen = false;
    platform::Close(f.File);
    platform::IoResult();
  }
  f.Count = 0;
}

// ---- the unit --------------------------------------------------------------------------------

FileListReadStats& ReaderStats() { return g_stats; }

void FileListReaderInit() {
  // Once only: a second start-up must not chain the procedure to itself.
  if (!g_exitInstalled) {
    g_savedExitProc = platform::ExitProc;
    platform::ExitProc = ReaderExitProc;
    g_exitInstalled = true;
  }
  ResetScanAnimation();

  static constexpr const char* kBanner = "- Zephyr 2.68 File List Reader:";
  const std::string halcyon = platform::GetEnv("HALCYON");
  const bool memoryShort = platform::MaxAvail() < kScanAnimationBlockSize;
  if (memoryShort || halcyon.empty()) {
    platform::StdWriteLn();
    platform::StdWriteLn(kBanner);
    platform::StdWriteLn(memoryShort && !halcyon.empty() ? "Abnormal program termination: Not enough memory."
                                                         : "Abnormal program termination: HALCYON variable not set.");
    platform::StdFlush();
    platform::Halt(0);
  }
  SetReaderBbsDirectory(halcyon);
  if (!FileExists(ReaderBbsDirectory + "CONFER.CFG")) {
    platform::StdWriteLn();
    platform::StdWriteLn(kBanner);
    platform::StdWriteLn("Abnormal program termination: " + ReaderBbsDirectory + "CONFER.CFG not found.");
    platform::StdFlush();
    platform::Halt(0);
  }
}

}  // namespace kit
