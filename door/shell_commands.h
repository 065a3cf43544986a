// The commands of the page-end loop that run Quiver swapped out of memory:
// the sysop's jump to DOS (Alt-J at the local keyboard) and the caller's
// [C]onfig, which runs the personalizer for the node and then reads the
// configuration it wrote.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

// The swap file, in the current directory: QUIVER<node>.SWP.
std::string SwapFileNameForNode();
// The shell swapper's notification: the banner of the DOS shell (stage 1).
void ShowShellBanner(std::uint16_t stage, std::uint16_t value);
void SysOpJumpToDos();
void RunPersonalizer();

}  // namespace quiver
