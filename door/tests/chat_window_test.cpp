// The chat's text windows on a screen of their own: what the hooks write
// where, word wrap, clearing and Backspace across lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_window.h"

namespace {

// Rows of 80 columns, written through the window unit's two hooks.
std::vector<std::string> g_rows;
// Both count from 1, as the window unit passes them to Goto, so Put subtracts 1 to index g_rows.
int g_column = 1, g_row = 1;

void Goto(std::uint8_t column, std::uint8_t row) {
  g_column = column;
  g_row = row;
}
void Put(std::string_view text) {
  for (char c : text) {
    // A Backspace only moves left. The old character stays in the row until something is written
    // over it, so a test sees an erasure only if a blank follows.
    if (c == '\b') {
      --g_column;
      continue;
    }
    g_rows[g_row - 1][g_column - 1] = c;
    ++g_column;
  }
}

class ChatWindows : public testing::Test {
 protected:
  void SetUp() override {
    // The rows must exist before a hook runs, because Put indexes them without a check.
    g_rows.assign(8, std::string(90, ' '));
    quiver::ChatWindowInit();
    quiver::SetWriteHook(Put);
    quiver::SetCursorHook(Goto);
    quiver::ChatWindowDescriptor d{};
    d.Row[0] = 2;
    d.Row[1] = 3;
    d.Column[0] = d.Column[1] = 2;
    d.Width[0] = d.Width[1] = 10;
    d.Lines = 2;
    ASSERT_TRUE(quiver::OpenChatWindow(1, d));
    // A window that is already open refuses a second opening.
    EXPECT_FALSE(quiver::OpenChatWindow(1, d));
  }
  void TearDown() override {
    EXPECT_TRUE(quiver::CloseChatWindow(1));
    EXPECT_FALSE(quiver::CloseChatWindow(1));
  }
  void Type(const std::string& text) {
    for (char c : text) quiver::ChatWindowKey(1, static_cast<std::uint8_t>(c));
  }
  std::string Line(int n) const { return quiver::ChatWindowOf(1)->Text[n - 1].str(); }
  // Columns 2 to 11 of the row, which is the window's full width.
  std::string Shown(int row) const { return g_rows[row - 1].substr(1, 10); }
};

TEST_F(ChatWindows, AWordThatDoesNotFitMovesToTheNextLine) {
  Type("hello worl");
  EXPECT_EQ("hello worl", Shown(2));
  Type("d");
  EXPECT_EQ("hello ", Line(1));
  EXPECT_EQ("world", Line(2));
  EXPECT_EQ("hello     ", Shown(2));
  EXPECT_EQ("world     ", Shown(3));
}

TEST_F(ChatWindows, ALineWithoutABlankIsCutAtItsWidth) {
  Type("abcdefghijk");
  EXPECT_EQ("abcdefghij", Line(1));
  EXPECT_EQ("k", Line(2));
  EXPECT_EQ("k", Shown(3).substr(0, 1));
}

TEST_F(ChatWindows, TypingOnAFullWindowClearsItAndCarriesTheWord) {
  Type("abcdefghij");
  Type("one two th");
  Type("r");
  EXPECT_EQ("thr", Line(1));
  EXPECT_EQ("", Line(2));
  EXPECT_EQ("thr", Shown(2).substr(0, 3));
  EXPECT_EQ(std::string(10, ' '), Shown(3));
  EXPECT_EQ(3, quiver::ChatWindowOf(1)->CurrentColumn);
}

TEST_F(ChatWindows, EnterAndBackspaceAcrossLines) {
  quiver::ChatWindowKey(1, 8);  // at the start of the first line: nothing
  EXPECT_EQ(1, quiver::ChatWindowOf(1)->CurrentLine);
  Type("abc\r");
  EXPECT_EQ(2, quiver::ChatWindowOf(1)->CurrentLine);
  quiver::ChatWindowKey(1, 8);  // back to the end of line 1, its last character erased
  EXPECT_EQ(1, quiver::ChatWindowOf(1)->CurrentLine);
  EXPECT_EQ("ab", Line(1));
  EXPECT_EQ("ab ", Shown(2).substr(0, 3));
  Type("\r\r");  // Enter on the last line clears the window
  EXPECT_EQ(1, quiver::ChatWindowOf(1)->CurrentLine);
  EXPECT_EQ("", Line(1));
  EXPECT_EQ(std::string(10, ' '), Shown(2));
}

TEST(ChatWrap, AtTheLastBlank) {
  struct Case {
    std::string line;
    std::string kept, rest;
  };
  // The blank stays with the kept part. Without a blank, or with nothing after the last one, the
  // rest is empty.
  const std::vector<Case> cases = {
      {"hello world", "hello ", "world"}, {"abcdefghij", "abcdefghij", ""}, {"abc ", "abc ", ""}};
  for (const Case& c : cases) {
    std::string line = c.line, rest;
    quiver::WrapAtLastBlank(line, rest, 10);
    EXPECT_EQ(c.kept, line) << c.line;
    EXPECT_EQ(c.rest, rest) << c.line;
  }
}

}  // namespace
