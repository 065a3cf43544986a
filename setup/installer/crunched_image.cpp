/*
 * Converts between a compact byte stream and coloured text cells. PaintCrunchedImage runs the
 * stream straight onto the screen, and CrunchPicture builds such a stream from a Picture that
 * BlankPicture and PutText have prepared. Both sides carry a current attribute that starts at 0
 * and changes only through codes in the stream, so their rules for it must stay the same.
 */
#include "crunched_image.h"

#include "console/text_screen.h"

namespace setup {

namespace {

namespace scr = platform::screen;

constexpr std::uint8_t kNextRow = 24, kBlanks = 25, kRun = 26, kBlink = 27;

}  // namespace

// The target is a byte offset with two bytes to a cell, hence the halving: 160 starts at cell 80.
// A code whose operands are cut off by count ends the painting, but what was drawn is still
// presented.
void PaintCrunchedImage(const std::uint8_t* image, std::uint16_t target, std::uint16_t count) {
  std::uint8_t attr = 0;
  int rowStart = target / 2, cell = rowStart;
  const int cells = scr::Rows() * scr::kColumns;
  auto put = [&](std::uint8_t ch, int times) {
    // Cells off the screen are counted but not written, so the position stays right for what
    // follows.
    for (int k = 0; k < times; ++k, ++cell)
      if (cell >= 0 && cell < cells) scr::At(cell / scr::kColumns, cell % scr::kColumns) = {ch, attr};
  };
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t b = image[i];
    if (b <= 15) {
      attr = static_cast<std::uint8_t>((attr & 0xF0) | b);
    } else if (b <= 23) {
      // Keeps the blink bit and the foreground; 17 sets the background to 1.
      attr = static_cast<std::uint8_t>((attr & 0x8F) | ((b - 16) << 4));
    } else if (b == kNextRow) {
      rowStart += scr::kColumns;
      cell = rowStart;
    } else if (b == kBlanks) {
      if (i + 1 >= count) break;
      put(' ', image[++i] + 1);
    } else if (b == kRun) {
      if (i + 2 >= count) break;
      // Counts are stored less one, so a byte covers 1 to 256 cells. The count comes before the
      // character.
      const int times = image[++i] + 1;
      put(image[++i], times);
    } else if (b == kBlink) {
      attr ^= 0x80;
    } else if (b >= 32) {
      put(b, 1);
    }
  }
  scr::Present();
}

// Attribute codes are written only for the parts that change, and the attribute carries over from
// row to row. Four 'A' cells in 1Eh at the start become 17, 14, 26, 3, 65.
std::vector<std::uint8_t> CrunchPicture(const Picture& picture) {
  std::vector<std::uint8_t> out;
  std::uint8_t attr = 0;
  for (std::size_t r = 0; r < picture.size(); ++r) {
    if (r > 0) out.push_back(kNextRow);
    const auto& row = picture[r];
    for (std::size_t c = 0; c < row.size();) {
      const PictureCell cell = row[c];
      std::size_t run = 1;
      while (c + run < row.size() && run < 256 && row[c + run].ch == cell.ch && row[c + run].attr == cell.attr) ++run;
      if ((cell.attr & 0x80) != (attr & 0x80)) {
        out.push_back(kBlink);
        attr ^= 0x80;
      }
      if ((cell.attr & 0x70) != (attr & 0x70)) {
        out.push_back(static_cast<std::uint8_t>(16 + ((cell.attr >> 4) & 7)));
        attr = static_cast<std::uint8_t>((attr & 0x8F) | (cell.attr & 0x70));
      }
      if ((cell.attr & 0x0F) != (attr & 0x0F)) {
        out.push_back(static_cast<std::uint8_t>(cell.attr & 0x0F));
        attr = static_cast<std::uint8_t>((attr & 0xF0) | (cell.attr & 0x0F));
      }
      if (cell.ch == ' ' && run >= 2) {
        out.push_back(kBlanks);
        out.push_back(static_cast<std::uint8_t>(run - 1));
      } else if (run >= 3 || cell.ch < 32) {
        // A run takes three bytes, so it is used from three equal cells on. A character below 32
        // needs it even when single, because the painter would take the bare byte as a code.
        out.push_back(kRun);
        out.push_back(static_cast<std::uint8_t>(run - 1));
        out.push_back(cell.ch);
      } else {
        for (std::size_t k = 0; k < run; ++k) out.push_back(cell.ch);
      }
      c += run;
    }
  }
  return out;
}

Picture BlankPicture(int width, int height, std::uint8_t attr) {
  return Picture(static_cast<std::size_t>(height), std::vector<PictureCell>(static_cast<std::size_t>(width), {' ', attr}));
}

// Text outside the picture is clipped cell by cell. A negative column wraps to a huge index and is
// skipped until it reaches 0: "ABC" at -2 leaves only the 'C'. The cells keep their attribute.
void PutText(Picture& picture, int column, int row, const std::string& text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::size_t c = static_cast<std::size_t>(column) + k;
    if (row < 0 || static_cast<std::size_t>(row) >= picture.size() || c >= picture[row].size()) continue;
    picture[row][c].ch = static_cast<std::uint8_t>(text[k]);
  }
}

// Clips in the same way but also replaces the attribute of each cell it writes.
void PutText(Picture& picture, int column, int row, const std::string& text, std::uint8_t attr) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::size_t c = static_cast<std::size_t>(column) + k;
    if (row < 0 || static_cast<std::size_t>(row) >= picture.size() || c >= picture[row].size()) continue;
    picture[row][c] = {static_cast<std::uint8_t>(text[k]), attr};
  }
}

}  // namespace setup
