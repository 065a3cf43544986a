// The local screen after ANSI text, read back from its cells.
#include "screen/ansi_emulator.h"

#include <gtest/gtest.h>

#include "machine/speaker.h"
#include "console/text_screen.h"
#include "console/video.h"

namespace scr = platform::screen;

namespace {

class AnsiEmulator : public testing::Test {
 protected:
  void SetUp() override {
    scr::SetRows(25);
    platform::TextAttr = 0x07;
    scr::Reset(0x07);
    kit::ResetAnsiEmulator();
  }
  static std::string Row(int row, int from = 0, int count = 80) {
    return scr::RowText(row).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
  }
};

}  // namespace

TEST_F(AnsiEmulator, ColoursAsTheCallerSeesThem) {
  struct Case {
    const char* text;
    std::uint8_t attr;
  } cases[] = {
      {"\x1b[1;8mX", 0x08},          // dark grey on black
      {"\x1b[0;1;44mX", 0x1F},       // bright white on blue
      {"\x1b[31;44m\x1b[7mX", 0x41}, // reverse of red on blue: blue on red
      {"\x1b[mX", 0x0F},             // an empty parameter counts as 1: bold
      {"\x1b[5;32mX", 0x82},         // blinking green
      {"\x1b[0;33;41mX", 0x46},      // brown on red
  };
  for (const auto& c : cases) {
    SetUp();
    kit::AnsiEmulatorWriteStr("\x1b[0m");  // rendition flags outlive a sequence
    kit::AnsiEmulatorWriteStr(c.text);
    EXPECT_EQ(scr::At(0, 0).ch, 'X') << c.text;
    EXPECT_EQ(scr::At(0, 0).attr, c.attr) << c.text;
  }
}

TEST_F(AnsiEmulator, CursorCommands) {
  kit::AnsiEmulatorWriteStr("\x1b[5;10HA");
  EXPECT_EQ(scr::At(4, 9).ch, 'A');
  kit::AnsiEmulatorWriteStr("\x1b[HB");
  EXPECT_EQ(scr::At(0, 0).ch, 'B');
  kit::AnsiEmulatorWriteStr("\x1b[3;3H\x1b[0AC");  // 0 moves one row up
  EXPECT_EQ(scr::At(1, 2).ch, 'C');
  kit::AnsiEmulatorWriteStr("\x1b[10;10H\x1b[s\x1b[1;1H\x1b[uD");
  EXPECT_EQ(scr::At(9, 9).ch, 'D');
  kit::AnsiEmulatorWriteStr("\x1b[2;2H\x1b[5D\x1b[5AE");  // targets below 1 become 1
  EXPECT_EQ(scr::At(0, 0).ch, 'E');
}

TEST_F(AnsiEmulator, EraseCommands) {
  for (int r = 0; r < 3; ++r) kit::AnsiEmulatorWriteStr(std::string(80, 'x'));
  kit::AnsiEmulatorWriteStr("\x1b[2;40H\x1b[K");  // no parameter: the whole line
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Row(0), std::string(80, 'x'));
  kit::AnsiEmulatorWriteStr("\x1b[1;41H\x1b[0K");
  EXPECT_EQ(Row(0), std::string(40, 'x') + std::string(40, ' '));
  kit::AnsiEmulatorWriteStr("\x1b[3;10H\x1b[1K");
  EXPECT_EQ(Row(2), std::string(10, ' ') + std::string(70, 'x'));
  EXPECT_EQ(scr::WhereX(), 10);  // the cursor comes back
  kit::AnsiEmulatorWriteStr("\x1b[J");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Row(r), std::string(80, ' '));
}

TEST_F(AnsiEmulator, WhatIsNoSequenceShowsAsText) {
  kit::AnsiEmulatorWriteStr("\x1bQ");
  EXPECT_EQ(Row(0, 0, 2), "\x1bQ");
  SetUp();
  kit::AnsiEmulatorWriteStr("\x1b[1;2;3;4;5;6m");
  // The pushback keeps ten characters; the rest follows as text.
  EXPECT_EQ(Row(0, 0, 12), "\x1b[1;2;3;4;6m");
  EXPECT_EQ(platform::TextAttr, 0x07);
  SetUp();
  kit::AnsiEmulatorWriteStr("\x1b[1;;2m");
  EXPECT_EQ(Row(0, 0, 5), "\x1b[1;;");
}

TEST_F(AnsiEmulator, ASequenceMaySpanTwoTexts) {
  kit::AnsiEmulatorWriteStr("ab\x1b[1;3");
  kit::AnsiEmulatorWriteStr("1mc");
  EXPECT_EQ(Row(0, 0, 3), "abc");
  EXPECT_EQ(scr::At(0, 2).attr, 0x0C);
}

TEST_F(AnsiEmulator, ControlsAndWrapping) {
  kit::AnsiEmulatorWriteStr(std::string(80, 'y') + "z");
  EXPECT_EQ(scr::At(1, 0).ch, 'z');  // the last column wraps as usual
  int before = platform::SoundCount();
  kit::AnsiEmulatorWriteStr("\a");
  EXPECT_EQ(platform::SoundCount(), before + 2);  // two tones
  kit::AnsiEmulatorWriteStr("\x0c");
  EXPECT_EQ(Row(0), std::string(80, ' '));
  EXPECT_EQ(scr::WhereY(), 1);
}

TEST_F(AnsiEmulator, ScrolledInLinesAreBlack) {
  kit::AnsiEmulatorWriteStr("\x1b[0;37;44m");
  for (int i = 0; i < 25; ++i) kit::AnsiEmulatorWriteStr("line\r\n");
  EXPECT_EQ(scr::At(24, 0).attr & 0x70, 0);
}
