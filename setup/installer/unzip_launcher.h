// The unzip launcher: how the BBS installer unpacks its distribution
// archives. It runs the outside program PKUNZIP.EXE with a command line
// built from options, archive, target directory and file mask, can hide
// everything that program writes to the console, and reports failures.
//
// PKUNZIP.EXE (and PKZIP.EXE, kept but not used) are looked for once, at
// the unit's start-up, in the current directory and then along PATH, as
// DOS program names. The child gets its arguments as arguments, split at
// blanks, never as a text for a shell. Quiet output: DOS's fast console
// output is where such a program writes, and the hook that swallows it is
// here the child's standard output and error put on the NUL device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

// The unit's state.
struct ZipToolsRecord {
  bool located = false;
  std::string pkzipPath;       // at most 79 characters, empty when not found
  std::string pkunzipPath;     // the same
  std::uint16_t lastResult = 0;
  std::string defaultOptions = "-n";
  std::string defaultArchive;
  std::string defaultTarget;
  bool passOutput = true;      // the console hook passes the child's output on
};
extern ZipToolsRecord ZipTools;

// Start-up: looks for PKZIP.EXE and PKUNZIP.EXE (once; a second call
// looks again).
void LocateZipTools();

// Launcher results kept in ZipTools.lastResult besides the child's code.
constexpr std::uint16_t kUnzipNoArchive = 99;
constexpr std::uint16_t kUnzipFileMissing = 98;

// Runs PKUNZIP.EXE with Options (or the default options), the archive,
// the target directory and the file mask: true when the unpacking is
// taken as done (last result 0); false with last result 99 (the archive
// cannot be opened: "zname: [archive]"), the start error or exit code of
// PKUNZIP.EXE ("PKUNZIP start failed code [command line]"), or 98 (a
// single named file is not in the target afterwards).
bool UnzipArchive(std::string_view options, std::string_view archive, std::string_view targetDir,
                  std::string_view fileSpec, bool quiet);

// Runs Program with its console output passed on or swallowed: the DOS
// error of the start, else the child's exit code (a child ended by a
// critical error or Ctrl-C answers its whole termination word, never 0).
std::uint16_t RunToolHooked(std::string_view program, std::string_view parameters, bool quiet);

// Runs Program with Parameters: the DOS error of the start, else the
// child's termination word (type in the high byte, exit code in the low).
std::uint16_t ExecWithFreedMemory(std::string_view program, std::string_view parameters);

// True when the file can be opened for reading and closed again.
bool CanOpenFile(std::string_view name);

}  // namespace setup
