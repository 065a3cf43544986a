// The SysOp menu: a two-line bar over the page-end loop's bar from which
// the sysop comments, removes comments from, deletes, moves, nukes, copies
// and sorts the files of the area being listed, shows the nuke tool's
// configuration and the memory screen. Each tool has its access level in
// the configuration; a tool above the caller's level shows its letter in
// lower case and does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

// The memory information screen (ShowMemoryInfo), a unit of its own that
// the program sets here; the [F]reeMem item does nothing while it is not
// set.
using MenuScreen = void (*)();
extern MenuScreen MemoryInfoScreen;

// The menu loop for the listing of (Conference, Area); returns on Enter or
// Esc, the page-end loop then draws its own bar again.
void RunSysOpMenu(std::uint16_t conference, std::uint8_t area);
void DrawSysOpMenuBar();
// The letter in Foreground #2: upper case when the caller's level reaches
// the command's level byte, else lower case.
std::string SysOpLetter(char letter);
// The [O]ptimize prompt: the listed area or every conference.
void AskOptimize(std::uint16_t conference, std::uint8_t area);

}  // namespace quiver
