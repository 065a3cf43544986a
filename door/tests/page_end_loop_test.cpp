// The command bar and the page-end loop, driven by the caller's keys.
#include "page_end_loop.h"

#include <gtest/gtest.h>

#include "door_entry.h"
#include "door_fixture.h"

#include <memory>

using door_test::DoorCall;
using door_test::MakeEntry;
using door_test::Row;

namespace {

// Lists short files and feeds keys ahead of the call, since the page-end loop reads them as if the
// caller typed. The clock is fixed, and with UseLine off an entry of one description line takes
// exactly one screen line, so n files give n lines. They are listed in conference 1, area 2, and
// the prompts and tag checks must name the same pair.
class PageEnd : public DoorCall {
 protected:
  void SetUp() override {
    DoorCall::SetUp();
    platform::SetClock(852076800LL);
    quiver::QuiverConfig.UseLine = 0;
  }
  void ListFiles(int n, std::uint8_t area = 2) {
    for (int i = 1; i <= n; ++i)
      quiver::ShowFileEntry(1, area, MakeEntry("FILE" + std::to_string(i), "ZIP", i * 100, "961231", 1));
  }
  static void Keys(const std::string& text) { platform::keyboard::FeedText(text); }
  static void Key(std::uint8_t scan) { platform::keyboard::FeedExtended(scan); }
};

TEST_F(PageEnd, BarOnTheFirstPage) {
  ListFiles(3);
  Keys("N");
  // The last argument tells the prompt whether the listing has reached its end. N returns 0 like
  // Enter does, so ListingActive is what tells the two apart.
  EXPECT_EQ(0, quiver::PageEndPrompt(1, 2, false));
  EXPECT_FALSE(quiver::ListingActive);
  // Before N cleared it, the bar read as the sysop sees it on the first page.
}

TEST_F(PageEnd, BarLayout) {
  ListFiles(3);
  quiver::CurrentPage = 1;
  quiver::DrawListCommandBar();
  // A command that is of no use now has its letter in lower case: back on page 1, reset with
  // nothing tagged.
  EXPECT_EQ("QV v1.20: [Q]uit,[N]o,[T]ag,[b]ack,[d]L,[g]etDir,[J]ump,[C]onfig,[S]ysOp [  0%] ", Row(24));
  EXPECT_EQ("Nr(s)\xC4\xC4\xC4:\x19_______________________ [v]iew,[r]eset,g[L]obal,[i]nfo,[?]   0 Tagged ",
            Row(25));
  // The cursor waits right after the Nr(s) field's text.
  EXPECT_EQ(11, platform::screen::WhereX());
  quiver::CurrentPage = 2;
  quiver::TaggedCount = 7;
  kit::DropFile.SecurityLevel = 10;
  quiver::DrawListCommandBar();
  // On page 2 the up arrow appears and Back and Reset turn to capitals, while the lower security
  // level takes the sysop's capital away.
  EXPECT_EQ("QV v1.20:\x18[Q]uit,[N]o,[T]ag,[B]ack,[d]L,[g]etDir,[J]ump,[C]onfig,[s]ysOp [  0%] ", Row(24));
  EXPECT_EQ("[R]eset", Row(25).substr(41, 7));
  EXPECT_EQ("  7 Tagged", Row(25).substr(69, 10));
}

TEST_F(PageEnd, NumbersToggleTagsAndTheRestStays) {
  ListFiles(10);
  // Number 3 is on the page and is tagged. There is no file 12, so it stays in the field, and the
  // Enter does not go on with the listing; that takes the N.
  Keys("12 3\r");
  Keys("N");
  quiver::PageEndPrompt(1, 2, true);
  EXPECT_EQ(1, quiver::TaggedCount);
  EXPECT_TRUE(quiver::IsFileTagged("FILE3.ZIP", 1, 2));
  EXPECT_EQ("12", quiver::NrField);
}

TEST_F(PageEnd, ANumberTypedTwiceTogglesTwice) {
  ListFiles(5);
  // The numbers are worked through one by one, so 3 is tagged and untagged again and 4 alone
  // remains. Used numbers leave the field.
  Keys("3 3 4x\r");  // x is no command: ignored
  Keys("N");
  quiver::PageEndPrompt(1, 2, true);
  EXPECT_EQ(1, quiver::TaggedCount);
  EXPECT_FALSE(quiver::IsFileTagged("FILE3.ZIP", 1, 2));
  EXPECT_TRUE(quiver::IsFileTagged("FILE4.ZIP", 1, 2));
  EXPECT_EQ("", quiver::NrField);
}

TEST_F(PageEnd, TheFieldRefusesWhatDoesNotFit) {
  ListFiles(2);
  quiver::CurrentPage = 1;
  const struct {
    const char* typed;
    const char* field;
  } cases[] = {
      {"1  2", "1 2"},
      {"1234567890", "123456789"},
      {"1 2 3 4 5 6 7 8 9 10 11 12", "1 2 3 4 5 6 7 8 9 10 11"},
      {"12\b3", "13"},
      {"\b\b", ""},
  };
  for (const auto& c : cases) {
    quiver::NrField.clear();
    for (const char* k = c.typed; *k; ++k) quiver::EditNumberField(static_cast<std::uint8_t>(*k), 1, 2);
    EXPECT_EQ(c.field, quiver::NrField) << c.typed;
    EXPECT_LE(quiver::NrField.size(), 23u);
  }
}

TEST_F(PageEnd, EnterWithAnEmptyFieldGoesOn) {
  ListFiles(2);
  // Going on first saves the page to the history, so that the caller can browse back to it.
  Keys("\r");
  EXPECT_EQ(0, quiver::PageEndPrompt(1, 2, false));
  EXPECT_TRUE(quiver::ListingActive);
  EXPECT_EQ(0, quiver::LinesOnPage);  // the next entry starts a new page
  EXPECT_EQ(1, quiver::SavedPages);
}

TEST_F(PageEnd, AtTheEndDownDoesNothing) {
  ListFiles(2);
  // Neither key may end the prompt here, as there is no next page to go to.
  Key(80);  // Down
  Key(81);  // PgDn
  Keys("\r");
  quiver::PageEndPrompt(1, 2, true);
  EXPECT_TRUE(quiver::ListingActive);
  EXPECT_EQ(2, quiver::LinesOnPage);  // the page stays: the listing ended on it
  EXPECT_EQ(' ', Row(25)[9]);         // no down arrow on the last page
}

TEST_F(PageEnd, FirstPageIgnoresBrowsing) {
  ListFiles(2);
  // None of these keys has an earlier page to load. The Enter at the end is what leaves the loop.
  Key(72);  // Up
  Key(73);  // PgUp
  Key(71);  // Home
  Keys("B\r");
  quiver::PageEndPrompt(1, 2, false);
  EXPECT_EQ(1, quiver::CurrentPage);
  EXPECT_TRUE(quiver::ListingActive);
}

TEST_F(PageEnd, BrowsingBackAndEndReturnToTheNewestPage) {
  ListFiles(1);
  // Puts the first page into the history, without which B below would have nothing to go back to.
  Keys("\r");
  quiver::PageEndPrompt(1, 2, false);
  quiver::ShowFileEntry(1, 2, MakeEntry("SECOND", "ZIP", 1, "961231", 1));
  Keys("B");  // page 1 comes back
  Key(79);    // End: the newest page and the waiting loop
  Keys("\r");
  quiver::PageEndPrompt(1, 2, false);
  EXPECT_EQ(2, quiver::CurrentPage);
  // Browsing saves no page twice: the count is still the two pages shown.
  EXPECT_EQ(2, quiver::SavedPages);
  EXPECT_TRUE(quiver::ListingActive);
  EXPECT_EQ("SECOND.ZIP", quiver::PageBuffer->SlotName[0].str());
}

TEST_F(PageEnd, EscWhileBrowsingEndsTheListing) {
  ListFiles(1);
  Keys("\r");
  quiver::PageEndPrompt(1, 2, false);
  quiver::ShowFileEntry(1, 2, MakeEntry("SECOND", "ZIP", 1, "961231", 1));
  // Esc on an old page ends the whole listing, not just the browsing.
  Keys("B\x1b");
  EXPECT_EQ(0, quiver::PageEndPrompt(1, 2, false));
  EXPECT_FALSE(quiver::ListingActive);
}

TEST_F(PageEnd, SysOpMenuNeedsItsLevel) {
  ListFiles(1);
  static int menus = 0;
  // The counter is static so that the lambda can reach it without a capture, and it is set here
  // because a static is initialised only once.
  menus = 0;
  quiver::SysOpMenuCommand = [](std::uint16_t, std::uint8_t) { ++menus; };
  kit::DropFile.SecurityLevel = 100;
  quiver::QuiverConfig.SysOpMenuLevel = 101;
  Keys("S\r");
  quiver::PageEndPrompt(1, 2, false);
  EXPECT_EQ(0, menus);
  // The level is met when it is equal: 100 is refused at 101 and let in at 100.
  quiver::QuiverConfig.SysOpMenuLevel = 100;
  quiver::ShowFileEntry(1, 2, MakeEntry("MORE", "ZIP", 1, "961231", 1));
  Keys("S\r");
  quiver::PageEndPrompt(1, 2, false);
  EXPECT_EQ(1, menus);
  // The command hook is a global and would otherwise stay set for the tests that follow.
  quiver::SysOpMenuCommand = nullptr;
}

TEST_F(PageEnd, QuitEndsTheDoor) {
  ListFiles(1);
  Keys("Q");
  // Quit leaves the program itself, so the call runs in a child process and only its exit code is
  // checked.
  EXPECT_EXIT(quiver::PageEndPrompt(1, 2, false), testing::ExitedWithCode(0), "");
}

TEST_F(PageEnd, CursorTaggingFromTheBar) {
  ListFiles(2);
  // The one Enter does both: it ends cursor tagging and answers the page end, so no further key is
  // needed.
  Keys("T \r");  // tag the first file, leave the mode with Enter: the listing goes on
  EXPECT_EQ(0, quiver::PageEndPrompt(1, 2, false));
  EXPECT_EQ(1, quiver::TaggedCount);
  EXPECT_TRUE(quiver::ListingActive);
}

TEST_F(PageEnd, ResetOnlyWithTags) {
  ListFiles(2);
  quiver::ToggleTagByNumber(1, 1, 2);
  Keys("R\r");
  quiver::PageEndPrompt(1, 2, false);
  EXPECT_EQ(0, quiver::TaggedCount);
  // Reset removes the tag database itself and does not leave an empty one.
  EXPECT_FALSE(drive_.Has("FLAGDB.1"));
}

TEST_F(PageEnd, KeysFromTheCallerThatOnlyTheSysOpHas) {
  ListFiles(1);
  static int chats = 0;
  chats = 0;
  quiver::ChatCommand = [] { ++chats; };
  Key(59);  // F1 at the local keyboard
  Keys("\r");
  quiver::PageEndPrompt(1, 2, false);
  EXPECT_EQ(1, chats);
  quiver::ChatCommand = nullptr;
}

TEST_F(PageEnd, JumpTakesAPositionWithinTheList) {
  auto entry = std::make_unique<kit::FileListEntry>();
  entry->ListSize = 1000;
  // JumpToFile works on the global ListEntry, which must point at a live entry during the cases
  // and is cleared before this one is freed.
  quiver::ListEntry = entry.get();
  const struct {
    int backward;
    const char* typed;
    bool jumps;
    std::int32_t position;
  } cases[] = {
      {0, "007\r", true, 7},   {0, "0\r", true, 0},    {0, "1000\r", false, 0}, {0, "2000\r", false, 0},
      {0, "\r", false, 0},     {0, "-5\r", false, 0},  {0, "5-\r", false, 0},   {1, "1000\r", true, 1000},
      {1, "0\r", false, 0},    {1, "500\r", true, 500}, {0, "12\x1b", false, 0},
  };
  for (const auto& c : cases) {
    // Keys a refused case did not read would otherwise be taken as the start of the next one.
    platform::keyboard::Clear();
    entry->ResumePos = 0;
    quiver::BackwardListing = static_cast<std::uint8_t>(c.backward);
    Keys(c.typed);
    EXPECT_EQ(c.jumps, quiver::JumpToFile()) << c.typed;
    EXPECT_EQ(c.position, +entry->ResumePos) << c.typed;
  }
  quiver::BackwardListing = 0;
  quiver::ListEntry = nullptr;
}

}  // namespace
