// The program runner: runs another program, a batch file or the command
// processor as a child of the door and gives back its result; resolves
// program names on PATH, finds the command processor through COMSPEC,
// applies the redirection of the standard handles written in the
// parameters, and can hand the child a private environment that the door
// has edited. Variables are read through it so that an edited value is
// seen by the door itself too.
//
// Swapping. Under DOS the runner moves the program out of memory (to EMS,
// XMS or a swap file) so that the child gets nearly all of it. Here the
// child is a host process (platform/dos/process.h, which also tells how DOS
// program names, batch files and COMSPEC become host programs and shells)
// and no memory needs to move; what stays are the runner's choices and the
// failures they can meet: whether to swap (MinFree against DOS's largest
// free block), the method reserved for the run (EMS or XMS memory of the
// size the program would need, or a swap file created, and pre-allocated,
// in TMP, TEMP, the current directory or the root), result 101h when no
// allowed method can be reserved, and 500h when the reserved target is
// gone by the time the child would start. No program data is written to
// the target; it is released (the swap file deleted) after the child.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"

namespace kit {

// ---- environment ------------------------------------------------------------

// Empty until the first PutEnvironment, which copies the DOS environment;
// a deleted entry stays as an empty string.
extern std::vector<std::string> PrivateEnvironment;
extern bool PrivateEnvironmentExists;

// From the private list when it exists, else from the DOS environment.
// Names match without regard to case.
std::string GetEnvValue(std::string_view name);
// NAME=value: replaces an entry, deletes it when the value is empty, or
// appends a new one with a value. The name is upper-cased.
void PutEnvironment(std::string_view entry);

// ---- swap methods -------------------------------------------------------------

using SwapMethods = std::uint16_t;
enum SwapMethodBits : SwapMethods {
  kSwapEms = 0x0001,
  kSwapXms = 0x0002,
  kSwapFile = 0x0004,
  kSwapXmsFirst = 0x0010,
  kSwapFileHidden = 0x0040,
  kSwapUniqueName = 0x0080,         // set by the runner on DOS 3 and later
  kSwapNoPreallocate = 0x0100,
  kSwapNoPreallocNetwork = 0x0200,
  kSwapKeepEnvironment = 0x4000,    // set by the runner without a private block
};
// What the kit passes: EMS, XMS, file, no pre-allocation on network drives.
constexpr SwapMethods kKitSwapMethods = 0x0207;

// ---- results ------------------------------------------------------------------

// When the child ran: termination type in the high byte, exit code in the
// low byte. Otherwise one of these (or the PreExecHook's answer).
enum RunResult : std::uint16_t {
  kRunNoSwapSpace = 0x101,      // no allowed method could be reserved
  kRunOverlap = 0x102,          // the resident part would overlap the swapping code
  kRunNotFound = 0x200,         // + n: the path check's error n
  kRunNoProcessor = 0x207,      // a batch file or shell without a command processor
  kRunStartFailed = 0x300,      // + the DOS error of the program start
  kRunNoEnvironmentHeap = 0x400,
  kRunNoSwapTarget = 0x500,
  kRunBadMemoryChain = 0x501,
  kRunSwapWriteFailed = 0x502,
  kRunBadRedirection = 0x600,   // + the DOS error of a redirection file
};

// Kinds of program.
enum ProgramKind : std::uint16_t { kProgramFile = 1, kBatchFile = 2, kCommandShell = 3 };

// Called just before the child would start; an answer other than 0
// replaces the run and becomes RunProgram's result. Name and Params are as
// the child would get them (for a batch file or shell: the command
// processor and its command line).
using PreExecHookProc = std::uint16_t (*)(std::uint16_t kind, SwapMethods methods, const std::string& name,
                                          const std::string& params);
extern PreExecHookProc PreExecHook;

// The command processor, looked for on the first run and kept.
struct CommandProcessorRecord {
  bool searched = false;
  bool found = false;
  std::string path;       // full DOS name
  std::string hostPath;   // the host program
  std::string arguments;  // its own arguments (at most 128 and a blank), or empty
};
extern CommandProcessorRecord CommandProcessor;

// The swap target of the run under way, and of the last run once it ended
// (reserved false again).
struct SwapTargetRecord {
  bool reserved = false;
  std::uint16_t method = 0;  // 0 none, 1 EMS, 2 XMS, 4 file
  std::uint16_t emsPages = 0;
  std::uint16_t xmsHandle = 0;
  platform::dos::Handle fileHandle = 0;
  bool fileOpen = false;
  std::string fileName;      // full name of the swap file, up to 80 characters
  std::uint32_t paragraphs = 0;
  std::uint16_t furtherBlocks = 0;
};
extern SwapTargetRecord SwapTarget;

// The swap file's name on DOS before 3.0 ("ZEPHYR.SWP"; the BBS installer
// uses "HCNSWAP.$$$"); from DOS 3.0 on, DOS makes a unique name.
extern std::string SwapFileBaseName;

// Runs Name with Params. An empty Name runs the command processor with
// Params as its command line. Swapping happens only when DOS's largest free
// block is not larger than MinFree paragraphs (FFFFh: always). Methods 0
// runs the child and then ends the program with the child's exit code (or
// the start error). UsePrivateEnv hands the child the private environment
// when there is one.
std::uint16_t RunProgram(std::string_view name, std::string_view params, SwapMethods methods,
                         std::uint16_t minFree, bool usePrivateEnv);

// Start-up: no private environment, no hook, the command processor not yet
// looked for, no swap target.
void KitSwapExecInit();

// ---- the steps, for the callers that need one of them -------------------------

// The path check. Splits Path into drive ("C:"), directory from the root
// with a trailing '\' ("\BIN\"), name (at most 8 characters) and extension
// (with its point, at most 3 more), all upper case, and answers the flags
// below, or a negative error. A name that is an existing directory is taken
// as the directory unless nameMayBeDirectory is false.
struct PathParts {
  std::string drive, dir, name, ext;
  std::string Directory() const { return drive + dir; }
  std::string Full() const { return drive + dir + name + ext; }
};
enum PathFlags : int {
  kPathWildcards = 0x01,
  kPathExtension = 0x02,
  kPathName = 0x04,
  kPathDirectory = 0x08,
  kPathDrive = 0x10,
  kPathExists = 0x20,
  kPathIsDirectory = 0x1000,  // the DOS attribute sits in bits 8 to 14
};
enum PathError : int {
  kPathBadDrive = -1,        // the drive's current directory cannot be read
  kPathNoDirectory = -2,
  kPathBadName = -3,
  kPathBadDriveLetter = -4,
  kPathTooLong = -5,         // a directory longer than 66 characters
  kPathCriticalError = -6,
};
int SplitPath(std::string_view path, PathParts& parts, bool nameMayBeDirectory = true);

// Resolves a program name: the kind (1, 2, 3), with the program's full DOS
// name and host file, or a result 200h + n (see RunResult).
std::uint16_t FindProgram(std::string_view name, std::string& fullName, std::string& hostPath);

// Looks for the command processor unless done before; true when known.
bool FindCommandProcessor();

// The redirections written in a command line.
struct Redirections {
  std::string input, output, error;
  bool appendOutput = false, appendError = false;
};
// Cuts everything from the first '<' or '>' off Params and parses it; false
// when it does not parse.
bool ParseRedirections(std::string& params, Redirections& redirections);

}  // namespace kit
