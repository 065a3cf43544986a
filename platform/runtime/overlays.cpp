/*
 * Simulates the overlay manager and the XMS and EMS memory it can use. Overlay calls change an
 * open flag and a medium name and report through OvrResult, while the unit sizes and contents are
 * made up, not read from a file. XMS and EMS blocks are byte vectors kept by handle, with a
 * running count of KB in use set against the limits from the environment. OvrInit has to succeed
 * before OvrInitEMS or ReadOverlayUnit can.
 */
#include "runtime/overlays.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "runtime/runtime.h"

namespace platform {

std::int16_t OvrResult = ovrOk;

namespace {

// Not recursive: a function that holds it may call only helpers that don't lock, such as
// BlockBytes, FreeBlock and EmsFreeKb.
std::mutex g_mutex;
// Set by a successful OvrInit; cleared by a failed one, by CloseOverlayFile and by a successful
// OvrInitEMS.
bool g_fileOpen = false;
std::uint32_t g_bufferSize = 0;
const char* g_medium = "disk";
using Blocks = std::map<std::uint16_t, std::vector<std::uint8_t>>;
Blocks g_xmsBlocks;
// Handles count up from 1, since 0 is what the allocators return on failure.
std::uint16_t g_nextHandle = 1;
std::uint32_t g_xmsUsedKb = 0;
Blocks g_emsHandles;
std::uint16_t g_nextEmsHandle = 1;
std::uint32_t g_emsUsedKb = 0;

// Falls back when the setting is empty, has no leading number or is too large for stoul. Text
// after the number is ignored, so "64x" gives 64.
std::uint32_t KbSetting(const char* name, std::uint32_t fallback) {
  std::string v = GetEnv(name);
  if (v.empty()) return fallback;
  try {
    return static_cast<std::uint32_t>(std::stoul(v));
  } catch (...) {
    return fallback;
  }
}

// The bytes from Offset to Offset + Length of a handle's memory (under
// g_mutex): false when the handle is unknown or the range runs past it.
bool BlockBytes(Blocks& blocks, std::uint16_t handle, std::uint32_t offset, std::uint32_t length,
                std::uint8_t*& bytes) {
  auto it = blocks.find(handle);
  // Comparing the length with what is left after the offset avoids a sum that could wrap. In a
  // 1024-byte block, offset 1000 allows length 24 but not 25; offset 1024 allows only length 0.
  if (it == blocks.end() || offset > it->second.size() || length > it->second.size() - offset) return false;
  bytes = it->second.data() + offset;
  return true;
}

// Gives a handle's memory back (under g_mutex).
bool FreeBlock(Blocks& blocks, std::uint32_t& usedKb, std::uint16_t handle) {
  auto it = blocks.find(handle);
  if (it == blocks.end()) return false;
  // Exact, because blocks are allocated in whole KB, so this takes off just what the allocation
  // added.
  usedKb -= static_cast<std::uint32_t>(it->second.size() / 1024);
  blocks.erase(it);
  return true;
}

// True for regular files only; a directory of that name doesn't count. The copy gives stat the
// terminating zero a string_view may lack.
bool HostFileExists(std::string_view path) {
  struct stat st{};
  return stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SeparateOverlayFile() {
  std::string v = GetEnv("DOS_OVERLAYS");
  return v == "ovr" || v == "OVR";
}

}  // namespace

void OvrInit(std::string_view fileName) {
  std::lock_guard lock(g_mutex);
  g_fileOpen = false;
  // A program naming itself expects its overlays appended to its own file. That succeeds unless
  // DOS_OVERLAYS says they are kept in a separate one; any other name has to exist on the host.
  bool isProgram = fileName == ParamStr(0);
  if (isProgram && !SeparateOverlayFile()) {
    g_fileOpen = true;
    OvrResult = ovrOk;
  } else if (isProgram) {
    OvrResult = ovrError;  // the program file has none appended
  } else if (HostFileExists(fileName)) {
    g_fileOpen = true;
    OvrResult = ovrOk;
  } else {
    OvrResult = ovrNotFound;
  }
}

void OvrInitEMS() {
  std::lock_guard lock(g_mutex);
  if (!g_fileOpen) {
    OvrResult = ovrError;
  } else if (!EmsPresent()) {
    OvrResult = ovrNoEMSDriver;
  } else {
    std::uint32_t total = 0;
    for (auto s : OverlayUnitSizes()) total += s;
    // Rounds up to the next KB: the 33 units add up to 188529 bytes, so 185 KB must be free. The
    // space is only checked here, not allocated.
    if (EmsFreeKb() < total / 1024 + 1) {
      OvrResult = ovrNoEMSMemory;
    } else {
      g_medium = "EMS";
      // With the units in EMS the file counts as closed, so a second call without a new OvrInit
      // gives ovrError.
      g_fileOpen = false;
      OvrResult = ovrOk;
    }
  }
}

void OvrSetBuf(std::uint32_t size) { g_bufferSize = size; }
std::uint32_t OvrGetBuf() { return g_bufferSize; }
bool OverlayFileOpen() { return g_fileOpen; }
void CloseOverlayFile() { g_fileOpen = false; }
// The handle is ignored; only the name OverlayMedium reports changes.
void OvrReadFromXms(std::uint16_t) { g_medium = "XMS"; }
const char* OverlayMedium() { return g_medium; }

const std::vector<std::uint32_t>& OverlayUnitSizes() {
  // 33 units: the door's 22 and the kit's 11, of plausible code sizes.
  static const std::vector<std::uint32_t> sizes = [] {
    std::vector<std::uint32_t> v;
    // Sizes run from 2048 to 9378 bytes and repeat every 11 units.
    for (int i = 0; i < 33; ++i) v.push_back(2048u + 733u * static_cast<std::uint32_t>(i % 11));
    return v;
  }();
  return sizes;
}

// Resizes the buffer to the unit's size and fills it with one constant byte. On failure the buffer
// is left as it was.
bool ReadOverlayUnit(std::size_t index, std::vector<std::uint8_t>& buffer) {
  if (!g_fileOpen || index >= OverlayUnitSizes().size()) return false;
  buffer.assign(OverlayUnitSizes()[index], 0x90);
  return true;
}

// 80h is the answer of an installed XMS driver to the multiplex interrupt's installation check. A
// setting of 0 removes the driver.
std::uint8_t XmsInstalledCheck() { return KbSetting("DOS_XMS_KB", 16384) > 0 ? 0x80 : 0x00; }

std::uint32_t XmsFreeKb() {
  std::uint32_t total = KbSetting("DOS_XMS_KB", 16384);
  return total > g_xmsUsedKb ? total - g_xmsUsedKb : 0;
}

// Returns 0 when there is no driver or too little memory. A request for 0 KB succeeds and gets a
// handle to an empty block.
std::uint16_t XmsAllocate(std::uint32_t kb) {
  if (XmsInstalledCheck() != 0x80 || kb > XmsFreeKb()) return 0;
  std::lock_guard lock(g_mutex);
  std::uint16_t h = g_nextHandle++;
  g_xmsBlocks[h].assign(static_cast<std::size_t>(kb) * 1024, 0);
  g_xmsUsedKb += kb;
  return h;
}

// Copies into the block at the given offset. An odd length, an unknown handle or a range past the
// end returns false with nothing copied.
bool XmsMove(std::uint16_t handle, std::uint32_t offset, const void* data, std::uint32_t length) {
  std::lock_guard lock(g_mutex);
  std::uint8_t* block = nullptr;
  if (length % 2 != 0) return false;  // XMS moves even lengths
  if (!BlockBytes(g_xmsBlocks, handle, offset, length, block)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::copy(bytes, bytes + length, block);
  return true;
}

bool XmsFree(std::uint16_t handle) {
  std::lock_guard lock(g_mutex);
  return FreeBlock(g_xmsBlocks, g_xmsUsedKb, handle);
}

bool XmsRead(std::uint16_t handle, std::uint32_t offset, void* data, std::uint32_t length) {
  std::lock_guard lock(g_mutex);
  std::uint8_t* block = nullptr;
  if (length % 2 != 0) return false;
  if (!BlockBytes(g_xmsBlocks, handle, offset, length, block)) return false;
  std::copy(block, block + length, static_cast<std::uint8_t*>(data));
  return true;
}

std::uint32_t XmsLargestFreeKb() { return XmsInstalledCheck() == 0x80 ? XmsFreeKb() : 0; }
// The version is in BCD: 3.00.
std::uint16_t XmsVersion() { return 0x0300; }

// Unlike XMS, EMS is absent unless DOS_EMS_KB is set above 0.
bool EmsPresent() { return KbSetting("DOS_EMS_KB", 0) > 0; }
std::uint32_t EmsTotalKb() { return KbSetting("DOS_EMS_KB", 0); }
std::uint32_t EmsFreeKb() {
  std::uint32_t total = EmsTotalKb();
  return total > g_emsUsedKb ? total - g_emsUsedKb : 0;
}

std::uint16_t EmsAllocatePages(std::uint32_t pages) {
  // Pages are 16 KB, and a partial page can't be used: with 100 KB free, 6 pages fit and 7 are
  // refused.
  if (!EmsPresent() || pages == 0 || pages > EmsFreeKb() / 16) return 0;
  std::lock_guard lock(g_mutex);
  std::uint16_t h = g_nextEmsHandle++;
  g_emsHandles[h].assign(static_cast<std::size_t>(pages) * 16384, 0);
  g_emsUsedKb += pages * 16;
  return h;
}

bool EmsFreeHandle(std::uint16_t handle) {
  std::lock_guard lock(g_mutex);
  return FreeBlock(g_emsHandles, g_emsUsedKb, handle);
}

// Differs from XmsMove in that odd lengths are allowed.
bool EmsWrite(std::uint16_t handle, std::uint32_t offset, const void* data, std::uint32_t length) {
  std::lock_guard lock(g_mutex);
  std::uint8_t* block = nullptr;
  if (!BlockBytes(g_emsHandles, handle, offset, length, block)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::copy(bytes, bytes + length, block);
  return true;
}

bool EmsRead(std::uint16_t handle, std::uint32_t offset, void* data, std::uint32_t length) {
  std::lock_guard lock(g_mutex);
  std::uint8_t* block = nullptr;
  if (!BlockBytes(g_emsHandles, handle, offset, length, block)) return false;
  std::copy(block, block + length, static_cast<std::uint8_t*>(data));
  return true;
}

std::uint16_t EmsPageFrameSegment() { return EmsPresent() ? 0xE000 : 0; }
// High digit major, low digit minor: 40h is EMS 4.0.
std::uint8_t EmsVersionByte() { return EmsPresent() ? 0x40 : 0; }

}  // namespace platform
