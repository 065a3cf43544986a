// The installer's form layer on the text screen, with keys typed ahead.
#include "form_layer.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "console/text_screen.h"
#include "dos_drive.h"

namespace kbd = platform::keyboard;
namespace scr = platform::screen;
using setup::forms::Form;

namespace {

class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    scr::Reset();
    kbd::Clear();
  }
  void TearDown() override { kbd::Clear(); }
  static std::string Line(int y) { return scr::RowText(y - 1); }
  static void Key(std::uint8_t scan) { kbd::FeedExtended(scan); }
  static void AltKey(std::uint8_t scan) { kbd::FeedExtended(scan, kbd::kAlt); }
};

TEST_F(Forms, StringFieldScrollsAndEdits) {
  Form form;
  const int field = form.AddString(2, 3, "Path:", 10, 20, "C:\\BBS\\", "The path.");
  form.AddButton(2, 5, " ~O~K ", 7, "Done.");
  // Backspace, more text than the field shows, Home, Del, then Enter to
  // the button and Enter on it.
  kbd::FeedText("\bHALCYON\\NODES");
  Key(0x47);  // Home
  Key(0x53);  // Del
  kbd::FeedText("D\r\r");
  EXPECT_EQ(form.Run(), 7);
  EXPECT_EQ(form.Text(field), "D:\\BBSHALCYON\\NODES");
  EXPECT_EQ(Line(25).substr(0, 7), " Done. ");
  // The field shows its first ten characters again after Home.
  EXPECT_EQ(Line(3).substr(1, 16), "Path: D:\\BBSHALC");
  // At most MaxLength characters.
  Form full;
  const int f = full.AddString(1, 1, "X", 5, 4, "abc", "");
  kbd::FeedText("defg");
  kbd::FeedText("\x1B");
  EXPECT_EQ(full.Run(), setup::forms::kFormEscaped);
  EXPECT_EQ(full.Text(f), "abcd");
}

TEST_F(Forms, GroupsButtonsAndHotKeys) {
  Form form;
  const int radio = form.AddRadio(2, 2, "Kind", {"One", "Two", "Three"}, 2, "Pick one.");
  const int checks = form.AddChecks(20, 2, "Extras", {"A", "B"}, "Tick them.");
  form.AddButton(2, 8, "  ~G~o  ", 3, "Go.");
  form.AddButton(12, 8, "  ~S~top  ", 4, "Stop.");
  Key(0x50);            // Down: Three
  kbd::FeedText("\t");  // to the check boxes
  Key(0x50);            // Down: B
  kbd::FeedText(" ");   // ticked
  AltKey(0x1F);         // Alt-S
  EXPECT_EQ(form.Run(), 4);
  EXPECT_EQ(form.Selected(radio), 3);
  EXPECT_FALSE(form.Checked(checks, 1));
  EXPECT_TRUE(form.Checked(checks, 2));
  EXPECT_EQ(Line(5).substr(2, 9), "(\x07) Three");
  EXPECT_EQ(Line(4).substr(20, 5), "[X] B");
  EXPECT_EQ(Line(8).substr(1, 6), "  Go  ");
  // Shift-Tab goes back, around to the last control: Space presses it.
  Key(0x0F);
  kbd::FeedText(" ");
  EXPECT_EQ(form.Run(), 4);
  // With no key left to come, the form ends as with Esc.
  EXPECT_EQ(form.Run(), setup::forms::kFormEscaped);
}

TEST_F(Forms, WindowsPutBackWhatLayBeneath) {
  setup::forms::FillLines(1, 25, '\xFE', 0x0F);
  {
    setup::forms::Window outer(10, 5, 40, 12, " Outer ");
    outer.Open();
    EXPECT_EQ(Line(5).substr(9, 31), "\xC9" + std::string(11, '\xCD') + " Outer " + std::string(11, '\xCD') + "\xBB");
    outer.Centre(2, "centred");
    EXPECT_EQ(Line(7).substr(10, 29), std::string(11, ' ') + "centred" + std::string(11, ' '));
    setup::forms::Window inner(20, 8, 30, 10, "");
    inner.Open();
    inner.Close();
    EXPECT_EQ(Line(7).substr(10, 29), std::string(11, ' ') + "centred" + std::string(11, ' '));
    EXPECT_EQ(scr::At(8, 20).ch, ' ');
  }  // closed when it goes
  EXPECT_EQ(Line(7), std::string(80, '\xFE'));
}

TEST_F(Forms, BrowserScrollsAFile) {
  testing_support::DosDriveC drive;
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\tend\r\n";
  drive.Put("NOTES.TXT", text);
  Key(0x51);  // PgDn
  Key(0x50);  // Down
  kbd::FeedText("\x1B");
  EXPECT_TRUE(setup::forms::BrowseFile("NOTES.TXT", 1, 1, 80, 23));
  EXPECT_EQ(Line(1).substr(0, 16), "line 18 end     ");  // PgDn then Down: 18 on top, the tab expanded
  EXPECT_EQ(Line(23).substr(0, 7), "line 40");          // the end stops the scroll
  EXPECT_FALSE(setup::forms::BrowseFile("NONE.TXT", 1, 1, 80, 23));
}

}  // namespace
