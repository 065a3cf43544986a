// Macros in texts, and display files shown to the caller and on the local
// screen.
#include "screen/macros.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen/ansi_emulator.h"
#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "dos_drive.h"
#include "console/keyboard.h"
#include "screen/text_output.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace scr = platform::screen;

namespace {

// Every value a macro can show is read from kit globals, since ExpandMacros takes nothing but the
// text. SetUp therefore fills the same caller, node and switches before each test, and a test
// changes just the field it is about.
class Macros : public testing::Test {
 protected:
  void SetUp() override {
    kit::DropFile = {};
    kit::NodeConfig = {};
    kit::DropFile.UserName = "Anna Caller";
    kit::DropFile.Location = "Harbour Town";
    kit::DropFile.SecurityLevel = 110;
    kit::DropFile.Calls = 42;
    kit::DropFile.RatioType = 2;
    kit::DropFile.TimeLeft = 57;
    kit::DropFile.DropNodeNumber = 1;
    kit::StartMinutes = 57;
    kit::DropFile.UploadedBytes = 123456;
    kit::DropFile.BaudRate = 38400;
    kit::NodeConfig.BoardName = "The Quiet Harbour";
    // A local call needs no serial port: the writers return before touching DoorPort when
    // LocalMode is set, and with CarrierCheck off they don't ask for the carrier either.
    kit::LocalMode = true;
    kit::CarrierCheck = false;
    kit::TimeLimitOn = false;
    kit::AnsiOn = true;
    kit::MacrosOn = kit::PipeCodesOn = kit::XCodesOn = true;
    // Mode 0 sends local text through the ANSI emulator into the screen's cells, which is where
    // RowText and At read it back.
    kit::LocalOutputMode = 0;
    platform::TextAttr = 7;
    scr::SetRows(25);
    scr::Reset(7);
    kit::ResetAnsiEmulator();
    platform::keyboard::Clear();
    kit::BbsDirectory = "C:\\";
  }
  // Takes its text by value because ExpandMacros edits in place; a literal can be passed and the
  // result comes back as a new string.
  static std::string Expand(std::string text) {
    kit::ExpandMacros(text);
    return text;
  }
};

TEST_F(Macros, ValuesFromTheCall) {
  // Macro names match in either case, and some values are turned into words: ratio type 2 becomes
  // "bytes only", and a local call has "Local" for its baud rate. The MOREON and MOREOFF switches
  // leave no characters behind, so the last text closes up to "abc".
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"@USERNAME@", "Anna Caller"},
      {"@username@ from @Location@", "Anna Caller from Harbour Town"},
      {"@SECLEVELS@/@CALLS@", "110/42"},
      {"@RATIOTYPE@", "bytes only"},
      {"@TIMELEFT@", "57"},
      {"@UPK@", "123456"},
      {"@BOARDNAME@", "The Quiet Harbour"},
      {"@KITVERSION@", "2.68"},
      {"@BAUD@", "Local"},
      {"[@BBSLOCATION@][@TOPUPCPS@]", "[][0]"},
      {"a@MOREON@b@MOREOFF@c", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expanded, Expand(c.text)) << c.text;
  kit::LocalMode = false;
  EXPECT_EQ("38400", Expand("@BAUD@"));
  EXPECT_EQ("xy", Expand("x@MOREON@y"));
}

TEST_F(Macros, TheEndOfTheTextStaysWhole) {
  // A 30-character name replaces a 10-character macro, so the text grows by 20 in the middle. What
  // follows, including the second macro, has to move along without losing characters.
  kit::DropFile.UserName = std::string(30, 'N');
  EXPECT_EQ("Hello " + std::string(30, 'N') + ", you have 57 minutes",
            Expand("Hello @username@, you have @TIMELEFT@ minutes"));
}

TEST_F(Macros, WhatIsNoMacroEndsTheScan) {
  // Macros are expanded before @X colour codes, so a colour code must come through untouched. It
  // also stops the scan, which is why the valid macro right after it stays as written.
  EXPECT_EQ("@X0F@USERNAME@", Expand("@X0F@USERNAME@"));
  EXPECT_EQ("mail me @ home @USERNAME@", Expand("mail me @ home @USERNAME@"));
  EXPECT_EQ("@NOSUCHMACRO@ @USERNAME@", Expand("@NOSUCHMACRO@ @USERNAME@"));
  EXPECT_EQ("cut off @USERNA", Expand("cut off @USERNA"));
}

TEST_F(Macros, AValueThatHoldsItsOwnMacroEnds) {
  // Replacing this macro gives the same macro again, so an expander that rescanned its own output
  // without a bound would not return. The test asks for an end within 255 characters, not for an
  // exact text.
  kit::DropFile.UserName = "@USERNAME@";
  std::string out = Expand("Hi @USERNAME@!");
  EXPECT_LE(out.size(), 255u);
  EXPECT_NE(std::string::npos, out.find("@USERNAME@"));
}

TEST_F(Macros, CallsFromTheStatisticsFile) {
  testing_support::DosDriveC drive;
  kit::BbsDataRecord bbs{};
  bbs.TotalCalls = 98765;
  bbs.CallsToday = 12;
  // The file is the record's memory image, byte for byte. SetUp points BbsDirectory at the root of
  // C:, so the file belongs there and not in a subdirectory.
  drive.Put("BBS.DAT", std::string(reinterpret_cast<const char*>(&bbs), sizeof bbs));
  EXPECT_EQ("98765 calls, 12 today", Expand("@TOTALSCALLS@ calls, @TODAYCALLS@ today"));
}

TEST_F(Macros, ClsClearsTheScreenAtOnce) {
  kit::DoorWrite("old text");
  // The clear must also bring the cursor home: "new" is expected in the first column, not after
  // the eight characters of "old text".
  kit::DoorWrite("@CLS@new");
  EXPECT_EQ("new", scr::RowText(0).substr(0, 3));
}

class DisplayFiles : public Macros {
 protected:
  // As a fixture member the drive is built anew for each test, so files put there by one test are
  // not found by the next.
  testing_support::DosDriveC drive_;
};

TEST_F(DisplayFiles, AnsiCallersGetTheAnsFile) {
  drive_.Put("LOGO.ANS", "\x1b[1;33mANSI logo\r\n");
  drive_.Put("LOGO.ASC", "plain logo\r\n");
  kit::AnsiOn = false;
  // The name has no extension. With AnsiOn false the .ASC file is shown, with it true the .ANS
  // file.
  kit::DisplayFile("LOGO", false);
  EXPECT_EQ("plain logo", scr::RowText(0).substr(0, 10));
  scr::Reset(7);
  kit::ResetAnsiEmulator();
  kit::AnsiOn = true;
  kit::DisplayFile("LOGO", false);
  EXPECT_EQ("ANSI logo", scr::RowText(0).substr(0, 9));
  EXPECT_EQ(0x0E, scr::At(0, 0).attr);  // bright yellow on black
}

TEST_F(DisplayFiles, MissingEmptyAndBinaryFiles) {
  kit::DisplayFile("NOTHERE", true);
  EXPECT_EQ(std::string(80, ' '), scr::RowText(0));
  drive_.Put("EMPTY.ASC", "");
  kit::DisplayFile("EMPTY", true);
  EXPECT_EQ(std::string(80, ' '), scr::RowText(0));
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  // Two runs of all 256 byte values, so NUL, Ctrl-Z and a bare Esc each come up in the middle of
  // the file as well.
  drive_.Put("BINARY.ASC", binary + binary);
  kit::DisplayFile("BINARY", true);  // shown as it is, the screen stays sound
  EXPECT_EQ(25, scr::Rows());
}

TEST_F(DisplayFiles, MorePromptAfterAScreenLessOne) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  drive_.Put("LONG.ASC", text);
  kit::DropFile.ScreenLines = 25;
  // The answer is queued before the call because DisplayFile waits for a key inside and would
  // otherwise find none.
  platform::keyboard::FeedText("n");
  kit::DisplayFile("LONG", true);
  // 24 lines, the prompt, then the caller said no.
  std::string screen;
  for (int r = 0; r < 25; ++r) screen += scr::RowText(r) + "\n";
  EXPECT_NE(std::string::npos, screen.find("More [Y/n] >")) << screen;
  EXPECT_NE(std::string::npos, screen.find("line 24"));
  EXPECT_EQ(std::string::npos, screen.find("line 25"));
}

TEST_F(DisplayFiles, AnyOtherKeyGoesOn) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  drive_.Put("LONG.ASC", text);
  kit::DropFile.ScreenLines = 25;
  platform::keyboard::FeedText(" ");
  kit::DisplayFile("LONG", true);
  std::string screen;
  for (int r = 0; r < 25; ++r) screen += scr::RowText(r) + "\n";
  EXPECT_NE(std::string::npos, screen.find("line 30")) << screen;
  EXPECT_EQ(std::string::npos, screen.find("More [Y/n]")) << screen;
}

#ifdef MAKE_SAMPLE_BBS_PATH
TEST_F(DisplayFiles, TheSampleBbsWelcomeScreen) {
  testing_support::ProgramRun run;
  run.program = MAKE_SAMPLE_BBS_PATH;
  run.args = {drive_.path().string()};
  ASSERT_EQ(0, testing_support::RunProgram(run).exitCode);
  kit::DisplayFile("C:\\BBS\\TEXT\\WELCOME", false);
  EXPECT_EQ("Welcome to The Quiet Harbour BBS!", scr::RowText(0).substr(0, 33));
  EXPECT_EQ(0x0F, scr::At(0, 0).attr);   // bright white
  // "Welcome to " is 11 characters long, so column 11, counted from 0, is the first letter of the
  // board name.
  EXPECT_EQ(0x0B, scr::At(0, 11).attr);  // bright cyan board name
  EXPECT_EQ(0x03, scr::At(2, 2).attr);   // cyan
}
#endif

}  // namespace
