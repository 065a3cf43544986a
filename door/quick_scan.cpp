#include "quick_scan.h"

#include <algorithm>
#include <set>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "dos/dos_files.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"

namespace quiver {

namespace {

constexpr std::uint16_t kLeastBuffer = 128;
constexpr std::uint16_t kHeapTooSmall = 203;
constexpr std::size_t kLineKept = 254;
constexpr std::uint16_t kLogBuffer = 1024;
constexpr int kLogOpenAttempts = 21;
constexpr std::size_t kFileNameKept = 13;
constexpr std::size_t kConferenceKept = 3;
constexpr char kCtrlZ = 26;
// Read access, others may read and write.
constexpr std::uint8_t kReadOthersWrite = 0x40;

std::uint16_t g_status = 0;

struct LogDate {
  std::int32_t year = 0, month = 0, day = 0;
  auto operator<=>(const LogDate&) const = default;
};

std::int32_t NumberAt(const std::string& text, std::size_t first, std::size_t count) {
  if (first >= text.size()) return 0;
  return kit::TextToLong(text.substr(first, count));
}

LogDate DateOf(const std::string& text) { return {NumberAt(text, 0, 4), NumberAt(text, 5, 2), NumberAt(text, 8, 2)}; }

// The characters after Key up to the next blank or the line's end.
std::string WordAfter(const std::string& line, const std::string& key, std::size_t kept) {
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  const std::size_t end = line.find(' ', from);
  return line.substr(from, std::min(end == std::string::npos ? line.size() - from : end - from, kept));
}

// A plain 8.3 name, which a directory search finds only as itself.
bool IsPlainName(const std::string& name) {
  if (name.find_first_of("*? ") != std::string::npos) return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return !name.empty() && name.size() <= 8;
  const std::size_t ext = name.size() - dot - 1;
  return dot >= 1 && dot <= 8 && ext >= 1 && ext <= 3 && name.find('.', dot + 1) == std::string::npos;
}

// The upload areas of the conferences met in one scan: each conference is
// read once and its upload directory listed once, since a long log names
// many files of the same few areas.
class UploadAreas {
 public:
  bool Holds(std::int32_t conference, const std::string& file) {
    if (conference != conference_) Load(conference);
    if (directory_.empty()) return false;
    if (!IsPlainName(file)) return kit::FileExists(directory_ + file);
    return names_.count(kit::UpperCaseText(file)) > 0;
  }

 private:
  void Load(std::int32_t conference) {
    conference_ = conference;
    names_.clear();
    kit::SelectConference(static_cast<std::uint8_t>(conference));
    const int last = kit::UsedFileAreas(kit::KitConference);
    directory_ = last > 0 ? kit::KitConference.AreaDir(last).str() : std::string();
    if (directory_.empty()) return;
    namespace dos = platform::dos;
    dos::SearchRec rec;
    // The attributes FileExists searches with.
    for (int e = dos::FindFirst(directory_ + "*.*", dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive, rec);
         e == dos::kOk; e = dos::FindNext(rec))
      names_.insert(rec.name);
  }

  std::int32_t conference_ = -1;
  std::string directory_;
  std::set<std::string> names_;
};

}  // namespace

// ---- the backward text reader ------------------------------------------------------------

std::uint16_t RevStatus() {
  const std::uint16_t s = g_status;
  g_status = 0;
  return s;
}

void RevAssign(ReverseTextFile& f, std::string_view name) {
  if (g_status != 0) return;
  platform::Assign(f.File, name);
  g_status = static_cast<std::uint16_t>(platform::IoResult());
}

void RevOpen(ReverseTextFile& f, std::uint16_t size) {
  if (g_status != 0) return;
  platform::Reset(f.File, 1);
  if ((g_status = static_cast<std::uint16_t>(platform::IoResult())) != 0) return;
  f.IsOpen = true;
  f.Position = platform::FileSize(f.File);
  platform::Seek(f.File, f.Position);
  if ((g_status = static_cast<std::uint16_t>(platform::IoResult())) != 0) return;
  f.BufferSize = std::max(size, kLeastBuffer);
  f.Count = 0;
  if (platform::MaxAvail() < f.BufferSize) {
    g_status = kHeapTooSmall;
    return;
  }
  if (!kit::AllocChecked(f.Buffer, f.BufferSize)) g_status = kHeapTooSmall;
}

bool RevBOF(const ReverseTextFile& f) { return f.Position == 0 && f.Count == 0; }

namespace {

// The previous byte of the file, -1 at its start or after an error.
int TakeChar(ReverseTextFile& f) {
  if (g_status != 0 || !f.Buffer) return -1;
  if (f.Count == 0) {
    if (f.Position == 0) return -1;
    const std::int32_t block = std::min<std::int32_t>(f.BufferSize, f.Position);
    f.Position -= block;
    platform::Seek(f.File, f.Position);
    std::uint32_t got = 0;
    if (platform::IoResult() == 0) platform::BlockRead(f.File, f.Buffer, static_cast<std::uint32_t>(block), &got);
    if ((g_status = static_cast<std::uint16_t>(platform::IoResult())) != 0) return -1;
    while (got > 0 && f.Buffer[got - 1] == kCtrlZ) --got;
    f.Count = static_cast<std::uint16_t>(got);
    if (f.Count == 0) return -1;
  }
  return static_cast<unsigned char>(f.Buffer[--f.Count]);
}

}  // namespace

char RevReadChar(ReverseTextFile& f) {
  const int c = TakeChar(f);
  return c < 0 ? '\n' : static_cast<char>(c);
}

void RevReadLine(ReverseTextFile& f, std::string& line) {
  line.clear();
  if (g_status != 0 || RevBOF(f)) return;
  // Collected from the line's end: the first 254 taken are the line's last.
  std::string reversed;
  for (;;) {
    const int c = TakeChar(f);
    if (c < 0 || c == '\n') break;
    if (reversed.size() < kLineKept) reversed.push_back(static_cast<char>(c));
  }
  // The CR of the CR LF before the line. A bare LF line end keeps the
  // character before it, which belongs to the line above.
  if (g_status == 0 && !RevBOF(f)) {
    const int c = TakeChar(f);
    if (c >= 0 && c != '\r') ++f.Count;
  }
  line.assign(reversed.rbegin(), reversed.rend());
}

void RevClose(ReverseTextFile& f) {
  if (f.IsOpen) {
    platform::Close(f.File);
    const int e = platform::IoResult();
    if (g_status == 0) g_status = static_cast<std::uint16_t>(e);
    f.IsOpen = false;
  }
  if (f.Buffer) platform::FreeMem(f.Buffer, f.BufferSize);
  f.Buffer = nullptr;
  f.Count = 0;
}

// ---- QuickScan --------------------------------------------------------------------------------

void QuickScanTransferLog(const std::string& since, std::uint16_t& present, std::uint16_t& absent) {
  std::uint16_t inArea = 0, held = 0;
  const std::string name = kit::BbsDirectory + "UDLOG" + std::to_string(kit::NodeNumber) + ".TXT";
  if (!kit::FileExists(name)) {
    kit::DoorWriteLn("|07UDLOGx.TXT not found.");
    return;
  }
  // The BBS may hold its log open for writing meanwhile.
  const std::uint8_t oldMode = platform::FileMode;
  platform::FileMode = kReadOthersWrite;
  ReverseTextFile log;
  bool opened = false;
  for (int k = 0; k < kLogOpenAttempts && !opened; ++k) {
    RevClose(log);
    RevStatus();
    RevAssign(log, name);
    RevOpen(log, kLogBuffer);
    opened = RevStatus() == 0;
  }
  platform::FileMode = oldMode;
  if (!opened) {
    RevClose(log);
    RevStatus();
    kit::DoorWriteLn("Unable to access the transfer log file.");
    return;
  }
  const LogDate sinceDate = DateOf(since);
  UploadAreas areas;
  std::string line;
  while (!RevBOF(log)) {
    RevReadLine(log, line);
    if (RevStatus() != 0) break;
    if (line.empty()) continue;
    if (DateOf(line) < sinceDate) break;
    if (line.find(" up ") == std::string::npos) continue;
    const std::string file = WordAfter(line, " up ", kFileNameKept);
    const std::int32_t conference = kit::TextToLong(WordAfter(line, "conf:", kConferenceKept));
    // An upload without a conference names no upload area: passed over.
    if (file.empty() || conference < 1 || conference > kit::kMaxConferences) continue;
    if (areas.Holds(conference, file))
      ++inArea;
    else
      ++held;
  }
  RevClose(log);
  RevStatus();
  present = inArea;
  absent = held;
}

void QuickScanForLogonScan(const std::string& since, std::int32_t& present, std::int32_t& absent) {
  std::uint16_t p = static_cast<std::uint16_t>(present), a = static_cast<std::uint16_t>(absent);
  QuickScanTransferLog(since, p, a);
  present = p;
  absent = a;
}

}  // namespace quiver
