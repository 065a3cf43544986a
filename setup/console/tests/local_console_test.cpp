// The local console unit on the local screen: the codes it expands, the
// keys it reads, its field editors and bars, its path routines and the
// blink switch.
#include "local_console.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utility.h"
#include "console/keyboard.h"
#include "console/text_screen.h"
#include "console/video.h"
#include "screen/ansi_emulator.h"

namespace kb = platform::keyboard;
namespace scr = platform::screen;

namespace {

// Each test gets an empty key queue, colour mode 3, a reset screen and emulator, and blinking on.
// The table tests call SetUp again for each case, so that text or keys from one case cannot leak
// into the next.
class LocalConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    kb::Clear();
    platform::bios::SetVideoMode(3);
    scr::Reset();
    kit::ResetAnsiEmulator();
    scr::SetBlinkEnabled(true);
  }
  // Trailing blanks are cut, so an expected text says nothing about blanks to its right; a cleared
  // field compares equal to "".
  static std::string Row(int row) {
    std::string text = scr::RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

// Keys by name in <...>; other characters typed as they are.
void Type(std::string_view script) {
  // A '<' needs its closing '>' in the script. A name that is not in the table feeds no key.
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '<') {
      kb::FeedText(script.substr(i, 1));
      continue;
    }
    const std::size_t close = script.find('>', i);
    const std::string_view name = script.substr(i + 1, close - i - 1);
    // Now at the '>', which the loop's own increment then steps over.
    i = close;
    struct Named {
      std::string_view name;
      std::uint8_t ch, scan;
    } const keys[] = {{"Home", 0, 71}, {"End", 0, 79},   {"Left", 0, 75},  {"Right", 0, 77}, {"Del", 0, 83},
                      {"F1", 0, 59},   {"AltX", 0, 45},  {"BS", 8, 14},    {"Enter", 13, 28}, {"Esc", 27, 1}};
    for (const auto& k : keys)
      if (k.name == name) {
        // A character of 0 marks an extended key, which goes in by its scan code alone.
        if (k.ch == 0)
          kb::FeedExtended(k.scan);
        else
          kb::FeedKey({k.ch, k.scan});
      }
  }
}

// The expected strings fix the exact sequences, including the reset that comes with a foreground
// code: "|15|41" gives 0;1;37 and then 44 in a sequence of its own. A '|' or '@' that starts no
// code must come through as text.
TEST_F(LocalConsole, ColourCodesAndTheCodesThatVanish) {
  struct Case {
    const char* text;
    const char* expanded;
  } const cases[] = {
      {"|15|41Text", "\x1b[0;1;37m\x1b[44mText"},
      {"|52x", "x"},  // no node colours here
      {"|51|53|54", ""},
      {"a|b", "a|b"},
      {"|07end|", "\x1b[0;37mend|"},
      {"@X1E", "\x1b[1;33;44m"},
      {"@X91x", "x"},
      {"@X90x", "x"},
      {"@X94", ""},
      {"@x1e", ""},  // a lower-case hexadecimal letter has no entry
      {"@x1E!", "\x1b[1;33;44m!"},
      {"a@b", "a@b"},
      {"|14@X07", "\x1b[0;1;33m\x1b[0m\x1b[0;37m"},
  };
  for (const auto& c : cases) EXPECT_EQ(setup::LocalExpanded(c.text), c.expanded) << c.text;
}

TEST_F(LocalConsole, WritesReachTheScreenInTheirColours) {
  setup::LocalWrite("|15|41Hi");
  setup::LocalSetColour(14, 1);
  setup::LocalWrite("Yo");
  setup::LocalGotoXY(10, 3);
  setup::LocalWriteLn("@X1EThird");
  setup::LocalWriteLn();
  setup::LocalWrite("");
  EXPECT_EQ(Row(0), "HiYo");
  // The attribute holds the background in its high half and the foreground in its low half:
  // background 1 and foreground 15 make 1Fh.
  EXPECT_EQ(scr::At(0, 0).attr, 0x1F);  // |41 is ANSI colour 1 on the background: blue
  EXPECT_EQ(scr::At(0, 2).attr, 0x1E);
  // LocalGotoXY counts from 1 and Row from 0, so column 10 of row 3 is nine blanks into Row(2).
  EXPECT_EQ(Row(2), "         Third");
  EXPECT_EQ(scr::At(2, 9).attr, 0x1E);
  // "Third" stands on row 3 and the two line ends lead to row 5; the empty LocalWrite moves
  // nothing.
  EXPECT_EQ(scr::WhereY(), 5);
  EXPECT_EQ(scr::WhereX(), 1);
}

TEST_F(LocalConsole, ExtendedKeysFoldIntoOneByte) {
  // Most of these scan codes come back with 128 added, as 59 + 128 = 187. Codes 132 and 140 gain
  // only 6, and 1 and 141 come back unchanged.
  struct Case {
    std::uint8_t scan;
    std::uint8_t code;
  } const cases[] = {{59, 187}, {45, 173}, {132, 138}, {140, 146}, {71, 199}, {83, 211}, {1, 1}, {141, 141}};
  for (const auto& c : cases) {
    kb::FeedExtended(c.scan);
    EXPECT_EQ(setup::LocalReadKey(), c.code) << int(c.scan);
  }
  kb::FeedText("a");
  EXPECT_EQ(setup::LocalReadKey(), 'a');
}

// One table drives both editors. It covers keeping and dropping the edit, the characters each
// editor refuses, a start text wider than the field, and typing into a full field.
TEST_F(LocalConsole, FieldEditors) {
  struct Case {
    const char* script;
    const char* start;
    int width;
    bool clear, upper, number;
    const char* result;
    int aborted;
    const char* shown;  // row 1 afterwards
  } const cases[] = {
      {"<Home>X<End><BS><Enter>", "ABC", 5, false, false, false, "XB", 0, "XB"},
      {"de<AltX>", "ABC", 5, false, true, false, "ABCDE", 0, "ABCDE"},
      {"xyz<Enter>", "", 2, false, false, false, "xz", 0, "xz"},  // a full field replaces its last character
      {"<F1>a|15<Enter>", "", 8, false, false, false, "a|15", 0, "a|15"},  // F1 is no character here
      {"new<Esc>", "ABC", 5, true, false, false, "ABC", 1, ""},  // S kept; the cleared field redrawn
      {"zz<Esc>", "LONGTEXT", 4, false, false, false, "LONGTEXT", 1, "LONG"},
      {"<Enter>", "LONGTEXT", 4, false, false, false, "LONG", 0, "LONG"},
      {"-5<Enter>", "", 3, false, false, true, "-5", 0, "-5"},
      {"1a2b<AltX>", "", 3, true, false, true, "12", 0, "12"},
      {"<Home><Del><Enter>", "123", 3, false, false, true, "23", 0, "23"},
      {"<Left><Left>9<Right><Enter>", "123", 3, false, false, true, "193", 0, "193"},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string s = c.start;
    // The keys are queued before the editor starts, since it waits for each key and nothing else
    // could supply one while it runs.
    Type(c.script);
    // A value the editors never set, so a 0 or 1 afterwards must come from this run.
    setup::EditorAborted = 7;
    if (c.number)
      setup::LocalEditNumber(s, static_cast<std::uint8_t>(c.width), c.clear, '_');
    else
      setup::LocalEditLine(s, static_cast<std::uint8_t>(c.width), c.clear, c.upper, '_');
    EXPECT_EQ(s, c.result) << c.script;
    EXPECT_EQ(setup::EditorAborted, c.aborted) << c.script;
    EXPECT_EQ(Row(0), c.shown) << c.script;
    if (c.number) {
      // The cursor stays after the field, shown.
      EXPECT_EQ(scr::WhereY(), 1) << c.script;
      // The column just after the field, counted from 1: a width of 3 leaves the cursor in column
      // 4, however few digits were typed.
      EXPECT_EQ(scr::WhereX(), c.width + 1) << c.script;
      EXPECT_NE(kit::RememberedCursorShape(), 'N');
    } else {
      // The text editor ends with a new line, so the cursor is on the row below the field.
      EXPECT_EQ(scr::WhereY(), 2) << c.script;
    }
  }
}

TEST_F(LocalConsole, TheTextEditorHidesTheCursorAtItsEnd) {
  std::string s;
  Type("a<Enter>");
  setup::LocalEditLine(s, 3, false, false, '.');
  std::uint8_t start = 0, end = 0;
  platform::bios::GetCursorShape(start, end);
  // Bit 5 of the cursor's start line hides it. The numeric editor that follows must clear the bit
  // again, since it shows the cursor and does not hide it at its end.
  EXPECT_TRUE(start & 0x20);
  Type("1<Enter>");
  setup::LocalEditNumber(s, 3, true, '.');
  platform::bios::GetCursorShape(start, end);
  EXPECT_FALSE(start & 0x20);
}

// The covered part is rounded down: 0.01 of 71 columns is 0.71 and draws nothing, not even the
// background. 1.2 would be 85 columns and is cut to 71, and 0.1 of 10 must give one full column.
TEST_F(LocalConsole, PercentBars) {
  struct Case {
    double fraction;
    int width;
    int fill, back;
  } const cases[] = {{0.5, 71, 35, 36}, {0.01, 71, 0, 0}, {1.2, 71, 71, 0}, {1.0, 71, 71, 0},
                     {0.0, 10, 0, 0},   {0.5, 0, 0, 0},   {-1.0, 10, 0, 0}, {0.1, 10, 1, 9}};
  for (const auto& c : cases) {
    SetUp();
    setup::DrawPercentBar(c.fraction, static_cast<std::uint8_t>(c.width), '#', '.');
    EXPECT_EQ(Row(0), std::string(c.fill, '#') + std::string(c.back, '.')) << c.fraction << " " << c.width;
  }
}

// The cases cover a lower-case drive, a path without a drive, the root, which keeps its backslash,
// and "C:NAME", where the colon alone ends the directory part.
TEST_F(LocalConsole, PathRoutines) {
  EXPECT_EQ(setup::DriveOfPath("C:\\BBS\\QUIVER\\"), "C");
  EXPECT_EQ(setup::DriveOfPath("d:\\BBS\\A.BAT"), "D");
  EXPECT_EQ(setup::DriveOfPath("\\BBS\\"), "");
  EXPECT_EQ(setup::DirWithoutDrive("C:\\BBS\\QUIVER\\"), "\\BBS\\QUIVER");
  EXPECT_EQ(setup::DirWithoutDrive("C:\\"), "\\");
  EXPECT_EQ(setup::DirWithoutDrive("\\BBS\\N.BAT"), "\\BBS");
  EXPECT_EQ(setup::PathPart("C:\\BBS\\QUIVER.EXE", setup::kPathDirectory), "C:\\BBS\\");
  EXPECT_EQ(setup::PathPart("C:\\BBS\\QUIVER.EXE", setup::kPathName), "QUIVER");
  EXPECT_EQ(setup::PathPart("C:\\BBS\\QUIVER.EXE", setup::kPathExtension), ".EXE");
  EXPECT_EQ(setup::PathPart("C:NAME", setup::kPathDirectory), "C:");
  EXPECT_EQ(setup::PathPart("NAME", setup::kPathExtension), "");
}

TEST_F(LocalConsole, BlinkSwitchOnColourAndMonochromeScreens) {
  EXPECT_TRUE(setup::IsColourDisplay());
  setup::SetBlink(false);
  EXPECT_FALSE(scr::BlinkEnabled());
  setup::SetBlink(true);
  EXPECT_TRUE(scr::BlinkEnabled());
  // From here SetBlink takes its monochrome branch, so the same two checks run again through the
  // other port.
  platform::bios::SetVideoMode(7);
  EXPECT_FALSE(setup::IsColourDisplay());
  setup::SetBlink(false);  // no EGA: the monochrome adapter's port
  EXPECT_FALSE(scr::BlinkEnabled());
  setup::SetBlink(true);
  EXPECT_TRUE(scr::BlinkEnabled());
  platform::bios::SetVideoMode(3);
}

}  // namespace
