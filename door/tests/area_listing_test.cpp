// The listing drivers over the sample BBS, with the real pager and page-end
// loop answering keys typed ahead, the node status file, the area
// descriptions and ZippySearch.
#include "area_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "call/caller_routines.h"
#include "door_entry.h"
#include "door_fixture.h"
#include "screen/key_wait.h"
#include "page_end_loop.h"
#include "runtime/runtime.h"
#include "file_lists/scan_animation.h"

using door_test::Bytes;
using door_test::DoorCall;

namespace {

// The clock is fixed because ages and day limits in the tests count back from it: a file of
// 13-06-96 is two days old, one of 14-06-96 one day.
constexpr long long kSampleToday = 834840000LL;  // 1996-06-15 12:00, the sample's today
// A node's record starts at its number times 346, with record 0 first. For node 1 the activity
// code is at 346 + 321 = 667, the text's length byte at 669 and the text from 670 on.
constexpr std::size_t kNodeRecord = 346;
constexpr std::size_t kActivityAt = 321;
constexpr std::size_t kActivityTextAt = 323;

// Row R (0-based) of the screen, trailing blanks cut.
std::string ScreenRow(int r) {
  std::string row = platform::screen::RowText(r);
  // On a blank row nothing is found and npos + 1 wraps to 0, so the whole row is erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

bool ScreenHas(const std::string& text) { return door_test::ScreenText().find(text) != std::string::npos; }

// A node status file of Records records, every byte a pattern that shows
// whether it was touched.
std::string NodeStatusBytes(int records) {
  std::string b(kNodeRecord * static_cast<std::size_t>(records), '\0');
  // The values run from 0x30 to 0x6C, so the codes 8, 17 and 18 and the text lengths used in the
  // tests cannot be mistaken for a byte left alone.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(0x30 + (i * 7) % 61);
  return b;
}

// Builds the expected file: code, length byte and text are replaced in place, the size stays, and
// what followed the text in the old record remains. Comparing whole files with this also catches a
// stray write into another record.
std::string WithActivity(std::string bytes, int node, std::uint8_t code, const std::string& text) {
  const std::size_t at = kNodeRecord * static_cast<std::size_t>(node);
  bytes[at + kActivityAt] = static_cast<char>(code);
  bytes[at + kActivityTextAt] = static_cast<char>(text.size());
  bytes.replace(at + kActivityTextAt + 1, text.size(), text);
  return bytes;
}

// Keys are queued before the call, since the drivers read them while they run; some tests check
// afterwards whether any are left over.
void Type(const std::string& keys) { platform::keyboard::FeedText(keys); }

class SampleListing : public door_test::SampleBbsCall {
 protected:
  void SetUp() override {
    SampleBbsCall::SetUp();
    platform::SetClock(kSampleToday);
    kit::ResetScanAnimation();
    // Level 20 is refused area 0, which the No Access test relies on; HeldFiles and Zippy set
    // levels of their own.
    kit::DropFile.SecurityLevel = 20;
    kit::DropFile.CurrentConference = 1;
    for (int c = 1; c <= 3; ++c) kit::DropFile.SetConferenceAllowed(c, true);
    entry_ = std::make_unique<kit::FileListEntry>();
    // The listing code sees the entry through a plain pointer while the fixture owns it, so
    // TearDown clears the pointer before entry_ is destroyed.
    quiver::ListEntry = entry_.get();
    quiver::ResetListing(1);
    platform::screen::Reset(7);
    kit::ResetAnsiEmulator();
  }
  void TearDown() override {
    quiver::ListEntry = nullptr;
    DoorCall::TearDown();
  }
  std::string NodeCfg() const { return drive_.Get("BBS/NODE.CFG"); }
  void PutNodeCfg(const std::string& bytes) const { drive_.Put("BBS/NODE.CFG", bytes); }
  std::uint8_t DropByte(std::size_t at) const { return reinterpret_cast<const std::uint8_t*>(&kit::DropFile)[at]; }

  std::unique_ptr<kit::FileListEntry> entry_;
};

// ---- the forward listing ---------------------------------------------------------

TEST_F(SampleListing, ListsAnAreaWithItsDescriptionAndEndsOnEnter) {
  PutNodeCfg(NodeStatusBytes(3));
  Type("\r");  // the end of the listing, Nr(s) empty: done
  quiver::ListArea(1, 3, true);
  // Enter at the end leaves ListingActive set, whereas N and Esc clear it; the flag tells the two
  // ways out apart.
  EXPECT_TRUE(quiver::ListingActive);
  EXPECT_EQ("Uploads - the newest files of the board.", ScreenRow(0)) << door_test::ScreenText();
  EXPECT_EQ("Please upload with a description.", ScreenRow(1));
  EXPECT_EQ("[-#   1--( 2 days old )", ScreenRow(2).substr(0, 23));
  EXPECT_EQ("DIRSORT.ZIP  F      3072 13-06-96 Uploaded by John Doe", ScreenRow(3).substr(0, 54));
  EXPECT_TRUE(ScreenHas("MODEMFAQ.TXT F      Text 14-06-96 Frequently asked questions about modems,"));
  // The page as the pager keeps it: the description first, then the files.
  EXPECT_EQ("@X07Please upload with a description.", quiver::PageBuffer->Line[1].str());
  EXPECT_EQ("DIRSORT.ZIP", quiver::PageBuffer->SlotName[0].str());
  EXPECT_EQ("MODEMFAQ.TXT", quiver::PageBuffer->SlotName[1].str());
  EXPECT_EQ(2, quiver::ListedCount);
  EXPECT_EQ(0, quiver::BackwardListing);
  EXPECT_EQ(1, quiver::ListingConference);
  EXPECT_EQ(3, quiver::ListingArea);
  EXPECT_EQ(1, DropByte(1291));
  // Node 1's record: code 18 and "Area 3"; every other byte as it was.
  EXPECT_EQ(WithActivity(NodeStatusBytes(3), 1, 18, "Area 3"), NodeCfg());
}

// ListedCount adds up over the pages of a run, while SlotName holds the current page alone. The
// first run, ended at page 1, gives the number the second must exceed once Enter has brought up
// page 2.
TEST_F(SampleListing, NEndsTheAreaAtThePageEndAndEnterGoesOn) {
  Type("N");
  quiver::ListArea(2, 3, false);
  EXPECT_FALSE(quiver::ListingActive);
  EXPECT_EQ(1, quiver::CurrentPage);
  EXPECT_EQ("PRG00001.ZIP", quiver::PageBuffer->SlotName[0].str());
  const int firstPage = quiver::ListedCount;

  Type("\rN");
  quiver::ListArea(2, 3, false);
  EXPECT_FALSE(quiver::ListingActive);
  EXPECT_EQ(2, quiver::CurrentPage);
  EXPECT_GT(quiver::ListedCount, firstPage);
  EXPECT_NE("PRG00001.ZIP", quiver::PageBuffer->SlotName[0].str());
  EXPECT_FALSE(ScreenHas("PRG00001.ZIP"));
  EXPECT_FALSE(platform::keyboard::KeyPressed());
}

// The jump shows the same two files again as page 2, and both showings count: 2 + 2 = 4. The last
// Enter ends the listing, so no key may be left.
TEST_F(SampleListing, AJumpAtTheEndListsOnFromTheNewPosition) {
  Type("J0\r");  // back to the top of the list
  Type("\r");
  quiver::ListArea(1, 3, false);
  EXPECT_EQ(2, quiver::CurrentPage);
  EXPECT_EQ(4, quiver::ListedCount);
  EXPECT_EQ("DIRSORT.ZIP", quiver::PageBuffer->SlotName[0].str());
  EXPECT_FALSE(platform::keyboard::KeyPressed());
}

// J, 1 and the first Enter make the jump. The search returns after it, so the second Enter must
// still be in the queue, where it is read as 13.
TEST_F(SampleListing, AJumpAtTheEndOfAKeywordSearchDoesNotSearchOn) {
  Type("J1\r\r");  // every driver but the forward listing counts as backward: 0 is no jump
  quiver::SearchAreaByKeyword("modem", 1, 3, false);
  EXPECT_EQ(1, quiver::CurrentPage);
  EXPECT_TRUE(platform::keyboard::KeyPressed());
  EXPECT_EQ(13, kit::DoorReadKey());
  platform::keyboard::Clear();
}

// MODEMFAQ.TXT of 14-06 comes above DIRSORT.ZIP of 13-06, the opposite of ListArea's order. A find
// result of 0 means that the row begins with the name.
TEST_F(SampleListing, ReverseListingShowsTheNewestFirst) {
  Type("\r");
  quiver::ListAreaReverse(1, 3, false);
  EXPECT_EQ(1, quiver::BackwardListing);
  EXPECT_EQ(0u, ScreenRow(3).find("MODEMFAQ.TXT")) << door_test::ScreenText();
  EXPECT_TRUE(ScreenHas("DIRSORT.ZIP"));
  EXPECT_EQ(1, DropByte(1291));
}

TEST_F(SampleListing, AConferenceWithoutAreasListsNothingAtAll) {
  quiver::ListArea(3, 1, true);
  EXPECT_FALSE(quiver::ListingActive);
  // An empty screen reads as 25 line ends, one for each row, so even a single visible character
  // would fail this.
  EXPECT_EQ(std::string(25, '\n'), door_test::ScreenText());
}

// ---- area 0 -------------------------------------------------------------------------

struct HeldCase {
  int level, sysOpLevel;
  bool listed;
};
// GoogleTest finds this by argument-dependent lookup and describes a failing case with it, in
// place of a dump of the struct's bytes.
void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << "level " << c.level << ", sysop level " << c.sysOpLevel;
}

class HeldFiles : public SampleListing, public testing::WithParamInterface<HeldCase> {};

// Area 0 opens once the caller's level reaches SysOpLevel. A refused call must leave the node file
// as it was, so the check has to come before the node is marked.
TEST_P(HeldFiles, AreListedFromTheSysOpLevelOn) {
  kit::DropFile.SecurityLevel = static_cast<std::uint16_t>(GetParam().level);
  quiver::QuiverConfig.SysOpLevel = static_cast<std::uint8_t>(GetParam().sysOpLevel);
  PutNodeCfg(NodeStatusBytes(2));
  Type("\r");
  quiver::ListArea(1, 0, false);
  if (GetParam().listed) {
    EXPECT_TRUE(ScreenHas("FREEGAME.ZIP")) << door_test::ScreenText();
    EXPECT_EQ(WithActivity(NodeStatusBytes(2), 1, 18, "Area 0"), NodeCfg());
  } else {
    EXPECT_EQ("No Access.", ScreenRow(0));
    EXPECT_EQ(0x0B, platform::screen::At(0, 0).attr);  // Foreground #4 on black
    EXPECT_FALSE(quiver::ListingActive);
    EXPECT_EQ(NodeStatusBytes(2), NodeCfg());
    // A refused listing has no page end to use up the Enter typed for the other cases.
    platform::keyboard::Clear();
  }
}

// The cases sit around the limit: 254 against 255 is one short, 255 against 255 just enough, and
// 20 against 20 shows that the configured level counts, not a fixed 255.
INSTANTIATE_TEST_SUITE_P(Levels, HeldFiles,
                         testing::Values(HeldCase{100, 255, false}, HeldCase{254, 255, false},
                                         HeldCase{255, 255, true}, HeldCase{20, 20, true}));

// No key is typed before the three calls, since a refusal asks for none. Each call ends its own
// line, so the messages stack up in rows 0 to 2.
TEST_F(SampleListing, TheScanAndTheSearchesSayNoAccessOnTheScanningLine) {
  quiver::ScanAreaNewFiles(9999, 1, 0, false);
  quiver::SearchAreaByName("*.*", 1, 0, false);
  quiver::SearchAreaByKeyword("a", 1, 0, false);
  for (int r = 0; r < 3; ++r) EXPECT_EQ("Scanning Main            [0] : No Access.", ScreenRow(r)) << r;
  // The areas above it are open to the same caller.
  Type("\r");
  quiver::ListArea(1, 3, false);
  EXPECT_TRUE(ScreenHas("DIRSORT.ZIP"));
}

// ---- the reader's failures ---------------------------------------------------------------

class ListErrors : public DoorCall {};

// Code n lands in row n - 1, and code 9 writes no text. The padding is 42 columns wide, exactly
// the length of the longest text, the one for code 4; column 41 is thus the last that must carry
// the colour.
TEST_F(ListErrors, ArePaddedAndColouredAsTheReaderAnswers) {
  const char* texts[] = {"Incorrect use of function.", "This conference has no areas.", "DIRX.TXT file not present.",
                         "Error while trying to reset DIRX.TXT file.", "No entry found."};
  for (int code = 1; code <= 5; ++code) quiver::ShowListError(static_cast<std::uint8_t>(code));
  quiver::ShowListError(9);
  for (int code = 1; code <= 5; ++code) {
    std::string expected = texts[code - 1];
    expected.resize(42, ' ');
    EXPECT_EQ(expected, platform::screen::RowText(code - 1).substr(0, 42)) << code;
    EXPECT_EQ(0x0B, platform::screen::At(code - 1, 0).attr);
    EXPECT_EQ(0x0B, platform::screen::At(code - 1, 41).attr);  // the padding in the colour too
  }
  EXPECT_EQ("", ScreenRow(5));  // another code: the colours alone
  EXPECT_EQ("", ScreenRow(6));
}

TEST_F(SampleListing, ANewFilesScanReportsEveryFailureOnTheScanningLine) {
  // Graphics gets an area whose directory is not on disk.
  std::string confer = drive_.Get("BBS/CONFER.CFG");
  kit::ConferenceRecord graphics;
  // Conference 1 is the first record, so Graphics, number 3, lies two records in. It needs the
  // areas flag as well as the path; without the flag the scan would stop at the message for a
  // conference without areas.
  std::memcpy(static_cast<void*>(&graphics), confer.data() + 2 * sizeof graphics, sizeof graphics);
  graphics.HasFileAreas = 1;
  graphics.SetAreaDir(1, "C:\\BBS\\CONF3\\GONE\\");
  confer.replace(2 * sizeof graphics, sizeof graphics, Bytes(&graphics, sizeof graphics));
  drive_.Put("BBS/CONFER.CFG", confer);
  // The list of Main's area 2 held open by someone who shares it with nobody.
  platform::dos::Handle held = 0;
  // Opening with deny-all makes the reader's own open fail, so the handle has to stay open until
  // the scans are done.
  ASSERT_EQ(0, platform::dos::Open("C:\\BBS\\CONF1\\DIR2.TXT",
                                   static_cast<std::uint8_t>(platform::dos::kReadAccess) | platform::dos::kDenyAll, held));

  // The four scans lead to the texts of ShowListError's codes 5, 1, 3 and 4; code 2 has the next
  // test to itself.
  quiver::ScanAreaNewFiles(1, 1, 1, false);   // nothing from the last day
  quiver::ScanAreaNewFiles(30, 1, 10, false);  // no such area
  quiver::ScanAreaNewFiles(30, 3, 1, false);   // the directory is gone
  quiver::ScanAreaNewFiles(30, 1, 2, false);   // the list will not open
  EXPECT_EQ(platform::dos::Close(held), platform::dos::kOk);
  const std::string main = "Scanning Main            ";
  EXPECT_EQ(main + "[1] : No entry found.", ScreenRow(0)) << door_test::ScreenText();
  EXPECT_EQ(main + "[10] : Incorrect use of function.", ScreenRow(1));
  EXPECT_EQ("Scanning Graphics        [1] : DIRX.TXT file not present.", ScreenRow(2));
  EXPECT_EQ(main + "[2] : Error while trying to reset DIRX.TXT file.", ScreenRow(3));
  // The text keeps its padding to 42 columns in its colour.
  EXPECT_EQ(0x0B, platform::screen::At(0, 31 + 41).attr);
  EXPECT_FALSE(quiver::ListingActive);
}

TEST_F(SampleListing, AScanOfAConferenceWithoutAreasSaysSo) {
  quiver::ScanAreaNewFiles(30, 3, 1, false);
  EXPECT_EQ("Scanning Graphics        [1] : This conference has no areas.", ScreenRow(0));
}

// SearchAreaByName has a text of its own for each result, none of them shared with the new-files
// scan. The keyword search is held to the same "No Match." for an area read to its end without a
// hit.
TEST_F(SampleListing, TheNameSearchHasItsOwnTexts) {
  quiver::SearchAreaByName("*.*", 1, 10, false);      // result 1
  quiver::SearchAreaByName("*.*", 3, 1, false);       // result 2
  quiver::SearchAreaByName("*.*", 1, 4, false);       // result 3: area 4 has no directory
  quiver::SearchAreaByName("NOSUCH.*", 1, 1, false);  // the end of the list
  quiver::SearchAreaByKeyword("nosuchword", 1, 1, false);
  EXPECT_EQ("Scanning Main            [10] : No files found.", ScreenRow(0)) << door_test::ScreenText();
  EXPECT_EQ("Scanning Graphics        [1] : Error reading dirx.txt file.", ScreenRow(1));
  EXPECT_EQ("Scanning Main            [4] : Wrong date format.", ScreenRow(2));
  EXPECT_EQ("Scanning Main            [1] : No Match.", ScreenRow(3));
  EXPECT_EQ("Scanning Main            [1] : No Match.", ScreenRow(4));
}

// ---- the new-files scan --------------------------------------------------------------------

TEST_F(SampleListing, ANewFilesScanMarksTheNodeWithCode17) {
  PutNodeCfg(NodeStatusBytes(2));
  Type("\r");
  // One day back from the fixed clock reaches MODEMFAQ.TXT of 14-06-96 but not DIRSORT.ZIP of the
  // day before. The scan writes code 17 where ListArea writes 18.
  quiver::ScanAreaNewFiles(1, 1, 3, false);
  EXPECT_EQ(1, quiver::BackwardListing);
  EXPECT_EQ(0u, ScreenRow(3).find("MODEMFAQ.TXT")) << door_test::ScreenText();
  EXPECT_FALSE(ScreenHas("DIRSORT.ZIP"));  // two days old
  EXPECT_EQ(WithActivity(NodeStatusBytes(2), 1, 17, "Area 3"), NodeCfg());
}

// ---- node.cfg ----------------------------------------------------------------------------

TEST_F(SampleListing, ANodeInState8KeepsItsRecord) {
  // Code 8 in the record holds off the write that ListArea otherwise makes, so the whole file, old
  // text included, must come out equal.
  const std::string busy = WithActivity(NodeStatusBytes(3), 1, 8, "In a chat");
  PutNodeCfg(busy);
  Type("\r");
  quiver::ListArea(1, 3, false);
  EXPECT_EQ(busy, NodeCfg());
}

TEST_F(SampleListing, SetNodeActivityCutsTheTextAndTouchesOnlyItsNode) {
  PutNodeCfg(NodeStatusBytes(4));
  // The text is cut to its first 20 characters, and the length byte says 20 rather than the full
  // length. The second call shows that an empty text is written as length 0 and not skipped.
  quiver::SetNodeActivity(2, 18, "Area 1 of a conference with a long name");
  EXPECT_EQ(WithActivity(NodeStatusBytes(4), 2, 18, "Area 1 of a conferen"), NodeCfg());
  EXPECT_EQ(20, NodeCfg()[2 * kNodeRecord + kActivityTextAt]);
  quiver::SetNodeActivity(2, 17, "");
  EXPECT_EQ(17, NodeCfg()[2 * kNodeRecord + kActivityAt]);
  EXPECT_EQ(0, NodeCfg()[2 * kNodeRecord + kActivityTextAt]);
}

TEST_F(SampleListing, NoNodeFileOrNoRecordForTheNodeChangesNothing) {
  std::filesystem::remove(drive_.Host("BBS/NODE.CFG"));
  quiver::SetNodeActivity(1, 18, "Area 1");
  EXPECT_FALSE(drive_.Has("BBS/NODE.CFG"));
  // 346 bytes for node 0 and 3 more: node 1's record begins but is not complete, and it must be
  // neither patched nor filled up.
  const std::string shortFile = NodeStatusBytes(1) + "abc";
  PutNodeCfg(shortFile);
  quiver::SetNodeActivity(1, 18, "Area 1");
  EXPECT_EQ(shortFile, NodeCfg());
}

// ---- area descriptions --------------------------------------------------------------------

TEST_F(SampleListing, DescriptionOffsetsComeFromTheIndex) {
  const std::string dat = drive_.Get("BBS/QVADI.DAT");
  const std::int32_t main1 = quiver::LookupAreaDescOffset(1, 1);
  // 0 stands for no description, so the offset has to be positive before 13 is taken from it
  // below. It points just past the marker line, which is 13 bytes long with its line end.
  ASSERT_GT(main1, 0);
  EXPECT_EQ("@X0FUtilities", dat.substr(static_cast<std::size_t>(main1), 13));
  EXPECT_EQ("@INDEX@  11\r\n", dat.substr(static_cast<std::size_t>(main1) - 13, 13));
  EXPECT_EQ(0, quiver::LookupAreaDescOffset(1, 9));
  EXPECT_EQ(0, quiver::LookupAreaDescOffset(3, 1));
  drive_.Put("BBS/QVADI.IDX", "");
  EXPECT_EQ(0, quiver::LookupAreaDescOffset(1, 1));
  std::filesystem::remove(drive_.Host("BBS/QVADI.IDX"));
  EXPECT_EQ(0, quiver::LookupAreaDescOffset(1, 1));
}

TEST_F(SampleListing, ADescriptionEndsAtALineHoldingTheMarker) {
  // Main's upload area: its later block ends at the marker of the next one.
  quiver::ShowAreaDescription(1, 3);
  EXPECT_EQ("Uploads - the newest files of the board.", ScreenRow(0)) << door_test::ScreenText();
  EXPECT_EQ("Please upload with a description.", ScreenRow(1));
  EXPECT_EQ("", ScreenRow(2));
  EXPECT_EQ(2, quiver::LinesOnPage);
  EXPECT_EQ("@X07Please upload with a description.", quiver::PageBuffer->Line[1].str());
}

TEST_F(SampleListing, AMissingDescriptionFileShowsNothing) {
  std::filesystem::remove(drive_.Host("BBS/QVADI.DAT"));
  // Text put on the screen beforehand shows that a missing file does not even clear the screen.
  kit::DoorWrite("kept");
  quiver::ShowAreaDescription(1, 1);
  EXPECT_EQ("kept", ScreenRow(0));
  EXPECT_EQ(0, quiver::LinesOnPage);
}

TEST_F(SampleListing, ADamagedIndexShowsNoDescription) {
  std::string index = drive_.Get("BBS/QVADI.IDX");
  // The index is a row of 4-byte offsets, so entries 1 and 2 sit at bytes 4 and 8. Neither -5 nor
  // 2 to the 30th is a position inside the description file, and both must count as no
  // description.
  const std::int32_t negative = -5, beyond = 1 << 30;
  std::memcpy(index.data() + 4 * 1, &negative, 4);  // conference 1, area 1
  std::memcpy(index.data() + 4 * 2, &beyond, 4);    // conference 1, area 2
  drive_.Put("BBS/QVADI.IDX", index);
  kit::DoorWrite("kept");
  quiver::ShowAreaDescription(1, 1);
  EXPECT_EQ("kept", ScreenRow(0));
  quiver::ShowAreaDescription(1, 2);
  EXPECT_EQ(0, quiver::LinesOnPage);
}

TEST_F(SampleListing, ADescriptionLongerThanThePageGoesOnWithTheLineThatDidNotFit) {
  Type("\rN");  // past the description's page end, then end at the listing's first
  quiver::ListArea(2, 1, true);
  EXPECT_EQ("Source area, line 24 of a description longer than a page.", ScreenRow(0)) << door_test::ScreenText();
  EXPECT_EQ("Source area, line 30 of a description longer than a page.", ScreenRow(6));
  EXPECT_NE(std::string::npos, ScreenRow(8).find("TVISION.ZIP"));
  // The description's full page went to the page history first.
  const std::string history = drive_.Get("BBS/QVSCR.1");
  ASSERT_GE(history.size(), sizeof(quiver::PageRecord));
  quiver::PageRecord first;
  std::memcpy(static_cast<void*>(&first), history.data(), sizeof first);
  EXPECT_EQ("@X07@X07Source area, line 1 of a description longer than a page.", first.Line[0].str());
  EXPECT_EQ("@X07@X07Source area, line 23 of a description longer than a page.", first.Line[22].str());
  EXPECT_TRUE(first.Line[23].empty());
}

// Esc ends the area before a file is listed, yet the node carries the area's code and text:
// marking it does not depend on files being shown.
TEST_F(SampleListing, EscAtTheDescriptionsPageEndEndsTheArea) {
  PutNodeCfg(NodeStatusBytes(2));
  Type("\x1b");
  quiver::ListArea(2, 1, true);
  EXPECT_FALSE(quiver::ListingActive);
  EXPECT_EQ(0, quiver::ListedCount);
  EXPECT_EQ(WithActivity(NodeStatusBytes(2), 1, 18, "Area 1"), NodeCfg());
}

// ---- the keyword search ----------------------------------------------------------------------

TEST_F(SampleListing, AKeywordHitStandsOutInTheDescription) {
  Type("\r");
  quiver::SearchAreaByKeyword("modem", 1, 3, false);
  int row = -1;
  for (int r = 0; r < 25; ++r)
    if (ScreenRow(r).find("MODEMFAQ.TXT") == 0) row = r;
  ASSERT_GE(row, 0) << door_test::ScreenText();
  const std::string line = platform::screen::RowText(row);
  // The hit is shown in capitals although the list has it small. "about " is 6 characters long, so
  // the first M is at hit + 6, the last letter of the hit at hit + 10, and the s at hit + 11 is
  // back in the normal colour.
  const std::size_t hit = line.find("about MODEMs,");
  ASSERT_NE(std::string::npos, hit) << line;
  EXPECT_EQ(0x1F, platform::screen::At(row, static_cast<int>(hit + 6)).attr);   // Foreground #2 on blue
  EXPECT_EQ(0x1F, platform::screen::At(row, static_cast<int>(hit + 10)).attr);
  EXPECT_EQ(0x03, platform::screen::At(row, static_cast<int>(hit + 11)).attr);  // Filelist #1 on black
  EXPECT_FALSE(ScreenHas("DIRSORT.ZIP"));
  EXPECT_TRUE(quiver::ListingActive);
}

// ---- ZippySearch ------------------------------------------------------------------------------

// Adds an entry with accented letters (code page 437) to Main's area 1.
void AddAccentedEntry(const testing_support::DosDriveC& drive) {
  std::string list = drive.Get("BBS/CONF1/UTILS/DIR1.TXT");
  // The literal is split after \xE1 because the e would otherwise be read as one more hex digit of
  // the escape.
  list += "STRASSE.ZIP   F 960601\r\n Stra\xE1" "e in M\x81nchen und \x84" "rger\r\n";
  drive.Put("BBS/CONF1/UTILS/DIR1.TXT", list);
  drive.Put("BBS/CONF1/UTILS/STRASSE.ZIP", "zip");
}

class Zippy : public SampleListing {
 protected:
  void SetUp() override {
    SampleListing::SetUp();
    // An empty DoorArgument makes RunZippySearch ask at its prompts; the tests that set one go
    // straight to the search.
    kit::DropFile.DoorArgument = "";
    kit::DropFile.SecurityLevel = 255;
  }
};

TEST_F(Zippy, TheTitleAndEscAtTheFirstPrompt) {
  // The x is no answer to the prompt and leaves no trace on the screen; Esc then ends the mode.
  Type("x\x1b");
  quiver::RunZippySearch();
  EXPECT_EQ("Quiver v1.20 - ZippySearch", ScreenRow(2));
  EXPECT_EQ("Search on [F]ilename/[K]eyword: Exiting.", ScreenRow(4));
}

TEST_F(Zippy, AFileNameWithDosWildcardsInOneArea) {
  Type("f");
  Type("pkz?04g.*\r");  // upper-cased as typed
  // The digit picks the area without an Enter; the one typed next belongs to the end of the
  // listing.
  Type("1");
  Type("\r");  // the end of the listing
  quiver::RunZippySearch();
  EXPECT_TRUE(ScreenHas("PKZ204G.EXE  F     20480")) << door_test::ScreenText();
  EXPECT_FALSE(ScreenHas("ARJ241A.EXE"));
  EXPECT_EQ(1, quiver::ListedCount);
  EXPECT_EQ(1, quiver::ListingArea);
}

// The answers are kind, pattern and area, and 7 lies above the sample's areas 0 to 3. A 7 in a
// door argument behaves differently: the selector cases below expect one Scanning line for it.
TEST_F(Zippy, TheAreaPromptAndADigitAboveTheAreasSearchesNothing) {
  Type("F*.*\r7");
  quiver::RunZippySearch();
  EXPECT_EQ("Filename.", ScreenRow(4).substr(std::string("Search on [F]ilename/[K]eyword: ").size()));
  EXPECT_EQ("wildcards (*) and (?) are supported!: *.*", ScreenRow(7));
  EXPECT_EQ("Areas - (0-3), (Upload), (All), (Global), (Enter=None):", ScreenRow(9));
  EXPECT_FALSE(ScreenHas("Scanning"));
  EXPECT_EQ(0, quiver::ListedCount);
}

// Both runs stop in the keyword editor, one by Esc and one by Enter on an empty text, so the area
// prompt must not appear.
TEST_F(Zippy, EscOrNothingInTheEditorEndsTheMode) {
  Type("K\x1b");
  quiver::RunZippySearch();
  Type("K\r");
  quiver::RunZippySearch();
  EXPECT_FALSE(ScreenHas("Areas - ("));
}

TEST_F(Zippy, AKeywordWithAccentedLettersMatchesWithoutRegardToCase) {
  AddAccentedEntry(drive_);
  Type("K");
  // A key is fed as its character and scan code. The umlaut comes with scan code 0, so its
  // character alone must be enough for the editor.
  platform::keyboard::FeedKey({0x6D, 0x32});  // m
  platform::keyboard::FeedKey({0x81, 0});     // u umlaut, small
  Type("nchen\r");
  Type("1");
  Type("\r");
  quiver::RunZippySearch();
  EXPECT_TRUE(ScreenHas("STRASSE.ZIP")) << door_test::ScreenText();
  // Case folding covers code page 437: the small umlaut 0x81 is shown as the capital 0x9A within
  // the hit, while 0xE1 and 0x84 outside it stay as listed.
  EXPECT_TRUE(ScreenHas("Stra\xE1" "e in M\x9A" "NCHEN und \x84" "rger"));
  EXPECT_EQ(1, quiver::ListedCount);
}

TEST_F(Zippy, TheKeywordsAreaPromptAndADigitAboveTheAreas) {
  Type("Kmodem\r9");
  quiver::RunZippySearch();
  EXPECT_EQ("Search for: modem", ScreenRow(6));
  EXPECT_EQ(" Areas - (0-3), (Upload), (All), (Global), (Enter=None):", ScreenRow(8));
  EXPECT_FALSE(ScreenHas("Scanning"));
}

TEST_F(Zippy, OneWordOfDoorArgumentIsNotEnough) {
  kit::DropFile.DoorArgument = "modem";
  // The mode ends the whole program here, so it runs in a child process. EXPECT_EXIT matches its
  // pattern against the child's stderr, hence the exit procedure that writes the screen there.
  EXPECT_EXIT(
      {
        platform::ExitProc = [] {
          std::fputs(door_test::ScreenText().c_str(), stderr);
          std::fflush(stderr);
        };
        quiver::RunZippySearch();
      },
      testing::ExitedWithCode(0), "\n Not enough parameters.\n");
}

TEST_F(Zippy, ADoorArgumentSearchesOneArea) {
  // The first word is the keyword, the second the area. The hit appears with the capital 0x8E
  // although the list holds 0x84; the 0x81 of the word before it stays small.
  AddAccentedEntry(drive_);
  kit::DropFile.DoorArgument = "\x8E" "RGER 1";  // upper-case A umlaut finds the small one
  Type("\r");
  quiver::RunZippySearch();
  EXPECT_TRUE(ScreenHas("STRASSE.ZIP")) << door_test::ScreenText();
  EXPECT_TRUE(ScreenHas("M\x81" "nchen und \x8E" "RGER"));
  EXPECT_EQ(1, quiver::ListedCount);
}

// searches is the number of Scanning lines on the screen; the other two are what ListingConference
// and ListingArea must hold at the end.
struct SelectorCase {
  const char* argument;
  int searches, lastConference, lastArea;
};
void PrintTo(const SelectorCase& c, std::ostream* os) { *os << '"' << c.argument << '"'; }

class ZippySelectors : public Zippy, public testing::WithParamInterface<SelectorCase> {};

// A keyword found nowhere: every area searched leaves its one line.
TEST_P(ZippySelectors, ChooseTheAreasSearched) {
  // Closing conference 3 leaves two with four areas each, so A together with G makes 8 searches
  // and ends at conference 2, area 3.
  kit::DropFile.SetConferenceAllowed(3, false);
  kit::DropFile.DoorArgument = GetParam().argument;
  // Preset to values outside the sample, so that a selector that searches nothing is recognised by
  // 0 and 99 still standing.
  quiver::ListingConference = 0;
  quiver::ListingArea = 99;
  quiver::RunZippySearch();
  int searches = 0;
  for (int r = 0; r < 25; ++r)
    if (ScreenRow(r).find("Scanning ") == 0) ++searches;
  EXPECT_EQ(GetParam().searches, searches) << door_test::ScreenText();
  EXPECT_EQ(GetParam().lastConference, quiver::ListingConference);
  EXPECT_EQ(GetParam().lastArea, quiver::ListingArea);
}

// A takes areas 0 to 3, U the upload area 3, H area 0, and a digit that area, even one above the
// last. G repeats the choice in each open conference and alone means the same as A with G. Letter
// case does not matter. X, or two blanks between selectors, searches nothing.
INSTANTIATE_TEST_SUITE_P(
    DoorArguments, ZippySelectors,
    testing::Values(SelectorCase{"nosuchword A", 4, 1, 3}, SelectorCase{"nosuchword u", 1, 1, 3},
                    SelectorCase{"nosuchword H", 1, 1, 0}, SelectorCase{"nosuchword 7", 1, 1, 7},
                    SelectorCase{"nosuchword a g", 8, 2, 3}, SelectorCase{"nosuchword G", 8, 2, 3},
                    SelectorCase{"nosuchword U G", 2, 2, 3}, SelectorCase{"nosuchword h g", 2, 2, 0},
                    SelectorCase{"nosuchword X", 0, 0, 99}, SelectorCase{"nosuchword A  G", 0, 0, 99}));

TEST_F(Zippy, AKeywordWithAGSearchesEveryConferenceWithAccess) {
  kit::DropFile.DoorArgument = "modem a g";
  kit::DropFile.SetConferenceAllowed(2, false);
  kit::DropFile.SetConferenceAllowed(200, false);
  Type(std::string(10, '\r'));
  quiver::RunZippySearch();
  // Main's areas 0 to 3, then Graphics' only area 0; Programming is closed.
  EXPECT_EQ(3, quiver::ListingConference);
  EXPECT_EQ(0, quiver::ListingArea);
  EXPECT_TRUE(ScreenHas("Scanning Graphics        [0] : No Match.")) << door_test::ScreenText();
  EXPECT_FALSE(ScreenHas("Programming"));
  // The last area with hits was Main's upload area.
  const std::string listed = drive_.Get("BBS/QUIVERFB.1");
  // 23 bytes are a single record, so one file was listed. Byte 0 is the name's length and the name
  // starts at 1; 13 bytes of name, 2 of conference and 4 of size put the area at 19, the same
  // place as in FlagRecord.
  ASSERT_EQ(23u, listed.size());
  EXPECT_EQ("MODEMFAQ.TXT", listed.substr(1, 12));
  EXPECT_EQ(3, listed[19]);
}

}  // namespace
