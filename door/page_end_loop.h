// The command bar on the last two screen lines at the end of every page and
// of every listing, and the loop that waits there for the caller: tagging by
// running number or with the cursor, paging back through the page history,
// jumping to a position in the list, tagging a whole area, resetting the
// tags, and ending the area's listing or the door.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

// ---- the loop's state (besides the listing state of the page buffer) --------
extern std::uint8_t ListingEnded;     // the loop runs for the end of a listing
extern std::uint16_t LastPage;        // the page the listing ended on, 0 while it goes on
extern std::uint8_t BackwardListing;  // 0 in the forward listing, 1 in every other driver

// Commands whose tools live elsewhere; each is empty until its tool is part
// of the door, and a key without its tool is ignored.
using LoopCommand = void (*)();
extern LoopCommand ChatCommand;         // F1 at the local keyboard
extern LoopCommand DosJumpCommand;      // Alt-J at the local keyboard
extern LoopCommand InfoCommand;         // ?
extern LoopCommand ConfigCommand;       // [C]onfig
// [S]ysOp, for the area being listed.
using SysOpMenuHook = void (*)(std::uint16_t conference, std::uint8_t area);
extern SysOpMenuHook SysOpMenuCommand;

// 1 when the caller jumped to a new position, else 0; ListingActive 0 on
// return means that the caller ended the area's listing.
int PageEndPrompt(std::uint16_t conference, std::uint8_t area, bool atEnd);
void BrowsePagesBack(std::uint16_t conference, std::uint8_t area);
void DrawListCommandBar();
std::string CommandLetterColour(std::uint8_t key);
void DrawNrField();
void EditNumberField(std::uint8_t key, std::uint16_t conference, std::uint8_t area);
bool JumpToFile();
// Takes the bar off the screen and puts the cursor after the page's last
// line, before a scan is aborted or the door ends.
void ClearCommandBar();
// The loop and its bar when an area description fills the screen.
void DescriptionPageEnd(std::uint16_t conference, std::uint8_t area);
void DrawDescriptionBar();

}  // namespace quiver
