// The kit's small utilities: the CRC-16 step of Zmodem and the CRC-32
// table, calendar arithmetic on day numbers from 1900-01-01 (years 1900 to
// 2078), the parts of a file name, heap allocation that reports failure
// instead of ending the program, and access to the serial status word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// ---- CRC ---------------------------------------------------------------------

namespace detail {

constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned k = 0; k < 256; ++k) {
    unsigned crc = k << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    table[k] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t k = 0; k < 256; ++k) {
    std::uint32_t crc = k;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[k] = crc;
  }
  return table;
}

}  // namespace detail

// The CCITT table of the polynomial 1021h: entry k is the CRC of byte k.
inline constexpr std::array<std::uint16_t, 256> Crc16Table = detail::MakeCrc16Table();
// One step: the byte enters at the low end, so a message's CRC is complete
// after two more zero bytes have been stepped through.
std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t b);

// The reflected CRC-32 table of the polynomial EDB88320h, and the kit's
// pointer to it that Zmodem uses. The pointer is valid from the start;
// KitUtilitiesInit sets it again.
inline constexpr std::array<std::uint32_t, 256> Crc32TableData = detail::MakeCrc32Table();
extern const std::uint32_t* Crc32Table;

// ---- dates ---------------------------------------------------------------------

// A day number counts days from 1900-01-01 (day 0) to 2078-12-31 (65378);
// FFFFh stands for no date.
constexpr std::uint16_t kNoDayNumber = 0xFFFF;
constexpr std::uint16_t kFirstYear = 1900;
constexpr std::uint16_t kLastYear = 2078;
constexpr std::int32_t kSecondsPerDay = 86400;

// A two-digit year is 1900 + year unless that falls below this cut-off,
// then 2000 + year. At 1900 every two-digit year lies in the 1900s.
extern std::uint16_t CenturyCutOff;
std::uint16_t FullYear(std::uint16_t year);

#pragma pack(push, 1)
struct DateStamp {
  std::uint16_t Day;      // day number
  std::int32_t Seconds;   // seconds of the day, 0 to 86399
};
#pragma pack(pop)
static_assert(sizeof(DateStamp) == 6);
static_assert(offsetof(DateStamp, Day) == 0);
static_assert(offsetof(DateStamp, Seconds) == 2);

bool IsLeapYear(std::uint16_t year);
// 0 for a month outside 1 to 12.
std::uint8_t DaysInMonth(std::uint8_t month, std::uint16_t year);
bool ValidDate(std::uint8_t day, std::uint8_t month, std::uint16_t year);
// kNoDayNumber for an invalid date.
std::uint16_t DateToDayNumber(std::uint8_t day, std::uint8_t month, std::uint16_t year);
// kNoDayNumber gives 0, 0, 0.
void DayNumberToDate(std::uint16_t n, std::uint8_t& day, std::uint8_t& month, std::uint16_t& year);
// Today's day number from the clock.
std::uint16_t TodayDayNumber();
// The whole days between a date and today, as an absolute value (an
// invalid date counts as the day number kNoDayNumber).
std::int32_t DaysFromToday(std::uint8_t day, std::uint8_t month, std::uint16_t year);

std::int32_t HmsToSeconds(std::uint8_t h, std::uint8_t m, std::uint8_t s);
// -1 gives 0, 0, 0.
void SecondsToHms(std::int32_t secs, std::uint8_t& h, std::uint8_t& m, std::uint8_t& s);

// The absolute difference of two stamps, in whole days and the seconds
// beyond them.
void DateTimeDiff(const DateStamp& a, const DateStamp& b, std::uint16_t& days, std::int32_t& secs);
// Dst := Src advanced by Days and Secs; negative Secs go back, borrowing
// whole days.
void DateTimeAdd(const DateStamp& src, DateStamp& dst, std::uint16_t days, std::int32_t secs);

// ---- names -----------------------------------------------------------------------

// Dir + '\' unless Dir is empty or already ends in '\' or ':'.
std::string AddBackslash(std::string_view dir);
// The directory part: the text before the last '\' or ':'. The '\' of a
// root ("C:\", "\") stays; any other last '\' is dropped. Empty when the
// path has neither.
std::string PathDirectory(std::string_view path);
// The text after the last '\' or ':', at most 64 characters.
std::string PathName(std::string_view path);
// Upper case as the run time makes it: only 'a' to 'z' change.
std::string UpperCaseFar(std::string_view s);
// Four upper-case hexadecimal digits.
std::string HexWord(std::uint16_t value);
bool InRange(std::uint16_t value, std::uint16_t low, std::uint16_t high);

// ---- heap --------------------------------------------------------------------------

// Allocates Size bytes from the program's heap; false and P = nullptr when
// the heap cannot give them. Never ends the program.
bool AllocChecked(void*& p, std::uint16_t size);
// Frees P (of the size it was allocated with) unless it is nullptr, and
// sets it to nullptr.
void FreeChecked(void*& p, std::uint16_t size);

template <typename T>
bool AllocChecked(T*& p, std::uint16_t size) {
  void* block = nullptr;
  bool ok = AllocChecked(block, size);
  p = static_cast<T*>(block);
  return ok;
}
template <typename T>
void FreeChecked(T*& p, std::uint16_t size) {
  void* block = p;
  FreeChecked(block, size);
  p = nullptr;
}

// The heap-error function that KitUtilitiesInit installs: an allocation
// that cannot be met returns nullptr instead of ending the program.
int KitHeapError(std::uint32_t size);

// ---- serial status and transfer files ------------------------------------------

std::uint16_t GetCommStatus();
void SetCommStatus(std::uint16_t value);

// The file mode for files the transfer layer opens: read access, deny none.
constexpr std::uint8_t kTransferFileMode = 0x40;
std::uint8_t TransferFileMode();

// The unit's start-up: installs the heap-error function and sets the CRC-32
// table pointer.
void KitUtilitiesInit();

}  // namespace kit
