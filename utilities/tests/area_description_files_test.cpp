// The area description files, built byte by byte, and the sample BBS's.
#include "area_description_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "run_program.h"

namespace fs = std::filesystem;
using utilities::ReadAreaDescription;

namespace {

// The importer's own opens give up after 21 tries too. The test with a locked file passes 3
// instead, because there every open is bound to fail.
constexpr int kAttempts = 21;

// QVADI.IDX: record c - 1 of 40 bytes, offset of area a at 4a, little-endian.
std::string IndexBytes(const std::vector<std::tuple<int, int, std::int32_t>>& offsets, int records = 200) {
  // An offset of zero stands for no description, so a zero-filled index names none until the loop
  // sets some. The default of 200 records gives 8000 bytes.
  std::string bytes(static_cast<std::size_t>(records) * 40, '\0');
  for (const auto& [c, a, offset] : offsets) {
    // Conference 12, area 3 goes to 11 * 40 + 4 * 3 = byte 452.
    const std::size_t at = static_cast<std::size_t>(c - 1) * 40 + 4 * static_cast<std::size_t>(a);
    // The cast to unsigned keeps the shifts well defined for negative offsets: -5 is stored as FB
    // FF FF FF, and 44 as 2C 00 00 00.
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((static_cast<std::uint32_t>(offset) >> (8 * k)) & 0xFF);
  }
  return bytes;
}

// Gives every test its own BBS directory. DOS_DRIVE_C maps drive C: to a temporary directory, so
// what Write puts under BBS is what the reader finds at C:\BBS.
class AreaDescriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DOS_DRIVE_C", dir_.path().c_str(), 1);
    fs::create_directories(dir_.path() / "BBS");
  }
  // The variable belongs to the whole process, so it is removed before a later test can inherit
  // the mapping.
  void TearDown() override { unsetenv("DOS_DRIVE_C"); }
  void Write(const std::string& name, const std::string& bytes) {
    testing_support::WriteFileBytes(dir_.path() / "BBS" / name, bytes);
  }
  std::vector<std::string> Read(int c, int a) { return ReadAreaDescription("C:\\BBS", c, a, kAttempts); }

  testing_support::TempDir dir_;
};

// The three headers start at bytes 31, 75 and 123, and the text is 167 bytes long. It ends without
// CR LF, which makes the last line a case of its own.
const std::string kText =
    "lines before the first header\r\n"  // 0..30
    "@INDEX@  11\r\n"                     // 31..43
    "|15First|07 area\r\n"                // 44
    "second line\r\n"
    "@INDEX@ 123\r\n"
    "Twelve three, with @INDEX@ inside\r\n"
    "@INDEX@2009\r\n"
    "the last block\r\n"
    "runs to the end";

// Gives the offset an index would hold: the start of the header, plus its length, plus 2 for CR
// LF. For the first header that is 31 + 11 + 2 = 44. The header must occur in kText, since a
// failed find would wrap round to a small, plausible number.
std::int32_t After(const std::string& header) {
  return static_cast<std::int32_t>(kText.find(header) + header.size() + 2);
}

// A header is the marker, the conference right-aligned in three columns and one digit for the
// area, so " 123" means conference 12, area 3. Text after the area digit is ignored.
TEST(AreaDescHeaders, LayoutAndParse) {
  EXPECT_EQ(utilities::AreaDescHeaderLine(12, 3), "@INDEX@ 123");
  EXPECT_EQ(utilities::AreaDescHeaderLine(1, 0), "@INDEX@  10");
  EXPECT_EQ(utilities::AreaDescHeaderLine(200, 9), "@INDEX@2009");
  int c = 0, a = 0;
  ASSERT_TRUE(utilities::ParseAreaDescHeader("@INDEX@ 123", c, a));
  EXPECT_EQ(c, 12);
  EXPECT_EQ(a, 3);
  ASSERT_TRUE(utilities::ParseAreaDescHeader("@INDEX@2009 and more", c, a));
  EXPECT_EQ(c, 200);
  EXPECT_EQ(a, 9);
  // In turn: no numbers at all, a blank conference, a letter within the conference, and a letter
  // for the area.
  for (const char* bad : {"@INDEX@", "@INDEX@   1", "@INDEX@ 1x3", "@INDEX@  1A"})
    EXPECT_FALSE(utilities::ParseAreaDescHeader(bad, c, a)) << bad;
  // This check is looser than the parser: the marker may stand anywhere in the line, and no
  // numbers need follow it.
  EXPECT_TRUE(utilities::IsAreaDescHeader("text @INDEX@ text"));
  EXPECT_FALSE(utilities::IsAreaDescHeader("@INDEX"));
}

TEST_F(AreaDescriptions, ReadByTheIndex) {
  Write("QVADI.DAT", kText);
  Write("QVADI.IDX", IndexBytes({{1, 1, After("@INDEX@  11")}, {12, 3, After("@INDEX@ 123")},
                                 {200, 9, After("@INDEX@2009")}}));
  EXPECT_EQ(utilities::AreaDescOffset("C:\\BBS", 1, 1, kAttempts), 44);
  EXPECT_EQ(Read(1, 1), (std::vector<std::string>{"|15First|07 area", "second line"}));
  // A line that holds the marker anywhere ends the description.
  EXPECT_EQ(Read(12, 3), std::vector<std::string>{});
  // The last block runs to the end of the file.
  EXPECT_EQ(Read(200, 9), (std::vector<std::string>{"the last block", "runs to the end"}));
  EXPECT_TRUE(Read(1, 2).empty());
  // Conference 0, conference 201 and area 10 lie outside the index. By plain arithmetic area 10 of
  // conference 1 would land on byte 40, which belongs to area 0 of conference 2.
  EXPECT_TRUE(Read(0, 1).empty());
  EXPECT_TRUE(Read(201, 1).empty());
  EXPECT_TRUE(Read(1, 10).empty());
}

TEST_F(AreaDescriptions, NoDescriptionWhenTheFilesSayNone) {
  // An index of zeros, with or without the text.
  Write("QVADI.IDX", IndexBytes({}));
  EXPECT_TRUE(Read(1, 1).empty());
  Write("QVADI.DAT", kText);
  for (int c = 1; c <= 200; c += 37)
    for (int a = 0; a <= 9; ++a) EXPECT_TRUE(Read(c, a).empty()) << c << "/" << a;
  // No index at all.
  fs::remove(dir_.path() / "BBS" / "QVADI.IDX");
  // The text is still there, but without an index its blocks are not searched for; a missing index
  // counts as an offset of zero.
  EXPECT_TRUE(Read(1, 1).empty());
  EXPECT_EQ(utilities::AreaDescOffset("C:\\BBS", 1, 1, kAttempts), 0);
}

TEST_F(AreaDescriptions, BadIndexesAndLockedFiles) {
  Write("QVADI.DAT", kText);
  // Past the end of the text, negative, and an index too short for the
  // conference: no description, and nothing is written.
  Write("QVADI.IDX", IndexBytes({{1, 1, 1 << 20}, {2, 0, -5}, {3, 3, static_cast<std::int32_t>(kText.size())}}));
  EXPECT_TRUE(Read(1, 1).empty());
  EXPECT_TRUE(Read(2, 0).empty());
  // This offset is 167, exactly the end of the text, so no line is left to read.
  EXPECT_TRUE(Read(3, 3).empty());
  // The file holds a single record of 40 bytes. Conference 1 still finds its two lines, while the
  // record of conference 2 would begin at byte 40, where the file ends.
  Write("QVADI.IDX", IndexBytes({{1, 1, 44}}, 1).substr(0, 60));
  EXPECT_EQ(Read(1, 1).size(), 2u);
  EXPECT_TRUE(Read(2, 1).empty());
  EXPECT_EQ(testing_support::ReadFileBytes(dir_.path() / "BBS" / "QVADI.DAT"), kText);

  // A text file that another program holds exclusively: no description.
  Write("QVADI.IDX", IndexBytes({{1, 1, 44}}));
  platform::dos::Handle h = 0;
  ASSERT_EQ(platform::dos::Open("C:\\BBS\\QVADI.DAT",
                                static_cast<std::uint8_t>(platform::dos::kReadWriteAccess) |
                                    static_cast<std::uint8_t>(platform::dos::kDenyAll),
                                h),
            0);
  EXPECT_TRUE(ReadAreaDescription("C:\\BBS", 1, 1, 3).empty());
  EXPECT_EQ(platform::dos::Close(h), platform::dos::kOk);
  // With the handle closed the same index works again, which shows that the lock alone hid the
  // text. The directory is also accepted with its trailing backslash.
  EXPECT_EQ(ReadAreaDescription("C:\\BBS\\", 1, 1, 3).size(), 2u);
}

TEST_F(AreaDescriptions, TheSampleBbs) {
#ifndef MAKE_SAMPLE_BBS_PATH
  GTEST_SKIP() << "the sample generator is not built";
#else
  ASSERT_EQ(testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path()).exitCode, 0);
  const std::string idx = testing_support::ReadFileBytes(dir_.path() / "BBS" / "QVADI.IDX");
  // The loop at the end reads up to byte 199 * 40 + 39 = 7999 without checking bounds, so a
  // shorter index must stop the test here.
  ASSERT_EQ(idx.size(), 8000u);
  EXPECT_EQ(Read(1, 1), (std::vector<std::string>{"@X0FUtilities@X07 - archivers, viewers and virus scanners.",
                                                  "@X03Every archive here has been tested by the sysop.@X07"}));
  EXPECT_EQ(Read(1, 2).size(), 3u);
  // Two blocks for one area: the later one counts.
  EXPECT_EQ(Read(1, 3).front(), "@X0BUploads@X07 - the newest files of the board.");
  EXPECT_EQ(Read(1, 0).size(), 1u);
  EXPECT_EQ(Read(2, 1).size(), 30u);
  EXPECT_EQ(Read(2, 2).size(), 3u);
  EXPECT_EQ(Read(2, 3).size(), 2u);  // the last block
  EXPECT_TRUE(Read(3, 1).empty());
  EXPECT_TRUE(Read(1, 4).empty());
  // Each offset points just after its header line in the text.
  const std::string dat = testing_support::ReadFileBytes(dir_.path() / "BBS" / "QVADI.DAT");
  for (int c = 1; c <= 200; ++c)
    for (int a = 0; a <= 9; ++a) {
      const std::size_t at = static_cast<std::size_t>(c - 1) * 40 + 4 * static_cast<std::size_t>(a);
      std::uint32_t offset = 0;
      // Goes from the highest byte down to undo the little-endian order; unsigned char keeps bytes
      // from 80h up from being sign-extended.
      for (int k = 3; k >= 0; --k) offset = offset << 8 | static_cast<unsigned char>(idx[at + k]);
      if (offset == 0) continue;
      // Thirteen bytes are the 11 characters of a header and its CR LF. A smaller offset would
      // wrap round in the unsigned subtraction below.
      ASSERT_GE(offset, 13u);
      EXPECT_EQ(dat.substr(offset - 13, 13), utilities::AreaDescHeaderLine(c, a) + "\r\n");
    }
#endif
}

}  // namespace
