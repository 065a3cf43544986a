// Quiver, the file tagger door.
#include "door_entry.h"
#include "mode_dispatch.h"
#include "tagged_list.h"

int main(int argc, char** argv) {
  quiver::ShowTaggedListTool = [] { quiver::ShowTaggedList(true); };
  quiver::DoorProgramEntry(argc, argv);
}
