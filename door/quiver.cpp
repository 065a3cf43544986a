// Quiver, the file tagger door.
#include "chat_window.h"
#include "door_entry.h"
#include "info_screens.h"
#include "mode_dispatch.h"
#include "page_end_loop.h"
#include "shell_commands.h"
#include "tagged_list.h"

int main(int argc, char** argv) {
  quiver::ShowTaggedListTool = [] { quiver::ShowTaggedList(true); };
  quiver::ConfigCommand = quiver::RunPersonalizer;
  quiver::DosJumpCommand = quiver::SysOpJumpToDos;
  quiver::ChatCommand = quiver::RunSplitChat;
  quiver::InfoCommand = quiver::ShowInfoScreens;
  quiver::DoorProgramEntry(argc, argv);
}
