/*
 * Saves the program's used heap to EMS, XMS or a file, runs a child program and puts the heap
 * back. RunSwapped drives it: ChooseSwapTarget reserves one medium, SaveRegion fills it,
 * StartChild runs the program, ReadRegionBack restores the heap and ReleaseSwapStorage frees the
 * medium. The steps share the Swap variables, where one of three flags tells which medium is in
 * use. ShellSwapperInit has to come first, since it looks for the XMS driver and installs the exit
 * procedure.
 */
#include "shell_swapper.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "dos/dos_files.h"
#include "dos/drive_parameters.h"
#include "dos/process.h"
#include "runtime/heap.h"
#include "runtime/overlays.h"
#include "runtime/runtime.h"

namespace quiver {

bool SwapUseEms = true;
bool SwapAllowFloppy = false;
bool SwapFileHidden = true;
bool SwapUseXms = true;
bool SwapEmsFirst = false;

// Bytes of heap to save, set by ChooseSwapTarget. Reserving, saving and reading back all work from
// it, so it must not change until the region is back.
std::uint32_t SwapSize = 0;
// At most one of these is true, as reserving stops at the first medium that succeeds. A handle
// below counts only while its flag is set.
bool SwapInEms = false, SwapInXms = false, SwapInFile = false;
std::uint16_t SwapEmsHandle = 0, SwapXmsHandle = 0;
std::uint16_t SwapEmsFrame = 0;
std::uint16_t SwapFileHandle = 0;
std::string SwapFileName;
std::int16_t SwapRunStatus = 0;
bool XmsDriverFound = false;

namespace dos = platform::dos;

namespace {

constexpr std::uint32_t kFilePiece = 32768;
constexpr std::uint32_t kEmsPage = 0x4000;
constexpr std::size_t kMaxSwapName = 79;
constexpr std::size_t kMaxCommand = 127;
// Paragraphs of the resident part that the estimate of the shell's memory
// leaves out.
constexpr std::uint32_t kResidentParagraphs = 241;

platform::ExitProcedure g_exitBefore = nullptr;

// The earlier exit procedure is put back first, so the chain goes on after this one. Releasing
// here keeps a program end in the middle of a run from leaving a handle or swap file behind; with
// no flag set it frees nothing.
void SwapperExitProc() {
  platform::ExitProc = g_exitBefore;
  ReleaseSwapStorage();
}

// Sizes are rounded up to whole kilobytes: 100000 bytes need 98 KB.
bool XmsHasRoom() {
  return !SwapEmsFirst && XmsDriverFound && platform::XmsLargestFreeKb() >= (SwapSize + 1023) / 1024;
}

// EMS is asked first but steps aside when XMS has room, so XMS is in effect preferred unless
// SwapEmsFirst is set.
bool ReserveEms() {
  if (!SwapUseEms || !platform::EmsPresent() || XmsHasRoom()) return false;
  SwapEmsFrame = platform::EmsPageFrameSegment();
  if (SwapEmsFrame == 0) return false;
  // Rounded up to whole 16 KB pages: 40000 bytes take 3 pages.
  std::uint16_t handle = platform::EmsAllocatePages((SwapSize + kEmsPage - 1) / kEmsPage);
  if (handle == 0) return false;
  SwapEmsHandle = handle;
  SwapInEms = true;
  return true;
}

bool ReserveXms() {
  if (!SwapUseXms || !XmsDriverFound) return false;
  std::uint16_t handle = platform::XmsAllocate((SwapSize + 1023) / 1024);
  if (handle == 0) return false;
  SwapXmsHandle = handle;
  SwapInXms = true;
  return true;
}

bool CreateSwapFile(const std::string& name) {
  // A file left hidden and read-only by a crashed run; none there is fine.
  static_cast<void>(dos::SetAttributes(name, 0));
  dos::Handle h = 0;
  const std::uint8_t attr = SwapFileHidden ? (dos::kHidden | dos::kSystem) : 0;
  if (dos::Create(name, attr, h) != dos::kOk) return false;
  if (platform::DosVersion().major >= 3) {
    // From DOS 3 on, the file is opened again because Create takes no sharing mode. The second
    // attempt asks for the same access without the no-inherit bit.
    static_cast<void>(dos::Close(h));  // reopened at once below; the open tells
    // Read and write, denying all sharing, not inherited by the child.
    if (dos::Open(name, 0x92, h) != dos::kOk && dos::Open(name, static_cast<std::uint8_t>(dos::kReadWriteAccess) | dos::kDenyAll, h) != dos::kOk) {
      // Cleaning up after a failure: what cannot be removed stays behind.
      static_cast<void>(dos::SetAttributes(name, 0));
      static_cast<void>(dos::Delete(name));
      return false;
    }
  }
  SwapFileHandle = h;
  return true;
}

// The drive comes from the name's own prefix, or else is the current one. It decides both the
// floppy test and the free space check.
bool ReserveFile(const std::string& swapName) {
  if (swapName.empty()) return false;
  char drive = dos::CurrentDrive();
  if (swapName.size() >= 2 && swapName[1] == ':' && std::isalpha(static_cast<unsigned char>(swapName[0])))
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(swapName[0])));
  if (!SwapAllowFloppy) {
    char alias = 0;
    std::uint8_t cls = ClassifyDrive(drive, &alias);
    // A drive letter that stands for another drive is judged by that drive, so a floppy behind an
    // alias is refused too. Classes 0 to 4 count as floppies.
    if (cls == 8 && alias) cls = ClassifyDrive(alias);
    if (cls <= 4) return false;
  }
  if (drive < 'A' || drive > 'Z') return false;
  // DiskFree numbers the drives from 1 for A, as 0 would mean the current drive. The free space
  // must exceed SwapSize; an equal or negative result refuses the file.
  std::int64_t free = dos::DiskFree(static_cast<std::uint8_t>(drive - 'A' + 1));
  if (free <= static_cast<std::int64_t>(SwapSize)) return false;
  if (!CreateSwapFile(swapName)) return false;
  SwapFileName = swapName;
  SwapInFile = true;
  return true;
}

// ---- saving and reading back -----------------------------------------------------

bool SaveRegion(const unsigned char* region) {
  if (SwapInEms) {
    // The last piece may be short: 40000 bytes go out as 16384, 16384 and 7232.
    for (std::uint32_t at = 0; at < SwapSize; at += kEmsPage)
      if (!platform::EmsWrite(SwapEmsHandle, at, region + at, std::min(kEmsPage, SwapSize - at))) return false;
    return true;
  }
  if (SwapInXms) {
    // Moves are of even length: an odd region is taken one byte longer.
    std::uint32_t length = SwapSize + (SwapSize & 1);
    // The copy gives an odd region its padding byte without reading past the region's end.
    std::vector<unsigned char> copy(region, region + SwapSize);
    copy.resize(length, 0);
    return platform::XmsMove(SwapXmsHandle, 0, copy.data(), length);
  }
  std::uint32_t pos = 0;
  if (dos::Seek(SwapFileHandle, 0, 0, pos) != dos::kOk) return false;
  for (std::uint32_t at = 0; at < SwapSize; at += kFilePiece) {
    std::uint32_t piece = std::min(kFilePiece, SwapSize - at), done = 0;
    // DOS reports a full disk as a short count without an error, so the count is checked as well.
    if (dos::Write(SwapFileHandle, region + at, piece, done) != dos::kOk || done != piece) return false;
  }
  return true;
}

bool ReadRegionBack(unsigned char* region) {
  // The data is collected here and copied over the heap only when all of it was read, so a failed
  // read leaves the region untouched. The extra byte takes the padding of an odd XMS move.
  std::vector<unsigned char> saved(SwapSize + 1);
  bool ok = true;
  if (SwapInEms) {
    for (std::uint32_t at = 0; at < SwapSize && ok; at += kEmsPage)
      ok = platform::EmsRead(SwapEmsHandle, at, saved.data() + at, std::min(kEmsPage, SwapSize - at));
  } else if (SwapInXms) {
    ok = platform::XmsRead(SwapXmsHandle, 0, saved.data(), SwapSize + (SwapSize & 1));
  } else {
    std::uint32_t pos = 0;
    ok = dos::Seek(SwapFileHandle, 0, 0, pos) == dos::kOk;
    for (std::uint32_t at = 0; at < SwapSize && ok; at += kFilePiece) {
      std::uint32_t piece = std::min(kFilePiece, SwapSize - at), done = 0;
      ok = dos::Read(SwapFileHandle, saved.data() + at, piece, done) == dos::kOk && done == piece;
    }
  }
  if (ok) std::memcpy(region, saved.data(), SwapSize);
  return ok;
}

// ---- the program to run ----------------------------------------------------------

std::string FirstWord(const std::string& text, std::string& rest) {
  // The rest keeps its leading blank. Without a blank the whole text is the first word and the
  // rest is empty.
  auto blank = text.find(' ');
  rest = blank == std::string::npos ? std::string() : text.substr(blank);
  return text.substr(0, blank);
}

// The child's start: 0, or DOS's error.
int StartChild(const std::string& command, bool useShell) {
  platform::process::ChildRun run;
  std::string dosProgram, parameters;
  // An empty command gives an interactive shell, while useShell passes the command to COMSPEC
  // behind /C. Otherwise the program is started directly.
  if (command.empty() || useShell) {
    std::string comspec = platform::GetEnv("COMSPEC").substr(0, kMaxCommand);
    std::string own;
    // COMSPEC may carry parameters of its own: "C:\COMMAND.COM /E:1024" splits into the program
    // and " /E:1024", which goes ahead of the /C tail.
    dosProgram = FirstWord(comspec, own);
    std::string tail = command.empty() ? std::string() : ("/C " + command).substr(0, kMaxCommand);
    std::uint8_t attr = 0;
    // 2 is DOS's "file not found"; the direct start below uses 5, "access denied", for a
    // directory.
    if (dosProgram.empty()) return 2;
    if (int e = platform::process::ProgramFile(dosProgram, run.program, attr)) return e;
    if (attr & dos::kDirectory) return 2;
    run.arguments = platform::process::ShellArguments(own, tail);
  } else {
    dosProgram = FirstWord(command, parameters);
    std::uint8_t attr = 0;
    int e = platform::process::ProgramFile(dosProgram, run.program, attr);
    // A name written without its extension is the program file of that
    // name in the same directory, as the command processor would take it.
    if (e == 2 && dosProgram.find('.', dosProgram.find_last_of("\\:") + 1) == std::string::npos) {
      // .COM goes before .EXE, the command processor's order. Only "not found" moves on to the
      // next extension; success or another error ends the search.
      for (const char* ext : {".COM", ".EXE"}) {
        e = platform::process::ProgramFile(dosProgram + ext, run.program, attr);
        if (e != 2) break;
      }
    }
    if (e) return e;
    if (attr & dos::kDirectory) return 5;
    run.arguments = platform::process::SplitWords(parameters.substr(0, 126));
  }
  platform::process::ChildOutcome outcome = platform::process::RunChild(run);
  // Only a failure to start is reported; how the child ended is not passed on.
  return outcome.startError;
}

}  // namespace

// Returns a class number: 0 to 4 for what ReserveFile refuses as floppies, 8 for a letter that
// stands for another drive, 10 for no usable drive, 11 for a network drive and 12 for a CD-ROM.
// The alias is written only with class 8, so the caller must preset it.
std::uint8_t ClassifyDrive(char letter, char* alias) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (letter < 'A' || letter > 'Z') return 10;
  dos::DriveParameterBlock dpb;
  if (!dos::GetDriveParameters(letter, dpb)) {
    if (dos::NetworkRedirectorFlags(letter)) return 11;
    if (dos::CdRomExtensionPresent() && dos::CdRomDrive(letter)) return 12;
    return 10;
  }
  // The parameter block names the drive really behind the letter: if E: reports drive 2, the alias
  // is C.
  if (dpb.drive != letter - 'A') {
    if (alias) *alias = static_cast<char>('A' + dpb.drive);
    return 8;
  }
  if (dpb.fatCount == 1) return 7;
  // The fixed disk's media byte must be tested before the range below 0xF9, which would take it in
  // as well.
  if (dpb.media == 0xF8) return 6;
  if (dpb.media >= 0xFC && dpb.fatSectors != 2) return 5;
  if (dpb.media < 0xF9) {
    if (dpb.media == 0xF0 && dpb.highestCluster == 2848) return 3;
    if (dos::CdRomExtensionPresent() && dos::CdRomDrive(letter)) return 12;
    return 9;
  }
  // Formats can share a media byte, so the highest cluster number tells them apart.
  switch (dpb.highestCluster) {
    case 355: return 0;
    case 714:
    case 1423: return 1;
    case 2372: return 2;
    default: return 4;
  }
}

// Refuses while a medium is still reserved, since a second reservation would overwrite the handle
// of the first. The media are tried in order and the first success ends the search.
bool ChooseSwapTarget(std::uint32_t top, const std::string& swapName) {
  if (SwapInEms || SwapInXms || SwapInFile) return false;
  SwapSize = top;
  if (SwapSize == 0) return false;
  const std::string name = swapName.substr(0, kMaxSwapName);
  return ReserveEms() || ReserveXms() || ReserveFile(name);
}

// The file is closed and its attributes cleared before it is deleted. Resetting the flags makes a
// second call, such as the one at program exit, do nothing.
void ReleaseSwapStorage() {
  if (SwapInEms) platform::EmsFreeHandle(SwapEmsHandle);
  if (SwapInXms) platform::XmsFree(SwapXmsHandle);
  if (SwapInFile) {
    // At release nothing more can be done about a swap file that will not go.
    static_cast<void>(dos::Close(SwapFileHandle));
    static_cast<void>(dos::SetAttributes(SwapFileName, 0));
    static_cast<void>(dos::Delete(SwapFileName));
  }
  SwapInEms = SwapInXms = SwapInFile = false;
  SwapEmsHandle = SwapXmsHandle = SwapFileHandle = 0;
}

// Returns kSwapNoMedium before any notification when nothing can be reserved. Otherwise stage 0
// comes first and stage 3 last, before the medium is released. Stage 1 is sent for an interactive
// shell only, stage 2 after a command or any failure.
std::int16_t RunSwapped(const std::string& command, bool useShell, SwapNotify notify, const std::string& swapName) {
  if (!ChooseSwapTarget(platform::HeapUsedBytes(), swapName)) return kSwapNoMedium;
  const bool interactive = command.empty();
  if (notify) notify(0, 0);
  if (notify && interactive) {
    std::uint32_t paragraphs = platform::HeapSize() / 16;
    // A kilobyte is 64 paragraphs: a heap of 655360 bytes has 40960 paragraphs, and less the 241
    // resident ones that gives 636 KB. A smaller heap than the resident part gives 0 instead of
    // wrapping round.
    std::uint32_t kb = paragraphs > kResidentParagraphs ? (paragraphs - kResidentParagraphs) / 64 : 0;
    notify(1, static_cast<std::uint16_t>(std::min<std::uint32_t>(kb, 0xFFFF)));
  }
  unsigned char* region = platform::HeapBase();
  // When saving fails the child is not started and nothing is read back, as the heap in memory is
  // still whole.
  if (!SaveRegion(region)) {
    SwapRunStatus = kSwapSaveFailed;
  } else {
    SwapRunStatus = static_cast<std::int16_t>(StartChild(command, useShell));
    // The program's memory is gone if it cannot be read back: nothing of
    // it can go on.
    if (!ReadRegionBack(region)) platform::Halt(1);
  }
  if (notify && (!interactive || SwapRunStatus != 0)) notify(2, static_cast<std::uint16_t>(SwapRunStatus));
  if (notify) notify(3, 0);
  ReleaseSwapStorage();
  return SwapRunStatus;
}

// To be called once, before the first RunSwapped. A second call would save SwapperExitProc as its
// own predecessor, and the exit chain would never end.
void ShellSwapperInit() {
  SwapSize = 0;
  SwapInEms = SwapInXms = SwapInFile = false;
  SwapEmsHandle = SwapXmsHandle = SwapFileHandle = 0;
  SwapFileName.clear();
  SwapRunStatus = 0;
  // 0x80 is the XMS installation check's answer when a driver is present.
  XmsDriverFound = platform::DosVersion().major >= 3 && platform::XmsInstalledCheck() == 0x80;
  g_exitBefore = platform::ExitProc;
  platform::ExitProc = SwapperExitProc;
}

}  // namespace quiver
