// The ZIP archive reader: opens an archive in the published PKWARE format,
// finds its end-of-central-directory record from the end of the file,
// reads the central directory, collects the entries that match a mask list
// and extracts them one by one (check, create the output file, decode,
// give it the entry's date and time, compare the CRC-32). The program that
// uses it sees the work through five hooks and ArchiveStatus. Archives on
// several disks and encrypted entries are not handled.
//
// Calling order: OpenZip; on status 0 optionally ZipTotalMatchingSize;
// option bits, hooks and OutputDir; ExtractMatchingZip; CloseZip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive_status.h"
#include "runtime/pascal_string.h"
#include "zip_decoders.h"

namespace archive {

constexpr std::uint32_t kZipLocalSignature = 0x04034B50;
constexpr std::uint32_t kZipCentralSignature = 0x02014B50;
constexpr std::uint32_t kZipEndSignature = 0x06054B50;

#pragma pack(push, 1)
// The 42 bytes of a central directory header after its signature.
struct ZipCentralHeader {
  std::uint16_t VersionMadeBy;
  std::uint16_t VersionNeeded;       // low byte: the version number (20 = 2.0)
  std::uint16_t Flags;               // bit 0 encrypted; bits 1, 2 the implode options
  std::uint16_t Method;
  std::uint16_t Time;                // DOS packed time
  std::uint16_t Date;                // DOS packed date
  std::uint32_t Crc32;
  std::uint32_t CompressedSize;
  std::uint32_t UncompressedSize;
  std::uint16_t NameLength;
  std::uint16_t ExtraLength;
  std::uint16_t CommentLength;
  std::uint16_t DiskNumberStart;
  std::uint16_t InternalAttributes;
  std::uint32_t ExternalAttributes;  // low byte: the MS-DOS attributes
  std::uint32_t LocalHeaderOffset;
};

// The 18 bytes of the end-of-central-directory record after its signature.
struct ZipEndRecord {
  std::uint16_t ThisDisk;
  std::uint16_t CentralDisk;
  std::uint16_t EntriesOnDisk;
  std::uint16_t EntriesTotal;
  std::uint32_t CentralSize;
  std::uint32_t CentralOffset;
  std::uint16_t CommentLength;
};
#pragma pack(pop)
static_assert(sizeof(ZipCentralHeader) == 42);
static_assert(offsetof(ZipCentralHeader, Method) == 6);
static_assert(offsetof(ZipCentralHeader, Crc32) == 12);
static_assert(offsetof(ZipCentralHeader, NameLength) == 24);
static_assert(offsetof(ZipCentralHeader, ExternalAttributes) == 34);
static_assert(offsetof(ZipCentralHeader, LocalHeaderOffset) == 38);
static_assert(sizeof(ZipEndRecord) == 18);
static_assert(offsetof(ZipEndRecord, CentralOffset) == 12);

// One matching entry (a heap node).
struct ZipEntryNode {
  ZipEntryNode* Next;
  ZipCentralHeader Central;
  platform::PString<79> Name;  // the stored name; longer names are cut
  std::uint8_t* Comment;       // the entry comment (option 4 only), CommentLength bytes
  void* Reserved;              // stays nullptr
  bool Selected;               // true when the node is made
};

struct ZipEntryList {
  ZipEntryNode* Head = nullptr;
  ZipEntryNode* Tail = nullptr;
  std::uint16_t Count = 0;
};

// Hooks; nullptr means not called.
// Once per selected entry that is not a directory; false skips the entry.
using ZipNameFilterHook = bool (*)(const ZipCentralHeader& central, std::string_view outputName);
// Once per directory walk, after the end record was read: the archive's
// name and, with option 2, the archive comment (else nullptr and 0).
using ZipScanHook = void (*)(std::string_view archiveName, const std::uint8_t* comment, std::uint16_t length);
// Before the entry is extracted: the low byte of the method field.
using ZipBeforeEntryHook = void (*)(std::uint8_t method, std::string_view outputName);
// After every extracted entry: true clears the status and goes on, false
// stops the archive with the status unchanged.
using ZipAfterEntryHook = bool (*)(const ZipCentralHeader& central, std::string_view outputName,
                                  std::uint16_t status);
// ZipProgressHook (zip_decoders.h): after every output block.

// Sets the five hooks to nullptr.
void ZipReaderInit();
// Opens the archive for reading and writing (as the run time's default
// file mode asks) and finds its end record: status 0, the open error, 9966
// or a read error.
void OpenZip(std::string_view name);
// Closes the archive when it is open.
void CloseZip();
// Extracts every matching entry into OutputDir.
void ExtractMatchingZip(MaskList& masks);
// The sum of the uncompressed sizes of the matching entries (0 when the
// end record cannot be read).
std::int32_t ZipTotalMatchingSize(const MaskList& masks);
// Extracts one entry under OutputName (the extraction loop's step).
void ExtractZipEntry(const ZipCentralHeader& central, std::string_view outputName);

void SetZipNameFilterHook(ZipNameFilterHook hook);
void SetZipScanHook(ZipScanHook hook);
void SetZipBeforeEntryHook(ZipBeforeEntryHook hook);
void SetZipAfterEntryHook(ZipAfterEntryHook hook);
void SetZipProgressHook(ZipProgressHook hook);

// The name the archive was opened under.
std::string_view ZipArchiveName();
// The archive comment kept with option 8000h during the last directory
// walk (empty otherwise).
std::string_view ZipKeptComment();
// The CRC-32 computed for the last extracted entry (complemented), for the
// extractor's "CRC error" line.
std::uint32_t LastZipEntryCrc();

}  // namespace archive
