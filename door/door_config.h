// Quiver's configuration: the one 129-byte record that sets the colours of
// every screen, the missing-file text, the animation, the listing options
// and the levels of the sysop commands, and the colour codes built from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quiver_config_record.h"

namespace quiver {

// The record as the configuration upgrader writes it when there is none.
QuiverConfigRecord DefaultQuiverConfig();

// The eight colours that get codes: Foreground #1-#4 then Filelist #1-#4.
enum ColourIndex : int {
  kForeground1 = 0, kForeground2, kForeground3, kForeground4,
  kFileList1, kFileList2, kFileList3, kFileList4,
};

extern QuiverConfigRecord QuiverConfig;
extern std::array<std::string, 8> DoorColourCodes;   // on the configured background
extern std::array<std::string, 8> BlackColourCodes;  // on black

// Reads QUIVER.CF<node> when present, else QUIVER.CFG, from the current
// directory. Ends the program when neither opens.
void ReadQuiverConfig();
void BuildColourCodes();

// A command is open to callers whose level is at least the level byte.
bool LevelAllows(std::uint8_t levelByte);

// The name of this node's own configuration file.
std::string NodeConfigFileName();

}  // namespace quiver
