// The sysop console of the demo door on a real terminal (a tmux pane): the
// status bar's pages, the hot keys with Shift as the terminal sends it with
// the key, what they change in the drop file written back, and the exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bbs_record_bytes.h"
#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/video.h"
#include "screen/sysop_console.h"
#include "screen/transfer_window.h"
#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ShellQuoted;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Byte offsets into the drop file's image. The level and the minutes are 16-bit words, read with
// GetWord; the kill and vip flags are single bytes.
constexpr std::size_t kLevel = 1143, kKill = 1184, kVip = 1193, kTimeLeft = 1317;

// Each test runs the demo door as a separate process in a terminal of its own. It can be observed
// just through the pane's text, its exit code echoed there, and the drop file it leaves in the
// temporary directory.
class SysOpConsole : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux->Available()) GTEST_SKIP() << "tmux is not installed";
    fs::create_directories(dir.path() / "BBS");
    std::string drop = testing_support::DropFileBytes(true, 45, 0);
    // Five below the ceiling of 255, so that raising the level soon meets the limit. The 45
    // minutes given above are what the F2 page shows at first.
    testing_support::PutWord(drop, kLevel, 250);
    testing_support::PutString(drop, 31, "Harbour Town");
    testing_support::PutString(drop, 1205, "Likes long lists");
    // The flags start cleared, because the hot keys toggle them and the tests expect the first
    // press to switch them on.
    drop[kKill] = 0;
    drop[kVip] = 0;
    drop[1285] = 0;  // chat flag
    WriteFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1", drop);
    std::string node = testing_support::NodeConfigBytes();
    testing_support::PutString(node, 3662, "\x1b[33m");
    testing_support::PutString(node, 3673, "\x1b[36m");
    WriteFileBytes(dir.path() / "BBS" / "BAYLINE.CF1", node);
    WriteFileBytes(dir.path() / "NOTE.TXT", "A note for the caller.\r\n");
    // The command processor: a shell that notes the PROMPT it was given.
    WriteFileBytes(dir.path() / "COMMAND.COM", "#!/bin/sh\necho \"$PROMPT\" > '" + (dir.path() / "prompt").string() + "'\n");
    // The door starts this file as a program through COMSPEC, so it needs the execute permission
    // that a newly written file lacks.
    fs::permissions(dir.path() / "COMMAND.COM", fs::perms::owner_all);
  }

  // The demo door in an 80x25 pane, reading keys until Enter.
  void Start() {
    // The env -u options keep settings in the tester's own environment from reaching the door. The
    // echo puts the exit code where the pane can show it, and the final sleep keeps the pane alive
    // so that it can still be read after the door has ended.
    const std::string script = "cd " + ShellQuoted(dir.path().string()) +
                               " && env -u DOS_KEYS -u DOS_KEYBOARD -u DOS_SCREEN COMSPEC='C:\\COMMAND.COM' DOS_DRIVE_C=" +
                               ShellQuoted(dir.path().string()) + " HALCYON='C:\\BBS' " + ShellQuoted(KITDEMO_PATH) +
                               " -N1; echo \"door ended $?\"; exec sleep 600";
    ASSERT_TRUE(tmux->Start(script));
    // Keys are sent once this prompt is up, when the door is known to be reading them.
    ASSERT_TRUE(tmux->WaitFor("Keys, Enter ends:")) << tmux->Pane();
  }

  void Keys(std::vector<std::string> keys) { tmux->SendKeys(std::move(keys)); }

  // Rows count from 0: the status bar is Row(0) and Row(1), and the line comes back without its
  // newline.
  std::string Row(int n) {
    const std::string pane = tmux->Pane();
    std::size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) at = pane.find('\n', at) + 1;
    return at == std::string::npos ? "" : pane.substr(at, pane.find('\n', at) - at);
  }

  // The door redraws in its own time after a key, so a test has to wait for text and can't look at
  // the pane just once.
  bool Shows(const std::string& text) { return tmux->WaitFor(text, 10); }

  std::string DropFile() { return ReadFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1"); }

  TempDir dir;
  // Held by pointer so that a test can replace the session between cases. It is declared after
  // dir, whose path it uses, and so is destroyed before the directory goes.
  std::unique_ptr<testing_support::TmuxSession> tmux = std::make_unique<testing_support::TmuxSession>(dir.path());
};

TEST_F(SysOpConsole, TheStatusBarShowsEachPageAndF10RemovesIt) {
  Start();
  struct Page {
    const char* key;
    const char* row1;
    const char* row2;
  } pages[] = {
      {"F1", " User [Jane Caller                   ][Harbour Town                  ]  Vip [ ]",
       " Comment [Likes long lists                             ]  Help F5-F8   Chat [ ]"},
      {"F2", " LvL [250] UL(#/Mb) [", " Min [ 45] DL(#/Mb) ["},
      {"F3", " UL Week [", " DL Week ["},
      {"F4", " Baud rate  [", " Lock rate ["},
      {"F5", " Alt: [C]hat    Send [G]arbage    [H]ang Up    [Q]uit Door    Clean [S]creen",
       "      [T]ype File    [Z]end File  [J]ump 2 Dos [L]ockout"},
      {"F6", " Shift: [\xe2\x86\x91] Inc Time 1 Min", "        [\xe2\x86\x93] Dec Time 1 Min"},
      {"F7", " Shift: [Insert] Toggle Vip  User    [Home] Will Send Bell To Ruro User Up ;)",
       "        [Delete] Toggle Kill User    [End]  Toggle 25/43/50 Screen Lines Mode"},
      {"F8", " [F1]..[F4] Information  [F5] Help: Alt Keys", " [F7] Help: Ins/Home/Del/End Keys  [F9] About Door"},
      {"F9", "", "Zephyr Door Kit Version 2.68"},
  };
  for (const Page& p : pages) {
    Keys({p.key});
    // The second row is awaited anywhere on the pane, then the first is compared at once. The
    // first needs to match just at its start, as rfind from position 0 finds nothing further
    // along.
    ASSERT_TRUE(Shows(p.row2)) << p.key << "\n" << tmux->Pane();
    EXPECT_EQ(Row(0).rfind(p.row1, 0), 0u) << p.key << "\n" << tmux->Pane();
  }
  // The text window lies below the bar: a key's code still lands after the
  // prompt, which the bar did not cover.
  Keys({"a"});
  ASSERT_TRUE(Shows("Keys, Enter ends: 97")) << tmux->Pane();
  Keys({"F10"});
  ASSERT_TRUE(tmux->WaitFor("Keys", 5));
  EXPECT_TRUE([&] {
    // WaitFor can wait for text to appear but not to go, so the bar's disappearance is polled
    // here, 50 times at 100 ms, about five seconds.
    for (int i = 0; i < 50; ++i) {
      if (Row(1).find("Zephyr Door Kit") == std::string::npos) return true;
      usleep(100000);
    }
    return false;
  }()) << tmux->Pane();
  Keys({"Enter"});
  EXPECT_TRUE(Shows("door ended 0")) << tmux->Pane();
}

TEST_F(SysOpConsole, ShiftedKeysChangeLevelMinutesAndFlagsAndTheDropFileKeepsThem) {
  Start();
  Keys({"F2"});
  ASSERT_TRUE(Shows(" LvL [250]")) << tmux->Pane();
  // From 250, two presses must stop at 255 and not run past the largest value of a byte.
  Keys({"S-PageUp", "S-PageUp"});
  ASSERT_TRUE(Shows(" LvL [255]")) << tmux->Pane();
  // Up adds one minute and Right five: 45 + 1 + 5 = 51.
  Keys({"S-Up", "S-Right"});
  ASSERT_TRUE(Shows(" Min [ 51]")) << tmux->Pane();
  // Without Shift the keys are the program's.
  Keys({"PageUp", "Up"});
  // An extended key reaches the program as its scan code plus 128: PageUp is 0x49, so 73 + 128 =
  // 201, and Up is 0x48, so 200.
  ASSERT_TRUE(Shows("Keys, Enter ends: 201 200")) << tmux->Pane();
  Keys({"S-Delete"});  // the kill flag, with its tone sweep
  ASSERT_TRUE(Shows("Kill User [\xe2\x99\xa6]")) << tmux->Pane();
  // The vip field stands on page F1, so the page is changed before the toggle can be seen.
  Keys({"F1", "S-Insert"});
  ASSERT_TRUE(Shows("Vip [\xe2\x99\xa6]")) << tmux->Pane();
  Keys({"Enter"});
  // The drop file is read after the door has gone, so that what is compared is the final state.
  ASSERT_TRUE(Shows("door ended 0")) << tmux->Pane();
  const std::string drop = DropFile();
  EXPECT_EQ(testing_support::GetWord(drop, kLevel), 255u);
  // The door showed 51 minutes, but the clock runs on while the test does; one minute may have
  // passed by the time the file is written.
  EXPECT_GE(testing_support::GetWord(drop, kTimeLeft), 50u);
  EXPECT_EQ(drop[kKill], 1);
  EXPECT_EQ(drop[kVip], 1);
}

TEST_F(SysOpConsole, AltKeysThrowOutLockOutChatShowAFileAndClean) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string shows;
    int level;  // -1: unchanged
  } cases[] = {
      {"throw out", {"M-q"}, "5 4 3 2 1 Poff!", 250},
      {"lock out", {"M-l"}, "door ended 0", 0},
      {"chat", {"M-c", "h", "i", "Escape", "Enter"}, "door ended 0", 250},
      {"type a file", {"M-t", "N", "O", "T", "E", ".", "T", "X", "T", "Enter", "Enter", "Enter"},
       "A note for the caller.", 250},
      {"hang up", {"M-h"}, "door ended 0", 250},
      {"clean the screen", {"M-s", "M-g", "Enter"}, "door ended 0", 250},
      {"a DOS shell", {"M-j"}, "SysOp has left the building...", 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The door of the case before has ended, so each case gets a new session. SetUp then writes
    // the drop file afresh; without that, the level 0 left by the lockout would carry over into
    // the chat case.
    tmux = std::make_unique<testing_support::TmuxSession>(dir.path());
    SetUp();
    Start();
    Keys(c.keys);
    if (c.keys[0] == "M-q") {
      EXPECT_TRUE(Shows("The Sysop is throwing you out of the door!")) << tmux->Pane();
    }
    ASSERT_TRUE(Shows(c.shows)) << tmux->Pane();
    if (c.keys[0] == "M-q") {
      // Throwing the caller out is told from a normal end by exit code 1; the other endings
      // checked here give 0.
      EXPECT_TRUE(Shows("door ended 1")) << tmux->Pane();
    }
    if (c.keys[0] == "M-c") {
      EXPECT_NE(tmux->Pane().find("hi"), std::string::npos) << tmux->Pane();
    }
    if (c.keys[0] == "M-s") {
      EXPECT_EQ(tmux->Pane().find("Keys, Enter ends:"), std::string::npos) << tmux->Pane();
    }
    if (c.keys[0] == "M-j") {
      EXPECT_TRUE(Shows("Thnx for waiting.")) << tmux->Pane();
      EXPECT_EQ(ReadFileBytes(dir.path() / "prompt"), "Type \"EXIT\" to return to Zephyr Version 2.68$_$p$g\n");
      Keys({"Enter"});
      EXPECT_TRUE(Shows("door ended 0")) << tmux->Pane();
    }
    if (c.keys[0] == "M-t") {
      Keys({"Enter"});
      EXPECT_TRUE(Shows("door ended 0")) << tmux->Pane();
    }
    // Lockout is the one case that changes the level, from 250 to 0. The others must leave the
    // stored level alone, even when the call ends early.
    EXPECT_EQ(testing_support::GetWord(DropFile(), kLevel), static_cast<unsigned>(c.level));
    // Ended here because the assignment at the top of the loop builds the new session before it
    // destroys the old one, and both would use the same directory.
    tmux.reset();
  }
}

}  // namespace

// The bar and the hot keys in-process, on the local screen's cells.

namespace {

namespace scr = platform::screen;
namespace kb = platform::keyboard;

// These tests call the bar and the hot keys directly and read the result from the screen's cells,
// so they need neither a terminal nor waiting. The kit's globals outlast a test, which is why both
// SetUp and TearDown put them back.
class Bar : public testing::Test {
 protected:
  void SetUp() override {
    kit::LocalMode = true;
    kit::CarrierCheck = false;
    kit::StatusBarShown = false;
    kit::StatusPage = 0;
    kit::MonoScreen = false;
    kit::BarTextColour = 0;
    kit::BarHighlightColour = 4;
    kit::BarBackColour = 15;
    platform::bios::SetVideoMode(3);
    scr::Reset();
    kb::Clear();
  }
  void TearDown() override {
    // Removing the bar gives its rows back to the text window before the video mode is set again
    // for whichever test comes next.
    kit::RemoveStatusBar();
    kit::StatusPage = 0;
    platform::bios::SetVideoMode(3);
  }
  // A key as the keyboard gives it, then to the hot keys.
  bool Press(std::uint8_t scan, std::uint8_t shift) {
    // The key takes the route of a real one: queued with its shift state, read as a single byte,
    // then offered to the hot keys. True means the sysop's key was used up, false that it belongs
    // to the program.
    kb::FeedExtended(scan, shift);
    const auto key = static_cast<std::uint8_t>(kit::ReadKeyTranslated());
    return kit::SysOpHotKey(key);
  }
};

TEST_F(Bar, TheBarMovesTheTextWindowDownAndF10GivesTheRowsBack) {
  scr::GotoXY(5, 10);
  kit::ShowStatusPage(5);
  int x1, y1, x2, y2;
  scr::GetWindow(x1, y1, x2, y2);
  // The two bar rows push the window's top to row 3. Cursor rows count from the window's top, so
  // screen row 10 is now window row 8, and 8 + 3 - 1 = 10.
  EXPECT_EQ(y1, 3);
  // The cursor stays where it was on the screen.
  EXPECT_EQ(scr::WhereY() + y1 - 1, 10);
  EXPECT_EQ(scr::WhereX(), 5);
  kit::ShowStatusPage(10);
  scr::GetWindow(x1, y1, x2, y2);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(scr::WhereY(), 10);
  EXPECT_EQ(scr::RowText(0), std::string(80, ' '));
  kit::ShowStatusPage(10);  // hidden already: nothing
  EXPECT_EQ(y1, 1);
}

TEST_F(Bar, ACaretAtTheEndOfALineCarriesItsColourIntoTheNext) {
  // BarBackColour is 15, but an attribute has three bits for the background, so 15 becomes 7. That
  // makes the expected attributes 0x74 and 0x70.
  const std::uint8_t highlight = 4 | (7 << 4), text = 0 | (7 << 4);
  kit::DrawStatusBar("ab", "cd");
  const std::uint8_t before = scr::At(0, 0).attr;
  kit::DrawStatusBar("x^", "y^");
  EXPECT_EQ(scr::At(0, 0).attr, before);
  EXPECT_NE(scr::At(1, 0).attr, before);
  // A caret switches between text and highlight colour. The test leaves open which of the two a
  // row starts in and asks that the second row start in the other.
  EXPECT_TRUE((scr::At(1, 0).attr == highlight && before == text) || (scr::At(1, 0).attr == text && before == highlight));
}

TEST_F(Bar, ShiftedKeysKeepLevelAndMinutesInTheirRanges) {
  struct Case {
    std::uint8_t scan;
    int level, minutes;  // before
    int levelAfter, minutesAfter;
  } cases[] = {
      {0x51, 3, 10, 0, 10},      // Shift+PgDn
      {0x49, 253, 10, 255, 10},  // Shift+PgUp
      {0x4B, 100, 2, 100, 0},    // Shift+Left
      {0x4D, 100, 997, 100, 999},  // Shift+Right
      {0x48, 100, 999, 100, 999},  // Shift+Up
  };
  for (const Case& c : cases) {
    kit::DropFile.SecurityLevel = static_cast<std::uint16_t>(c.level);
    kit::StartMinutes = static_cast<std::int16_t>(c.minutes);
    // The key counts as handled even where the value is at its limit already, as with Shift+Up at
    // 999 minutes; it must not fall through to the program.
    EXPECT_TRUE(Press(c.scan, kb::kLeftShift));
    const int level = kit::DropFile.SecurityLevel;  // a packed field, read by value
    EXPECT_EQ(level, c.levelAfter) << int(c.scan);
    EXPECT_EQ(kit::StartMinutes, c.minutesAfter) << int(c.scan);
  }
  // Without Shift the key is the program's.
  EXPECT_FALSE(Press(0x49, 0));
}

TEST_F(Bar, ShiftInsOnAnotherPageTogglesVipWithoutDrawing) {
  kit::DropFile.VipFlag = 0;
  // Page 3 has no vip field, so the flag must change while the row stays as it is. The right Shift
  // key counts like the left one.
  kit::ShowStatusPage(3);
  const std::string row = scr::RowText(0);
  EXPECT_TRUE(Press(0x52, kb::kRightShift));
  EXPECT_EQ(kit::DropFile.VipFlag, 1);
  EXPECT_EQ(scr::RowText(0), row);
}

TEST_F(Bar, ShiftEndSwitchesTo50LinesAndBackAndRedrawsThePage) {
  kit::ShowStatusPage(8);
  EXPECT_TRUE(Press(0x4F, kb::kLeftShift));
  EXPECT_EQ(scr::Rows(), 50);
  EXPECT_TRUE(kit::ExtendedLines);
  EXPECT_EQ(scr::RowText(0).substr(0, 6), " [F1].");
  int x1, y1, x2, y2;
  scr::GetWindow(x1, y1, x2, y2);
  EXPECT_EQ(y1, 3);
  // The window has to follow the new height down to row 50 and still begin below the bar.
  EXPECT_EQ(y2, 50);
  EXPECT_TRUE(Press(0x4F, kb::kLeftShift));
  EXPECT_EQ(scr::Rows(), 25);
  EXPECT_FALSE(kit::ExtendedLines);
}

TEST_F(Bar, MonochromeFieldsMapTheirColours) {
  kit::MonoScreen = true;
  kit::ShowStatusPage(5);
  kit::WriteBarField(0x04, 1, 10, 1, "A");  // a dark colour on a mono screen: 7 on 0
  EXPECT_EQ(scr::At(0, 9).attr, 0x07);
  kit::WriteBarField(0x8A, 1, 11, 1, "B");  // blinking bright: 143
  // 0x8A is blink plus a bright colour. Mono keeps the blink bit and makes the foreground 15: 128
  // + 15 = 143.
  EXPECT_EQ(scr::At(0, 10).attr, 0x8F);
  kit::WriteBarField(0x84, 7, 12, 1, "C");  // on 7: only the blink stays
  // The mask leaves out the three background bits, so this looks at blink and foreground alone:
  // blink on, foreground 0.
  EXPECT_EQ(scr::At(0, 11).attr & 0x8F, 0x80);
  kit::WriteBarField(0x04, 1, 81, 1, "D");  // outside the bar: nothing
  kit::WriteBarField(0x04, 1, 1, 3, "E");
  // Columns and rows of a field count from 1. The bar is 80 columns by 2 rows, so column 81 and
  // row 3 both lie outside it.
  EXPECT_NE(scr::At(2, 0).ch, 'E');
}

}  // namespace

namespace {

TEST_F(Bar, TheSysopToolsProgressBarAndNoSendAtALocalCall) {
  scr::GotoXY(1, 5);
  kit::DrawProgressBar(0.5, 20, '\xDB', '\xB1');
  // Half of 20 is 10 cells of the full character and 10 of the empty one.
  EXPECT_EQ(scr::RowText(4).substr(0, 20), std::string(10, '\xDB') + std::string(10, '\xB1'));
  scr::GotoXY(1, 6);
  kit::DrawProgressBar(1.5, 20, '\xDB', '\xB1');
  // A share above 1 is held at the full width: 1.5 would come to 30 cells, but the 21st must stay
  // blank.
  EXPECT_EQ(scr::RowText(5).substr(0, 21), std::string(20, '\xDB') + " ");
  kit::LocalMode = true;
  EXPECT_FALSE(kit::SendFile("C:\\ANY.ZIP"));
}

}  // namespace
