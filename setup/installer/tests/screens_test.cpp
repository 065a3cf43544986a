// The installers' pictures and screen slots on the text screen: the
// painter's bytes, a crunched picture painted back, the progress window's
// texts where the front end writes over them, and the slots with their
// slides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_screen.h"
#include "console/video.h"
#include "crunched_image.h"
#include "extraction_front_end.h"
#include "window_layer.h"

namespace scr = platform::screen;

namespace {

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::bios::SetVideoMode(3);
    scr::Reset(0x07);
    setup::ExtractionFlavour = setup::ArchiveFlavour::kLzh;
  }
  // The text at column, line (1-based).
  static std::string At(int column, int line, std::size_t length) {
    return scr::RowText(line - 1).substr(static_cast<std::size_t>(column - 1), length);
  }
};

TEST_F(Screens, PainterBytes) {
  const std::vector<std::uint8_t> image = {
      14, 17, 'A',         // yellow on blue
      25, 2,               // three blanks
      26, 3, 0xDB,         // four blocks
      27, 'B',             // blinking
      28, 31,              // ignored
      24, 'C',             // next row
      4, 'D', 23, 'E',     // red, then on grey
      26, 1, 7,            // two characters 7 (below 32: only as a run)
  };
  setup::PaintCrunchedImage(image.data(), 160 * 2 + 2 * 10, static_cast<std::uint16_t>(image.size()));
  EXPECT_EQ(At(11, 3, 9), "A   \xDB\xDB\xDB\xDB" "B");
  EXPECT_EQ(scr::At(2, 10).attr, 0x1E);
  EXPECT_EQ(scr::At(2, 12).attr, 0x1E);
  EXPECT_EQ(scr::At(2, 18).attr, 0x9E);
  EXPECT_EQ(At(11, 4, 5), "CDE\x07\x07");
  EXPECT_EQ(scr::At(3, 10).attr, 0x9E);
  EXPECT_EQ(scr::At(3, 11).attr, 0x94);
  EXPECT_EQ(scr::At(3, 12).attr, 0xF4);
  EXPECT_EQ(At(1, 1, 80), std::string(80, ' '));
}

TEST_F(Screens, PainterClipsAndStops) {
  // Nothing at all for a count of 0.
  const std::uint8_t one[] = {15, 'X'};
  setup::PaintCrunchedImage(one, 0, 0);
  EXPECT_EQ(scr::At(0, 0).ch, ' ');
  // Past the last cell: left out; a run whose operands are cut off ends it.
  const std::uint8_t tail[] = {15, 'X', 'Y', 'Z', 26, 5};
  setup::PaintCrunchedImage(tail, 160 * 24 + 2 * 78, sizeof tail);
  EXPECT_EQ(At(79, 25, 2), "XY");
  EXPECT_EQ(At(1, 1, 3), "   ");
  const std::uint8_t rows[] = {'a', 24, 24, 24, 'b', 26, 200, '#'};
  setup::PaintCrunchedImage(rows, 160 * 23, sizeof rows);
  EXPECT_EQ(At(1, 24, 1), "a");
  EXPECT_EQ(At(1, 1, 3), "   ");
}

TEST_F(Screens, CrunchedPicturesPaintBack) {
  setup::Picture p = setup::BlankPicture(30, 4, 0x1F);
  setup::PutText(p, 2, 0, "Title", 0x30);
  setup::PutText(p, 0, 1, std::string(30, '\xC4'));
  setup::PutText(p, 3, 2, "blink", 0x9E);
  setup::PutText(p, 0, 3, std::string(300, '='), 0x4F);
  const auto image = setup::CrunchPicture(p);
  setup::PaintCrunchedImage(image, 5, 10);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 30; ++c) {
      EXPECT_EQ(scr::At(9 + r, 4 + c).ch, p[r][c].ch) << r << "," << c;
      EXPECT_EQ(scr::At(9 + r, 4 + c).attr, p[r][c].attr) << r << "," << c;
    }
  EXPECT_EQ(scr::At(9, 3).ch, ' ');
  EXPECT_EQ(scr::At(9, 34).attr, 0x07);
}

TEST_F(Screens, ProgressWindowWhereTheFrontEndWrites) {
  setup::PaintProgressWindow();
  EXPECT_EQ(At(28, 7, 26), "Installing, Please Wait...");
  EXPECT_EQ(scr::At(6, 27).attr & 0xF0, 0x30);
  EXPECT_EQ(At(5, 10, 71), std::string(71, '\xB1'));  // the file bar
  EXPECT_EQ(At(5, 15, 71), std::string(71, '\xB1'));  // the total bar
  EXPECT_EQ(At(4, 10, 1), "\xB3");
  EXPECT_EQ(At(76, 10, 1), "\xB3");
  EXPECT_EQ(At(12, 18, 9), "Searching");
  EXPECT_EQ(At(12, 19, 17), "Current File --: ");
  EXPECT_EQ(At(49, 19, 19), "File Progress ---: ");
  EXPECT_EQ(At(12, 20, 17), "Method --------: ");
  EXPECT_EQ(At(49, 20, 19), "Total Progress --: ");
  EXPECT_EQ(At(5, 12, 2), "0%");
  EXPECT_EQ(At(74, 12, 4), "100%");
  EXPECT_EQ(scr::At(18, 28).attr, 0x1F);
  // The kit installer's window stands four lines higher.
  scr::Reset(0x07);
  setup::ExtractionFlavour = setup::ArchiveFlavour::kZip;
  setup::PaintProgressWindow();
  EXPECT_EQ(At(28, 3, 26), "Installing, Please Wait...");
  EXPECT_EQ(At(12, 14, 9), "Searching");
  setup::PaintZephyrScreen();
  EXPECT_EQ(At(3, 22, 20), "PATH FOR Zephyr----:");
}

TEST_F(Screens, SlotsAndSlides) {
  scr::WriteText("first screen");
  ASSERT_TRUE(setup::SaveScreen(1));
  scr::Reset(0x1F);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) scr::At(r, c) = {static_cast<std::uint8_t>('a' + (r + c) % 26), 0x1F};
  ASSERT_TRUE(setup::SaveScreen(2));
  EXPECT_TRUE(setup::RestoreScreen(1));
  EXPECT_EQ(At(1, 1, 12), "first screen");
  EXPECT_EQ(scr::WhereX(), 13);
  EXPECT_EQ(scr::At(0, 0).attr, 0x07);
  for (int direction = 0; direction < 4; ++direction) {
    setup::RestoreScreen(1);
    ASSERT_TRUE(setup::SlideScreen(2, direction, 2, 3, 78, 22)) << direction;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        const bool inside = r >= 2 && r <= 21 && c >= 1 && c <= 77;
        const char expected = inside ? static_cast<char>('a' + (r + c) % 26) : (r == 0 && c < 12 ? "first screen"[c] : ' ');
        ASSERT_EQ(static_cast<char>(scr::At(r, c).ch), expected) << direction << " " << r << "," << c;
      }
  }
  setup::DiscardScreen(2);
  EXPECT_FALSE(setup::RestoreScreen(2));
  EXPECT_FALSE(setup::SlideScreen(2, 0, 1, 1, 80, 25));
  EXPECT_FALSE(setup::SlideScreen(1, 0, 1, 1, 81, 25));
  EXPECT_FALSE(setup::SaveScreen(0));
  EXPECT_FALSE(setup::SaveScreen(setup::kScreenSlots + 1));
  EXPECT_TRUE(setup::ScreenSaved(1));
}

}  // namespace
