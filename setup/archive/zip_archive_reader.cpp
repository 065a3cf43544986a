#include "zip_archive_reader.h"

#include <cstring>
#include <new>
#include <string>

#include "dos/dos_files.h"
#include "runtime/pascal_files.h"
#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive {

namespace {

constexpr std::uint16_t kNameCapacity = 79;
constexpr std::uint16_t kFirstWindow = 64;
constexpr std::uint16_t kNextWindow = 60;
constexpr std::uint8_t kDirectoryAttribute = 0x10;

platform::FileVar g_archive;
bool g_archiveOpen = false;
platform::PString<79> g_archiveName;
std::int32_t g_endRecordPos = -1;  // just after the end signature; -1 until found
ZipEndRecord g_end{};
std::uint8_t* g_keptComment = nullptr;
std::uint16_t g_keptCommentLength = 0;
ZipCentralHeader g_current{};
platform::FileVar g_output;
ZipDecodeState g_state;

ZipNameFilterHook g_nameFilter = nullptr;
ZipScanHook g_scan = nullptr;
ZipBeforeEntryHook g_before = nullptr;
ZipAfterEntryHook g_after = nullptr;
ZipProgressHook g_progress = nullptr;

std::uint16_t IoStatus() { return static_cast<std::uint16_t>(platform::IoResult()); }

// The archive from the current position on, for the decoders.
class ArchiveSource final : public ZipByteSource {
 public:
  int Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
    platform::BlockRead(g_archive, buffer, count, &got);
    return platform::IoResult();
  }
};

// The output file; a short write is error 101.
class OutputSink final : public ZipByteSink {
 public:
  int Write(const std::uint8_t* buffer, std::uint32_t count) override {
    platform::BlockWrite(g_output, buffer, count);
    return platform::IoResult();
  }
};

ArchiveSource g_source;
OutputSink g_sink;

// Reads exactly Count bytes (a short read is error 100).
std::uint16_t ReadExact(void* buffer, std::uint32_t count) {
  if (count == 0) return 0;
  platform::BlockRead(g_archive, buffer, count);
  return IoStatus();
}

std::uint16_t SeekArchive(std::uint32_t position) {
  platform::Seek(g_archive, static_cast<std::int32_t>(position));
  return IoStatus();
}

// Moves the archive's position Count bytes on.
std::uint16_t SkipBytes(std::uint32_t count) {
  if (count == 0) return 0;
  const std::int32_t at = platform::FilePos(g_archive);
  if (std::uint16_t rc = IoStatus()) return rc;
  return SeekArchive(static_cast<std::uint32_t>(at) + count);
}

// A heap block of Length bytes filled from the archive: nullptr with the
// status 8 when it cannot be had, or the read error.
std::uint16_t ReadIntoHeap(std::uint16_t length, std::uint8_t*& block) {
  block = nullptr;
  if (length == 0) return 0;
  void* p = nullptr;
  if (!TryGetMem(p, length)) return kStatusNoMemory;
  block = static_cast<std::uint8_t*>(p);
  if (std::uint16_t rc = ReadExact(block, length)) {
    FreeMemNil(p, length);
    block = nullptr;
    return rc;
  }
  return 0;
}

void ReleaseHeap(std::uint8_t*& block, std::uint16_t length) {
  void* p = block;
  FreeMemNil(p, length);
  block = nullptr;
}

void ReleaseKeptComment() {
  ReleaseHeap(g_keptComment, g_keptCommentLength);
  g_keptCommentLength = 0;
}

std::uint32_t LoadWord32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The first index of the end signature in the first Count bytes, or -1.
int FindEndSignature(const std::uint8_t* window, int count) {
  for (int k = 0; k + 4 <= count; ++k)
    if (LoadWord32(window + k) == kZipEndSignature) return k;
  return -1;
}

// Finds the end record by windows from the end of the file backward; the
// first occurrence in a window wins. Leaves the archive positioned just
// after the end signature.
void FindZipEnd() {
  platform::IoResult();
  if (g_endRecordPos >= 0) {
    ArchiveStatus = SeekArchive(static_cast<std::uint32_t>(g_endRecordPos));
    return;
  }
  const std::int32_t size = platform::FileSize(g_archive);
  if ((ArchiveStatus = IoStatus()) != 0) return;
  std::int32_t pos = size > kFirstWindow ? size - kFirstWindow : 0;
  std::uint8_t window[kFirstWindow + 4];
  std::uint32_t got = 0;
  if ((ArchiveStatus = SeekArchive(static_cast<std::uint32_t>(pos))) != 0) return;
  platform::BlockRead(g_archive, window, kFirstWindow, &got);
  if ((ArchiveStatus = IoStatus()) != 0) return;
  int found = FindEndSignature(window, static_cast<int>(got));
  while (found < 0 && pos > 0) {
    // The window before this one, with this one's first four bytes after
    // it, so that a signature across the two is found too.
    std::uint8_t carried[4];
    std::memcpy(carried, window, 4);
    const std::int32_t previous = pos;
    pos = pos > kNextWindow ? pos - kNextWindow : 0;
    const std::uint32_t want = static_cast<std::uint32_t>(previous - pos);
    if ((ArchiveStatus = SeekArchive(static_cast<std::uint32_t>(pos))) != 0) return;
    platform::BlockRead(g_archive, window, want, &got);
    if ((ArchiveStatus = IoStatus()) != 0) return;
    std::memcpy(window + got, carried, 4);
    found = FindEndSignature(window, static_cast<int>(got) + 4);
  }
  if (found < 0) {
    ArchiveStatus = kStatusNotZip;
    return;
  }
  g_endRecordPos = pos + found + 4;
  ArchiveStatus = SeekArchive(static_cast<std::uint32_t>(g_endRecordPos));
}

// Steps 1 to 5 of a directory walk: the end record, its comment, the scan
// hook, then the position of the central directory.
void StartDirectoryWalk() {
  FindZipEnd();
  if (ArchiveStatus != 0) return;
  if ((ArchiveStatus = ReadExact(&g_end, sizeof g_end)) != 0) return;
  std::uint8_t* comment = nullptr;
  if ((ArchiveStatus = ReadIntoHeap(g_end.CommentLength, comment)) != 0) return;
  if (g_scan != nullptr) {
    if (TestArchiveOption(kOptionScanComment))
      g_scan(g_archiveName.view(), comment, g_end.CommentLength);
    else
      g_scan(g_archiveName.view(), nullptr, 0);
  }
  ReleaseKeptComment();
  if (TestArchiveOption(kOptionKeepExtras)) {
    g_keptComment = comment;
    g_keptCommentLength = g_end.CommentLength;
  } else {
    ReleaseHeap(comment, g_end.CommentLength);
  }
  ArchiveStatus = SeekArchive(g_end.CentralOffset);
}

// Reads the 42 bytes of a central header and what follows it: the name
// (at most 79 characters kept), the extra field (read with option 8000h,
// else passed over) and the comment (read with option 4 into Comment, else
// passed over). The first error is the result.
std::uint16_t ReadCentralHeader(ZipCentralHeader& central, platform::PString<79>& name,
                                std::uint8_t*& comment) {
  comment = nullptr;
  if (std::uint16_t rc = ReadExact(&central, sizeof central)) return rc;
  const std::uint16_t kept = central.NameLength < kNameCapacity ? central.NameLength : kNameCapacity;
  char text[kNameCapacity];
  if (std::uint16_t rc = ReadExact(text, kept)) return rc;
  name.assign(std::string_view(text, kept));
  if (std::uint16_t rc = SkipBytes(central.NameLength - kept)) return rc;
  if (TestArchiveOption(kOptionKeepExtras)) {
    std::uint8_t* extra = nullptr;
    if (std::uint16_t rc = ReadIntoHeap(central.ExtraLength, extra)) return rc;
    ReleaseHeap(extra, central.ExtraLength);
  } else if (std::uint16_t rc = SkipBytes(central.ExtraLength)) {
    return rc;
  }
  if (TestArchiveOption(kOptionEntryComments)) return ReadIntoHeap(central.CommentLength, comment);
  return SkipBytes(central.CommentLength);
}

void FreeZipList(ZipEntryList& list) {
  ZipEntryNode* node = list.Head;
  while (node != nullptr) {
    ZipEntryNode* next = node->Next;
    ReleaseHeap(node->Comment, node->Central.CommentLength);
    node->~ZipEntryNode();
    void* p = node;
    FreeMemNil(p, sizeof(ZipEntryNode));
    node = next;
  }
  list = ZipEntryList{};
}

bool AddZipEntry(ZipEntryList& list, const ZipCentralHeader& central, const platform::PString<79>& name,
                 std::uint8_t* comment) {
  void* p = nullptr;
  if (!TryGetMem(p, sizeof(ZipEntryNode))) return false;
  auto* node = new (p) ZipEntryNode{};
  node->Next = nullptr;
  node->Central = central;
  node->Name = name;
  node->Comment = comment;
  node->Reserved = nullptr;
  node->Selected = true;
  if (list.Tail == nullptr)
    list.Head = node;
  else
    list.Tail->Next = node;
  list.Tail = node;
  ++list.Count;
  return true;
}

// Walks the central directory from its start: each header, its stored name
// and its comment (on the heap when entry comments are kept, the visitor's
// to keep or release) go to Visit until it answers false, the end record
// comes, or a header fails (ArchiveStatus).
template <typename Visit>
void WalkCentralDirectory(Visit visit) {
  StartDirectoryWalk();
  if (ArchiveStatus != 0) return;
  for (;;) {
    std::uint8_t signature[4];
    if ((ArchiveStatus = ReadExact(signature, 4)) != 0) break;
    const std::uint32_t value = LoadWord32(signature);
    if (value == kZipEndSignature) break;
    if (value != kZipCentralSignature) {
      ArchiveStatus = kStatusBadFormat;
      break;
    }
    ZipCentralHeader central;
    platform::PString<79> name;
    std::uint8_t* comment = nullptr;
    if ((ArchiveStatus = ReadCentralHeader(central, name, comment)) != 0) break;
    if (!visit(central, name, comment)) break;
  }
}

void ReadCentralDirectory(const MaskList& masks, ZipEntryList& list) {
  WalkCentralDirectory([&](const ZipCentralHeader& central, const platform::PString<79>& name, std::uint8_t* comment) {
    if (!MatchesMaskList(name.view(), masks)) {
      ReleaseHeap(comment, central.CommentLength);
      return true;
    }
    if (AddZipEntry(list, central, name, comment)) return true;
    ReleaseHeap(comment, central.CommentLength);
    ArchiveStatus = kStatusNoMemory;
    return false;
  });
  if (ArchiveStatus == 0 && list.Head == nullptr) ArchiveStatus = kEntryCondition + kStatusNoMatch;
}

void ExtractZipList(ZipEntryList& list) {
  ArchiveStatus = 0;
  for (ZipEntryNode* node = list.Head; node != nullptr && ArchiveStatus == 0; node = node->Next) {
    if (!node->Selected) continue;
    // Directories are never extracted as files; with option 1 they come
    // into being when a file inside them is created.
    if ((node->Central.ExternalAttributes & kDirectoryAttribute) != 0) continue;
    const EntryOutputName output = ArchiveOutputName(node->Name.view());
    // A name that can name no file below the output directory is neither
    // asked about nor created.
    if (!output.refused && g_nameFilter != nullptr && !g_nameFilter(node->Central, output.name)) continue;
    if (g_before != nullptr) g_before(static_cast<std::uint8_t>(node->Central.Method & 0xFF), output.name);
    if (output.refused)
      ArchiveStatus = kEntryCondition + kStatusCannotCreate;
    else
      ExtractZipEntry(node->Central, output.name);
    if (g_after != nullptr) {
      if (!g_after(node->Central, output.name, ArchiveStatus)) break;
      ArchiveStatus = 0;
    }
  }
}

}  // namespace

void ZipReaderInit() {
  g_nameFilter = nullptr;
  g_scan = nullptr;
  g_before = nullptr;
  g_after = nullptr;
  g_progress = nullptr;
}

void OpenZip(std::string_view name) {
  CloseZip();
  platform::IoResult();
  const std::string_view kept = name.substr(0, kNameCapacity);
  platform::Assign(g_archive, kept);
  platform::Reset(g_archive, 1);
  ArchiveStatus = IoStatus();
  if (ArchiveStatus != 0) return;
  g_archiveOpen = true;
  g_endRecordPos = -1;
  FindZipEnd();
  if (ArchiveStatus != 0) {
    CloseZip();
    return;
  }
  g_archiveName.assign(kept);
  ClearArchiveOption(kOptionKeepExtras);
}

void CloseZip() {
  if (!g_archiveOpen) return;
  platform::IoResult();
  platform::Close(g_archive);
  platform::IoResult();
  g_archiveOpen = false;
  ReleaseKeptComment();
}

void ExtractMatchingZip(MaskList& masks) {
  ZipEntryList list;
  const bool entryComments = TestArchiveOption(kOptionEntryComments);
  ClearArchiveOption(kOptionEntryComments);
  ReadCentralDirectory(masks, list);
  if (entryComments) SetArchiveOption(kOptionEntryComments);
  if (ArchiveStatus == 0) ExtractZipList(list);
  FreeZipList(list);
}

std::int32_t ZipTotalMatchingSize(const MaskList& masks) {
  std::uint32_t total = 0;
  if (!g_archiveOpen) return 0;
  WalkCentralDirectory([&](const ZipCentralHeader& central, const platform::PString<79>& name, std::uint8_t* comment) {
    ReleaseHeap(comment, central.CommentLength);
    if (MatchesMaskList(name.view(), masks)) total += central.UncompressedSize;
    return true;
  });
  return static_cast<std::int32_t>(total);
}

void ExtractZipEntry(const ZipCentralHeader& central, std::string_view outputName) {
  ArchiveStatus = 0;
  g_current = central;
  ZipDecodeState& s = g_state;
  ResetZipDecodeState(s, central.CompressedSize);
  s.Flags = central.Flags;
  s.Method = central.Method;
  s.UncompressedSize = central.UncompressedSize;
  s.Source = &g_source;
  s.Sink = &g_sink;
  s.Progress = g_progress;

  if ((central.VersionNeeded & 0xFF) > 20 || !ZipMethodSupported(central.Method)) {
    ArchiveStatus = kEntryCondition + kStatusUnknownMethod;
    return;
  }
  if ((central.Flags & 0x0001) != 0) {
    ArchiveStatus = kEntryCondition + kStatusEncrypted;
    return;
  }
  if (!AllocZipBuffers(s)) {
    ArchiveStatus = kStatusNoMemory;
    return;
  }

  platform::IoResult();
  const std::int32_t remembered = platform::FilePos(g_archive);
  std::uint16_t status = IoStatus();
  if (status == 0) status = SeekArchive(central.LocalHeaderOffset + 4);
  std::uint8_t local[26];
  if (status == 0) status = ReadExact(local, sizeof local);
  if (status == 0) {
    // Only the local name and extra lengths are used: the data follows them.
    const std::uint16_t nameLength = static_cast<std::uint16_t>(local[22] | local[23] << 8);
    const std::uint16_t extraLength = static_cast<std::uint16_t>(local[24] | local[25] << 8);
    status = SkipBytes(static_cast<std::uint32_t>(nameLength) + extraLength);
  }
  if (status != 0) {
    ArchiveStatus = status;
    FreeZipBuffers(s);
    return;
  }

  CreateOutputFile(g_output, outputName);
  if (ArchiveStatus != 0) {
    switch (ArchiveStatus) {
      case kStatusPathNotFound:
      case kStatusInvalidDrive:
      case kStatusDiskFull:
      case kStatusDriveNotReady: break;
      default: ArchiveStatus = kEntryCondition + kStatusCannotCreate; break;
    }
    SeekArchive(static_cast<std::uint32_t>(remembered));
    FreeZipBuffers(s);
    return;
  }

  RunZipDecoder(s);
  status = s.Status;

  platform::IoResult();
  // A time the host refuses leaves the file with its own; its data is whole.
  static_cast<void>(platform::dos::SetFileTime(g_output.handle, central.Time, central.Date));
  platform::Close(g_output);
  if (std::uint16_t rc = IoStatus(); rc != 0 && status == 0) status = rc;
  if (status != 0) {
    platform::Erase(g_output);
    platform::IoResult();
  }
  if (std::uint16_t rc = SeekArchive(static_cast<std::uint32_t>(remembered)); rc != 0 && status == 0) status = rc;
  if (status == 0 && ~s.Crc != central.Crc32) status = kEntryCondition + kStatusCrcError;
  ArchiveStatus = status;
  FreeZipBuffers(s);
}

void SetZipNameFilterHook(ZipNameFilterHook hook) { g_nameFilter = hook; }
void SetZipScanHook(ZipScanHook hook) { g_scan = hook; }
void SetZipBeforeEntryHook(ZipBeforeEntryHook hook) { g_before = hook; }
void SetZipAfterEntryHook(ZipAfterEntryHook hook) { g_after = hook; }
void SetZipProgressHook(ZipProgressHook hook) { g_progress = hook; }

std::string_view ZipArchiveName() { return g_archiveName.view(); }

std::string_view ZipKeptComment() {
  if (g_keptComment == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(g_keptComment), g_keptCommentLength);
}

std::uint32_t LastZipEntryCrc() { return ~g_state.Crc; }

}  // namespace archive
