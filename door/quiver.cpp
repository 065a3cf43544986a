// Quiver, the file tagger door.
#include "door_entry.h"

int main(int argc, char** argv) { quiver::DoorProgramEntry(argc, argv); }
