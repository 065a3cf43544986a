/*
 * Keeps one copy of the screen in a module-wide slot: a second save replaces the first, and a
 * restore leaves the copy in place.
 */
#include "local_screen_copy.h"

#include <cstdint>
#include <vector>

#include "console/text_screen.h"
#include "console/video.h"

namespace quiver {

namespace {

namespace scr = platform::screen;

struct ScreenCopy {
  std::vector<scr::Cell> cells;
  int rows = 0, x = 1, y = 1;
  std::uint8_t attr = 7;
} g_copy;

}  // namespace

void SaveLocalScreen() {
  g_copy.rows = scr::Rows();
  g_copy.cells.clear();
  for (int r = 0; r < g_copy.rows; ++r)
    for (int c = 0; c < scr::kColumns; ++c) g_copy.cells.push_back(scr::At(r, c));
  g_copy.x = scr::WhereX();
  g_copy.y = scr::WhereY();
  g_copy.attr = platform::TextAttr;
}

void RestoreLocalScreen() {
  if (g_copy.cells.empty()) return;
  // The screen may have another row count than at the save, so only the rows both have are put
  // back.
  const int rows = g_copy.rows < scr::Rows() ? g_copy.rows : scr::Rows();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < scr::kColumns; ++c) scr::At(r, c) = g_copy.cells[static_cast<std::size_t>(r) * scr::kColumns + c];
  scr::GotoXY(g_copy.x, g_copy.y);
  platform::TextAttr = g_copy.attr;
  scr::Present();
}

}  // namespace quiver
