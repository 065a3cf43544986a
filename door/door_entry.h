// Quiver's entry: the order in which the program's units start, the opening
// of the overlays, the start-up of the door's core with its checks, buffers
// and the kit's settings, and the door's exit procedure.
#pragma once

#include <cstdint>

namespace kit {
struct FileListEntry;
}

namespace quiver {

// ---- the overlay state ----------------------------------------------------
extern std::int16_t OverlayResult;  // 0, or -1 to -8
extern std::uint8_t OverlaysInXms;
extern std::uint8_t OverlaysInEms;

// ---- the core state -------------------------------------------------------
extern kit::FileListEntry* ListEntry;  // the one record every listing driver fetches into
extern bool KitAnsiOn;                 // the kit's own AnsiOn, given back at exit

[[noreturn]] void DoorProgramEntry(int argc, char** argv);
void InitDoorStartup();
void ReportOverlayError();
void LoadOverlaysToXms();
void InitDoorCore();
void DoorExitProc();

// The text of an overlay result, "" for a result outside the table.
const char* OverlayErrorText(std::int16_t result);

}  // namespace quiver
