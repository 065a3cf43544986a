/*
 * Walks the headers of one open LZH archive, picks the entries whose names match a mask list, and
 * hands them to the decoders. Opening finds the first header, and a successful header read moves
 * the shared next-header offset on, so a new pass has to start with a rewind. Extraction works in
 * two passes: the matching headers are first collected in a linked list, then the entries are
 * decoded from their stored data offsets. Results travel through ArchiveStatus, where a non-zero
 * value ends the loops, while the hooks let the caller filter, watch and continue after a failed
 * entry.
 */
#include "lzh_reader.h"

#include <cstring>
#include <new>

#include "lzh_extraction.h"
#include "runtime/pascal_files.h"
#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive {

namespace {

platform::FileVar g_archive;
bool g_open = false;
platform::PString<79> g_archiveName;
// Signed, because the search in OpenLzhArchive can give -2 or -1; ReadLzhHeader turns such a value
// down before seeking.
std::int32_t g_firstHeader = 0;
std::uint32_t g_nextHeader = 0;
bool g_levelOne = false;

LzhNameFilterHook g_nameFilter = nullptr;
LzhScanHook g_scan = nullptr;
LzhBeforeEntryHook g_before = nullptr;
LzhAfterEntryHook g_after = nullptr;
LzhProgressHook g_progress = nullptr;

std::uint16_t g_entryCrc = 0;  // of the last entry extracted

constexpr std::uint32_t kSearchBytes = 2048;
constexpr std::uint16_t kExtendedBufferSize = 1024;

// Reads up to count bytes at the file position; the missing bytes of a
// short read stay as they were. Answers the I/O result.
int ReadBytes(void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  platform::BlockRead(g_archive, buffer, count, &done);
  return platform::IoResult();
}

// Byte sum modulo 256, as the header checksum needs it: bytes adding up to 300 give 44.
std::uint8_t Sum(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += p[i];
  return static_cast<std::uint8_t>(sum);
}

// The nodes were built by placement new in heap blocks, so the destructor is run by hand before
// the block is given back, and Next is fetched before either. The list ends up empty and may be
// released again.
void ReleaseList(LzhEntryList& list) {
  LzhEntryNode* node = list.Head;
  while (node != nullptr) {
    LzhEntryNode* next = node->Next;
    node->~LzhEntryNode();
    void* block = node;
    FreeMemNil(block, sizeof(LzhEntryNode));
    node = next;
  }
  list = LzhEntryList{};
}

// Appends at the tail, so extraction follows archive order. Without memory the list stays as it
// was and ArchiveStatus stops the collecting loop.
void AddLzhEntry(LzhEntryList& list, const LzhHeaderRecord& header, std::uint32_t dataOffset) {
  void* block = nullptr;
  if (!TryGetMem(block, sizeof(LzhEntryNode))) {
    ArchiveStatus = kStatusNoMemory;
    return;
  }
  auto* node = new (block) LzhEntryNode{};
  node->Next = nullptr;
  node->Header = header;
  node->DataOffset = dataOffset;
  node->Selected = true;
  if (list.Head == nullptr)
    list.Head = node;
  else
    list.Tail->Next = node;
  list.Tail = node;
  ++list.Count;
}

void CollectLzhEntries(const MaskList& masks, LzhEntryList& list) {
  if (g_scan != nullptr) g_scan(g_archiveName.view());
  RewindLzhArchive();
  LzhHeaderRecord header;
  std::uint32_t dataOffset = 0;
  while (ArchiveStatus == 0 && ReadLzhHeader(header, dataOffset)) {
    if (MatchesMaskList(header.Name.view(), masks)) AddLzhEntry(list, header, dataOffset);
  }
  // Reached with status 0 only when the walk came to the archive's end, so a damaged header is not
  // reported as a missing match.
  if (ArchiveStatus == 0 && list.Head == nullptr) ArchiveStatus = kEntryCondition + kStatusNoMatch;
}

void ExtractLzhEntries(const LzhEntryList& list) {
  // One state serves the whole list; the entry routines make it ready again for the next entry.
  LzhDecodeState state;
  state.Archive = &g_archive;
  ArchiveStatus = 0;
  for (const LzhEntryNode* node = list.Head; node != nullptr && ArchiveStatus == 0; node = node->Next) {
    if (!node->Selected) continue;
    const EntryOutputName output = ArchiveOutputName(node->Header.Name.view());
    // A name that can name no file below the output directory is neither
    // asked about nor created.
    if (!output.refused && g_nameFilter != nullptr && !g_nameFilter(node->Header, output.name)) continue;
    // The method text has the form "-lh5-", so index 3 holds the digit that selects the decoder.
    const char method = node->Header.Method[3];
    if (g_before != nullptr) g_before(method, output.name);
    state.Progress = g_progress;  // as set when the entry starts
    if (output.refused)
      ArchiveStatus = kEntryCondition + kStatusCannotCreate;
    else if (method == '5')
      ExtractLh5Entry(state, *node, output.name);
    else
      ExtractLzhEntry(state, *node, output.name);
    // A refused entry was not decoded, so the CRC of the entry before it is kept.
    if (!output.refused) g_entryCrc = state.Crc;
    if (g_after != nullptr) {
      // The hook decides how to go on: true clears the entry's error and continues, false stops
      // and leaves ArchiveStatus as it is. With no hook, an error ends the loop through its
      // condition.
      if (g_after(node->Header, output.name, ArchiveStatus))
        ArchiveStatus = 0;
      else
        break;
    }
  }
}

}  // namespace

void LzhReaderInit() {
  g_nameFilter = nullptr;
  g_scan = nullptr;
  g_before = nullptr;
  g_after = nullptr;
  g_progress = nullptr;
}

void SetLzhNameFilterHook(LzhNameFilterHook hook) { g_nameFilter = hook; }
void SetLzhScanHook(LzhScanHook hook) { g_scan = hook; }
void SetLzhBeforeEntryHook(LzhBeforeEntryHook hook) { g_before = hook; }
void SetLzhAfterEntryHook(LzhAfterEntryHook hook) { g_after = hook; }
void SetLzhProgressHook(LzhProgressHook hook) { g_progress = hook; }

std::uint16_t LzhEntryCrc() { return g_entryCrc; }
std::string_view LzhArchiveName() { return g_archiveName.view(); }

void OpenLzhArchive(std::string_view name) {
  CloseLzhArchive();
  g_archiveName = UpperCaseStr(name.substr(0, 79));
  platform::IoResult();
  platform::Assign(g_archive, g_archiveName.view());
  // Reset opens with the global FileMode, so it is changed for this one open and put back before
  // the result is looked at.
  const std::uint8_t savedMode = platform::FileMode;
  platform::FileMode = static_cast<std::uint8_t>(platform::dos::kReadAccess) | static_cast<std::uint8_t>(platform::dos::kDenyNone);
  platform::Reset(g_archive, 1);
  platform::FileMode = savedMode;
  ArchiveStatus = static_cast<std::uint16_t>(platform::IoResult());
  if (ArchiveStatus != 0) return;
  // Set before the search, so that a file without a header is still closed by CloseLzhArchive.
  g_open = true;

  std::uint8_t buffer[kSearchBytes];
  std::uint32_t got = 0;
  platform::BlockRead(g_archive, buffer, kSearchBytes, &got);
  ArchiveStatus = static_cast<std::uint16_t>(platform::IoResult());
  if (ArchiveStatus != 0) return;
  for (std::uint32_t i = 0; i + 5 < got; ++i) {
    if (buffer[i] == '-' && buffer[i + 1] == 'l' && buffer[i + 4] == '-') {
      // The method text starts at offset 2 of a header, after the size and checksum bytes. A match
      // at 2 gives header 0, one at 1500 behind a leading program gives 1498.
      g_firstHeader = static_cast<std::int32_t>(i) - 2;
      g_nextHeader = static_cast<std::uint32_t>(g_firstHeader);
      return;
    }
  }
  ArchiveStatus = kStatusNotLzh;
}

void CloseLzhArchive() {
  if (!g_open) return;
  platform::IoResult();
  platform::Close(g_archive);
  platform::IoResult();
  g_open = false;
}

// Moves no file position; ReadLzhHeader seeks by itself.
void RewindLzhArchive() { g_nextHeader = static_cast<std::uint32_t>(g_firstHeader); }

// False means either the end of the archive, with ArchiveStatus untouched, or an error, with it
// set. g_nextHeader moves only on success.
bool ReadLzhHeader(LzhHeaderRecord& header, std::uint32_t& dataOffset) {
  header = LzhHeaderRecord{};
  platform::IoResult();
  // A program in front of the archive that holds the pattern right at its
  // start gives a first header before the file's start: no header there.
  if (static_cast<std::int32_t>(g_nextHeader) < 0) {
    ArchiveStatus = kStatusBadFormat;
    return false;
  }
  const std::uint32_t headerStart = g_nextHeader;
  platform::Seek(g_archive, static_cast<std::int32_t>(headerStart));
  int e = platform::IoResult();
  // Zeroed so that a read at the file's end, which delivers nothing, looks like the zero size byte
  // that ends an archive.
  std::uint8_t base[22] = {};
  if (e == 0) e = ReadBytes(base, sizeof base);
  if (e == 0 && base[0] == 0) return false;  // the end of the archive
  if (e != 0 || base[2] != '-' || base[6] != '-') {
    ArchiveStatus = kStatusBadFormat;
    return false;
  }
  std::memcpy(static_cast<void*>(&header), base, 21);
  g_levelOne = header.Level != 0;

  // The stored name may be longer than the record keeps: all of it counts
  // for the checksum, the first 79 characters are kept.
  const std::uint8_t nameLength = base[21];
  std::uint8_t rest[255 + 5] = {};
  // After the name come 2 CRC bytes and, with extended headers, the OS byte and the 2-byte size of
  // the first one. An 8-character name then takes 8 + 2 + 3 = 13 bytes.
  const std::uint32_t restLength = nameLength + 2u + (g_levelOne ? 3u : 0u);
  e = ReadBytes(rest, restLength);
  if (e != 0) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    return false;
  }
  header.Name.assign(std::string_view(reinterpret_cast<const char*>(rest), nameLength));
  std::memcpy(&header.Crc, rest + nameLength, 2);
  if (g_levelOne) {
    header.OsId = rest[nameLength + 2];
    std::memcpy(&header.NextSize, rest + nameLength + 3, 2);
  }
  // The size and checksum bytes themselves are left out; the sum starts at the method text.
  const std::uint8_t sum = static_cast<std::uint8_t>(Sum(base + 2, 20) + Sum(rest, restLength));
  if (sum != header.Checksum) {
    ArchiveStatus = kStatusBadFormat;
    return false;
  }

  // Level 1: the chain of extended headers.
  std::uint8_t data[kExtendedBufferSize];
  while (header.NextSize != 0) {
    const std::uint16_t size = header.NextSize;
    // The size counts the type byte and the 2-byte size of the next header, so less than 3 would
    // make the subtraction below wrap.
    if (size < 3) {
      ArchiveStatus = kStatusBadFormat;
      return false;
    }
    std::uint8_t type = 0;
    if ((e = ReadBytes(&type, 1)) != 0) break;
    // A longer extended header than the buffer holds is cut: its first
    // bytes are kept and the rest passed over.
    const std::uint32_t dataLength = size - 3u;
    const std::uint32_t kept = dataLength < kExtendedBufferSize ? dataLength : kExtendedBufferSize;
    std::memset(data, 0, kept);
    if ((e = ReadBytes(data, kept)) != 0) break;
    if (kept < dataLength) {
      platform::Seek(g_archive, platform::FilePos(g_archive) + static_cast<std::int32_t>(dataLength - kept));
      if ((e = platform::IoResult()) != 0) break;
    }
    // Starts at zero so that a short read ends the chain.
    std::uint16_t next = 0;
    if ((e = ReadBytes(&next, 2)) != 0) break;
    std::string_view text(reinterpret_cast<const char*>(data), kept);
    switch (type) {
      case 0x02: {
        header.DirExtSize = size;
        header.DirExtType = type;
        std::string dir(text.substr(0, 79));
        for (char& c : dir)
          if (static_cast<std::uint8_t>(c) == 0xFF) c = '\\';
        header.DirName = dir;
        break;
      }
      case 0x40:
        header.AttrExtSize = size;
        header.AttrExtType = type;
        std::memcpy(header.AttrExtData, data, 2);
        break;
      case 0x01:
        header.NameExtSize = size;
        header.NameExtType = type;
        header.ExtFileName = text.substr(0, 79);
        break;
      case 0x00:
        header.CrcExtSize = size;
        header.CrcExtType = type;
        std::memcpy(header.CrcExtData, data, 2);
        break;
      default:
        break;  // read and dropped
    }
    header.NextSize = next;
  }
  if (e != 0) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    return false;
  }

  dataOffset = static_cast<std::uint32_t>(platform::FilePos(g_archive));
  if ((e = platform::IoResult()) != 0) {
    ArchiveStatus = static_cast<std::uint16_t>(e);
    return false;
  }
  // A compressed size that would take the walk back to this header or
  // before it (the sum wraps) can only be damage: the walk would not end.
  const std::uint64_t next = std::uint64_t{headerStart} + header.HeaderSize + 2u + header.PackedSize;
  if (next > 0x7FFFFFFFu) {
    ArchiveStatus = kStatusBadFormat;
    return false;
  }
  g_nextHeader = static_cast<std::uint32_t>(next);

  std::string name = header.DirName.str() + header.Name.str();
  header.Name = std::string_view(name).substr(0, 79);
  return true;
}

void LzhExtractMatching(MaskList& masks) {
  ClearArchiveOption(kOptionFreeze | kOptionDelete);
  LzhEntryList list;
  ArchiveStatus = 0;
  CollectLzhEntries(masks, list);
  // An error anywhere in the collecting pass means that no entry is extracted, even those already
  // listed.
  if (ArchiveStatus == 0) ExtractLzhEntries(list);
  ReleaseList(list);
}

// ArchiveStatus is not cleared here: if it is non-zero on entry the result is 0, and an error on
// the way leaves the sum so far.
std::int32_t LzhTotalMatchingSize(const MaskList& masks) {
  if (g_scan != nullptr) g_scan(g_archiveName.view());
  RewindLzhArchive();
  std::int32_t total = 0;
  LzhHeaderRecord header;
  std::uint32_t dataOffset = 0;
  while (ArchiveStatus == 0 && ReadLzhHeader(header, dataOffset)) {
    if (MatchesMaskList(header.Name.view(), masks))
      total = static_cast<std::int32_t>(static_cast<std::uint32_t>(total) + header.OriginalSize);
  }
  return total;
}

}  // namespace archive
