// The sysop's memory information screen ([F]reeMem of the SysOp menu): the
// local ANSI path, the expanded (EMS) and extended (XMS) memory that the
// machine offers, the free conventional memory and where the overlays
// are kept; shown to the caller as well. The EMS and XMS queries, each
// keeping its driver's status, live here too.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

// ---- EMS (interrupt 67h) ------------------------------------------------
extern std::uint8_t EmsStatus;  // the driver's last status, 0 = success
bool EmsPresent();
std::uint16_t EmsTotalPages();  // FFFFh on error
std::uint16_t EmsFreePages();
std::uint16_t EmsPageFrame();   // the frame's segment, 0 on error
std::uint8_t EmsVersion();      // high nibble major, low nibble minor; 0 on error

// ---- XMS ----------------------------------------------------------------
extern bool XmsFound;
extern std::uint8_t XmsStatus;
void XmsDetect();
bool XmsPresent();
std::uint16_t XmsTotalFree();    // KB, 0 on error or without a driver
std::uint16_t XmsLargestFree();
std::string XmsVersionText();

void ShowMemoryInfo();

}  // namespace quiver
