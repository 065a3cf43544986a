// Quiver, the file tagger door.
#include "chat_window.h"
#include "door_entry.h"
#include "info_screens.h"
#include "memory_info.h"
#include "mode_dispatch.h"
#include "nuke_tool.h"
#include "page_end_loop.h"
#include "shell_commands.h"
#include "sysop_menu.h"
#include "tagged_list.h"

// The hooks are filled before DoorProgramEntry runs, because the page-end loop ignores a key whose
// hook is still empty. Two tools go in through lambdas, which supply the argument that a hook
// called without arguments cannot pass.
int main(int argc, char** argv) {
  quiver::ShowTaggedListTool = [] { quiver::ShowTaggedList(true); };
  quiver::ConfigCommand = quiver::RunPersonalizer;
  quiver::DosJumpCommand = quiver::SysOpJumpToDos;
  quiver::ChatCommand = quiver::RunSplitChat;
  quiver::InfoCommand = quiver::ShowInfoScreens;
  quiver::RunNukeToolMode = [] { quiver::RunNukeTool(1); };
  quiver::SysOpMenuCommand = quiver::RunSysOpMenu;
  quiver::MemoryInfoScreen = quiver::ShowMemoryInfo;
  quiver::DoorProgramEntry(argc, argv);
}
