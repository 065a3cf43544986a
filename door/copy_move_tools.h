// The sysop's COPY and MOVE: the chosen files of the listed area (or of the
// area the tag database names) go to another conference area or its held
// files, and their list entries go along to the end of the target's list;
// MOVE then takes the entries out of the source list. Each is one command
// of the SysOp menu, called with the listed conference and area.
#pragma once

#include <cstdint>

namespace quiver {

void RunCopyTool(std::uint16_t conference, std::uint8_t area);
void RunMoveTool(std::uint16_t conference, std::uint8_t area);

// Asks for the target conference and area into WorkConference, WorkArea.
bool AskDestination();
// The COPY worker, also MOVE's for the entries.
bool CopyTrackedFiles(std::uint8_t conference, std::uint8_t area);
// The MOVE worker.
bool MoveTrackedFiles(std::uint8_t conference, std::uint8_t area);

}  // namespace quiver
