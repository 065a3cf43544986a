// Mode A, the tagged-files list: in-process with the screen read back, and
// through the real program on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/utility.h"
#include "console/keyboard.h"
#include "door_fixture.h"
#include "tagged_list.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

// One FLAGDB record from its offsets: name (length byte and 12 characters),
// conference (16 bits at 13), size (32 bits at 15), area (16 bits at 19),
// free (at 21).
std::string FlagBytes(const std::string& name, int conference, std::int32_t size, int area, int free) {
  // Builds the record byte by byte and not through FlagRecord, so a change in the layout of that
  // struct shows up here. Numbers go low byte first: a size of 1200 is 0x4B0 and becomes B0 04 00
  // 00 at offsets 15 to 18. The name may have at most 12 characters.
  std::string b(22, '\0');
  b[0] = static_cast<char>(name.size());
  b.replace(1, name.size(), name);
  b[13] = static_cast<char>(conference & 0xFF);
  b[14] = static_cast<char>(conference >> 8);
  for (int k = 0; k < 4; ++k) b[15 + k] = static_cast<char>((static_cast<std::uint32_t>(size) >> (8 * k)) & 0xFF);
  b[19] = static_cast<char>(area & 0xFF);
  b[20] = static_cast<char>(area >> 8);
  b[21] = static_cast<char>(free);
  return b;
}

// Makes records that differ in name and size, so a wrong or misplaced one is noticed. Record i
// starts at byte 22 * (i - 1), which the tests use to cut out the ones they expect to remain.
std::string Records(int count) {
  std::string all;
  for (int i = 1; i <= count; ++i) all += FlagBytes("FILE" + std::to_string(i) + ".ZIP", 1, 1000 * i, i % 10, i % 2);
  return all;
}

class TaggedList : public door_test::DoorCall {
 protected:
  // User number 2 selects FLAGS/2.DAT, which is put there so that the tests can see whether it was
  // deleted. A rate of 0 is a local caller, for whom the time column says LOCAL.
  void SetUp() override {
    DoorCall::SetUp();
    kit::DropFile.UserNumber = 2;
    kit::DropFile.BaudRate = 0;
    drive_.Put("FLAGS/2.DAT", "the BBS's own tags");
  }
  void TearDown() override {
    // Keys a test did not use up would otherwise be read by the next one.
    platform::keyboard::Clear();
    DoorCall::TearDown();
  }
  // Feeds all the extended keys before the text. A test that has to mix the two, such as T before
  // an arrow, feeds the keyboard itself.
  void Run(const std::string& keys, const std::vector<int>& extended = {}) {
    for (int scan : extended) platform::keyboard::FeedExtended(static_cast<std::uint8_t>(scan));
    platform::keyboard::FeedText(keys);
    quiver::ShowTaggedList(false);
  }
  // Rows and columns count from 1, as on the screen.
  static std::string Cell(int row, int column, int width) { return door_test::Row(row).substr(column - 1, width); }
};

TEST_F(TaggedList, TheTableAndItsColumns) {
  drive_.Put("FLAGDB.1", FlagBytes("TDE41.ZIP", 12, 12288, 3, 0) + FlagBytes("README", 1, 1200, 0, 1));
  Run("\x1b");
  EXPECT_EQ("TDE41.ZIP    ", Cell(9, 16, 13));
  EXPECT_EQ(" 12", Cell(9, 36, 3));
  EXPECT_EQ("3", Cell(9, 43, 1));
  EXPECT_EQ("    12288", Cell(9, 45, 9));
  // The column shows the reverse of the stored byte: free 0 gives YES under PAY, free 1 gives NO.
  EXPECT_EQ("YES", Cell(9, 55, 3));  // a pay file
  EXPECT_EQ("LOCAL", Cell(9, 61, 5));
  EXPECT_EQ("YES", Cell(9, 70, 3));
  EXPECT_EQ(" NO", Cell(10, 55, 3));
  EXPECT_EQ("  2 Tagged", Cell(25, 70, 10)) << door_test::ScreenText();
  EXPECT_NE(std::string::npos, door_test::Row(8).find("FiLENAME     CONFERENCE AREA      SIZE PAY DL-TiME TAGGED"));
  // Nothing untagged: the database is written back as it was.
  EXPECT_EQ(FlagBytes("TDE41.ZIP", 12, 12288, 3, 0) + FlagBytes("README", 1, 1200, 0, 1), drive_.Get("FLAGDB.1"));
  // QUIVER.1 is the working copy the screen uses, and must be gone after the list is left.
  EXPECT_FALSE(drive_.Has("QUIVER.1"));
  EXPECT_FALSE(kit::PipeCodesOn);
}

TEST_F(TaggedList, DownloadTimeAtTheCallersRate) {
  kit::DropFile.BaudRate = 2400;
  drive_.Put("FLAGDB.1", FlagBytes("BIG.ZIP", 1, 240000, 1, 1));
  Run("\x1b");
  // The expected text comes from the same routine the program can use, so this checks the rate,
  // the size and the column, not the calculation of the time.
  EXPECT_EQ(kit::DownloadTimeText(2400, 240000), Cell(9, 61, 8));
}

TEST_F(TaggedList, UntaggingOneRewritesTheDatabaseWithTheRest) {
  drive_.Put("FLAGDB.1", Records(3));
  // T, Down, Space (untag record 2), Space, Space (the same: net untagged), Enter, Esc.
  platform::keyboard::FeedText("T");
  platform::keyboard::FeedExtended(80);
  // Space does not move the cursor in this list, so all three act on record 2, and an odd number
  // of presses leaves it untagged.
  platform::keyboard::FeedText("   \r\x1b");
  quiver::ShowTaggedList(false);
  const std::string all = Records(3);
  // Records 1 and 3 lie at bytes 0 to 21 and 44 to 65. The BBS's own flag file stays, because
  // untagging single files does not clear it.
  EXPECT_EQ(all.substr(0, 22) + all.substr(44, 22), drive_.Get("FLAGDB.1"));
  EXPECT_TRUE(drive_.Has("FLAGS/2.DAT"));
}

TEST_F(TaggedList, SpaceTwiceLeavesTheTagAndTheCount) {
  drive_.Put("FLAGDB.1", Records(2));
  Run("T  \r\x1b");
  EXPECT_EQ(Records(2), drive_.Get("FLAGDB.1"));
  EXPECT_EQ("  2 Tagged", Cell(25, 70, 10));
  EXPECT_EQ("YES", Cell(9, 70, 3));
}

TEST_F(TaggedList, AFourteenthRecordMakesASecondPage) {
  // The screen's copy: each FLAGDB record and the tagged byte.
  std::string copy;
  const std::string all = Records(14);
  // A record of the copy is 23 bytes long, the 22 of the database and a 1 for tagged.
  for (int i = 0; i < 14; ++i) copy += all.substr(22 * i, 22) + "\x01";
  drive_.Put("QUIVER.1", copy);
  // The rows are drawn here without ShowTaggedList around them, so the test turns the pipe codes
  // on itself.
  kit::PipeCodesOn = true;
  quiver::DrawTaggedRows(1, 13);
  EXPECT_EQ("FILE13.ZIP   ", Cell(21, 16, 13));
  quiver::DrawTaggedRows(14, 14);
  EXPECT_EQ("FILE14.ZIP   ", Cell(9, 16, 13));
  // A page has 13 rows, 9 to 21. Record 14 fills only the first, so the other twelve must be
  // blanked, or the names of page 1 would still stand there.
  for (int row = 10; row <= 21; ++row) EXPECT_EQ(std::string(57, ' '), Cell(row, 16, 57)) << row;
}

TEST_F(TaggedList, PagesForwardAndBack) {
  drive_.Put("FLAGDB.1", Records(14));
  // Down 13 times: record 14 alone on page 2; Space untags it.
  platform::keyboard::FeedText("T");
  for (int i = 0; i < 13; ++i) platform::keyboard::FeedExtended(80);
  platform::keyboard::FeedText(" ");
  // Up from row 1 of page 2: records 1 to 13 again, the cursor on 13.
  platform::keyboard::FeedExtended(72);
  platform::keyboard::FeedText(" \r\x1b");
  quiver::ShowTaggedList(false);
  const std::string all = Records(14);
  // The first 12 records take 264 bytes. That both untagged records are missing shows that the
  // change made on page 2 survived turning back to page 1.
  EXPECT_EQ(all.substr(0, 12 * 22), drive_.Get("FLAGDB.1"));  // 13 and 14 untagged
}

TEST_F(TaggedList, ClearAllEmptiesTheDatabaseAndTheBbsFlagFile) {
  drive_.Put("FLAGDB.1", Records(5));
  Run("C\x1b");
  EXPECT_EQ(" NO", Cell(9, 70, 3));
  EXPECT_EQ(" NO", Cell(13, 70, 3));
  // Five records fill rows 9 to 13, so row 14 must stay blank: clearing may not write NO beyond
  // the last record.
  EXPECT_EQ("   ", Cell(14, 70, 3));
  EXPECT_TRUE(drive_.Has("FLAGDB.1"));
  // The database is left as an empty file and not deleted, whereas the BBS's flag file is deleted.
  EXPECT_EQ("", drive_.Get("FLAGDB.1"));
  EXPECT_FALSE(drive_.Has("FLAGS/2.DAT"));
  EXPECT_FALSE(drive_.Has("QUIVER1.NEW"));
}

TEST_F(TaggedList, NoTagsAtAll) {
  // Both commands must cope with an empty list: T must come back without a record to stand on, so
  // that C and Esc are still read. C deletes the BBS's flag file even when there is nothing to
  // untag.
  Run("TC\x1b");
  EXPECT_NE(std::string::npos, door_test::Row(14).find("NO FiLES TAGGED!")) << door_test::ScreenText();
  EXPECT_TRUE(drive_.Has("FLAGDB.1"));
  EXPECT_EQ("", drive_.Get("FLAGDB.1"));
  EXPECT_FALSE(drive_.Has("FLAGS/2.DAT"));
}

TEST_F(TaggedList, ARecordCutShortIsNoTag) {
  drive_.Put("FLAGDB.1", Records(2) + "cut");
  Run("\x1b");
  EXPECT_EQ("  2 Tagged", Cell(25, 70, 10));
  // The three stray bytes are not counted, and they are gone once the list is written back: 44
  // bytes remain.
  EXPECT_EQ(Records(2), drive_.Get("FLAGDB.1"));
}

// ---- mode A through the program ---------------------------------------------------

TEST(TaggedListProgram, ModeAShowsAndEditsTheTags) {
  testing_support::TempDir dir;
  testing_support::TmuxSession tmux(dir.path());
  // The program needs a real terminal, which tmux provides; where it is not installed the test is
  // skipped, not failed.
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
  ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir.path()).exitCode);
  testing_support::WriteFileBytes(dir.path() / "BBS" / "FLAGDB.1",
                                  FlagBytes("README", 1, 1200, 1, 1) + FlagBytes("TDE41.ZIP", 1, 12288, 1, 1));
  const fs::path status = dir.path() / "status";
  ASSERT_TRUE(tmux.Start(door_test::TerminalDoorLine(dir.path(), QUIVER_PATH, "A -N1 -L", {}, {}, status)));
  // The program runs on its own, so the test waits for a text that marks each state before it
  // sends the next key. A key sent sooner could reach the wrong screen.
  ASSERT_TRUE(tmux.WaitFor("2 Tagged")) << tmux.Pane();
  const std::string first = tmux.Pane();
  EXPECT_NE(std::string::npos, first.find("README")) << first;
  EXPECT_NE(std::string::npos, first.find("TDE41.ZIP")) << first;
  tmux.SendKeys({"T"});
  ASSERT_TRUE(tmux.WaitFor("Space=Tag")) << tmux.Pane();
  // The cursor starts on the first record, README, so this is the one untagged.
  tmux.SendKeys({"Space"});
  ASSERT_TRUE(tmux.WaitFor("1 Tagged")) << tmux.Pane();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("[Esc]Exit")) << tmux.Pane();
  tmux.SendKeys({"Escape"});
  // The status file appears once the program has ended. Only then is the database on disk final
  // and its exit code known.
  ASSERT_TRUE(testing_support::WaitForFile(status));
  EXPECT_EQ("0\n", testing_support::ReadFileBytes(status));
  EXPECT_EQ(FlagBytes("TDE41.ZIP", 1, 12288, 1, 1), testing_support::ReadFileBytes(dir.path() / "BBS" / "FLAGDB.1"));
  EXPECT_FALSE(fs::exists(dir.path() / "BBS" / "QUIVER.1"));
}

}  // namespace
