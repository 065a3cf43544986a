// A small door on the kit: it starts a call the way every door does and
// shows what the kit read for it, so a sysop can check a node's set-up.
#include <string>

#include "caller_routines.h"
#include "door_startup.h"
#include "text_output.h"

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::KitUnitsInit();
  kit::KitStartUp();

  kit::DoorWriteLn("");
  if (!kit::DropFileLoaded) {
    kit::DoorWriteLn("No dropfile.");
    platform::Halt(0);
  }
  kit::DoorWriteLn("Hello, " + kit::DropFile.UserName.str() + "!");
  if (kit::NodeConfigLoaded)
    kit::DoorWriteLn("Welcome to " + kit::NodeConfig.BoardName.str() + ", node " +
                     std::to_string(kit::NodeNumber) + ".");
  kit::DoorWriteLn("You have " + std::to_string(kit::MinutesLeft()) + " minutes left.");
  kit::DoorWriteLn(kit::LocalMode ? "This is a local call." : "This is a remote call.");
  platform::Halt(0);
}
