/*
 * Checks the kit's text, number, clock, file, shared-text, keyboard and screen helpers against
 * fixed results. Much of it runs a table of cases through one helper. The helpers work on
 * process-wide state: the file mode, the pending I/O result, the clock, the cursor shape, the
 * video mode and the box writer. Several tests and the fixtures' TearDown methods therefore put
 * such state back, since later tests share the process. File tests run in a temporary directory
 * that also serves as drive C:, and box tests swap in a writer that records what it is given.
 */
#include "common/utility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "runtime/pascal_files.h"
#include "run_program.h"
#include "runtime/runtime.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace {

using namespace kit;

// ---- text and numbers ------------------------------------------------------

TEST(UtilityNumbers, TextToIntFollowsTheRunTimesNumberScan) {
  // The whole text has to be a number: leading blanks are skipped, but a blank or letter after the
  // digits makes the result 0. Hexadecimal text is read as a 16-bit pattern, so $FFFF gives 65535
  // - 65536 = -1, while $10000 needs a seventeenth bit and gives 0.
  struct Case {
    const char* text;
    std::int16_t value;
  } cases[] = {
      {"12", 12},       {"12a", 0},       {"", 0},         {"  12", 12},      {"12 ", 0},
      {"-32768", -32768}, {"32767", 32767}, {"32768", 0},    {"-32769", 0},     {"+7", 7},
      {"-", 0},         {"$1F", 31},      {"$1f", 31},     {"$FFFF", -1},     {"$10000", 0},
      {"$", 0},         {"1$", 0},        {"99999999999999999999", 0},
  };
  // The input is quoted in the message so that leading and trailing blanks can be seen when a case
  // fails.
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(UtilityNumbers, TextToLongCovers32Bits) {
  // 70000 is out of range for TextToInt but fits here, and $FFFFFFFF is 4294967295 - 4294967296 =
  // -1. One step past the top, 2147483648, gives 0 and does not wrap round to a negative number.
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", 0},
      {"70000", 70000},           {"$FFFFFFFF", -1},          {"12a", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(UtilityNumbers, IntAndRealTextAreRightAligned) {
  EXPECT_EQ(IntToText(42, 5), "   42");
  EXPECT_EQ(IntToText(-5, 0), "-5");
  // The width is a minimum: six digits in a field of three stay whole.
  EXPECT_EQ(IntToText(123456, 3), "123456");
  EXPECT_EQ(RealToText(3.14159, 8, 2), "    3.14");
  // Rounding comes before padding: -1.26 becomes "-1.3", four characters, and two blanks bring it
  // to six.
  EXPECT_EQ(RealToText(-1.26, 6, 1), "  -1.3");
  EXPECT_EQ(RealToText(2.0, 0, 0), "2");
  EXPECT_EQ(RealToText(0.5, 5, 3), "0.500");
}

TEST(UtilityText, PadTruncateRepeatAndUpperCase) {
  EXPECT_EQ(PadText("ABC", 5, '.'), "ABC..");
  // PadText cuts as well as fills, so its result has exactly the width asked for; TruncateText
  // below only cuts.
  EXPECT_EQ(PadText("ABCDEF", 3, '.'), "ABC");
  EXPECT_EQ(PadText("", 0, '.'), "");
  EXPECT_EQ(TruncateText(2, "ABC"), "AB");
  EXPECT_EQ(TruncateText(9, "ABC"), "ABC");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  // A negative count is taken as 0, and 300 is held to 255, the longest text the run time knows.
  EXPECT_EQ(RepeatChar('-', -1), "");
  EXPECT_EQ(RepeatChar('-', 300).size(), 255u);
  // Only a to z: accented letters and the characters around the alphabet stay.
  EXPECT_EQ(UpperCaseText("az`{AZ\x82"), "AZ`{AZ\x82");
}

TEST(UtilityText, CenterText) {
  // When the spare room is odd, the extra fill character goes to the right: "AB" in 5 leaves 3,
  // one in front and two behind. Text that is too long keeps its middle: "ABCDEFG" in 3 drops (7 -
  // 3) / 2 = 2 characters in front and takes the next three.
  struct Case {
    const char* text;
    std::uint8_t width;
    const char* result;
  } cases[] = {
      {"ABC", 7, "--ABC--"}, {"ABCDEFG", 3, "CDE"}, {"AB", 5, "-AB--"}, {"ABC", 3, "ABC"},
      {"ABCD", 1, "B"},      {"", 2, "--"},        {"X", 0, ""},
  };
  // The unary plus makes the message show the width as a number and not as a character.
  for (const Case& c : cases) EXPECT_EQ(CenterText(c.text, c.width, '-'), c.result) << c.text << " in " << +c.width;
}

// The words start at columns 1, 6, 12 and 18 and the text is 21 characters long; the positions
// expected below are counted from this.
const std::string kWords = "one  two   three four";

TEST(UtilityWords, WordCountAndPosition) {
  EXPECT_EQ(WordCount(""), 0);
  EXPECT_EQ(WordCount("   "), 0);
  EXPECT_EQ(WordCount(" one  two "), 2);
  EXPECT_EQ(WordCount(kWords), 4);
  // Start 22 lies past the last character and gives 0, Start 0 acts like 1, and n = 0 names no
  // word. From Start 7 the scan sees "wo" as the first word, so the second one is at 12.
  struct Case {
    std::uint8_t start, n;
    std::string text;
    std::uint8_t position;
  } cases[] = {
      {1, 1, kWords, 1},  {1, 2, kWords, 6},   {1, 4, kWords, 18}, {1, 5, kWords, 0},
      {1, 0, kWords, 0},  {6, 1, kWords, 6},   {7, 1, kWords, 7},  // a word Start falls into counts
      {7, 2, kWords, 12}, {22, 1, kWords, 0},  {1, 1, "", 0},      {0, 1, kWords, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WordPosition(c.start, c.n, c.text), c.position) << +c.start << "," << +c.n << " of " << c.text;
}

TEST(UtilityWords, ExtractWords) {
  // Blanks between the words taken are kept, those after the last one are dropped. Asking for too
  // many words takes the rest of the text: first 4 and count 255 make 259, more than a byte holds,
  // and must still give "four" and not wrap round to word 3.
  struct Case {
    std::uint8_t first, count;
    std::string text;
    const char* result;
  } cases[] = {
      {2, 2, kWords, "two   three"},
      {1, 1, kWords, "one"},
      {3, 5, kWords, "three four"},
      {1, 4, kWords + "   ", "one  two   three four"},  // trailing blanks go
      {5, 1, kWords, ""},
      {0, 1, kWords, ""},
      {2, 0, kWords, ""},
      {4, 255, kWords, "four"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractWords(c.first, c.count, c.text), c.result) << +c.first << "," << +c.count;
}

TEST(UtilityText, ZeroPadTwo) {
  EXPECT_EQ(ZeroPadTwo(0), "00");
  EXPECT_EQ(ZeroPadTwo(5), "05");
  EXPECT_EQ(ZeroPadTwo(12), "12");
  // Two digits are a minimum, so a larger number is not cut.
  EXPECT_EQ(ZeroPadTwo(123), "123");
}

// ---- dates and times --------------------------------------------------------------

class UtilityClock : public ::testing::Test {
 protected:
  // The clock is process-wide, so the time fixed by one test must not stay in force for the next.
  void TearDown() override { platform::SetClock(-1); }
  static void Set(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0: March 1996 goes in as 96 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, so the host's time zone does not enter into the value.
    platform::SetClock(static_cast<long long>(timegm(&tm)));
  }
};

TEST_F(UtilityClock, TimeText) {
  // Only hours after 12 are padded to two places in the 12-hour form, hence " 1:05:09 p.m." but
  // "0:05:09 a.m."; midnight shows as hour 0, not 12. The letter 'E' is no known form and gives
  // the 24-hour text, like 'H'.
  struct Case {
    int hour, minute, second;
    char form;
    const char* text;
  } cases[] = {
      {12, 5, 9, 'U', "12:05:09 p.m."}, {0, 5, 9, 'U', "0:05:09 a.m."},   {13, 5, 9, 'U', " 1:05:09 p.m."},
      {23, 59, 0, 'u', "11:59:00 p.m."}, {11, 0, 0, 'u', "11:00:00 a.m."}, {13, 5, 9, 'H', "13:05:09"},
      {0, 5, 9, 'E', "0:05:09"},
  };
  for (const Case& c : cases) {
    Set(1996, 3, 15, c.hour, c.minute, c.second);
    EXPECT_EQ(TimeText(c.form), c.text);
  }
}

TEST_F(UtilityClock, DateText) {
  // The blank as a form gives the same layout as 'X'. Years are cut to two digits with the zero
  // kept: 2005 % 100 is 5 and shows as "05".
  struct Case {
    int year, month, day;
    char form;
    const char* text;
  } cases[] = {
      {1996, 3, 15, 'L', "Friday March 15, 1996"}, {1996, 3, 15, 'M', "Fri 1996-03-15"},
      {1996, 3, 15, 'U', "03/15/96"},              {1996, 3, 15, 'X', "96-03-15"},
      {2005, 1, 2, 'L', "Sunday January 2, 2005"}, {2005, 1, 2, 'U', "01/02/05"},
      {2005, 1, 2, ' ', "05-01-02"},               {2000, 9, 30, 'M', "Sat 2000-09-30"},
  };
  for (const Case& c : cases) {
    Set(c.year, c.month, c.day, 10, 0, 0);
    EXPECT_EQ(DateText(c.form), c.text);
  }
}

TEST(UtilityTimes, DownloadTimeText) {
  // The time is size * 8 / baud: 1200000 * 8 / 2400 = 4000 seconds, which is 1 hour, 6 minutes and
  // 40 seconds. A baud rate of 0 and a negative size both give zero time.
  struct Case {
    std::uint16_t baud;
    std::int32_t size;
    const char* text;
  } cases[] = {
      {2400, 1200000, "01:06:40"},       // 4000 seconds
      {2400, 0, "00:00:00"},
      {9600, 1000, "00:00:01"},          // 0.83 s to the nearest second
      {2400, 35880, "00:02:00"},         // 119.6 s: a full minute, not 00:01:60
      {300, 2000000000, "14814:48:53"},  // hours grow beyond two digits
      {0, 1000, "00:00:00"},
      {2400, -5, "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(DownloadTimeText(c.baud, c.size), c.text) << c.baud << " " << c.size;
}

// ---- wildcard matcher and ANSI texts --------------------------------------------

TEST(UtilityWildcard, MatchesByTheNamePartRules) {
  // "*.TXT" fails on "A.B.TXT" because the star ends at the first dot, which leaves "TXT" to be
  // held against "B.TXT". "*.*" takes "FILE", which has no dot, but not "FILE.", whose second part
  // is empty. Letters are compared as they stand, so "abc" does not match "ABC".
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"GAME*.ZIP", "GAME10.ZIP", true}, {"GAME*.ZIP", "GAME10.ARJ", false}, {"?", "ABC", true},
      {"A?C", "AB", false},              {"A?C", "ABC", true},               {"A?C", "ABCD", false},
      {"*.*", "FILE.TXT", true},         {"*.*", "FILE.", false},            {"*.*", "FILE", true},
      {"A*", "ABC.TXT", true},           {"A*", "BAC", false},               {"*TXT", "A.TXT", false},
      {"*TXT", "TXT", false},            {"*", ".PROFILE", false},           {"*", "X", true},
      {"*.TXT", "A.B.TXT", false},       {"*.T?T", "READ.TXT", true},        {"ABC", "ABC", true},
      {"ABC", "ABCD", false},            {"ABC", "AB", false},               {"abc", "ABC", false},
      {"A", "", false},                  {"", "A", false},                   {"*.", "A.TXT", false},
      {"A*B.TXT", "AXB.TXT", false},     // a '*' inside a name part ends that part
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(UtilityAnsi, ForegroundAndBackgroundEscapes) {
  // 142 is 128 + 8 + 6: the 128 gives the "5;", the 8 gives the "1;", and colour 6 has the ANSI
  // digit 3. The expected texts have no closing letter, so further parameters can still follow.
  struct Case {
    std::uint8_t colour;
    const char* text;
  } fg[] = {
      {0, "\x1b[0;30"},    {1, "\x1b[0;34"},      {4, "\x1b[0;31"},     {7, "\x1b[0;37"},
      {8, "\x1b[0;1;30"},  {15, "\x1b[0;1;37"},   {128, "\x1b[5;30"},   {142, "\x1b[5;1;33"},
      {0x1F, "\x1b[0;1;37"},  // background bits do not reach the foreground digit
      {255, "\x1b[5;1;37"},
  };
  for (const Case& c : fg) EXPECT_EQ(AnsiForeground(c.colour), c.text) << +c.colour;
  EXPECT_EQ(AnsiBackground(1, false), "\x1b[44");
  // The appended form starts with a semicolon to carry on an escape already begun, as in
  // "\x1b[0;37" followed by ";43".
  EXPECT_EQ(AnsiBackground(6, true), ";43");
  // Only the low three bits count: 9 & 7 = 1, the same background as in the first check.
  EXPECT_EQ(AnsiBackground(9, false), "\x1b[44");
}

// ---- share mode, files and the shared text driver -------------------------------

TEST(UtilityShare, SetShareModeTable) {
  const std::uint8_t saved = platform::FileMode;
  // The high digit says what other openers are denied: 4 nothing, 2 writing, 3 reading, 1 both.
  // The low digit stays 2 in all four.
  struct Case {
    bool read, write;
    std::uint8_t mode;
  } cases[] = {{true, true, 0x42}, {true, false, 0x22}, {false, true, 0x32}, {false, false, 0x12}};
  for (const Case& c : cases) {
    SetShareMode(c.read, c.write);
    // Both names must show the new value, because the shared text driver takes its sharing bits
    // from platform::FileMode.
    EXPECT_EQ(platform::FileMode, c.mode);
    EXPECT_EQ(ShareMode, c.mode);
  }
  // The mode governs later file opens in the whole process, so the old value goes back.
  platform::FileMode = saved;
}

// Drive C: is a fresh directory, which is also the working directory.
class UtilityFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = std::filesystem::current_path();
    setenv("DOS_DRIVE_C", dir_.path().c_str(), 1);
    std::filesystem::current_path(dir_.path());
    savedMode_ = platform::FileMode;
    // Calling IoResult takes away an I/O error left pending by an earlier test, which would
    // otherwise turn up in the first check of this one.
    platform::IoResult();
  }
  void TearDown() override {
    platform::FileMode = savedMode_;
    platform::IoResult();
    // The process has to leave the temporary directory here, before the fixture and its dir_ are
    // destroyed.
    std::filesystem::current_path(oldDir_);
    unsetenv("DOS_DRIVE_C");
  }
  // Gives the host's own path, so a test can set up and inspect files without using the DOS layer
  // under test.
  std::filesystem::path Host(const char* name) const { return dir_.path() / name; }
  void Put(const char* name, const std::string& bytes) const { testing_support::WriteFileBytes(Host(name), bytes); }
  std::string Get(const char* name) const { return testing_support::ReadFileBytes(Host(name)); }

  testing_support::TempDir dir_;
  std::filesystem::path oldDir_;
  std::uint8_t savedMode_ = 2;
};

TEST_F(UtilityFiles, ExistsSizeAndDelete) {
  Put("DATA.TXT", std::string(300, 'x'));
  EXPECT_TRUE(FileExists("DATA.TXT"));
  EXPECT_TRUE(FileExists("C:\\data.txt"));
  EXPECT_FALSE(FileExists("NONE.TXT"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(FileSizeOf("DATA.TXT"), 300);
  EXPECT_EQ(FileSizeOf("NONE.TXT"), -1);
  // Deleting a file that is not there must pass quietly; the check of InOutRes at the end covers
  // this call too.
  DeleteIfExists("NONE.TXT");
  DeleteIfExists("DATA.TXT");
  EXPECT_FALSE(std::filesystem::exists(Host("DATA.TXT")));
  EXPECT_EQ(platform::InOutRes, 0);
}

TEST_F(UtilityFiles, CopyFileProgressResults) {
  Put("SRC.DAT", "abc");
  EXPECT_EQ(CopyFileProgress("SRC.DAT", "SRC.DAT"), 1);
  // The source is opened before the target is created, so a missing source leaves no new target
  // behind.
  EXPECT_EQ(CopyFileProgress("MISSING.DAT", "DST.DAT"), 2);
  EXPECT_FALSE(std::filesystem::exists(Host("DST.DAT")));
  // Here the source is already open when the target fails, so this path has to close it and leave
  // no I/O error pending.
  EXPECT_EQ(CopyFileProgress("SRC.DAT", "NODIR\\DST.DAT"), 3);
  EXPECT_EQ(platform::InOutRes, 0);
  // The source was closed again: an exclusive open of it succeeds.
  platform::dos::Handle h = 0;
  ASSERT_EQ(platform::dos::Open("SRC.DAT", 0x12, h), 0);
  EXPECT_EQ(platform::dos::Close(h), platform::dos::kOk);
}

TEST_F(UtilityFiles, CopyFileProgressCopiesAndReportsFractions) {
  std::string bytes;
  // Since 7 is odd, the pattern runs through all 256 byte values, line ends and zero bytes among
  // them.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
  Put("SRC.DAT", bytes);
  // The old target is longer than the source: a copy that did not empty it first would leave 4000
  // 'z' at the end.
  Put("DST.DAT", std::string(9000, 'z'));  // an old target is replaced
  std::vector<double> seen;
  EXPECT_EQ(CopyFileProgress("SRC.DAT", "DST.DAT", [&](double f) { seen.push_back(f); }), 0);
  EXPECT_EQ(Get("DST.DAT"), bytes);
  // One report per 2048-byte block, then one for the read that ends it.
  ASSERT_EQ(seen.size(), 4u);
  // The blocks are 2048, 2048 and 904 bytes, so the position reaches 2048, 4096 and 5000; the
  // fourth read gets nothing and reports 5000 / 5000 again.
  EXPECT_DOUBLE_EQ(seen[0], 2048.0 / 5000);
  EXPECT_DOUBLE_EQ(seen[1], 4096.0 / 5000);
  EXPECT_DOUBLE_EQ(seen[2], 1.0);
  EXPECT_DOUBLE_EQ(seen[3], 1.0);
}

TEST_F(UtilityFiles, CopyOfAnEmptyFileReportsItDone) {
  Put("EMPTY.DAT", "");
  std::vector<double> seen;
  EXPECT_EQ(CopyFileProgress("EMPTY.DAT", "OUT.DAT", [&](double f) { seen.push_back(f); }), 0);
  // There is no size to divide by, so the one read, which gets nothing, has to report 1.0.
  EXPECT_EQ(seen, std::vector<double>{1.0});
  EXPECT_TRUE(std::filesystem::exists(Host("OUT.DAT")));
  EXPECT_EQ(Get("OUT.DAT"), "");
}

TEST_F(UtilityFiles, SharedTextShowsEachWriteToOthersAndHonoursDenyModes) {
  platform::TextVar writer, reader, other;
  AssignShared(writer, "LOG.TXT", true, false);  // others may read
  EXPECT_EQ(TextFileMode(writer), 1);
  platform::Rewrite(writer);
  ASSERT_EQ(platform::IoResult(), 0);
  EXPECT_EQ(TextFileMode(writer), 3);
  // Nothing is flushed or closed by hand after this line: the write itself has to bring the text
  // into the file.
  platform::WriteLn(writer, "HELLO");
  ASSERT_EQ(platform::IoResult(), 0);

  // Another node reads what was written, before the writer closes.
  AssignShared(reader, "LOG.TXT", true, true);
  platform::Reset(reader);
  ASSERT_EQ(platform::IoResult(), 0);
  EXPECT_EQ(TextFileMode(reader), 2);
  std::string line;
  platform::ReadLn(reader, line);
  EXPECT_EQ(line, "HELLO");
  platform::Close(reader);

  // Writing is denied to others, and so is an exclusive open.
  AssignShared(other, "LOG.TXT", true, true);
  // Append asks for write access, which the writer's mode denies. The open ends with DOS error 32,
  // a sharing violation, and the variable must be left closed.
  platform::Append(other);
  EXPECT_EQ(platform::IoResult(), 32);
  EXPECT_EQ(TextFileMode(other), 1);
  // IoResult has already taken the first 32 away, so the next one can only come from this open,
  // which tries to shut out the writer.
  AssignShared(other, "LOG.TXT", false, false);
  platform::Reset(other);
  EXPECT_EQ(platform::IoResult(), 32);

  platform::Close(writer);
  EXPECT_EQ(platform::IoResult(), 0);
  EXPECT_EQ(TextFileMode(writer), 1);
  EXPECT_EQ(Get("LOG.TXT"), "HELLO\r\n");
}

TEST_F(UtilityFiles, SharedAppendCreatesAndExtends) {
  platform::TextVar t;
  // The first pass finds no file and has to create it; the second has to write behind what is
  // there.
  for (const char* text : {"A", "B"}) {
    AssignShared(t, "NEW.TXT", true, true);
    platform::Append(t);
    ASSERT_EQ(platform::IoResult(), 0);
    // An appended file reports 3, output, and not 4: the driver turns fmInOut into fmOutput once
    // the file is open.
    EXPECT_EQ(TextFileMode(t), 3);
    platform::WriteLn(t, text);
    platform::Close(t);
    ASSERT_EQ(platform::IoResult(), 0);
  }
  EXPECT_EQ(Get("NEW.TXT"), "A\r\nB\r\n");
  AssignShared(t, "NEW.TXT", true, true);
  platform::Rewrite(t);  // output truncates
  platform::Write(t, "C");
  platform::Close(t);
  EXPECT_EQ(platform::IoResult(), 0);
  EXPECT_EQ(Get("NEW.TXT"), "C");
}

TEST_F(UtilityFiles, SharedOpenOfAMissingFileFailsClosed) {
  platform::TextVar t;
  AssignShared(t, "NONE.TXT", true, true);
  platform::Reset(t);
  // Error 2 is DOS's "file not found". The mode must fall back to closed, so that a later Close
  // has nothing to do.
  EXPECT_EQ(platform::IoResult(), 2);
  EXPECT_EQ(TextFileMode(t), 1);
}

TEST(UtilityShare, TextFileModeOfAnUnknownMode) {
  platform::TextVar t;
  t.mode = 0;
  EXPECT_EQ(TextFileMode(t), 0);
}

// ---- local screen ---------------------------------------------------------------------

TEST(UtilityScreen, CursorShapes) {
  std::uint8_t start = 0, end = 0;
  // Capital and small letters are mixed because either must work. 'H' comes last on purpose: the
  // checks after the loop expect it to be remembered.
  struct Case {
    char letter;
    std::uint8_t start, end;
  } cases[] = {{'B', 0, 7}, {'h', 4, 7}, {'u', 6, 7}, {'H', 4, 7}};
  for (const Case& c : cases) {
    SetCursorShape(c.letter);
    platform::bios::GetCursorShape(start, end);
    EXPECT_EQ(start, c.start) << c.letter;
    EXPECT_EQ(end, c.end) << c.letter;
  }
  SetCursorShape('X');  // nothing
  EXPECT_EQ(RememberedCursorShape(), 'H');
  HideCursor();
  platform::bios::GetCursorShape(start, end);
  EXPECT_EQ(start, 0x20);
  EXPECT_EQ(RememberedCursorShape(), 'H');
  ShowCursor();
  platform::bios::GetCursorShape(start, end);
  EXPECT_EQ(start, 4);
  // The remembered shape outlives the test, so the program's starting value is put back.
  SetCursorShape('U');
}

TEST(UtilityScreen, BiosGotoXYIsOneBased) {
  platform::screen::Reset();
  // Column 10 and row 5 become 9 and 4 for the BIOS, which counts from 0 and takes the row first.
  BiosGotoXY(10, 5);
  std::uint8_t row = 0, column = 0;
  platform::bios::GetCursorPosition(row, column);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 9);
}

TEST(UtilityScreen, Set43Or50LinesNeedsEgaOrVga) {
  // In mode 7 no EGA answers, so the call must fail and leave the 25 rows alone.
  platform::bios::SetVideoMode(7);
  EXPECT_FALSE(EgaPresent());
  EXPECT_FALSE(Set43Or50Lines());
  EXPECT_EQ(platform::bios::ScreenRows(), 25);
  platform::bios::SetVideoMode(3);
  EXPECT_TRUE(VgaPresent());
  EXPECT_TRUE(Set43Or50Lines());
  EXPECT_EQ(platform::bios::ScreenRows(), 50);
  // Setting the mode again ends the 50-line screen before the next test.
  platform::bios::SetVideoMode(3);
}

// A screen of 80 columns and 25 rows that follows the cursor through what
// is written (escape sequences take no room) and records the box's moves.
struct FakeScreen final : LocalAnsiWriter {
  int column = 1, row = 1;
  std::string stream;
  std::vector<std::pair<int, int>> moves;

  void Write(std::string_view text) override {
    stream += text;
    // The flag starts anew with each Write, so an escape sequence has to begin and end within one
    // call.
    bool escape = false;
    for (char c : text) {
      if (escape) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) escape = false;
      } else if (c == '\x1b') {
        escape = true;
      } else if (c == '\r') {
        column = 1;
      } else if (c == '\n') {
        // At the bottom the row stays 25, as it does on a real screen that scrolls.
        row = std::min(row + 1, 25);
      } else if (++column > 80) {
        column = 1;
        row = std::min(row + 1, 25);
      }
    }
  }
  int CursorRow() override { return row; }
  int CursorColumn() override { return column; }
  // The move is also put into the stream as "<x,y>", so one text shows the order of writes and
  // moves.
  void GotoXY(int x, int y) override {
    moves.emplace_back(x, y);
    stream += "<" + std::to_string(x) + "," + std::to_string(y) + ">";
    column = x;
    row = y;
  }
};

class UtilityBox : public ::testing::Test {
 protected:
  // The tests register a FakeScreen that lives on their stack; without this the kit would keep a
  // pointer to a destroyed object.
  void TearDown() override { SetBoxedMessageWriter(&EmulatorWriter()); }
};

TEST_F(UtilityBox, ByteStreamOfTheBox) {
  FakeScreen screen;
  SetBoxedMessageWriter(&screen);
  ShowBoxedMessage("QUIVER", "v1.00");
  const std::string grey = "\x1b[1;8m", white = "\x1b[0;1m";
  auto rep = [](int n, char c) { return std::string(static_cast<std::size_t>(n), c); };
  // The three framed lines are 79 characters wide, for instance 1 + 36 + 6 + 35 + 1 in the second,
  // so the cursor never wraps and only the line ends move it down.
  const std::string expected =
      rep(37, ' ') + white + rep(6, '_') + grey + "\r\n" +                                          //
      "\xDA" + rep(36, '\xC4') + white + "\\    /" + grey + rep(35, '\xC4') + "\xBF\r\n" +           //
      "\xB3 " + rep(36, ' ') + white + "\\  /" + grey + "   " + rep(33, ' ') + "\xB3\r\n" +         //
      "\xC0" + rep(38, '\xC4') + white + "\\/" + grey + rep(37, '\xC4') + "\xD9\r\n" +             //
      "<3,3>" + white + "QUIVER" + "<46,3>" + white + "v1.00\r\n" + "\r\n";
  EXPECT_EQ(screen.stream, expected);
}

TEST_F(UtilityBox, LinesAreCut) {
  FakeScreen screen;
  SetBoxedMessageWriter(&screen);
  const std::string long1(40, '1'), long2(40, '2');
  ShowBoxedMessage(long1, long2);
  // The search text includes the move that follows, which shows that nothing came after the 33rd
  // character.
  EXPECT_NE(screen.stream.find("<3,3>\x1b[0;1m" + std::string(33, '1') + "<46,3>"), std::string::npos);
  EXPECT_NE(screen.stream.find("<46,3>\x1b[0;1m" + std::string(32, '2') + "\r\n"), std::string::npos);
}

TEST_F(UtilityBox, NotedRowsOf25And22BecomeRow23) {
  // The texts belong on the box's third line, two rows below its start, so row 1 gives 3. Starts
  // at 23 and 25 both note row 25, since the row cannot pass the bottom, and 20 notes 22; these
  // are the ones turned into 23.
  struct Case {
    int startRow, noted;
  } cases[] = {{1, 3}, {19, 21}, {20, 23}, {21, 23}, {22, 24}, {23, 23}, {25, 23}};
  for (const Case& c : cases) {
    FakeScreen screen;
    screen.row = c.startRow;
    SetBoxedMessageWriter(&screen);
    ShowBoxedMessage("A", "B");
    // This must stop the test when it fails, because the next lines index both moves.
    ASSERT_EQ(screen.moves.size(), 2u);
    EXPECT_EQ(screen.moves[0], std::make_pair(3, c.noted)) << "box from row " << c.startRow;
    EXPECT_EQ(screen.moves[1], std::make_pair(46, c.noted)) << "box from row " << c.startRow;
  }
}

TEST_F(UtilityBox, WithoutAWriterNothingHappens) {
  SetBoxedMessageWriter(nullptr);
  ShowBoxedMessage("A", "B");  // no crash, nothing written
}

TEST_F(UtilityBox, OnTheLocalScreenThroughTheEmulator) {
  // The box is expected to begin in the first row, so the screen is reset before the emulator that
  // writes to it.
  platform::screen::Reset();
  KitUtilInit();
  ShowBoxedMessage("QUIVER 1.0", "Zephyr");
  // RowText and At count from 0: row 2 is the box's third line, and index 45 is column 46.
  EXPECT_EQ(platform::screen::RowText(2).substr(0, 12), "\xB3 QUIVER 1.0");
  EXPECT_EQ(platform::screen::RowText(2).substr(45, 6), "Zephyr");
  EXPECT_EQ(platform::screen::At(2, 2).attr, 0x0F);  // bright white
  EXPECT_EQ(platform::screen::At(2, 0).attr, 0x08);  // the frame in dark grey
}

}  // namespace

namespace {

TEST_F(UtilityFiles, CopyOntoItselfUnderAnotherNameIsRefused) {
  // DOS names ignore case and may carry the drive and directory: each of
  // these is the source itself, and creating it would empty the source.
  Put("SRC.DAT", "precious");
  // As plain texts all four differ from "SRC.DAT", so the refusal has to come from comparing the
  // full names.
  for (const char* target : {"src.dat", "C:SRC.DAT", "C:\\SRC.DAT", ".\\Src.Dat"}) {
    EXPECT_EQ(CopyFileProgress("SRC.DAT", target), 1) << target;
    EXPECT_EQ(Get("SRC.DAT"), "precious") << target;
  }
  // A name that really is another file must still be copied.
  EXPECT_EQ(CopyFileProgress("SRC.DAT", "OTHER.DAT"), 0);
  EXPECT_EQ(Get("OTHER.DAT"), "precious");
}

TEST(UtilityKeyboard, ShiftPressedFollowsEitherShiftKey) {
  namespace kb = platform::keyboard;
  const struct {
    std::uint8_t flags;
    bool pressed;
  } cases[] = {{0, false}, {kb::kRightShift, true}, {kb::kLeftShift, true}, {kb::kCtrl | kb::kAlt, false}};
  for (const auto& c : cases) {
    // A key left over in the queue would be read in place of the one fed here.
    kb::Clear();
    kb::FeedKey({'a', 0x1E}, c.flags);
    ASSERT_EQ(kb::ReadKey(), 'a');
    EXPECT_EQ(ShiftPressed(), c.pressed) << +c.flags;
  }
  kb::Clear();
}

TEST(UtilityScreen, AnsiSysPresentWhenTheDriverAnswers) {
  setenv("DOS_ANSI_SYS", "1", 1);
  // The answer must follow the environment at the time of each call, not a value kept from the
  // first.
  EXPECT_TRUE(AnsiSysPresent());
  unsetenv("DOS_ANSI_SYS");
  EXPECT_FALSE(AnsiSysPresent());
}

}  // namespace
