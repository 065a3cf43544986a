// The door's own swap-and-run routine, for the sysop's jump to DOS and the
// personalizer: the used part of the program's memory (here: the heap, from
// its start to the heap pointer) is saved to EMS, XMS or a swap file in the
// current directory, the command processor or a program runs as a child,
// and the memory is read back. Unlike the kit's program runner there is no
// PATH search, no redirection and no private environment, the swap file is
// never put on a floppy disk, and the result tells whether the child could
// be started, not how it ended.
#pragma once

#include <cstdint>
#include <string>

namespace quiver {

// ---- settings -------------------------------------------------------------
extern bool SwapUseEms;
extern bool SwapAllowFloppy;
extern bool SwapFileHidden;
extern bool SwapUseXms;
extern bool SwapEmsFirst;

// ---- the swap state, read by the banner -------------------------------------
extern std::uint32_t SwapSize;
extern bool SwapInEms, SwapInXms, SwapInFile;
extern std::uint16_t SwapEmsHandle, SwapXmsHandle;
extern std::uint16_t SwapEmsFrame;
extern std::uint16_t SwapFileHandle;
extern std::string SwapFileName;
extern std::int16_t SwapRunStatus;
extern bool XmsDriverFound;

// Results besides 0 (started) and the DOS error of a refused start.
enum SwapRunResult : std::int16_t { kSwapSaveFailed = 1, kSwapNoMedium = -5 };

// Stages of the notification: before the run; before an interactive shell
// (Value: the KB the shell gets); after the run (when a command ran or the
// run failed); at the end.
using SwapNotify = void (*)(std::uint16_t stage, std::uint16_t value);

std::int16_t RunSwapped(const std::string& command, bool useShell, SwapNotify notify, const std::string& swapName);
// Reserves the medium for the bytes up to Top (from the start of the
// region the swapper saves).
bool ChooseSwapTarget(std::uint32_t top, const std::string& swapName);
void ReleaseSwapStorage();

// Drive classes: 0 360 KB, 1 720 KB, 2 1.2 MB, 3 1.44 MB, 4 another floppy
// format, 5 a small old floppy format, 6 hard disk, 7 single FAT, 8 alias
// (Alias then names the drive it stands for), 9 other, 10 no such drive,
// 11 network, 12 CD-ROM.
std::uint8_t ClassifyDrive(char letter, char* alias = nullptr);

// Start-up: the swap state cleared, the XMS driver looked for, and the
// exit procedure that frees a reserved medium chained in.
void ShellSwapperInit();

}  // namespace quiver
