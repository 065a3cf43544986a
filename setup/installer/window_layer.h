// The installers' screen slots: the whole text screen (its cells and the
// cursor) saved under a number, restored or discarded later, and a saved
// screen's rectangle slid in over what is shown, one row or column a step.
#pragma once

namespace setup {

constexpr int kScreenSlots = 10;  // slots 1 to 10

// False for a slot number out of range.
bool SaveScreen(int slot);
// Puts the saved screen back; false, with nothing changed, for an empty or
// unknown slot. The slot keeps the screen.
bool RestoreScreen(int slot);
void DiscardScreen(int slot);
bool ScreenSaved(int slot);

// Direction of a slide: the way the incoming picture moves.
enum SlideDirection : int { kSlideUp = 0, kSlideDown = 1, kSlideRight = 2, kSlideLeft = 3 };
// Slides the rectangle (columns X1 to X2, lines Y1 to Y2, 1-based) of the
// screen in Slot over the shown screen: it enters at the edge it moves
// away from and ends wholly in place. The rest of the screen, and the
// cursor, stay. False for an empty slot or a rectangle outside the screen.
bool SlideScreen(int slot, int direction, int x1, int y1, int x2, int y2);

}  // namespace setup
