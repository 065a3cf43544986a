// A copy of the whole local screen (its cells, cursor and colour), taken
// before a screen of the sysop's own covers it and put back afterwards: the
// DOS jump and the chat.
#pragma once

namespace quiver {

void SaveLocalScreen();
void RestoreLocalScreen();

}  // namespace quiver
