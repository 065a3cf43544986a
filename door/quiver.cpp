// Quiver, the file tagger door.
#include "door_entry.h"
#include "mode_dispatch.h"
#include "nuke_tool.h"
#include "tagged_list.h"

int main(int argc, char** argv) {
  quiver::ShowTaggedListTool = [] { quiver::ShowTaggedList(true); };
  quiver::RunNukeToolMode = [] { quiver::RunNukeTool(1); };
  quiver::DoorProgramEntry(argc, argv);
}
