// The overlay manager and the extended and expanded memory it can use.
//
// Here every program is one executable that holds all of its code, so
// nothing is ever swapped in; what stays is what a program can see of the
// manager: where the overlays are read from (the program file, an .OVR file
// beside it, an XMS block or EMS), the buffer size it asked for, and the
// results of each step, so that a program's start-up checks and reports run
// as they would.
//
// Settings (environment):
//   DOS_OVERLAYS=ovr   the overlays were linked into a separate .OVR file:
//                      the program file holds none, the .OVR beside it must
//                      exist (a host file of that name)
//   DOS_XMS_KB=n       free extended memory in KB (default 16384; 0 = no
//                      XMS driver answers)
//   DOS_EMS_KB=n       free expanded memory in KB (default 0 = no EMS driver)
// Blocks allocated by a program (XMS blocks, EMS pages) come off the free
// amounts until they are freed; they hold what is moved into them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The results of the overlay manager's calls.
enum OverlayResult : std::int16_t {
  ovrOk = 0,
  ovrError = -1,
  ovrNotFound = -2,
  ovrNoMemory = -3,
  ovrIOError = -4,
  ovrNoEMSDriver = -5,
  ovrNoEMSMemory = -6,
};

extern std::int16_t OvrResult;

// Opens the overlays stored in FileName (a host path).
void OvrInit(std::string_view fileName);
// Copies the overlays into expanded memory.
void OvrInitEMS();
void OvrSetBuf(std::uint32_t size);
std::uint32_t OvrGetBuf();
bool OverlayFileOpen();
void CloseOverlayFile();
// From now on the overlays are read from an XMS block.
void OvrReadFromXms(std::uint16_t handle);
// Where the overlays are read from: "disk", "XMS" or "EMS".
const char* OverlayMedium();

// The overlay units behind the program image, with their code sizes.
const std::vector<std::uint32_t>& OverlayUnitSizes();
// Reads unit Index of the open overlay file into Buffer.
bool ReadOverlayUnit(std::size_t index, std::vector<std::uint8_t>& buffer);

// ---- the XMS driver ---------------------------------------------------------
// The answer of the multiplex call 4300h: 80h when a driver is installed.
std::uint8_t XmsInstalledCheck();
std::uint32_t XmsFreeKb();
// 0 when the block cannot be allocated.
std::uint16_t XmsAllocate(std::uint32_t kb);
bool XmsMove(std::uint16_t handle, std::uint32_t offset, const void* data, std::uint32_t length);
bool XmsFree(std::uint16_t handle);
// Moves Length bytes from the block at Offset back into Data.
bool XmsRead(std::uint16_t handle, std::uint32_t offset, void* data, std::uint32_t length);
// The largest block that can be allocated, in KB (the driver's memory is
// not fragmented here: all that is free).
std::uint32_t XmsLargestFreeKb();
// The driver's XMS version, 0300h.
std::uint16_t XmsVersion();

// ---- the EMS driver ---------------------------------------------------------
bool EmsPresent();
std::uint32_t EmsFreeKb();
// All expanded memory, in KB.
std::uint32_t EmsTotalKb();
// Pages of 16 KB: a handle, 0 when there are not that many free pages.
std::uint16_t EmsAllocatePages(std::uint32_t pages);
bool EmsFreeHandle(std::uint16_t handle);
// Through the page frame: bytes to or from the handle's pages, from Offset.
bool EmsWrite(std::uint16_t handle, std::uint32_t offset, const void* data, std::uint32_t length);
bool EmsRead(std::uint16_t handle, std::uint32_t offset, void* data, std::uint32_t length);
// The segment of the page frame (E000h) and the LIM version (40h: 4.0).
std::uint16_t EmsPageFrameSegment();
std::uint8_t EmsVersionByte();

}  // namespace platform
