/*
 * Starts the door, runs it and cleans up after it. DoorProgramEntry goes through a fixed order:
 * run time, overlays, the start-up of the units, InitDoorCore and then RunDoorMode. Cleaning up
 * hangs on a chain of exit procedures: each step that installs one saves the previous ExitProc,
 * and the procedure puts it back when it runs. The last one installed therefore runs first, and a
 * Halt anywhere later still releases what was taken.
 */
#include "door_entry.h"

#include <cstring>
#include <string>
#include <vector>

#include "call/bbs_records.h"
#include "common/case_map.h"
#include "door_config.h"
#include "call/door_startup.h"
#include "file_lists/file_list_reader.h"
#include "runtime/pascal_string.h"
#include "file_lists/scan_animation.h"
#include "runtime/heap.h"
#include "screen/key_wait.h"
#include "mode_dispatch.h"
#include "runtime/overlays.h"
#include "page_buffer.h"
#include "page_end_loop.h"
#include "runtime/runtime.h"
#include "shell_swapper.h"
#include "chat_window.h"
#include "memory_info.h"
#include "tag_database.h"
#include "screen/text_output.h"
#include "console/text_screen.h"
#include "common/utility.h"

namespace quiver {

std::int16_t OverlayResult = 0;
std::uint8_t OverlaysInXms = 0;
std::uint8_t OverlaysInEms = 0;
kit::FileListEntry* ListEntry = nullptr;
bool KitAnsiOn = false;

namespace {

constexpr std::uint32_t kOverlayBuffer = 130000;
constexpr std::uint32_t kLeastHeapBlock = 29827;
const char* const kDoorTitle = "Quiver v1.20";

// Zero means that no XMS block is held.
std::uint16_t g_xmsHandle = 0;
platform::ExitProcedure g_exitBeforeXms = nullptr;
platform::ExitProcedure g_exitBeforeDoor = nullptr;

void XmsExitProc() {
  // The earlier procedure goes back in first, so the chain continues behind this one.
  platform::ExitProc = g_exitBeforeXms;
  if (g_xmsHandle) platform::XmsFree(g_xmsHandle);
  g_xmsHandle = 0;
}

[[noreturn]] void EndWithBox(const char* text) {
  // Forces ANSI on for the box, whatever the caller's setting; DoorExitProc puts the start value
  // back when Halt runs the chain.
  kit::AnsiOn = true;
  kit::ShowBoxedMessage(kDoorTitle, "File tagger door");
  kit::DoorWriteLn(text);
  platform::Halt(0);
}

}  // namespace

const char* OverlayErrorText(std::int16_t result) {
  switch (result) {
    case -1: return "Program has no overlays.";
    case -2: return "Overlay file not found.";
    case -3: return "No Memory for overlays.";
    case -4: return "Overlay IO Error.";
    case -5: return "No EMS Driver.";
    case -6: return "Not enough XMS or EMS Memory.";
    case -7: return "No XMS Driver.";
    case -8: return "Not enough XMS or EMS Memory.";
    default: return "";
  }
}

void ReportOverlayError() {
  if (OverlayResult == 0) return;
  platform::StdWriteLn();
  platform::StdWriteLn("Quiver v1.20 Overlay Error.");
  platform::StdWriteLn("Overlay error: " + std::to_string(OverlayResult) + "  " + OverlayErrorText(OverlayResult));
  // The codes are negative and the exit code is a byte, so -2 ends the program with 254.
  platform::Halt(static_cast<std::uint8_t>(OverlayResult));
}

// Copies every overlay unit into one XMS block. The overlay file is closed only after all units
// are in, so a failure leaves it open and the caller can still use EMS or the disk.
void LoadOverlaysToXms() {
  if (!platform::OverlayFileOpen()) {
    OverlayResult = -1;
    return;
  }
  if (platform::XmsInstalledCheck() != 0x80) {
    OverlayResult = -7;
    return;
  }
  std::uint32_t total = 0;
  for (auto size : platform::OverlayUnitSizes()) total += size;
  // The block is sized in kilobytes, and the extra one takes the remainder: 10000 bytes give 9 + 1
  // = 10.
  std::uint16_t handle = platform::XmsAllocate(total / 1024 + 1);
  if (handle == 0) {
    OverlayResult = -8;
    return;
  }
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> unit;
  for (std::size_t i = 0; i < platform::OverlayUnitSizes().size(); ++i) {
    bool ok = platform::ReadOverlayUnit(i, unit);
    std::uint32_t length = static_cast<std::uint32_t>(unit.size());
    if (length % 2) unit.push_back(0), ++length;  // moves are of even length
    ok = ok && platform::XmsMove(handle, offset, unit.data(), length);
    if (!ok) {
      // The handle has not reached g_xmsHandle yet, so the exit procedure would not release it.
      platform::XmsFree(handle);
      OverlayResult = -4;
      return;
    }
    offset += length;
  }
  platform::CloseOverlayFile();
  platform::OvrReadFromXms(handle);
  g_xmsHandle = handle;
  g_exitBeforeXms = platform::ExitProc;
  platform::ExitProc = XmsExitProc;
  OverlayResult = 0;
}

void InitDoorStartup() {
  auto version = platform::DosVersion();
  if (version.major < 3) {
    platform::StdWriteLn("You are using DOS version " + std::to_string(version.major) + "." +
                         std::to_string(version.minor));
    platform::StdWriteLn("DOS v3.0 or better is required.");
    platform::Halt(0);
  }
  std::string program = platform::ParamStr(0);
  // Looks for the overlays in the program file first, then in a file beside it whose three-letter
  // extension is replaced: QUIVER.EXE leads to QUIVER.OVR.
  platform::OvrInit(program);
  if (platform::OvrResult != platform::ovrOk) {
    std::string beside = program.size() >= 3 ? program.substr(0, program.size() - 3) + "OVR" : "OVR";
    platform::OvrInit(beside);
  }
  OverlayResult = platform::OvrResult;
  // Missing overlays end the program here. A failure to load them into XMS is not reported: EMS is
  // tried next, and without that the overlays are read from disk.
  if (OverlayResult != 0) ReportOverlayError();
  LoadOverlaysToXms();
  if (OverlayResult == 0) {
    OverlaysInXms = 1;
  } else {
    platform::OvrInitEMS();
    if (platform::OvrResult == platform::ovrOk) OverlaysInEms = 1;
  }
  // As in Pascal's overlay unit, the buffer is resized after the overlays are opened and before
  // anything is taken from the heap.
  platform::OvrSetBuf(kOverlayBuffer);
}

void InitDoorCore() {
  // Installed before anything below can halt. DoorExitProc tests both buffers for nullptr, so it
  // also works when they were never allocated.
  g_exitBeforeDoor = platform::ExitProc;
  platform::ExitProc = DoorExitProc;
  kit::ErrorReportOn = false;
  kit::FirstSwitchParam = 2;
  kit::KitStartUp();
  // Keeps the start value for DoorExitProc before the drop file's colour flag replaces it.
  KitAnsiOn = kit::AnsiOn;
  kit::AnsiOn = kit::DropFile.ColourFlag != 0;
  kit::DetectAnsiConsole();
  // This check stands in for tests after the two GetMem calls below, whose results are used
  // directly.
  if (platform::MaxAvail() < kLeastHeapBlock) EndWithBox("@X07Not enough memory.");
  PageBuffer = static_cast<PageRecord*>(platform::GetMem(sizeof(PageRecord)));
  std::memset(static_cast<void*>(PageBuffer), 0, sizeof(PageRecord));
  ClearPageBuffer();
  ListEntry = static_cast<kit::FileListEntry*>(platform::GetMem(sizeof(kit::FileListEntry)));
  std::memset(static_cast<void*>(ListEntry), 0, sizeof(kit::FileListEntry));
  if (!kit::DropFileLoaded) EndWithBox("@X07No dropfile.");
  if (!kit::NodeConfigLoaded) EndWithBox("@X07No configfile.");
  ReadQuiverConfig();
  // The name comes from the configuration, so this has to follow ReadQuiverConfig; the default
  // "SCAN" gives SCAN.QVS.
  std::string animation = QuiverConfig.AnimationFile.str() + ".QVS";
  if (!kit::FileExists(animation)) {
    kit::DoorWriteLn();
    kit::DoorWriteLn("@X0FQuiver v1.20@X07: Animation File is missing.");
    kit::DoorWriteLn("Run QVSETUP from the menu prompt.");
    platform::Halt(0);
  }
  CountTaggedFiles();
  kit::SysOpKeysOff = true;
  kit::LoadScanAnimation(animation);
  kit::SetShareMode(true, true);
  kit::SetOutputHook(kit::DoorWrite);
  kit::SetPeekKeyHook(kit::PeekKey);
  kit::SetReadKeyHook(kit::DoorReadKey);
  kit::SetKeyAvailableHook(kit::KeyAvailable);
  kit::ScanAbortHook = ClearCommandBar;
  kit::SetScanAnimation(true);
  kit::SetAbortOnEsc(true);
  BuildColourCodes();
  kit::PipeCodesOn = false;
  kit::XCodesOn = true;
  // The colour is reset once even for a caller without ANSI, so the flag goes on for this one
  // call.
  if (!kit::AnsiOn) {
    kit::AnsiOn = true;
    kit::SendColour(7, 0);
    kit::AnsiOn = false;
  }
  kit::TimeLimitOn = true;
  std::string missing = QuiverConfig.MissingString.str();
  // The missing-file text is held to nine characters; the default one has seven.
  if (missing.size() > 9) QuiverConfig.MissingString = missing.substr(0, 9);
  // The local screen changes mode only when the caller has more than 25 lines and it does not show
  // that many itself.
  if (kit::DropFile.ScreenLines > 25 && platform::screen::Rows() <= 25) kit::Set43Or50Lines();
}

void DoorExitProc() {
  platform::ExitProc = g_exitBeforeDoor;
  kit::AnsiOn = KitAnsiOn;
  if (PageBuffer) {
    // The sizes must be those given to GetMem in InitDoorCore.
    platform::FreeMem(PageBuffer, sizeof(PageRecord));
    PageBuffer = nullptr;
  }
  if (ListEntry) {
    platform::FreeMem(ListEntry, sizeof(kit::FileListEntry));
    ListEntry = nullptr;
  }
  kit::DeleteIfExists(ListedFilesName());
  kit::DeleteIfExists(PageHistoryName());
  kit::MacrosOn = true;
  kit::LocalMode = true;
}

void DoorProgramEntry(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  InitDoorStartup();
  kit::KitUnitsInit();
  kit::FileListReaderInit();
  kit::CaseMapInit();
  ShellSwapperInit();
  XmsDetect();
  ChatWindowInit();
  InitDoorCore();
  RunDoorMode();
  // Ends through Halt rather than a return, so that the exit procedures run.
  platform::Halt(0);
}

}  // namespace quiver
