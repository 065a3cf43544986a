/*
 * Checks the message base's helper routines one group at a time: network addresses, calendar
 * arithmetic, date templates, text handling, the name checksum and file access. Most tests compare
 * return values with worked results, many from small tables, and need no set-up. The last one
 * works on a temporary drive C and also looks at what the calls left there.
 */
#include "message_base_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos_drive.h"
#include "jam_message_base.h"
#include "runtime/runtime.h"

namespace {

using quiver::NetAddress;

TEST(MessageBaseSupport, AddressesToAndFromText) {
  // The defaults fill in what a text leaves out on the left: "1" gives only the node and becomes
  // 2:200/1, "250/1" lacks only the zone, and an empty text yields the defaults themselves.
  const NetAddress defaults{2, 200, 3, 0};
  struct Case {
    const char* text;
    NetAddress parsed;
    bool ok;
  } cases[] = {
      {"250/1", {2, 250, 1, 0}, true},
      {"1", {2, 200, 1, 0}, true},
      {"2:250/1.5@fidonet", {2, 250, 1, 5}, true},
      {"  3:4/5  ", {3, 4, 5, 0}, true},
      {"", {2, 200, 3, 0}, true},
      {"2:250/1.x", {2, 250, 1, 0}, true},  // a point that is no number reads as 0
      {"x:250/1", {0, 250, 1, 0}, false},
      {"2:y/1", {2, 0, 1, 0}, false},
      {"2:250/z", {2, 250, 0, 0}, false},
  };
  for (const Case& c : cases) {
    NetAddress a{};
    EXPECT_EQ(quiver::ParseAddress(c.text, defaults, a), c.ok) << c.text;
    // The address is compared only for texts that parse; for a refused one the return value is all
    // that counts.
    if (c.ok) {
      EXPECT_EQ(a, c.parsed) << c.text;
    }
  }
  // A point of 0 is left out of the text, any other follows a dot.
  EXPECT_EQ(quiver::AddressToText({2, 250, 1, 0}), "2:250/1");
  EXPECT_EQ(quiver::AddressToText({2, 250, 1, 5}), "2:250/1.5");
}

TEST(MessageBaseSupport, CalendarConversions) {
  EXPECT_EQ(quiver::JulianDay(1970, 1, 1), 2440588);
  EXPECT_EQ(quiver::DateTimeToUnix({1970, 1, 1, 0, 0, 0}), 0u);
  EXPECT_EQ(quiver::DateTimeToUnix({2000, 2, 29, 12, 0, 0}), 951825600u);
  // The days are 1970-01-01, 2000-02-29, 1900-01-01 and 2099-12-31: the Unix epoch, a leap day in
  // a century year and both ends of two centuries. Each has to survive the way to a date and back.
  for (std::int32_t jd : {2440588, 2451604, 2415021, 2488069}) {
    std::int32_t y, m, d;
    quiver::JulianToDate(jd, y, m, d);
    EXPECT_EQ(quiver::JulianDay(y, m, d), jd);
  }
  quiver::DateTimeRecord r;
  // 3723 seconds are 1 hour, 2 minutes and 3 seconds, counted from noon on the leap day, hence
  // 13:02:03.
  quiver::UnixToDateTime(951825600u + 3723, r);
  EXPECT_EQ(r.Year, 2000);
  EXPECT_EQ(r.Month, 2);
  EXPECT_EQ(r.Day, 29);
  EXPECT_EQ(r.Hour, 13);
  EXPECT_EQ(r.Minute, 2);
  EXPECT_EQ(r.Second, 3);
  // DOS packed 1996-08-31 09:05:10: seconds in units of two.
  const std::uint32_t packed = std::uint32_t{(16u << 9) | (8u << 5) | 31u} << 16 | (9u << 11 | 5u << 5 | 5u);
  EXPECT_EQ(quiver::DosDateText(packed), "08-31-96");
  EXPECT_EQ(quiver::DosTimeText(packed), "09:05:10");
  EXPECT_EQ(quiver::DosPackedToUnix(packed), quiver::DateTimeToUnix({1996, 8, 31, 9, 5, 10}));
}

TEST(MessageBaseSupport, DateTimeTemplates) {
  const quiver::DateTimeRecord r{1996, 8, 31, 9, 5, 7};
  struct Case {
    const char* templ;
    const char* text;
  } cases[] = {
      {"MM-DD-YY", "08-31-96"}, {"HH:II", " 9:05"},       {"YYYY-MM-DD", "1996-08-31"},
      {"DD NNN YY", "31 Aug 96"}, {"hh:ii:ss", " 9:05:07"}, {"Date: dd-mm", "Date: 31-08"},
      {"DD DD", "31 DD"},       {"no codes", "no codes"},
  };
  // Codes work in either case, and minutes are II because MM is the month. Hours are padded with a
  // space, days and months with a zero. Only the first DD is replaced, so "DD DD" becomes "31 DD".
  for (const Case& c : cases) EXPECT_EQ(quiver::FormatDateTime(r, c.templ), c.text) << c.templ;
  EXPECT_EQ(quiver::MonthAbbrev(12), "Dec");
  EXPECT_EQ(quiver::MonthAbbrev(13), "???");
}

TEST(MessageBaseSupport, TextRoutines) {
  // A text longer than the width is cut to its leftmost characters, not left at full length.
  EXPECT_EQ(quiver::PadLeft("12345", ' ', 2), "12");
  EXPECT_EQ(quiver::PadLeft("7", '0', 3), "007");
  EXPECT_EQ(quiver::TrimBoth("  a b  ", ' '), "a b");
  EXPECT_EQ(quiver::TrimLeft("::x:", ':'), "x:");
  EXPECT_EQ(quiver::TrimRight("::x::", ':'), "::x");
  // Only ASCII letters change case; bytes from 0x80 up pass through untouched, here and in
  // LowerAscii.
  EXPECT_EQ(quiver::UpperText("Sam Sysop \x84"), "SAM SYSOP \x84");
  EXPECT_EQ(quiver::TextToLongTrimmed(" 42 "), 42);
  // One stray character makes the whole text read as 0; the leading 4 is not kept.
  EXPECT_EQ(quiver::TextToLongTrimmed("4x"), 0);
  // Positions count from 1, as in Pascal, which leaves 0 free to mean not found.
  EXPECT_EQ(quiver::LastPos('\\', "C:\\A\\B"), 5u);
  EXPECT_EQ(quiver::LastPos('/', "abc"), 0u);
  EXPECT_EQ(quiver::LowerAscii('Q'), 'q');
  EXPECT_EQ(quiver::LowerAscii('\x8E'), '\x8E');
}

TEST(MessageBaseSupport, NameCrcIsTheCrc32WithoutItsFinalInversion) {
  // The usual CRC-32 of these nine digits is 0xCBF43926, and this is its complement. The register
  // starts with all bits set, so an empty name returns 0xFFFFFFFF. Names are brought to one case
  // first, so "Sysop" and "SYSOP" match.
  EXPECT_EQ(quiver::JamNameCrc("123456789"), 0x340BC6D9u);
  EXPECT_EQ(quiver::JamNameCrc("John Doe"), 0x54FCCA8Fu);
  EXPECT_EQ(quiver::JamNameCrc("Sysop"), quiver::JamNameCrc("SYSOP"));
  EXPECT_EQ(quiver::JamNameCrc(""), 0xFFFFFFFFu);
}

TEST(MessageBaseSupport, PathsTemporaryNamesAndWritesAtAPosition) {
  testing_support::DosDriveC drive;
  EXPECT_TRUE(quiver::MakePath("C:\\CONF\\MSGBASE\\"));
  EXPECT_TRUE(std::filesystem::is_directory(drive.Host("CONF/MSGBASE")));
  EXPECT_TRUE(quiver::MakePath("C:\\CONF\\MSGBASE"));  // there already
  drive.Put("FILE", "x");
  // FILE is a plain file, so no directory can be made below it and the call reports failure.
  EXPECT_FALSE(quiver::MakePath("C:\\FILE\\SUB\\"));

  const std::string temp = quiver::UniqueTempName("C:\\CONF");
  ASSERT_EQ(temp.rfind("C:\\CONF\\", 0), 0u) << temp;
  EXPECT_FALSE(quiver::FileFound(temp));  // made, then deleted again
  EXPECT_EQ(quiver::UniqueTempName("C:\\NOWHERE"), "");

  EXPECT_EQ(quiver::WriteFileAt("C:\\CONF\\DATA", "abcdef", 6, 0), 0);
  // Two bytes at offset 2 replace "cd" and leave "ef" standing, so an existing file is opened
  // without being truncated.
  EXPECT_EQ(quiver::WriteFileAt("C:\\CONF\\DATA", "XY", 2, 2), 0);  // not shortened
  EXPECT_EQ(drive.Get("CONF/DATA"), "abXYef");
  // A null pointer is accepted with length 0, and the file is created all the same.
  EXPECT_EQ(quiver::WriteWholeFile("C:\\CONF\\EMPTY", nullptr, 0), 0);
  EXPECT_TRUE(drive.Has("CONF/EMPTY"));
  EXPECT_NE(quiver::WriteFileAt("C:\\NOWHERE\\DATA", "a", 1, 0), 0);
  // The failed write also leaves its error code in this shared variable.
  EXPECT_NE(quiver::MessageFileStatus, 0);
}

}  // namespace
