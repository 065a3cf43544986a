// The three searches over the file-list reader.
#include "file_lists/file_list_search.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/core_utilities.h"
#include "file_lists/tests/file_list_test_support.h"
#include "runtime/runtime.h"

namespace {

using file_list_test::ReaderFixture;

// The clock at noon of a day (local time as the run time breaks it down).
void SetToday(int year, int month, int day) {
  // tm counts years from 1900 and months from 0, so 15 June 1996 goes in as 96, 5, 15. timegm
  // reads the fields as UTC; noon leaves twelve hours on either side before a zone offset could
  // turn the day.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  platform::SetClock(static_cast<long long>(timegm(&tm)));
}

class FileListSearches : public ReaderFixture {
 protected:
  void SetUp() override {
    ReaderFixture::SetUp();
    SetToday(1996, 6, 15);
  }
  void TearDown() override {
    platform::SetClock(-1);
    ReaderFixture::TearDown();
  }

  std::unique_ptr<kit::FileListEntry> entry_ = std::make_unique<kit::FileListEntry>();
};

// The first call passes true to start the scan and the later ones false to go on from the entry
// before. Any result but kEntryRead ends the loop and goes to last, so a test can tell the end of
// the list from a failure.
std::vector<std::string> NewNames(int days, bool stopAtOld, kit::FileListEntry& e, std::uint8_t* last = nullptr) {
  std::vector<std::string> names;
  std::uint8_t r = kit::FindNewFileEntry(1, 1, e, static_cast<std::uint16_t>(days), true, stopAtOld);
  while (r == kit::kEntryRead) {
    names.push_back(kit::EntryFullName(e));
    r = kit::FindNewFileEntry(1, 1, e, static_cast<std::uint16_t>(days), false, stopAtOld);
  }
  if (last) *last = r;
  return names;
}

TEST_F(FileListSearches, NewFilesStopAtTheFirstOldOne) {
  OneList("ANCIENT.ZIP F 960101\r\n x\r\nOLD.ZIP F 960603\r\n x\r\nNEW.ZIP F 960612\r\n x\r\n");
  std::uint8_t last = 0;
  EXPECT_EQ(NewNames(10, true, *entry_, &last), std::vector<std::string>{"NEW.ZIP"});
  EXPECT_EQ(last, kit::kEndOfList);
  EXPECT_EQ(NewNames(20, true, *entry_), (std::vector<std::string>{"NEW.ZIP", "OLD.ZIP"}));
}

TEST_F(FileListSearches, NewFilesPassOverOldOnesWhenAsked) {
  OneList("A.ZIP F 960613\r\nOLD.ZIP F 900101\r\nBAD.ZIP F 96XX01\r\nB.ZIP F 960614\r\nC.ZIP F 960615\r\n");
  EXPECT_EQ(NewNames(5, false, *entry_), (std::vector<std::string>{"C.ZIP", "B.ZIP", "A.ZIP"}));
  // A date that does not convert does not pass, so it ends a stopping scan.
  EXPECT_EQ(NewNames(5, true, *entry_), (std::vector<std::string>{"C.ZIP", "B.ZIP"}));
}

// The file is dated two days ahead: it passes a limit of 5 days and fails a limit of 1, so the
// distance from today counts even when the date lies ahead.
TEST_F(FileListSearches, AFileFromTheFutureIsNew) {
  OneList("FUTURE.ZIP F 960617\r\n x\r\n");
  EXPECT_EQ(NewNames(5, true, *entry_), std::vector<std::string>{"FUTURE.ZIP"});
  EXPECT_TRUE(NewNames(1, true, *entry_).empty());
}

// Dates are yymmdd in the 1900s, so 00 is 1900. The bad ones are empty or short, have month 13 or
// day 32, or hold something other than digits.
TEST(FileListDates, DayNumbers) {
  EXPECT_EQ(kit::ListDateDayNumber("960615"), kit::DateToDayNumber(15, 6, 1996));
  EXPECT_EQ(kit::ListDateDayNumber("000101"), kit::DateToDayNumber(1, 1, 1900));
  for (const char* bad : {"", "9606", "96061", "961315", "960632", "96-6-1", "abcdef"})
    EXPECT_EQ(kit::ListDateDayNumber(bad), kit::kNoDayNumber) << bad;
}

// Matches come in list order and keep the case of the list, while the pattern ignores case. *.*
// also takes README, which has no extension, and a pattern without a dot, such as T*, also takes
// names that have one.
TEST_F(FileListSearches, NamesByWildcard) {
  OneList("GAME10.ZIP F 960101\r\n x\r\nREADME F 960101\r\n x\r\ngame11.zip F 960101\r\nTOOL.ARJ F 960101\r\n");
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"*.ZIP", {"GAME10.ZIP", "game11.zip"}},
      {"*.zip", {"GAME10.ZIP", "game11.zip"}},
      {"*.*", {"GAME10.ZIP", "README", "game11.zip", "TOOL.ARJ"}},
      {"GAME1?.ZIP", {"GAME10.ZIP", "game11.zip"}},
      {"README", {"README"}},
      {"T*", {"TOOL.ARJ"}},
      {"*", {"GAME10.ZIP", "README", "game11.zip", "TOOL.ARJ"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    std::uint8_t r = kit::FindFileEntry(1, 1, *entry_, c.pattern, true);
    while (r == kit::kEntryRead) {
      found.push_back(kit::EntryFullName(*entry_));
      r = kit::FindFileEntry(1, 1, *entry_, c.pattern, false);
    }
    EXPECT_EQ(r, kit::kEndOfList);
    EXPECT_EQ(found, c.want) << c.pattern;
  }
}

// The search ignores case and puts the hit in capitals between the two marks, so Modems becomes
// |15MODEM|07s. The second modem in that line stays as it was, and a line that starts with > is
// searched like the others.
TEST_F(FileListSearches, TextIsMarkedAtItsFirstHitInEachLine) {
  OneList(
      "MODEMFAQ.TXT F 960614\r\n"
      " Questions about Modems: a modem FAQ.\r\n"
      " Init strings.\r\n"
      ">Sysop: my MODEM is a US Robotics.\r\n"
      "OTHER.ZIP F 960101\r\n"
      " Nothing here.\r\n"
      "MODEM.ZIP F 960101\r\n"
      " A terminal program.\r\n");
  std::uint8_t r = kit::SearchFileEntries(1, 1, *entry_, "modem", "|15", "|07", true);
  ASSERT_EQ(r, kit::kEntryRead);
  EXPECT_EQ(entry_->FileName.str(), "MODEMFAQ");
  EXPECT_EQ(entry_->Description[0].str(), " Questions about |15MODEM|07s: a modem FAQ.");
  EXPECT_EQ(entry_->Description[1].str(), " Init strings.");
  EXPECT_EQ(entry_->Description[2].str(), ">Sysop: my |15MODEM|07 is a US Robotics.");
  // A hit in the name alone: the entry passes and nothing is marked.
  r = kit::SearchFileEntries(1, 1, *entry_, "modem", "|15", "|07", false);
  ASSERT_EQ(r, kit::kEntryRead);
  EXPECT_EQ(entry_->FileName.str(), "MODEM");
  EXPECT_EQ(entry_->Description[0].str(), " A terminal program.");
  EXPECT_EQ(kit::SearchFileEntries(1, 1, *entry_, "modem", "|15", "|07", false), kit::kEndOfList);
  // An empty text is found nowhere.
  EXPECT_EQ(kit::SearchFileEntries(1, 1, *entry_, "", "[", "]", true), kit::kEndOfList);
}

// The blank and 240 x's fill 241 characters; ten opening marks and HIT bring that to 254, so just
// one closing mark fits in the 255 a line can hold.
TEST_F(FileListSearches, AMarkThatOverflowsTheLineIsCut) {
  OneList("A.ZIP F 960101\r\n " + std::string(240, 'x') + "hit\r\n");
  ASSERT_EQ(kit::SearchFileEntries(1, 1, *entry_, "HIT", "<<<<<<<<<<", ">>>>>>>>>>", true), kit::kEntryRead);
  EXPECT_EQ(entry_->Description[0].size(), 255u);
  EXPECT_EQ(entry_->Description[0].str().substr(241), "<<<<<<<<<<HIT>");
}

// The list exists for area 1 of conference 1 alone. Each search must hand back the reader's own
// code here, not turn it into kEndOfList.
TEST_F(FileListSearches, FailuresOfTheReaderComeThrough) {
  OneList("A.ZIP F 960101\r\n");
  EXPECT_EQ(kit::FindFileEntry(201, 1, *entry_, "*.*", true), kit::kBadConferenceOrArea);
  EXPECT_EQ(kit::SearchFileEntries(1, 5, *entry_, "A", "", "", true), kit::kListMissing);
  EXPECT_EQ(kit::FindNewFileEntry(1, 3, *entry_, 5, true, true), kit::kListMissing);
}

}  // namespace
