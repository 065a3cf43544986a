// CRCs, calendar arithmetic, file-name parts and checked heap allocation.
#include "common/core_utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/heap.h"
#include "runtime/runtime.h"
#include "serial/serial_core.h"

namespace {

// ---- CRC ---------------------------------------------------------------------

// CRC-16/XMODEM computed bit by bit, to compare the table form with.
std::uint16_t BitwiseXmodem(const std::string& text) {
  // Here a byte is XORed into the high end before its eight shifts, so the CRC is complete after
  // the last byte and needs no closing zeros.
  std::uint16_t crc = 0;
  for (unsigned char c : text) {
    crc = static_cast<std::uint16_t>(crc ^ (c << 8));
    for (int i = 0; i < 8; ++i)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The two zero steps push the last two message bytes through the register; without them the result
// would not match BitwiseXmodem.
std::uint16_t Crc16Of(const std::string& text) {
  std::uint16_t crc = 0;
  for (unsigned char c : text) crc = kit::Crc16Step(crc, c);
  crc = kit::Crc16Step(crc, 0);
  return kit::Crc16Step(crc, 0);
}

TEST(CoreUtilities, Crc16StepWithTwoClosingZerosIsTheXmodemCrc) {
  EXPECT_EQ(kit::Crc16Table[0], 0x0000);
  // Byte 1 starts as 0100h, reaches 8000h after seven shifts, and the eighth shifts that bit out
  // and leaves the polynomial 1021h.
  EXPECT_EQ(kit::Crc16Table[1], 0x1021);
  EXPECT_EQ(kit::Crc16Table[255], 0x1EF0);
  EXPECT_EQ(Crc16Of("123456789"), 0x31C3);
  // The last string is built with an explicit length, since its first byte is zero and a plain C
  // string would end there. The empty string gives 0 both ways.
  for (const std::string& text : {std::string(), std::string("A"), std::string("Zmodem"), std::string("\0\xFF\x18\x11", 4)})
    EXPECT_EQ(Crc16Of(text), BitwiseXmodem(text)) << text;
}

TEST(CoreUtilities, Crc32TableIsTheReflectedTable) {
  kit::KitUtilitiesInit();
  ASSERT_NE(kit::Crc32Table, nullptr);
  EXPECT_EQ(kit::Crc32Table[0], 0u);
  EXPECT_EQ(kit::Crc32Table[1], 0x77073096u);
  EXPECT_EQ(kit::Crc32Table[255], 0x2D02EF8Du);
  // The usual CRC-32 starts with all ones and inverts the result at the end. As the table is
  // reflected, the low byte picks the entry and the register shifts right.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : std::string("123456789")) crc = kit::Crc32Table[(crc ^ c) & 0xFF] ^ (crc >> 8);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

// ---- dates ---------------------------------------------------------------------

TEST(CoreUtilities, LeapYears) {
  // Besides the Gregorian rules (2100 is no leap year, 2400 is one), multiples of 4000 are
  // expected not to be leap years.
  const struct {
    std::uint16_t year;
    bool leap;
  } cases[] = {{1900, false}, {1996, true}, {1999, false}, {2000, true}, {2004, true},
               {2100, false}, {2400, true}, {4000, false}, {8000, false}, {96, true}};
  for (const auto& c : cases) EXPECT_EQ(kit::IsLeapYear(c.year), c.leap) << c.year;
}

// A month outside 1 to 12 answers 0 days. February 1900 has 28 days, as 1900 divides by 100 but
// not by 400.
TEST(CoreUtilities, DaysInMonth) {
  const struct {
    std::uint8_t month;
    std::uint16_t year;
    int days;
  } cases[] = {{1, 1990, 31}, {2, 1900, 28}, {2, 96, 29}, {2, 2000, 29}, {2, 1999, 28},
               {4, 2000, 30}, {12, 78, 31},  {0, 2000, 0},  {13, 2000, 0}};
  // The unary + makes the month an int, so that a failure prints a number and not a character.
  for (const auto& c : cases) EXPECT_EQ(kit::DaysInMonth(c.month, c.year), c.days) << +c.month << "/" << c.year;
}

TEST(CoreUtilities, ValidDate) {
  // The year is widened before the range check: 0 becomes 1900 and passes, while 1899 and 2079 lie
  // just outside the limits.
  const struct {
    std::uint8_t day, month;
    std::uint16_t year;
    bool valid;
  } cases[] = {
      {29, 2, 1900, false}, {29, 2, 96, true},    {1, 1, 2079, false},  {31, 12, 2078, true},
      {1, 1, 1900, true},   {31, 12, 1899, false}, {0, 1, 1990, false}, {1, 0, 1990, false},
      {1, 13, 1990, false}, {31, 4, 1990, false},  {30, 4, 1990, true}, {29, 2, 2000, true},
      {29, 2, 1999, false}, {31, 12, 99, true},    {1, 1, 0, true},     {255, 1, 1990, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kit::ValidDate(c.day, c.month, c.year), c.valid) << +c.day << "." << +c.month << "." << c.year;
}

TEST(CoreUtilities, TwoDigitYearsFollowTheCutOff) {
  EXPECT_EQ(kit::CenturyCutOff, 1900);
  EXPECT_EQ(kit::FullYear(96), 1996);
  EXPECT_EQ(kit::FullYear(5), 1905);
  EXPECT_EQ(kit::FullYear(1996), 1996);
  // With the cut-off at 1950, 49 would be 1949, which falls below it and so becomes 2049; 50 gives
  // 1950, which is not below and stays.
  kit::CenturyCutOff = 1950;
  EXPECT_EQ(kit::FullYear(49), 2049);
  EXPECT_EQ(kit::FullYear(50), 1950);
  EXPECT_EQ(kit::DateToDayNumber(31, 12, 49), kit::DateToDayNumber(31, 12, 2049));
  // The cut-off is a global that the date functions share. Left at 1950, it would change how other
  // tests read two-digit years below 50.
  kit::CenturyCutOff = 1900;
}

TEST(CoreUtilities, DateToDayNumber) {
  // March 1 1900 is day 31 + 28 = 59. January 1 1970 is 70 * 365 + 17 leap days = 25567, and the
  // year 70 must give the same.
  const struct {
    std::uint8_t day, month;
    std::uint16_t year;
    std::uint16_t n;
  } cases[] = {
      {1, 1, 1900, 0},      {31, 1, 1900, 30},    {1, 2, 1900, 31},      {28, 2, 1900, 58},
      {1, 3, 1900, 59},     {1, 1, 1901, 365},    {1, 1, 1970, 25567},   {1, 1, 70, 25567},
      {31, 12, 2078, 65378}, {29, 2, 1900, 0xFFFF}, {1, 1, 2079, 0xFFFF}, {0, 0, 0, 0xFFFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kit::DateToDayNumber(c.day, c.month, c.year), c.n) << +c.day << "." << +c.month << "." << c.year;
}

TEST(CoreUtilities, DayNumberToDate) {
  const struct {
    std::uint16_t n;
    int day, month, year;
  } cases[] = {{0, 1, 1, 1900},    {30, 31, 1, 1900}, {31, 1, 2, 1900},       {58, 28, 2, 1900},
               {59, 1, 3, 1900},   {365, 1, 1, 1901}, {25567, 1, 1, 1970},   {65378, 31, 12, 2078},
               {0xFFFF, 0, 0, 0}};
  for (const auto& c : cases) {
    // The 9s make sure that the zeros expected for FFFFh are really written and not just left
    // over.
    std::uint8_t d = 9, m = 9;
    std::uint16_t y = 9;
    kit::DayNumberToDate(c.n, d, m, y);
    EXPECT_EQ(d, c.day) << c.n;
    EXPECT_EQ(m, c.month) << c.n;
    EXPECT_EQ(y, c.year) << c.n;
  }
}

TEST(CoreUtilities, DaysFromTodayEitherWay) {
  // This is 9662.5 days after 1970-01-01, so today is day 25567 + 9662 = 35229, the distance
  // expected for 1 January 1900.
  platform::SetClock(834840000LL);  // 1996-06-15 12:00
  EXPECT_EQ(kit::TodayDayNumber(), kit::DateToDayNumber(15, 6, 1996));
  const struct {
    // June 15 1995 is 366 days back because February 29 1996 lies between. A date that does not
    // exist counts as day 65535, hence the difference 65535 - 35229.
    std::uint8_t day, month;
    std::uint16_t year;
    std::int32_t days;
  } cases[] = {
      {15, 6, 1996, 0}, {10, 6, 1996, 5}, {20, 6, 1996, 5}, {15, 6, 95, 366}, {1, 1, 1900, 35229},
      {29, 2, 1997, 0xFFFF - 35229},  // no such date
  };
  for (const auto& c : cases)
    EXPECT_EQ(kit::DaysFromToday(c.day, c.month, c.year), c.days) << +c.day << "." << +c.month << "." << c.year;
  platform::SetClock(-1);
}

TEST(CoreUtilities, EveryDayNumberRoundTripsThroughItsDate) {
  // The walk starts from the day before day 0, so that the first date, 1 January 1900, passes as a
  // change of year.
  std::uint8_t prevDay = 31, prevMonth = 12;
  std::uint16_t prevYear = 1899;
  for (std::uint32_t n = 0; n <= 65378; ++n) {
    std::uint8_t d, m;
    std::uint16_t y;
    kit::DayNumberToDate(static_cast<std::uint16_t>(n), d, m, y);
    // ASSERT ends the test at the first bad day; otherwise one error could repeat for thousands of
    // day numbers.
    ASSERT_TRUE(kit::ValidDate(d, m, y)) << n;
    ASSERT_EQ(kit::DateToDayNumber(d, m, y), n);
    // The day after the previous one.
    const bool nextDay = y == prevYear && m == prevMonth && d == prevDay + 1;
    // A new month may begin only after the old one's last day by DaysInMonth, so this also ties
    // the leap-year rule to the day numbers.
    const bool nextMonth = y == prevYear && m == prevMonth + 1 && d == 1 &&
                           prevDay == kit::DaysInMonth(prevMonth, prevYear);
    const bool nextYear = y == prevYear + 1 && m == 1 && d == 1 && prevMonth == 12 && prevDay == 31;
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << n;
    prevDay = d;
    prevMonth = m;
    prevYear = y;
  }
}

TEST(CoreUtilities, HoursMinutesSeconds) {
  // Hours wrap at 24, so the result stays within one day: 24:00:00 gives 0, and 25:01:01 gives
  // 3600 + 60 + 1 = 3661.
  const struct {
    std::uint8_t h, m, s;
    std::int32_t secs;
  } cases[] = {{0, 0, 0, 0}, {1, 2, 3, 3723}, {23, 59, 59, 86399}, {24, 0, 0, 0}, {25, 1, 1, 3661}};
  for (const auto& c : cases) EXPECT_EQ(kit::HmsToSeconds(c.h, c.m, c.s), c.secs);

  const struct {
    std::int32_t secs;
    int h, m, s;
  } back[] = {{-1, 0, 0, 0}, {0, 0, 0, 0}, {3723, 1, 2, 3}, {86399, 23, 59, 59}};
  for (const auto& c : back) {
    std::uint8_t h = 9, m = 9, s = 9;
    kit::SecondsToHms(c.secs, h, m, s);
    EXPECT_EQ(h, c.h) << c.secs;
    EXPECT_EQ(m, c.m) << c.secs;
    EXPECT_EQ(s, c.s) << c.secs;
  }
}

TEST(CoreUtilities, DateTimeDiffIsTheSameInEitherOrder) {
  // When the later stamp has fewer seconds, a day is borrowed. In the first row the days differ by
  // 1 and the seconds by 100 - 80000 = -79900, which becomes 0 days and 86400 - 79900 = 6500
  // seconds.
  const struct {
    kit::DateStamp a, b;
    std::uint16_t days;
    std::int32_t secs;
  } cases[] = {
      {{100, 80000}, {101, 100}, 0, 6500},
      {{100, 10}, {105, 5}, 4, 86395},
      {{100, 5}, {100, 10}, 0, 5},
      {{7, 7}, {7, 7}, 0, 0},
      {{0, 0}, {65378, 86399}, 65378, 86399},
  };
  for (const auto& c : cases) {
    for (bool swap : {false, true}) {
      std::uint16_t days = 1;
      std::int32_t secs = 1;
      kit::DateTimeDiff(swap ? c.b : c.a, swap ? c.a : c.b, days, secs);
      EXPECT_EQ(days, c.days) << +c.a.Day << " " << +c.b.Day << " " << swap;
      EXPECT_EQ(secs, c.secs) << +c.a.Day << " " << +c.b.Day << " " << swap;
    }
  }
}

TEST(CoreUtilities, DateTimeAdd) {
  // Seconds carry into days and borrow from them: 80000 + 6500 = 86500 is one day and 100 seconds,
  // while 100 - 6500 = -6400 takes a day back and leaves 80000. In the last row 1000000000 seconds
  // are 11574 days and 6400 seconds.
  const struct {
    kit::DateStamp src;
    std::uint16_t days;
    std::int32_t secs;
    kit::DateStamp dst;
  } cases[] = {
      {{100, 80000}, 0, 6500, {101, 100}},
      {{101, 100}, 0, -6500, {100, 80000}},
      {{100, 0}, 2, 3 * 86400 + 5, {105, 5}},
      {{100, 5}, 0, -86400 * 2 - 5, {98, 0}},
      {{25567, 0}, 0, 1000000000, {37141, 6400}},
  };
  for (const auto& c : cases) {
    kit::DateStamp dst{1, 1};
    kit::DateTimeAdd(c.src, dst, c.days, c.secs);
    // The unary + hands over a copied value, since the fields of the packed struct can be
    // misaligned and should not be bound to a reference.
    EXPECT_EQ(+dst.Day, +c.dst.Day) << c.secs;
    EXPECT_EQ(+dst.Seconds, +c.dst.Seconds) << c.secs;
  }
  // The destination may be the source.
  kit::DateStamp s{10, 86000};
  // With one object as source and destination, no field may be overwritten before its old value
  // has been used: 86000 + 1000 = 87000 leaves 600 and carries a day, so 10 + 1 + 1 = 12.
  kit::DateTimeAdd(s, s, 1, 1000);
  EXPECT_EQ(+s.Day, 12);
  EXPECT_EQ(+s.Seconds, 600);
}

TEST(CoreUtilities, DateStampLayout) {
  kit::DateStamp s{0x0102, 0x03040506};
  // The bytes show low-end-first order and Seconds directly after Day, without the two padding
  // bytes that normal alignment would add.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&s);
  const std::vector<std::uint8_t> bytes(b, b + sizeof s);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x02, 0x01, 0x06, 0x05, 0x04, 0x03}));
}

// ---- names -----------------------------------------------------------------------

TEST(CoreUtilities, AddBackslash) {
  // "C:" must stay as it is, because "C:\" would name the root instead of the drive's current
  // directory.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"C:", "C:"}, {"", ""}, {"C:\\BBS", "C:\\BBS\\"}, {"C:\\BBS\\", "C:\\BBS\\"}, {"BBS", "BBS\\"}};
  for (const auto& c : cases) EXPECT_EQ(kit::AddBackslash(c.in), c.out) << c.in;
}

TEST(CoreUtilities, PathDirectoryAndPathName) {
  // The root keeps its backslash for the same reason: "C:\Y.Z" lies in "C:\", not in "C:". A path
  // that ends in a backslash has an empty name.
  const struct {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"C:\\X\\Y.Z", "C:\\X", "Y.Z"}, {"C:\\Y.Z", "C:\\", "Y.Z"}, {"C:Y.Z", "C:", "Y.Z"},
      {"\\Y.Z", "\\", "Y.Z"},         {"Y.Z", "", "Y.Z"},         {"C:\\X\\", "C:\\X", ""},
      {"X\\Y\\Z.ZIP", "X\\Y", "Z.ZIP"}, {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::PathDirectory(c.path), c.dir) << c.path;
    EXPECT_EQ(kit::PathName(c.path), c.name) << c.path;
  }
  // A name of 70 characters is cut to its first 64.
  EXPECT_EQ(kit::PathName("C:\\" + std::string(70, 'N')), std::string(64, 'N'));
}

TEST(CoreUtilities, TextHelpers) {
  // Code 82h, an accented e, stays unchanged here, whereas UpCaseChar in the case map gives it a
  // capital.
  EXPECT_EQ(kit::UpperCaseFar("abc-XYZ 09 \x82z"), "ABC-XYZ 09 \x82Z");
  const struct {
    std::uint16_t v;
    const char* hex;
  } hex[] = {{0, "0000"}, {0x1F, "001F"}, {0xABCD, "ABCD"}, {0xFFFF, "FFFF"}};
  for (const auto& c : hex) EXPECT_EQ(kit::HexWord(c.v), c.hex);
  // Both bounds belong to the range, and a range whose low end is above its high end contains
  // nothing, not even 5 in 10 to 1.
  const struct {
    std::uint16_t v, lo, hi;
    bool in;
  } ranges[] = {{5, 1, 10, true}, {1, 1, 10, true}, {10, 1, 10, true}, {0, 1, 10, false},
                {11, 1, 10, false}, {5, 10, 1, false}, {65535, 0, 65535, true}};
  for (const auto& c : ranges) EXPECT_EQ(kit::InRange(c.v, c.lo, c.hi), c.in) << c.v;
}

// ---- heap, status word, file mode ------------------------------------------------

class CheckedHeap : public ::testing::Test {
 protected:
  // Heap size and error hook are global to the program, so both are saved first. With only 4096
  // bytes a few allocations fill the heap.
  void SetUp() override {
    savedSize_ = platform::HeapSize();
    savedHook_ = platform::HeapError;
    platform::SetHeapSize(4096);
  }
  void TearDown() override {
    platform::SetHeapSize(savedSize_);
    platform::HeapError = savedHook_;
  }

 private:
  std::uint32_t savedSize_ = 0;
  platform::HeapErrorFunction savedHook_ = nullptr;
};

TEST_F(CheckedHeap, AllocationBeyondTheLargestBlockFailsWithoutEndingTheProgram) {
  platform::HeapError = nullptr;  // even with no hook installed
  // The pointer starts out as a non-null dummy, so the check below proves that a failed call sets
  // it to nullptr.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_FALSE(kit::AllocChecked(p, 8192));
  EXPECT_EQ(p, nullptr);

  ASSERT_TRUE(kit::AllocChecked(p, 1000));
  EXPECT_NE(p, nullptr);
  // The heap counts exactly the 1000 bytes asked for, without rounding or a header, and
  // FreeChecked must be given the same size.
  EXPECT_EQ(platform::MemAvail(), 4096u - 1000u);
  kit::FreeChecked(p, 1000);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(platform::MemAvail(), 4096u);
  kit::FreeChecked(p, 1000);  // nullptr: nothing happens
  EXPECT_EQ(platform::MemAvail(), 4096u);
}

TEST_F(CheckedHeap, AFullHeapAnswersNullEvenForZeroBytes) {
  kit::KitUtilitiesInit();
  std::vector<char*> blocks;
  char* p = nullptr;
  while (kit::AllocChecked(p, 512)) blocks.push_back(p);
  // 4096 / 512 = 8 blocks fit; the ninth call fails, which ends the loop and leaves p null.
  EXPECT_EQ(blocks.size(), 8u);
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(kit::AllocChecked(p, 0));
  EXPECT_EQ(p, nullptr);
  // The installed hook makes the run time's own allocation answer null too.
  EXPECT_EQ(platform::GetMem(0), nullptr);
  EXPECT_EQ(platform::GetMem(100), nullptr);
  // The reference lets FreeChecked clear the stored pointer itself. Afterwards the largest block
  // is 4096 again, so the freed neighbours have merged into one.
  for (char*& b : blocks) kit::FreeChecked(b, 512);
  EXPECT_EQ(platform::MaxAvail(), 4096u);
  // The request for zero bytes that failed on the full heap succeeds once there is room.
  EXPECT_TRUE(kit::AllocChecked(p, 0));
  kit::FreeChecked(p, 0);
}

TEST(CoreUtilities, CommStatusAndTransferFileMode) {
  // CommStatus is shared with the serial layer, so its value is put back at the end. The two
  // writes show that the accessors use this very word and keep no copy.
  const std::uint16_t saved = kit::CommStatus;
  kit::SetCommStatus(10003);
  EXPECT_EQ(kit::CommStatus, 10003);
  EXPECT_EQ(kit::GetCommStatus(), 10003);
  kit::CommStatus = 8905;
  EXPECT_EQ(kit::GetCommStatus(), 8905);
  kit::CommStatus = saved;
  EXPECT_EQ(kit::TransferFileMode(), 0x40);
}

}  // namespace
