/*
 * Answers questions about expanded and extended memory and prints the answers on one page through
 * the door's output. The EMS queries ask for the driver anew at each call and leave the outcome in
 * EmsStatus. The XMS queries rely on XmsFound instead, so XmsDetect has to run before them and
 * before ShowMemoryInfo; until then extended memory counts as absent.
 */
#include "memory_info.h"

#include <algorithm>

#include "common/case_map.h"
#include "door_entry.h"
#include "runtime/heap.h"
#include "runtime/overlays.h"
#include "screen/key_wait.h"
#include "screen/text_output.h"

namespace quiver {

std::uint8_t EmsStatus = 0;
bool XmsFound = false;
std::uint8_t XmsStatus = 0;

namespace {

// The EMS driver's status for a failed call: 80h, an internal error.
constexpr std::uint8_t kEmsFailed = 0x80;
// The XMS driver's BL for a call without a driver: 80h, not implemented.
constexpr std::uint8_t kXmsFailed = 0x80;

std::uint16_t Clamp16(std::uint32_t v) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF)); }

// The value has been fetched before this runs, driver or no driver; the presence test then decides
// whether the caller gets it or onError.
std::uint16_t EmsAnswer(std::uint16_t value, std::uint16_t onError) {
  EmsStatus = platform::EmsPresent() ? 0 : kEmsFailed;
  return EmsStatus == 0 ? value : onError;
}

}  // namespace

bool EmsPresent() { return platform::EmsPresent(); }
// An EMS page is 16 KB, so 8192 KB gives 512 pages. FFFFh is also the clamp's upper limit;
// EmsStatus tells an error from a full count.
std::uint16_t EmsTotalPages() { return EmsAnswer(Clamp16(platform::EmsTotalKb() / 16), 0xFFFF); }
std::uint16_t EmsFreePages() { return EmsAnswer(Clamp16(platform::EmsFreeKb() / 16), 0xFFFF); }
std::uint16_t EmsPageFrame() { return EmsAnswer(platform::EmsPageFrameSegment(), 0); }
std::uint8_t EmsVersion() { return static_cast<std::uint8_t>(EmsAnswer(platform::EmsVersionByte(), 0)); }

// 80h is the installation check's answer when an XMS driver is loaded.
bool XmsPresent() { return platform::XmsInstalledCheck() == 0x80; }
void XmsDetect() { XmsFound = XmsPresent(); }

std::uint16_t XmsTotalFree() {
  // Cleared first, so that a failure of an earlier query does not linger after a good one.
  XmsStatus = 0;
  if (!XmsFound) {
    XmsStatus = kXmsFailed;
    return 0;
  }
  return Clamp16(platform::XmsFreeKb());
}

std::uint16_t XmsLargestFree() {
  XmsStatus = 0;
  if (!XmsFound) {
    XmsStatus = kXmsFailed;
    return 0;
  }
  return Clamp16(platform::XmsLargestFreeKb());
}

std::string XmsVersionText() {
  XmsStatus = 0;
  std::uint16_t version = XmsFound ? platform::XmsVersion() : 0;
  // Version 0 counts as a failed call, and the text is then "0.0"; 0300h gives "3.0".
  if (version == 0) XmsStatus = kXmsFailed;
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

void ShowMemoryInfo() {
  kit::SendColour(7, 0);
  kit::DoorClearScreen();
  // 28 characters, 51 dashes and the bracket make 80, a full line.
  kit::DoorWriteLn("[--Quiver v1.20 Memory Info." + std::string(51, '-') + "]");
  kit::DoorWriteLn(std::string("ANSI Interpreter            = ") +
                   (kit::LocalOutputMode == 1 ? "External ANSI Driver." : "Internal ANSI Emulation."));
  if (EmsPresent()) {
    const std::uint8_t version = EmsVersion();
    kit::DoorWriteLn("Expanded memory:");
    // One nibble each: 40h is shown as "4.0".
    kit::DoorWriteLn("EMS version number          = " + std::to_string(version >> 4) + "." +
                     std::to_string(version & 0x0F));
    kit::DoorWriteLn("Expanded Memory Total       = " + std::to_string(EmsTotalPages() * 16u) + "K");
    kit::DoorWriteLn("Expanded Memory Available   = " + std::to_string(EmsFreePages() * 16u) + "K");
    kit::DoorWriteLn("Page Frame Address          = " + kit::HexWordStr(EmsPageFrame()) + "H");
    kit::DoorNewLine();
  } else {
    kit::DoorWriteLn("Expanded Memory not available.");
  }
  if (XmsFound) {
    kit::DoorWriteLn("Extended memory:");
    kit::DoorWriteLn("XMS version number          = " + XmsVersionText());
    kit::DoorWriteLn("Total Free XMS              = " + std::to_string(XmsTotalFree()) + "K");
    kit::DoorWriteLn("Largest free EMB            = " + std::to_string(XmsLargestFree()) + "K");
  } else {
    kit::DoorWriteLn("Extended Memory not available.");
  }
  kit::DoorNewLine();
  kit::DoorWriteLn("The 640K region:");
  kit::DoorWriteLn("Total free                  = " + std::to_string(platform::MemAvail()) + " bytes.");
  kit::DoorWriteLn("Largest free block          = " + std::to_string(platform::MaxAvail()) + " bytes.");
  kit::DoorNewLine();
  // XMS is tested first, so it is the one named if both flags are set.
  kit::DoorWriteLn(std::string("Quiver uses ") +
                   (OverlaysInXms ? "EXTENTED memory " : OverlaysInEms ? "EXPANDED memory " : "DISK ") +
                   "for overlay swapping.");
  kit::DoorNewLine();
  kit::DoorWrite("(Pause)...Press Space to Resume.");
  kit::DoorReadKey();
}

}  // namespace quiver
