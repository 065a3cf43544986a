// Mode A: the caller's tags (the records of FLAGDB.<node>) as a table of 13
// rows a page with conference, area, size, pay flag, download time and a
// TAGGED column. The caller untags and tags single files with a cursor or
// clears all tags; the screen works on a copy, QUIVER.<node>, so that
// FLAGDB.<node> changes once, when the caller leaves: rewritten with the
// files still tagged or, when none is left, emptied together with the
// BBS's own flag file of the caller.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

constexpr int kTaggedRows = 13;
constexpr std::uint8_t kFirstTaggedRow = 9;

// The screen's state.
extern std::uint16_t TaggedTotal;
extern std::uint16_t TaggedMarked;

// The mode; the dispatch calls it with ClearAtEnd set.
void ShowTaggedList(bool clearAtEnd);
void TaggedListLoop();
void TagCursorMode();
void DrawTaggedRows(std::uint16_t first, std::uint16_t last);
void DrawTaggedListHeader();
void DrawTaggedListBar();
void DrawCursorBar();
void MoveTagMarker(int row, int previous);

std::string TaggedCopyName();     // QUIVER.<node> in the BBS directory
std::string CallerFlagFileName(); // FLAGS\<user number>.DAT in the BBS directory

}  // namespace quiver
