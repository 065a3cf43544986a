// The installers' screen pictures: byte streams painted straight into the
// text screen's cells. A stream sets the foreground (0 to 15) and the
// background (16 to 23), toggles blinking (27), starts the next row 80
// cells below the current row's start (24), writes runs of blanks (25, n:
// n + 1 blanks) or of one character (26, n, c: n + 1 times c), and puts
// every byte from 32 up as one character; 28 to 31 mean nothing. The
// attribute starts black on black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

// Paints Count bytes of Image into the screen from byte offset Target of
// video memory (160 x line + 2 x column, 0-based). Cells beyond the
// screen's last are left out; a Count of 0 paints nothing, and a run whose
// operands lie past Count ends the picture.
void PaintCrunchedImage(const std::uint8_t* image, std::uint16_t target, std::uint16_t count);
inline void PaintCrunchedImage(const std::vector<std::uint8_t>& image, int column, int line) {
  PaintCrunchedImage(image.data(), static_cast<std::uint16_t>(160 * (line - 1) + 2 * (column - 1)),
                     static_cast<std::uint16_t>(image.size()));
}

// A picture drawn as rows of characters with one attribute per cell,
// crunched into a stream: how the installers' pictures are made.
struct PictureCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0;
};
using Picture = std::vector<std::vector<PictureCell>>;
std::vector<std::uint8_t> CrunchPicture(const Picture& picture);

// A picture of Width x Height blanks in Attr, and text written into it.
Picture BlankPicture(int width, int height, std::uint8_t attr);
void PutText(Picture& picture, int column, int row, const std::string& text);
void PutText(Picture& picture, int column, int row, const std::string& text, std::uint8_t attr);

}  // namespace setup
