// The LZH archive reader: opens an archive (also one with a program in
// front of it), walks its level-0 and level-1 headers, collects the
// entries that match a mask list and extracts them one by one. The program
// that uses it sees the work through five hooks and ArchiveStatus.
//
// Calling order: OpenLzhArchive; on status 0 optionally
// LzhTotalMatchingSize; option bits, hooks and OutputDir;
// LzhExtractMatching; CloseLzhArchive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archive_status.h"
#include "runtime/pascal_string.h"

namespace archive {

// One header as read from the archive, cleared before each read. The first
// 21 bytes are the base header's bytes at offsets 0 to 20.
#pragma pack(push, 1)
struct LzhHeaderRecord {
  std::uint8_t HeaderSize;      // bytes from offset 2 to the end of the base header
  std::uint8_t Checksum;        // sum of those bytes modulo 256
  char Method[5];               // "-lh0-", "-lh1-", "-lh5-"
  std::uint32_t PackedSize;     // level 1: including the extended headers
  std::uint32_t OriginalSize;
  std::uint16_t Time;           // DOS time
  std::uint16_t Date;           // DOS date
  std::uint8_t Attributes;
  std::uint8_t Level;           // 0, or anything else read as 1
  platform::PString<79> Name;   // directory of a type-2 extended header + stored name
  std::uint16_t Crc;            // CRC-16 of the uncompressed data
  std::uint8_t OsId;            // level 1
  // The kept extended headers, in this order: directory (2), MS-DOS
  // attributes (40h), file name (1), header CRC (0).
  std::uint16_t DirExtSize;
  std::uint8_t DirExtType;
  platform::PString<79> DirName;
  std::uint16_t AttrExtSize;
  std::uint8_t AttrExtType;
  std::uint8_t AttrExtData[2];
  std::uint16_t NameExtSize;
  std::uint8_t NameExtType;
  platform::PString<79> ExtFileName;
  std::uint16_t CrcExtSize;
  std::uint8_t CrcExtType;
  std::uint8_t CrcExtData[2];
  std::uint16_t NextSize;       // extended header still to read; 0 once the chain ended
};
#pragma pack(pop)
static_assert(offsetof(LzhHeaderRecord, Method) == 2);
static_assert(offsetof(LzhHeaderRecord, PackedSize) == 7);
static_assert(offsetof(LzhHeaderRecord, OriginalSize) == 11);
static_assert(offsetof(LzhHeaderRecord, Time) == 15);
static_assert(offsetof(LzhHeaderRecord, Date) == 17);
static_assert(offsetof(LzhHeaderRecord, Attributes) == 19);
static_assert(offsetof(LzhHeaderRecord, Level) == 20);
static_assert(offsetof(LzhHeaderRecord, Name) == 21);

// One selected entry (a heap node).
struct LzhEntryNode {
  LzhEntryNode* Next;
  LzhHeaderRecord Header;
  std::uint32_t DataOffset;  // file position of the compressed data
  bool Selected;             // the extraction loop skips a node whose flag is false
};

struct LzhEntryList {
  LzhEntryNode* Head = nullptr;
  LzhEntryNode* Tail = nullptr;
  std::uint16_t Count = 0;
};

// Hooks; nullptr means not called.
// Once per selected entry, before anything else; false skips the entry.
using LzhNameFilterHook = bool (*)(const LzhHeaderRecord& header, std::string_view outputName);
// Once at the start of every directory walk, with the archive's name.
using LzhScanHook = void (*)(std::string_view archiveName);
// Before the entry is extracted: the fourth character of the method field.
using LzhBeforeEntryHook = void (*)(char method, std::string_view outputName);
// After every extracted entry: true clears the status and goes on, false
// stops the archive with the status unchanged.
using LzhAfterEntryHook = bool (*)(const LzhHeaderRecord& header, std::string_view outputName,
                                  std::uint16_t status);
// After every output block: bytes of the entry written so far and its
// size; false ends the entry with status 2926.
using LzhProgressHook = bool (*)(std::uint32_t done, std::uint32_t total);

// Sets all hooks to nullptr.
void LzhReaderInit();
// Opens the archive and finds its first header: status 0, the open or read
// error, or 9965.
void OpenLzhArchive(std::string_view name);
// Closes the archive when it is open.
void CloseLzhArchive();
// Extracts every entry that matches the masks into OutputDir.
void LzhExtractMatching(MaskList& masks);
// The sum of the uncompressed sizes of the matching entries.
std::int32_t LzhTotalMatchingSize(const MaskList& masks);

void SetLzhNameFilterHook(LzhNameFilterHook hook);
void SetLzhScanHook(LzhScanHook hook);
void SetLzhBeforeEntryHook(LzhBeforeEntryHook hook);
void SetLzhAfterEntryHook(LzhAfterEntryHook hook);
void SetLzhProgressHook(LzhProgressHook hook);

// The CRC-16 of what the last extracted entry wrote.
std::uint16_t LzhEntryCrc();

// ---- for the extractor and its tests -------------------------------------------

// The name the archive was opened under (upper case, at most 79).
std::string_view LzhArchiveName();

// Reads the header at the reader's next position (NextHeader), leaves the
// position of its compressed data in dataOffset and moves NextHeader past
// it. False at the end of the archive (status 0) or on an error.
bool ReadLzhHeader(LzhHeaderRecord& header, std::uint32_t& dataOffset);
// NextHeader := the first header.
void RewindLzhArchive();

}  // namespace archive
