// Sending a file to the caller, and the sysop's window on it: SendFile
// sends every file matching a name or mask by Zmodem on the door's port,
// while a status window over the top ten rows of the local screen (the
// caller sees nothing of it) shows the file, its size, the bytes through,
// throughput, efficiency, errors and a progress track. The screen under
// the window is put back afterwards; Esc at the local keyboard cancels.
#pragma once

#include <cstdint>
#include <string>

#include "serial/zmodem_frames.h"

namespace kit {

// The transfer in progress (nil otherwise) and the window's title.
extern ZmodemRecord* DoorZmodem;
extern std::string TransferTitle;

bool SendFile(const std::string& name);
void TransferStatus(ProtocolRecord& r, bool starting, bool ending);
void SaveScreen();
void RestoreScreen();
void DrawTransferWindow(const std::string& title);
void ClearProgressBar();
void DrawProgressCells(double fraction, std::uint16_t width);
// Minutes right-aligned in 3, a colon, seconds in 2 with a leading zero.
std::string MinutesSecondsText(std::int32_t seconds);
// A waiting local key is taken: true when it was Esc.
bool EscPressed();

}  // namespace kit
