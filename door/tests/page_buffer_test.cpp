// Pages of a listing: the lines of an entry, the page buffer, the list of
// files shown and the page history.
#include "page_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "door_fixture.h"
#include "run_program.h"

using door_test::DoorCall;
using door_test::MakeEntry;
using door_test::Visible;
using quiver::PageBuffer;

namespace {

TEST(PageRecords, SlotsAndLinesLieAtTheirOffsets) {
  quiver::PageRecord p{};
  // Index 2 is slot 3 in the count from 1 that the offsets below use.
  p.SlotName[2] = "THIRD.ZIP";
  p.SlotConference[2] = 0x1234;
  p.SlotArea[2] = 7;
  p.SlotSize[2] = 0x01020304;
  p.SlotComment[2] = "comment";
  p.SlotFree[2] = 1;
  p.SlotLine[2] = 9;
  p.SlotPresent[2] = 1;
  p.Line[49] = "last";
  std::string b = door_test::Bytes(&p, sizeof p);
  const int k = 3;
  // Six bytes come first, then eight arrays of 50 slots each. Names take 13 bytes a slot, length
  // byte included, so slot 3 begins at 6 + 26 = 32 and its text at 33. Numbers lie low byte first.
  EXPECT_EQ(9, b[6 + 13 * (k - 1)]);
  EXPECT_EQ("THIRD.ZIP", b.substr(6 + 13 * (k - 1) + 1, 9));
  EXPECT_EQ('\x34', b[656 + 2 * (k - 1)]);
  EXPECT_EQ('\x12', b[657 + 2 * (k - 1)]);
  EXPECT_EQ(7, b[756 + (k - 1)]);
  EXPECT_EQ("\x04\x03\x02\x01", b.substr(806 + 4 * (k - 1), 4));
  EXPECT_EQ("comment", b.substr(1006 + 9 * (k - 1) + 1, 7));
  EXPECT_EQ(1, b[1456 + (k - 1)]);
  EXPECT_EQ(9, b[1506 + (k - 1)]);
  EXPECT_EQ(1, b[1556 + (k - 1)]);
  // The 50 lines of 256 bytes start at 1606, and 1606 + 50 * 256 = 14406 is the whole record. The
  // page history holds records of this size, so a changed field would move every page in it.
  EXPECT_EQ("last", b.substr(1606 + 256 * 49 + 1, 4));
  EXPECT_EQ(14406u, b.size());
}

TEST(PageRecords, ListedAndFlagRecords) {
  quiver::ListedFileRecord l{};
  l.Name = "A.ZIP";
  l.Conference = 2;
  l.Size = 1000;
  l.Area = 3;
  l.Free = 1;
  l.Present = 1;
  std::string b = door_test::Bytes(&l, sizeof l);
  // The name takes bytes 0 to 12, the conference 13 and 14, the size 15 to 18, the area 19 and 20,
  // then one byte each for Free and Present.
  EXPECT_EQ(std::string("\x05" "A.ZIP", 6), b.substr(0, 6));
  EXPECT_EQ(std::string("\x02\x00", 2), b.substr(13, 2));
  EXPECT_EQ(std::string("\xE8\x03\x00\x00", 4), b.substr(15, 4));
  EXPECT_EQ(std::string("\x03\x00", 2), b.substr(19, 2));
  EXPECT_EQ(1, b[21]);
  EXPECT_EQ(1, b[22]);
  // The tag database's record is the same 22 bytes.
  quiver::FlagRecord f{};
  // Only sizeof f bytes are copied, which leaves out the closing Present byte.
  std::memcpy(static_cast<void*>(&f), &l, sizeof f);
  EXPECT_EQ("A.ZIP", f.Name.str());
  EXPECT_EQ(3, +f.Area);
  EXPECT_EQ(1, +f.Free);
}

TEST_F(DoorCall, PageCapacityFollowsTheCallersScreen) {
  // Two screen lines are kept back for the command bar, so 25 lines leave 23. The page buffer has
  // 50 lines, which caps a screen of 60.
  const struct {
    int lines, capacity;
  } cases[] = {{25, 23}, {50, 48}, {52, 50}, {60, 50}};
  for (const auto& c : cases) {
    kit::DropFile.ScreenLines = static_cast<std::uint16_t>(c.lines);
    EXPECT_EQ(c.capacity, quiver::PageCapacity()) << c.lines;
  }
}

TEST_F(DoorCall, FileLineColumns) {
  auto e = MakeEntry("ARCHIVE", "ZIP", 123456, "960131", 1);
  e.Description[0] = " First line";
  // The size is right-aligned in nine columns and the date begins at column 26, turned from YYMMDD
  // into day-month-year. The second argument decides whether the description follows.
  EXPECT_EQ("ARCHIVE.ZIP  F    123456 31-01-96 First line", Visible(quiver::FormatFileLine(e, true, 1, 1, 1)));
  e.PayFile = true;
  EXPECT_EQ("ARCHIVE.ZIP  P    123456 31-01-96", Visible(quiver::FormatFileLine(e, false, 1, 1, 1)));
  e.SizeComment = "1 disk";
  EXPECT_EQ("ARCHIVE.ZIP  P    1 disk 31-01-96", Visible(quiver::FormatFileLine(e, false, 1, 1, 1)));
  e.SizeComment = "10 letters";  // no blank in front: the date moves one column
  EXPECT_EQ("ARCHIVE.ZIP  P 10 letters 31-01-96", Visible(quiver::FormatFileLine(e, false, 1, 1, 1)));
  // A file that is not there gets neither F nor P. MissingString takes the place of the size, but
  // the entry's own size comment goes before it.
  auto gone = MakeEntry("GONE", "", 0, "960131", 1, false);
  quiver::QuiverConfig.MissingString = "\xF0nUKED\xF0";
  EXPECT_EQ("GONE             \xF0nUKED\xF0 31-01-96", Visible(quiver::FormatFileLine(gone, false, 2, 1, 1)));
  gone.SizeComment = "offline";
  EXPECT_EQ("GONE             offline 31-01-96", Visible(quiver::FormatFileLine(gone, false, 2, 1, 1)));
  auto comment = MakeEntry("NOTE", "TXT", 5, "960131", 1);
  comment.Description[0] = ">sysop says";
  // The ">" in front of a description is a mark and is shown as a blank.
  EXPECT_EQ("NOTE.TXT     F         5 31-01-96 sysop says", Visible(quiver::FormatFileLine(comment, true, 3, 1, 1)));
}

TEST_F(DoorCall, FileLineFillsItsSlot) {
  auto e = MakeEntry("LONGNAME", "ZIP", 77, "960131", 1);
  e.SizeComment = "a comment!";
  e.PayFile = true;
  // Formatting a line also records the file in the page buffer, which is what a later redraw works
  // from. The slot number, here 5, counts from 1, and LinesOnPage is stored as the line the file
  // is on.
  quiver::LinesOnPage = 4;
  quiver::FormatFileLine(e, false, 5, 2, 7);
  EXPECT_EQ("LONGNAME.ZIP", PageBuffer->SlotName[4].str());
  EXPECT_EQ(2, +PageBuffer->SlotConference[4]);
  EXPECT_EQ(7, +PageBuffer->SlotArea[4]);
  // The real size is kept beside the size comment, and the comment is cut to the 8 characters a
  // slot holds.
  EXPECT_EQ(77, +PageBuffer->SlotSize[4]);
  EXPECT_EQ("a commen", PageBuffer->SlotComment[4].str());
  EXPECT_EQ(0, +PageBuffer->SlotFree[4]);
  EXPECT_EQ(4, +PageBuffer->SlotLine[4]);
  EXPECT_EQ(1, +PageBuffer->SlotPresent[4]);
}

TEST_F(DoorCall, VisibleLengthCountsNoColourCodes) {
  // A code is "@X" and two hex digits and counts as nothing, which leaves "abc" and "de". Padding
  // to a screen column needs this length, not that of the raw string.
  EXPECT_EQ(5u, quiver::VisibleLength("@X0Fabc@X1Ede"));
  EXPECT_EQ(7u, quiver::VisibleLength("a@b.zip"));   // an at sign that starts no code
  EXPECT_EQ(3u, quiver::VisibleLength("@X0"));       // cut off: characters
}

TEST_F(DoorCall, HeaderLine) {
  // The list's years are read as 19YY: a clock in the 1990s.
  platform::SetClock(852076800LL);  // 1997-01-01 00:00
  auto e = MakeEntry("NEWFILE", "ZIP", 10, "961231", 1);
  quiver::ShowEntryHeader(1, 3, e);
  std::string line = PageBuffer->Line[0].str();
  std::string visible = Visible(line);
  // The header is filled out to exactly 80 visible columns, whatever the age and the area name
  // take up.
  EXPECT_EQ(80u, visible.size()) << visible;
  EXPECT_EQ("[-#   1--( 1 day old )", visible.substr(0, 22));
  EXPECT_NE(std::string::npos, visible.find(" Main [3] ")) << visible;
  EXPECT_EQ(']', visible.back());
  EXPECT_EQ(1, quiver::ListedCount);
  // Filelist #4 colours the number, Foreground #1 follows it.
  EXPECT_EQ(quiver::BlackColourCodes[quiver::kFileList4], line.substr(7, 4));
  EXPECT_EQ(quiver::BlackColourCodes[quiver::kForeground1], line.substr(15, 4));

  auto held = MakeEntry("HELD", "ZIP", 10, "961201", 1);
  quiver::LinesOnPage = 0;
  quiver::ShowEntryHeader(1, 0, held);
  visible = Visible(PageBuffer->Line[0].str());
  EXPECT_EQ("[-#   2--( 31 days old )", visible.substr(0, 24));
  EXPECT_NE(std::string::npos, visible.find(" Main [HOLD] ")) << visible;
}

TEST_F(DoorCall, SameNameKeepsItsNumber) {
  platform::SetClock(852076800LL);
  auto a = MakeEntry("FILE", "ZIP", 10, "961231", 1);
  auto b = MakeEntry("file", "zip", 20, "961231", 1);
  auto c = MakeEntry("OTHER", "ZIP", 30, "961231", 1);
  quiver::ShowFileEntry(1, 1, a);
  // The name is compared without regard to case, and a different size does not make it a new file.
  // A second number here would put the numbers on the screen out of step with the records on disk.
  quiver::ShowFileEntry(1, 1, b);
  EXPECT_EQ(1, quiver::ListedCount);
  quiver::ShowFileEntry(1, 1, c);
  EXPECT_EQ(2, quiver::ListedCount);
  // Record n - 1 of the list of files shown holds file n.
  std::string listed = drive_.Get("QUIVERFB.1");
  ASSERT_GE(listed.size(), 2u * 23);
  // Records are 23 bytes, so the second starts at 23 with its length byte and the name follows at
  // 24.
  EXPECT_EQ("OTHER.ZIP", listed.substr(23 + 1, 9));
}

// The real page-end loop reads the caller's keys: Enter with an empty Nr(s)
// field goes on with the listing, N ends it. CurrentPage counts its runs.
void Continue(int pages) {
  for (int i = 0; i < pages; ++i) platform::keyboard::FeedText("\r");
}

TEST_F(DoorCall, LongEntryContinuesOnTheNextPage) {
  for (int useNewPage = 0; useNewPage <= 1; ++useNewPage) {
    // SetUp is called by hand so that the second round also starts with an empty page, a fresh
    // configuration and counters at zero.
    SetUp();
    platform::SetClock(852076800LL);
    quiver::QuiverConfig.UseNewPage = static_cast<std::uint8_t>(useNewPage);
    // More Enters than the one page end needs. CurrentPage shows how many times the loop really
    // ran.
    Continue(3);
    auto e = MakeEntry("BIG", "ZIP", 1, "961231", 30);
    quiver::ShowFileEntry(1, 1, e);
    EXPECT_EQ(1, quiver::CurrentPage) << useNewPage;
    EXPECT_EQ(1, quiver::ListedCount);
    // The second page: the header again, the file line with line 23, then 24 to 30.
    std::string header = Visible(PageBuffer->Line[0].str());
    EXPECT_EQ("[-#   1--", header.substr(0, 9)) << useNewPage;
    std::string fileLine = Visible(PageBuffer->Line[1].str());
    EXPECT_EQ("BIG.ZIP      F         1 31-12-96 Description line 23", fileLine) << useNewPage;
    // The 33 blanks are the width of name, mark, size and date, so further description lines stand
    // under the first.
    EXPECT_EQ(std::string(33, ' ') + " Description line 30", Visible(PageBuffer->Line[8].str()));
    EXPECT_TRUE(PageBuffer->Line[9].empty());
    EXPECT_EQ(9, quiver::LinesOnPage);
    // And the screen shows the same.
    EXPECT_EQ("BIG.ZIP      F         1 31-12-96 Description line 23", door_test::Row(2).substr(0, 53));
  }
}

TEST_F(DoorCall, UseNewPageMovesAnEntryThatDoesNotFit) {
  platform::SetClock(852076800LL);
  Continue(3);
  auto small = MakeEntry("SMALL", "ZIP", 1, "961231", 15);
  auto next = MakeEntry("NEXT", "ZIP", 1, "961231", 10);
  quiver::ShowFileEntry(1, 1, small);  // 16 lines with the header
  EXPECT_EQ(16, quiver::LinesOnPage);
  // With UseNewPage on, the page ends early: 16 + 11 = 27 lines, so NEXT starts whole on a page of
  // its own.
  quiver::ShowFileEntry(1, 1, next);  // 11 more do not fit in 23
  EXPECT_EQ(1, quiver::CurrentPage);
  EXPECT_EQ("[-#   2--", Visible(PageBuffer->Line[0].str()).substr(0, 9));
  EXPECT_EQ(11, quiver::LinesOnPage);

  SetUp();
  quiver::QuiverConfig.UseNewPage = 0;
  Continue(3);
  quiver::ShowFileEntry(1, 1, small);
  quiver::ShowFileEntry(1, 1, next);  // fills the page, then goes on
  EXPECT_EQ(1, quiver::CurrentPage);
  EXPECT_EQ(5, quiver::LinesOnPage);
}

TEST_F(DoorCall, AnEntryLongerThanAPageStartsAtTheTopOfOne) {
  platform::SetClock(852076800LL);
  Continue(3);
  // SMALL leaves 17 lines free, but BIG needs 31 and fits on no page, so it is moved to a fresh
  // one before it is split.
  quiver::ShowFileEntry(1, 1, MakeEntry("SMALL", "ZIP", 1, "961231", 5));
  quiver::ShowFileEntry(1, 1, MakeEntry("BIG", "ZIP", 1, "961231", 30));
  // One page end before BIG, one inside it: no page holds BIG's header alone.
  EXPECT_EQ(2, quiver::CurrentPage);
  EXPECT_EQ("BIG.ZIP      F         1 31-12-96 Description line 23", Visible(PageBuffer->Line[1].str()));
  std::string history = drive_.Get("QVSCR.1");
  ASSERT_EQ(2u * 14406, history.size());
  // History pages are numbered from 1. Page 2 is the first part of BIG, a full page of 23 lines,
  // and loading it sets LinesOnPage to match.
  quiver::LoadPageFromHistory(2);
  EXPECT_EQ("BIG.ZIP      F         1 31-12-96 Description line 1", Visible(PageBuffer->Line[1].str()));
  EXPECT_EQ(23, quiver::LinesOnPage);
}

TEST_F(DoorCall, PageEndThatEndsTheListing) {
  platform::SetClock(852076800LL);
  // One N for each call below. The first ends the listing inside the entry, and the rest of its 40
  // lines is never put on the page.
  platform::keyboard::FeedText("NN");
  auto e = MakeEntry("BIG", "ZIP", 1, "961231", 40);
  quiver::ShowFileEntry(1, 1, e);
  EXPECT_EQ(1, quiver::CurrentPage);
  EXPECT_EQ(23, quiver::LinesOnPage);
  quiver::ShowFileEntry(1, 1, e);  // the loop is asked again and stops at once
  EXPECT_EQ(2, quiver::CurrentPage);
}

TEST_F(DoorCall, DescriptionLines) {
  auto e = MakeEntry("X", "", 1, "961231", 3);
  // The first character of a description line is a mark: ">" is a sysop comment and gets a label
  // in the empty columns, "^" is a nuke line and gets none. Both marks are shown as blanks.
  e.Description[1] = ">a sysop comment";
  e.Description[2] = "^nuked: bad file";
  // Without the header line the file line is Line[0], and the two marked lines are 1 and 2.
  quiver::QuiverConfig.UseLine = 0;
  quiver::ShowFileEntry(1, 1, e);
  EXPECT_EQ("- QUIVER SYSOP COMMENT - " + std::string(8, ' ') + " a sysop comment", Visible(PageBuffer->Line[1].str()));
  EXPECT_EQ(std::string(33, ' ') + " nuked: bad file", Visible(PageBuffer->Line[2].str()));
}

TEST_F(DoorCall, RedrawShowsTheTagsAsTheyAreNow) {
  platform::SetClock(852076800LL);
  auto a = MakeEntry("ONE", "ZIP", 1234, "961231", 1);
  auto b = MakeEntry("TWO", "ZIP", 5678, "961231", 1);
  b.SizeComment = "2 disks";
  quiver::ShowFileEntry(1, 1, a);
  quiver::ShowFileEntry(1, 1, b);
  quiver::FlagRecord r{};
  r.Name = "TWO.ZIP";
  r.Conference = 1;
  r.Area = 1;
  // The tag is written straight to the tag database, past the door's own tagging, so the redraw
  // can only know of it by reading the file.
  drive_.Put("FLAGDB.1", door_test::Bytes(&r, sizeof r));
  quiver::RedrawPage(true);
  int line = PageBuffer->SlotLine[1];
  EXPECT_EQ("TWO.ZIP      F  <TAGGED> 31-12-96 Description line 1", Visible(PageBuffer->Line[line].str()));
  // Line counts from 0 and Row from 1.
  EXPECT_EQ("TWO.ZIP      F  <TAGGED> 31-12-96 Description line 1", door_test::Row(line + 1).substr(0, 52));
  EXPECT_EQ("ONE.ZIP      F      1234", Visible(PageBuffer->Line[PageBuffer->SlotLine[0]].str()).substr(0, 24));
  std::filesystem::remove(drive_.Host("FLAGDB.1"));
  quiver::RedrawPage(true);
  // The size column is built again from the slot, where the size comment still stands. The tag
  // mark covers it on the line but does not replace it in the slot.
  EXPECT_EQ("TWO.ZIP      F   2 disks 31-12-96 Description line 1", Visible(PageBuffer->Line[line].str()));
}

TEST_F(DoorCall, PageHistoryRoundTrip) {
  platform::SetClock(852076800LL);
  auto a = MakeEntry("FIRST", "ZIP", 1, "961231", 1);
  quiver::ShowFileEntry(1, 1, a);
  quiver::SavePageToHistory();
  // Saving does not empty the page. Setting LinesOnPage to 0 makes the next entry start at the
  // top, as after a page end.
  quiver::LinesOnPage = 0;
  auto b = MakeEntry("SECOND", "ZIP", 1, "961231", 1);
  quiver::ShowFileEntry(1, 1, b);
  quiver::SavePageToHistory();
  EXPECT_EQ(2, quiver::SavedPages);
  EXPECT_EQ(2u * 14406, drive_.Get("QVSCR.1").size());
  quiver::LoadPageFromHistory(1);
  EXPECT_EQ("FIRST.ZIP", PageBuffer->SlotName[0].str());
  // Header and file line: the count comes back with the page, so entries could go on from there.
  EXPECT_EQ(2, quiver::LinesOnPage);
  quiver::LoadPageFromHistory(2);
  EXPECT_EQ("SECOND.ZIP", PageBuffer->SlotName[0].str());
}

TEST_F(DoorCall, AHistoryCutShortIsARunTimeError) {
  platform::SetClock(852076800LL);
  quiver::ShowFileEntry(1, 1, MakeEntry("FIRST", "ZIP", 1, "961231", 1));
  quiver::SavePageToHistory();
  // Only 1000 of the 14406 bytes are left. The read must end the program rather than show a page
  // that is half old and half new. EXPECT_EXIT runs the call in a child process, so the exit does
  // not take the test down.
  drive_.Put("QVSCR.1", drive_.Get("QVSCR.1").substr(0, 1000));
  EXPECT_EXIT(quiver::LoadPageFromHistory(1), testing::ExitedWithCode(100), "");
}

TEST_F(DoorCall, ClearPageBufferKeepsTheProgress) {
  // The progress shares the record with the slots and lines but belongs to the listing, not to one
  // page, so clearing must go around it.
  PageBuffer->Progress[0] = 0x87;
  PageBuffer->SlotName[0] = "X";
  PageBuffer->Line[3] = "y";
  quiver::ClearPageBuffer();
  EXPECT_EQ(0x87, PageBuffer->Progress[0]);
  EXPECT_TRUE(PageBuffer->SlotName[0].empty());
  EXPECT_TRUE(PageBuffer->Line[3].empty());
  // An empty page counts as zero used lines and no files.
  EXPECT_EQ(0, quiver::LastUsedLine());
  EXPECT_FALSE(quiver::PageHasFiles());
}

}  // namespace
