// The comment editor: its ruler and line prefixes, word wrap, Backspace
// across lines and the Abort/Continue/Save question, with everything it
// shows captured from its output procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comment_editor.h"
#include "console/keyboard.h"
#include "door_fixture.h"

namespace {

std::string g_shown;
// Output piles up over successive edits, so a test that wants only the latest must clear g_shown
// first.
void Capture(std::string_view text) { g_shown.append(text); }

class CommentEditor : public door_test::DoorCall {
 protected:
  void SetUp() override {
    DoorCall::SetUp();
    g_shown.clear();
    quiver::CommentEditorOutput = Capture;
    // Zeroing gives empty lines and a zero count. The cast tells the compiler that overwriting a
    // class object byte by byte is intended.
    std::memset(static_cast<void*>(&buffer_), 0, sizeof buffer_);
    buffer_.MaxLines = 5;
    buffer_.MaxWidth = 45;
  }
  void TearDown() override {
    // Keys an edit left unread would otherwise be typed into the next test.
    platform::keyboard::Clear();
    quiver::CommentEditorOutput = nullptr;
    DoorCall::TearDown();
  }
  // The keys are queued before the editor starts, so they must include the answer that ends it.
  // The result is 0 after Save and 1 after Abort.
  int Edit(const std::string& keys) {
    platform::keyboard::FeedText(keys);
    return quiver::EditComment(buffer_);
  }
  std::string Line(int n) const { return buffer_.Lines[n - 1].str(); }
  quiver::MessageTextBuffer buffer_;
};

// Lines[1] has its length at byte 80 and its text from byte 81, so a line takes 80 bytes and the
// 16000 before LineCount equal 200 lines.
TEST_F(CommentEditor, BufferLayout) {
  EXPECT_EQ(16000u, offsetof(quiver::MessageTextBuffer, LineCount));
  buffer_.Lines[1] = "abc";
  const auto* bytes = reinterpret_cast<const unsigned char*>(&buffer_);
  EXPECT_EQ(3, bytes[80]);
  EXPECT_EQ('a', bytes[81]);
}

TEST_F(CommentEditor, SaveAtOnceGivesOneEmptyLine) {
  EXPECT_EQ(0, Edit("\x1bS"));
  EXPECT_EQ(1, buffer_.LineCount);
  EXPECT_EQ("", Line(1));
  EXPECT_EQ("     [" + std::string(45, '-') + "]\r\n[  1] \r\n\r\n[A]bort [C]ontinue [S]ave: Save.\r\n", g_shown);
}

TEST_F(CommentEditor, AbortAndEscAtTheQuestion) {
  // The literal is split because a hex escape would take the "a" as another digit.
  EXPECT_EQ(1, Edit("text\x1b" "a"));
  EXPECT_NE(std::string::npos, g_shown.find("Abort.\r\n"));
  g_shown.clear();
  EXPECT_EQ(1, Edit("text\x1b\x1b"));
  EXPECT_NE(std::string::npos, g_shown.find("Abort.\r\n"));
}

TEST_F(CommentEditor, EnterStopsAtTheLastLineAndAFullLastLineTakesNothing) {
  // The fifth Enter has no line to go to and is ignored. After "5" there is room for 44 of the 50
  // characters, and the last six are dropped.
  Edit("1\r2\r3\r4\r5\r" + std::string(50, 'x') + "\x1bS");
  EXPECT_EQ(5, buffer_.LineCount);
  EXPECT_EQ("5" + std::string(44, 'x'), Line(5));
}

TEST_F(CommentEditor, AFullLineWrapsItsLastWord) {
  const std::string first = std::string(39, 'a') + " " + "bcdef";  // the blank at position 40
  ASSERT_EQ(45u, first.size());
  Edit(first + "g\x1bS");
  EXPECT_EQ(std::string(39, 'a') + " ", Line(1));
  EXPECT_EQ("bcdefg", Line(2));
  EXPECT_EQ(2, buffer_.LineCount);
  std::string erase;
  for (int i = 0; i < 5; ++i) erase += "\b \b";
  EXPECT_NE(std::string::npos, g_shown.find(erase + "\r\n[  2] bcdefg"));
}

TEST_F(CommentEditor, ALineWithoutBlanksIsNotSplit) {
  Edit(std::string(45, 'z') + "y\x1bS");
  EXPECT_EQ(std::string(45, 'z'), Line(1));
  EXPECT_EQ("y", Line(2));
}

TEST_F(CommentEditor, BackspaceGoesBackAcrossAnEmptyLine) {
  Edit("ab\r\b\b\b\b\bc\x1bS");
  EXPECT_EQ(1, buffer_.LineCount);
  EXPECT_EQ("c", Line(1));
  EXPECT_NE(std::string::npos, g_shown.find("\x1b[1A\x1b[2C\x1b[0J"));
}

TEST_F(CommentEditor, ContinueRedrawsTheRulerAndTheLines) {
  Edit("one\rtwo\x1b" "c!\x1bS");
  EXPECT_EQ("two!", Line(2));
  EXPECT_NE(std::string::npos, g_shown.find("\r\n\r\n     [" + std::string(45, '-') + "]\r\n[  1] one\r\n[  2] two!"));
}

}  // namespace
