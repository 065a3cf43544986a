/*
 * Keeps copies of the whole text screen in a static array of numbered slots. SaveScreen fills a
 * slot, RestoreScreen and SlideScreen copy from it without emptying it, and DiscardScreen clears
 * it. ScreenSaved guards both readers, so a slot must be saved before it can be shown. Slides
 * write cells straight into the live screen and present it after each step.
 */
#include "window_layer.h"

#include <array>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "console/text_screen.h"
#include "console/video.h"

namespace setup {

namespace {

namespace scr = platform::screen;

struct SavedScreen {
  int rows = 0;
  std::vector<scr::Cell> cells;  // rows x 80
  int x = 1, y = 1;
};

// One element more than there are slots, so that a slot number is its own index; element 0 stays
// empty.
std::array<std::optional<SavedScreen>, kScreenSlots + 1> g_slots;

bool ValidSlot(int slot) { return slot >= 1 && slot <= kScreenSlots; }

// One frame of a slide stays on the screen this long.
constexpr auto kSlideStep = std::chrono::milliseconds(4);

}  // namespace

bool SaveScreen(int slot) {
  if (!ValidSlot(slot)) return false;
  SavedScreen s;
  s.rows = scr::Rows();
  s.cells.reserve(static_cast<std::size_t>(s.rows) * scr::kColumns);
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < scr::kColumns; ++c) s.cells.push_back(scr::At(r, c));
  std::uint8_t row = 0, column = 0;
  platform::bios::GetCursorPosition(row, column);
  s.x = column + 1;
  s.y = row + 1;
  g_slots[slot] = std::move(s);
  return true;
}

bool RestoreScreen(int slot) {
  if (!ScreenSaved(slot)) return false;
  const SavedScreen& s = *g_slots[slot];
  // The screen may have another height now than when it was saved: 50 saved rows on a 25-row
  // screen give back the first 25.
  const int rows = std::min(s.rows, scr::Rows());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < scr::kColumns; ++c) scr::At(r, c) = s.cells[static_cast<std::size_t>(r) * scr::kColumns + c];
  platform::bios::SetCursorPosition(static_cast<std::uint8_t>(s.y - 1), static_cast<std::uint8_t>(s.x - 1));
  scr::Present();
  return true;
}

void DiscardScreen(int slot) {
  if (ValidSlot(slot)) g_slots[slot].reset();
}

bool ScreenSaved(int slot) { return ValidSlot(slot) && g_slots[slot].has_value(); }

bool SlideScreen(int slot, int direction, int x1, int y1, int x2, int y2) {
  if (!ScreenSaved(slot)) return false;
  const SavedScreen& s = *g_slots[slot];
  const int rows = std::min(s.rows, scr::Rows());
  if (x1 < 1 || y1 < 1 || x2 > scr::kColumns || y2 > rows || x1 > x2 || y1 > y2) return false;
  const bool vertical = direction == kSlideUp || direction == kSlideDown;
  // The last step, k equal to steps, covers the whole rectangle, so the picture ends in place.
  const int steps = vertical ? y2 - y1 + 1 : x2 - x1 + 1;
  auto saved = [&](int row, int column) { return s.cells[static_cast<std::size_t>(row - 1) * scr::kColumns + column - 1]; };
  for (int k = 1; k <= steps; ++k) {
    // k rows (or columns) of the picture are in; they hug the edge the
    // picture comes from.
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        int fromY = y, fromX = x;
        bool inside = true;
        switch (direction) {
          case kSlideDown:  // enters at the top: its last rows first
            fromY = y2 - k + 1 + (y - y1);
            inside = y < y1 + k;
            break;
          case kSlideUp:  // enters at the bottom: its first rows first
            fromY = y1 + (y - (y2 - k + 1));
            inside = y > y2 - k;
            break;
          case kSlideRight:  // enters at the left
            fromX = x2 - k + 1 + (x - x1);
            inside = x < x1 + k;
            break;
          default:  // enters at the right
            fromX = x1 + (x - (x2 - k + 1));
            inside = x > x2 - k;
            break;
        }
        // Outside the covered strip the source position can lie beyond the rectangle, so it is
        // read only when inside holds.
        if (inside) scr::At(y - 1, x - 1) = saved(fromY, fromX);
      }
    }
    scr::Present();
    if (scr::Showing() && k < steps) std::this_thread::sleep_for(kSlideStep);
  }
  return true;
}

}  // namespace setup
