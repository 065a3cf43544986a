// Tagging by number, by cursor and by area, and the node's tag database.
#include "tag_database.h"

#include <gtest/gtest.h>

#include "call/caller_routines.h"
#include "door_fixture.h"

using door_test::DoorCall;
using door_test::MakeEntry;
using door_test::Visible;

namespace {

// Reads the node's database straight from disk, so the tests check what was stored and not just
// the counter in memory. A missing file gives an empty vector, the same as an empty one; tests
// that care about the difference use Has().
std::vector<quiver::FlagRecord> Flags(const testing_support::DosDriveC& drive) {
  std::vector<quiver::FlagRecord> out;
  if (!drive.Has("FLAGDB.1")) return out;
  std::string b = drive.Get("FLAGDB.1");
  // Takes whole 22-byte records only: a file of 32 bytes gives one record and the last 10 bytes
  // are passed over.
  for (std::size_t at = 0; at + 22 <= b.size(); at += 22) {
    quiver::FlagRecord r;
    std::memcpy(static_cast<void*>(&r), b.data() + at, 22);
    out.push_back(r);
  }
  return out;
}

class Tags : public DoorCall {
 protected:
  void SetUp() override {
    DoorCall::SetUp();
    // A fixed clock keeps the listing independent of the day on which the test runs.
    platform::SetClock(852076800LL);
    quiver::QuiverConfig.UseLine = 0;
    auto a = MakeEntry("ALPHA", "ZIP", 100, "961231", 1);
    auto b = MakeEntry("BRAVO", "ZIP", 200, "961231", 1);
    auto c = MakeEntry("CHARLIE", "ZIP", 300, "961231", 1);
    auto gone = MakeEntry("GONE", "ZIP", 0, "961231", 1, false);
    c.PayFile = true;
    // Showing an entry also puts it on the list of files that can be tagged, in this order, so
    // ALPHA is number 1 on row 1 and GONE, which is not on disk, number 4. All are shown as
    // conference 1, area 2.
    for (const auto* e : {&a, &b, &c, &gone}) quiver::ShowFileEntry(1, 2, *e);
  }
};

TEST_F(Tags, TagByNumberAndAgain) {
  ASSERT_EQ(4, quiver::ListedCount);
  EXPECT_TRUE(quiver::ToggleTagByNumber(3, 1, 2));
  EXPECT_EQ(1, quiver::TaggedCount);
  auto flags = Flags(drive_);
  ASSERT_EQ(1u, flags.size());
  EXPECT_EQ("CHARLIE.ZIP", flags[0].Name.str());
  // The unary plus makes a copy of the field. The fields of the 22-byte record need not be
  // aligned, and EXPECT_EQ would otherwise bind a reference to them.
  EXPECT_EQ(1, +flags[0].Conference);
  EXPECT_EQ(300, +flags[0].Size);
  EXPECT_EQ(2, +flags[0].Area);
  // CHARLIE was set up as a pay file, so its record says it is not free.
  EXPECT_EQ(0, +flags[0].Free);
  // The tag mark takes the place of the size within the same 24 columns, and the second toggle
  // must bring the size back.
  EXPECT_EQ("CHARLIE.ZIP  P  <TAGGED>", Visible(door_test::Row(3)).substr(0, 24));
  // The lookup ignores the case of the name, but the area has to match.
  EXPECT_TRUE(quiver::IsFileTagged("charlie.zip", 1, 2));
  EXPECT_FALSE(quiver::IsFileTagged("CHARLIE.ZIP", 1, 3));

  EXPECT_TRUE(quiver::ToggleTagByNumber(3, 1, 2));
  EXPECT_EQ(0, quiver::TaggedCount);
  EXPECT_TRUE(Flags(drive_).empty());
  EXPECT_EQ("CHARLIE.ZIP  P       300", Visible(door_test::Row(3)).substr(0, 24));
}

TEST_F(Tags, AFileNotOnDiskCannotBeTagged) {
  EXPECT_FALSE(quiver::ToggleTagByNumber(4, 1, 2));
  EXPECT_EQ(0, quiver::TaggedCount);
  EXPECT_FALSE(drive_.Has("FLAGDB.1"));
}

TEST_F(Tags, UntagRemovesTheNameInEveryArea) {
  quiver::FlagRecord other{};
  other.Name = "alpha.zip";
  other.Conference = 5;
  other.Area = 9;
  quiver::FlagRecord keep{};
  keep.Name = "KEEP.ZIP";
  drive_.Put("FLAGDB.1", door_test::Bytes(&other, 22) + door_test::Bytes(&keep, 22));
  // The database was written behind the program's back, so the counter has to be read again from
  // the file before it can be checked.
  quiver::CountTaggedFiles();
  EXPECT_EQ(2, quiver::TaggedCount);
  // The same name is tagged in conference 5, area 9, which does not count as tagged here, so a
  // record is added and the count goes from 2 to 3. Removal goes by name alone: the next toggle
  // drops both records and leaves KEEP.ZIP.
  EXPECT_TRUE(quiver::ToggleTagByNumber(1, 1, 2));  // tags ALPHA here too
  EXPECT_EQ(3, quiver::TaggedCount);
  EXPECT_TRUE(quiver::ToggleTagByNumber(1, 1, 2));  // untags both ALPHAs
  EXPECT_EQ(1, quiver::TaggedCount);
  auto flags = Flags(drive_);
  ASSERT_EQ(1u, flags.size());
  EXPECT_EQ("KEEP.ZIP", flags[0].Name.str());
  EXPECT_FALSE(drive_.Has("QVDB.1"));
}

TEST_F(Tags, ARecordCutShortIsNotCounted) {
  quiver::FlagRecord r{};
  r.Name = "OLD.ZIP";
  drive_.Put("FLAGDB.1", door_test::Bytes(&r, 22) + door_test::Bytes(&r, 10));
  quiver::CountTaggedFiles();
  EXPECT_EQ(1, quiver::TaggedCount);
  // The new record starts at byte 22, right after the last whole one, which gives 44 bytes.
  // Appended at the end of the 32-byte file it would give 54, and all later records would be read
  // out of step.
  EXPECT_TRUE(quiver::ToggleTagByNumber(2, 1, 2));  // overwrites the part record
  EXPECT_EQ(44u, drive_.Get("FLAGDB.1").size());
  EXPECT_EQ("BRAVO.ZIP", Flags(drive_)[1].Name.str());
}

TEST_F(Tags, CursorModeTagsAndMoves) {
  // Space tags ALPHA and moves the cursor on to BRAVO by itself, so one Down is enough to reach
  // CHARLIE.
  platform::keyboard::FeedText(" ");
  platform::keyboard::FeedExtended(80);  // Down: past BRAVO
  platform::keyboard::FeedText(" \r");   // tag CHARLIE, leave with Enter
  EXPECT_EQ(0, quiver::RunTaggingMode());
  EXPECT_EQ(2, quiver::TaggedCount);
  auto flags = Flags(drive_);
  ASSERT_EQ(2u, flags.size());
  EXPECT_EQ("ALPHA.ZIP", flags[0].Name.str());
  EXPECT_EQ("CHARLIE.ZIP", flags[1].Name.str());
  EXPECT_EQ("  2", door_test::Row(25).substr(69, 3));
  EXPECT_NE(std::string::npos, door_test::Row(24).find("Tagging Mode Enabled"));

  // A new round starts at the top of the page again. Leaving with Esc returns 1, where Enter
  // returned 0.
  platform::keyboard::FeedText(" ");  // ALPHA again: untagged
  platform::keyboard::FeedText("\x1b");
  EXPECT_EQ(1, quiver::RunTaggingMode());
  EXPECT_EQ(1, quiver::TaggedCount);
}

TEST_F(Tags, CursorModeSkipsAFileNotOnDisk) {
  // The cursor may stand on a file that is not on disk, but Space there adds no record.
  platform::keyboard::FeedExtended(79);  // End: the last slot, GONE
  platform::keyboard::FeedText(" \r");
  EXPECT_EQ(0, quiver::RunTaggingMode());
  EXPECT_EQ(0, quiver::TaggedCount);
}

TEST_F(Tags, ResetEmptiesTheDatabase) {
  quiver::ToggleTagByNumber(1, 1, 2);
  quiver::ToggleTagByNumber(2, 1, 2);
  quiver::ResetTags();
  EXPECT_EQ(0, quiver::TaggedCount);
  EXPECT_FALSE(drive_.Has("FLAGDB.1"));
  // A reset also repaints the rows still on screen: the size must be back where the tag mark
  // stood.
  EXPECT_EQ("ALPHA.ZIP    F       100", Visible(door_test::Row(1)).substr(0, 24));
  EXPECT_EQ("BRAVO.ZIP    F       200", Visible(door_test::Row(2)).substr(0, 24));
}

// Has no SetUp of its own, so each test starts with an empty page.
class OneFile : public DoorCall {};

TEST_F(OneFile, CursorModeOnOneFileTogglesWithoutMoving) {
  quiver::QuiverConfig.UseLine = 0;
  quiver::ShowFileEntry(1, 1, MakeEntry("SOLO", "ZIP", 5, "961231", 1));
  // With a single file the cursor has nowhere to go, so the second Space hits the same file and
  // takes the tag off again.
  platform::keyboard::FeedText("  \r");
  EXPECT_EQ(0, quiver::RunTaggingMode());
  EXPECT_EQ(0, quiver::TaggedCount);
  EXPECT_TRUE(Flags(drive_).empty());
}

// No keys are fed: with nothing to tag the call must return at once, with the same 1 as for Esc.
TEST_F(OneFile, NoFilesOnThePage) { EXPECT_EQ(1, quiver::RunTaggingMode()); }

}  // namespace

namespace {

// g[L]obal over an area of the sample BBS.
class GlobalTag : public door_test::SampleBbsCall {
 protected:
  // What the list of the area holds on disk, read through the reader.
  int FilesOnDisk(std::uint8_t area) {
    kit::FileListEntry e{};
    int n = 0;
    // first is true for the first call alone, which starts the list from its beginning; later
    // calls go on from there. Any result other than kEntryRead ends the count.
    for (bool first = true; kit::GetFileEntry(1, area, e, first) == kit::kEntryRead; first = false)
      if (e.FileExists) ++n;
    return n;
  }
};

TEST_F(GlobalTag, TagsEveryFileOnDiskOnce) {
  const int onDisk = FilesOnDisk(1);
  // With fewer than two files on disk the test could not tell tagging the area from tagging one
  // file.
  ASSERT_GT(onDisk, 1);
  quiver::TagAllInArea(1, 1);
  EXPECT_EQ(onDisk, quiver::TaggedCount);
  EXPECT_EQ(static_cast<std::size_t>(onDisk) * 22, drive_.Get("BBS/FLAGDB.1").size());
  // The second run must find all the files tagged already and add nothing. It must not toggle them
  // off either, as tagging by number would.
  quiver::TagAllInArea(1, 1);  // nothing is missing now
  EXPECT_EQ(onDisk, quiver::TaggedCount);
  EXPECT_EQ(static_cast<std::size_t>(onDisk) * 22, drive_.Get("BBS/FLAGDB.1").size());
  EXPECT_NE(std::string::npos, door_test::Row(24).find("Working ")) << door_test::ScreenText();
  EXPECT_NE(std::string::npos, door_test::Row(24).find("[100%]")) << door_test::ScreenText();
}

TEST_F(GlobalTag, AnAreaThatCannotBeReadTagsNothing) {
  // The area has no list that can be read, so not even an empty database may be created.
  quiver::TagAllInArea(1, 8);
  EXPECT_EQ(0, quiver::TaggedCount);
  EXPECT_FALSE(drive_.Has("BBS/FLAGDB.1"));
}

}  // namespace
