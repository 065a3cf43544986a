// Small routines under the message base and the posting of messages: the
// clock as DOS packs it, network addresses as text, calendar dates, Julian
// day numbers and seconds since 1970, date and time templates, the CRC-32
// step of the base's name CRCs, string filling and trimming, and file access
// that retries while another node holds the file or a range of it, a unique
// temporary name and the making of a directory path.
//
// No routine shows anything; the retried file routines leave the result of
// their last DOS call in MessageFileStatus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/pascal_files.h"

namespace quiver {

#pragma pack(push, 1)

struct NetAddress {
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
  bool operator==(const NetAddress&) const = default;
};
static_assert(sizeof(NetAddress) == 8);

struct DateTimeRecord {
  std::uint16_t Year = 0;  // four digits
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
};
static_assert(sizeof(DateTimeRecord) == 12);

#pragma pack(pop)

// The file mode of the base's shared opens: read/write, others may read
// and write.
constexpr std::uint8_t kSharedReadWriteMode = 0x42;

// ---- settings and status ----------------------------------------------------------
extern int MessageFileRetries;        // tries of a retried open, write or lock (150)
extern int MessageLockRetryDelayMs;   // between two tries of a lock, on the program's clock (100)
extern int MessageFileStatus;         // result of the last retried file operation, 0 = success

// ---- clock, addresses and dates ---------------------------------------------------
// The current date and time, DOS packed: date in the high word.
std::uint32_t PackedNow();
std::string AddressToText(const NetAddress& address);
// "zone:net/node.point", optionally "@domain"; missing parts from Default.
// False when zone, net or node is no number; every part read is filled.
bool ParseAddress(std::string_view text, const NetAddress& defaults, NetAddress& address);
std::int32_t JulianDay(std::int32_t year, std::int32_t month, std::int32_t day);
void JulianToDate(std::int32_t julian, std::int32_t& year, std::int32_t& month, std::int32_t& day);
void UnixToDateTime(std::uint32_t seconds, DateTimeRecord& record);
std::uint32_t DateTimeToUnix(const DateTimeRecord& record);
std::uint32_t DosPackedToUnix(std::uint32_t packed);
// The current local date and time as seconds since 1970.
std::uint32_t UnixNow();

// ---- CRC and text -------------------------------------------------------------------
std::uint32_t Crc32Update(std::uint8_t byte, std::uint32_t crc);
char LowerAscii(char ch);
std::string DosDateText(std::uint32_t packed);  // "MM-DD-YY"
std::string DosTimeText(std::uint32_t packed);  // "HH:MM:SS"
std::string PadLeft(std::string_view text, char fill, std::size_t width);
std::string UpperText(std::string_view text);
std::string TrimLeft(std::string_view text, char ch);
std::string TrimRight(std::string_view text, char ch);
std::string TrimBoth(std::string_view text, char ch);
std::int32_t TextToLongTrimmed(std::string_view text);
// Fills DD MM YY/YYYY HH II SS NNN (either case) of the template.
std::string FormatDateTime(const DateTimeRecord& record, std::string_view templ);
std::string MonthAbbrev(int month);
// 1-based position of the last Ch in Text, 0 when there is none.
std::size_t LastPos(char ch, std::string_view text);

// ---- files --------------------------------------------------------------------------
bool AssignChecked(platform::FileVar& f, std::string_view name);
bool BlockWriteRetry(platform::FileVar& f, const void* data, std::uint32_t count);
// Reads up to Count records into Data; while another holder's lock covers
// them it waits and tries again, as LockRegionRetry does.
bool BlockReadRetry(platform::FileVar& f, void* data, std::uint32_t count, std::uint32_t& done);
// Opens an existing file with the run time's FileMode.
bool ResetRetry(platform::FileVar& f, std::uint16_t recordSize);
// DOS byte-range lock and unlock: 0 or the DOS error; a DOS without file
// sharing (error 1) counts as success.
int LockRegion(platform::FileVar& f, std::uint32_t offset, std::uint32_t length);
int UnlockRegion(platform::FileVar& f, std::uint32_t offset, std::uint32_t length);
// LockRegion, tried again while another holder's lock is in the way.
int LockRegionRetry(platform::FileVar& f, std::uint32_t offset, std::uint32_t length);
bool FileFound(std::string_view name);
// Opens (or creates) the file shared, writes Count bytes at Position and
// closes it: 0 or the first error.
int WriteFileAt(std::string_view name, const void* data, std::uint32_t count, std::uint32_t position);
int WriteWholeFile(std::string_view name, const void* data, std::uint32_t count);
// A name in Dir that no file had; "" when DOS could not make one.
std::string UniqueTempName(std::string_view dir);
// Makes every missing directory of Path; true when Path is a directory afterwards.
bool MakePath(std::string_view path);

}  // namespace quiver
