/*
 * Provides CRC steps, calendar and clock arithmetic, DOS path splitting, checked allocation and
 * access to the serial status. Dates become 16-bit day numbers with 1 January 1900 as 0, and times
 * become seconds of the day; a DateStamp pairs the two, so differences and sums are integer work
 * with a carry between them. Date conversion expands short years before it validates, and
 * kNoDayNumber marks a date that failed. The heap error hook is global state: start-up installs
 * one, and AllocChecked swaps it around its own request.
 */
#include "common/core_utilities.h"

#include "common/case_map.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"
#include "serial/serial_core.h"

namespace kit {

// ---- CRC ---------------------------------------------------------------------

static_assert(Crc16Table[1] == 0x1021);
// Entry 1 identifies the bit-reflected CRC-32 table; one built in the other bit order would stop
// the build here.
static_assert(Crc32TableData[1] == 0x77073096u);

const std::uint32_t* Crc32Table = Crc32TableData.data();

// The byte enters at the low end and reaches the table index two steps later, so a message needs
// two zero bytes after it to take full effect. From 0, the bytes 01 00 00 give 0001, 0100, then
// 1021 hex.
std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc << 8) ^ Crc16Table[crc >> 8] ^ b);
}

// ---- dates ---------------------------------------------------------------------

std::uint16_t CenturyCutOff = 1900;

// With a cut-off of 1980, year 79 becomes 2079 and 80 becomes 1980; with the initial 1900, every
// two-digit year falls in the 1900s.
std::uint16_t FullYear(std::uint16_t year) {
  if (year >= 100) return year;
  return (1900 + year < CenturyCutOff) ? static_cast<std::uint16_t>(2000 + year)
                                       : static_cast<std::uint16_t>(1900 + year);
}

// Expects a full year, as nothing is expanded here: 1900 is not a leap year, 2000 is, and 4000 is
// not.
bool IsLeapYear(std::uint16_t year) {
  if (year % 4 != 0 || year % 4000 == 0) return false;
  if (year % 100 != 0) return true;
  return year % 400 == 0;
}

std::uint8_t DaysInMonth(std::uint8_t month, std::uint16_t year) {
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 0 for a bad month keeps the table index in range, and no day can pass a comparison with it.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(FullYear(year))) return 29;
  return kDays[month - 1];
}

bool ValidDate(std::uint8_t day, std::uint8_t month, std::uint16_t year) {
  year = FullYear(year);
  if (day < 1 || month < 1 || month > 12) return false;
  if (year < kFirstYear || year > kLastYear) return false;
  return day <= DaysInMonth(month, year);
}

std::uint16_t DateToDayNumber(std::uint8_t day, std::uint8_t month, std::uint16_t year) {
  year = FullYear(year);
  if (!ValidDate(day, month, year)) return kNoDayNumber;
  if (year == 1900 && month == 1) return static_cast<std::uint16_t>(day - 1);
  if (year == 1900 && month == 2) return static_cast<std::uint16_t>(day + 30);
  std::int32_t m, y;
  // Years are counted from March, so the leap day comes last and cannot shift the months after it;
  // January and February belong to the year before.
  if (month > 2) {
    m = month - 3;
    y = year - 1900;
  } else {
    m = month + 9;
    y = year - 1901;
  }
  // 1461 is the days in four years, and (m * 153 + 2) / 5 the days in the m months since March. 1
  // March 1900 gives 0 + 0 + 1 + 58 = 59, the day after 28 February at 58.
  std::int32_t n = (y * 1461) / 4 + (m * 153 + 2) / 5 + day + 58;
  return static_cast<std::uint16_t>(n);
}

void DayNumberToDate(std::uint16_t n, std::uint8_t& day, std::uint8_t& month, std::uint16_t& year) {
  if (n == kNoDayNumber) {
    day = month = 0;
    year = 0;
    return;
  }
  if (n <= 58) {
    year = 1900;
    if (n <= 30) {
      month = 1;
      day = static_cast<std::uint8_t>(n + 1);
    } else {
      month = 2;
      day = static_cast<std::uint8_t>(n - 30);
    }
    return;
  }
  // Inverts the March-based formula. Day 365 gives t = 1227, y = 0, r = 306, u = 1532 and m = 10,
  // hence day 1 of month 1, and the step below moves the year on to 1901.
  std::int32_t t = 4 * static_cast<std::int32_t>(n) - 233;
  std::int32_t y = t / 1461;
  std::int32_t r = (t % 1461) / 4;
  std::int32_t u = 5 * r + 2;
  std::int32_t m = u / 153;
  day = static_cast<std::uint8_t>((u % 153 + 5) / 5);
  if (m > 9) {
    month = static_cast<std::uint8_t>(m - 9);
    y += 1;
  } else {
    month = static_cast<std::uint8_t>(m + 3);
  }
  year = static_cast<std::uint16_t>(1900 + y);
}

std::uint16_t TodayDayNumber() {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, dayOfWeek = 0;
  platform::GetDate(year, month, day, dayOfWeek);
  return DateToDayNumber(day, month, year);
}

std::int32_t DaysFromToday(std::uint8_t day, std::uint8_t month, std::uint16_t year) {
  const std::int32_t then = DateToDayNumber(day, month, year);
  const std::int32_t today = TodayDayNumber();
  return today > then ? today - then : then - today;
}

std::int32_t HmsToSeconds(std::uint8_t h, std::uint8_t m, std::uint8_t s) {
  // Only the hour is reduced by itself; surplus minutes and seconds carry over, and the total
  // wraps at midnight, so 23:59:60 gives 0.
  return ((h % 24) * 3600 + m * 60 + s) % kSecondsPerDay;
}

void SecondsToHms(std::int32_t secs, std::uint8_t& h, std::uint8_t& m, std::uint8_t& s) {
  // -1 stands for no time and is shown as midnight.
  if (secs == -1) {
    h = m = s = 0;
    return;
  }
  h = static_cast<std::uint8_t>(secs / 3600);
  std::int32_t rest = secs % 3600;
  m = static_cast<std::uint8_t>(rest / 60);
  s = static_cast<std::uint8_t>(rest % 60);
}

void DateTimeDiff(const DateStamp& a, const DateStamp& b, std::uint16_t& days, std::int32_t& secs) {
  // The order of the arguments does not matter, because the earlier stamp is always taken from the
  // later one.
  const bool aLater = a.Day > b.Day || (a.Day == b.Day && a.Seconds >= b.Seconds);
  const DateStamp& later = aLater ? a : b;
  const DateStamp& earlier = aLater ? b : a;
  std::int32_t d = static_cast<std::int32_t>(later.Day) - earlier.Day;
  std::int64_t s = static_cast<std::int64_t>(later.Seconds) - earlier.Seconds;
  // Borrows a day: from day 9 at 86300 to day 10 at 100 the seconds differ by -86200, which
  // becomes 0 days and 200 seconds.
  if (s < 0) {
    s += kSecondsPerDay;
    d -= 1;
  }
  days = static_cast<std::uint16_t>(d);
  secs = static_cast<std::int32_t>(s);
}

void DateTimeAdd(const DateStamp& src, DateStamp& dst, std::uint16_t days, std::int32_t secs) {
  // 64 bits, since the sum of two 32-bit values may not fit in 32.
  std::int64_t total = static_cast<std::int64_t>(src.Seconds) + secs;
  std::int64_t carry = total / kSecondsPerDay;
  total %= kSecondsPerDay;
  // The remainder takes the sign of the total, so -1 second must become 86399 on the day before.
  if (total < 0) {
    total += kSecondsPerDay;
    carry -= 1;
  }
  dst.Day = static_cast<std::uint16_t>(src.Day + days + carry);
  dst.Seconds = static_cast<std::int32_t>(total);
}

// ---- names -----------------------------------------------------------------------

std::string AddBackslash(std::string_view dir) {
  // An empty name and a bare "C:" stay as they are: both mean a current directory, and a backslash
  // would turn them into a root.
  std::string result(dir);
  if (!result.empty() && result.back() != '\\' && result.back() != ':') result.push_back('\\');
  return result;
}

namespace {

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("\\:"); }

}  // namespace

std::string PathDirectory(std::string_view path) {
  const std::size_t p = LastSeparator(path);
  if (p == std::string_view::npos) return {};
  // "C:FILE" gives "C:", as the colon belongs to the drive and cannot be dropped like a backslash.
  if (path[p] == ':') return std::string(path.substr(0, p + 1));
  // A root's '\' is part of the directory's name; any other is dropped.
  if (p == 0 || path[p - 1] == ':') return std::string(path.substr(0, p + 1));
  return std::string(path.substr(0, p));
}

std::string PathName(std::string_view path) {
  const std::size_t p = LastSeparator(path);
  std::string_view name = p == std::string_view::npos ? path : path.substr(p + 1);
  return std::string(name.substr(0, 64));
}

// Raises ASCII letters only; accented ones stay, unlike with UpCaseIntl.
std::string UpperCaseFar(std::string_view s) {
  std::string result(s);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::string HexWord(std::uint16_t value) { return HexWordStr(value); }

bool InRange(std::uint16_t value, std::uint16_t low, std::uint16_t high) {
  return low <= value && value <= high;
}

// ---- heap --------------------------------------------------------------------------

// A failed allocation returns nullptr, whatever its size. Asking for a
// retry of a failed request for 0 bytes, as the run time's convention
// allows, would loop for ever here: nothing frees memory in between, and
// even 0 bytes need a block of their own.
int KitHeapError(std::uint32_t /*size*/) { return 1; }

bool AllocChecked(void*& p, std::uint16_t size) {
  // Whatever hook the program has installed, this allocation reports
  // failure instead of ending the program.
  const platform::HeapErrorFunction saved = platform::HeapError;
  // The hook is shared by the whole program, so it is put back right after the request, whether
  // that succeeded or not.
  platform::HeapError = KitHeapError;
  p = platform::GetMem(size);
  platform::HeapError = saved;
  return p != nullptr;
}

void FreeChecked(void*& p, std::uint16_t size) {
  if (p != nullptr) platform::FreeMem(p, size);
  // Clearing the caller's pointer makes a second call harmless.
  p = nullptr;
}

// ---- serial status and transfer files ------------------------------------------

std::uint16_t GetCommStatus() { return CommStatus; }
void SetCommStatus(std::uint16_t value) { CommStatus = value; }

std::uint8_t TransferFileMode() { return kTransferFileMode; }

void KitUtilitiesInit() {
  // Replaces any hook set earlier, so a program that wants its own must install it after this
  // call.
  platform::HeapError = KitHeapError;
  Crc32Table = Crc32TableData.data();
}

}  // namespace kit
