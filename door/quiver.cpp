// Quiver, the file tagger door.
#include "door_entry.h"
#include "mode_dispatch.h"
#include "nuke_tool.h"
#include "page_end_loop.h"
#include "sysop_menu.h"
#include "tagged_list.h"

int main(int argc, char** argv) {
  quiver::ShowTaggedListTool = [] { quiver::ShowTaggedList(true); };
  quiver::RunNukeToolMode = [] { quiver::RunNukeTool(1); };
  quiver::SysOpMenuCommand = quiver::RunSysOpMenu;
  quiver::DoorProgramEntry(argc, argv);
}
