#include "unzip_launcher.h"

#include "common/core_utilities.h"
#include "console/text_screen.h"
#include "dos/dos_files.h"
#include "dos/process.h"
#include "runner/program_runner.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"

namespace setup {

namespace dos = platform::dos;
namespace process = platform::process;

ZipToolsRecord ZipTools;

namespace {

constexpr std::size_t kPathMax = 79;

// The program in the current directory, else along PATH; "" when neither.
std::string Locate(std::string_view name) {
  std::string full, host;
  if (kit::FindProgram(name, full, host) != kit::kProgramFile) return "";
  return full.size() > kPathMax ? "" : full;
}

// A line of the launcher's own: on the screen at its cursor, as DOS
// writes a program's output to the console, and on standard output while
// the screen is not shown on a terminal.
void Report(const std::string& line) {
  platform::screen::WriteText(line + "\r\n");
  if (platform::screen::Showing())
    platform::screen::Present();
  else
    platform::StdWriteLn(line);
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The directory and the name joined with the '\' between them that DOS
// needs (none after an empty directory, a drive or a final '\').
std::string InDirectory(std::string_view dir, std::string_view name) {
  return kit::AddBackslash(dir) + std::string(name);
}

}  // namespace

void LocateZipTools() {
  ZipTools = ZipToolsRecord{};
  ZipTools.pkzipPath = Locate("PKZIP.EXE");
  ZipTools.pkunzipPath = Locate("PKUNZIP.EXE");
  ZipTools.located = true;
}

bool CanOpenFile(std::string_view name) {
  platform::FileVar f;
  const std::uint8_t oldMode = platform::FileMode;
  platform::FileMode = 0;  // read only
  platform::Assign(f, name);
  platform::Reset(f, 128);
  platform::FileMode = oldMode;
  if (platform::IoResult() != 0) return false;
  platform::Close(f);
  return platform::IoResult() == 0;
}

std::uint16_t ExecWithFreedMemory(std::string_view program, std::string_view parameters) {
  // The child is a process of its own here: no memory has to be given
  // back for it, and the run time's vectors are nobody else's business.
  std::string host;
  std::uint8_t attr = 0;
  if (program.empty()) return dos::kFileNotFound;
  if (int e = process::ProgramFile(program, host, attr)) return static_cast<std::uint16_t>(e);
  if (attr & dos::kDirectory) return dos::kAccessDenied;

  process::ChildRun run;
  run.program = host;
  run.arguments = process::SplitWords(parameters);
  dos::Handle nul = 0;
  bool swallowed = false;
  if (!ZipTools.passOutput && dos::Open("NUL", dos::kWriteAccess, nul) == dos::kOk) {
    swallowed = true;
    run.standardHandles[1] = nul;
    run.standardHandles[2] = nul;
  }
  const process::ChildOutcome outcome = process::RunChild(run);
  if (swallowed) static_cast<void>(dos::Close(nul));  // NUL has nothing to lose
  if (outcome.startError) return static_cast<std::uint16_t>(outcome.startError);
  return static_cast<std::uint16_t>(outcome.terminationType << 8 | outcome.exitCode);
}

std::uint16_t RunToolHooked(std::string_view program, std::string_view parameters, bool quiet) {
  const bool oldPass = ZipTools.passOutput;
  ZipTools.passOutput = !quiet;
  const std::uint16_t word = ExecWithFreedMemory(program, parameters);
  ZipTools.passOutput = oldPass;
  // A start error and a normal end both come as the low byte; a child
  // that was ended (Ctrl-C, a critical error) keeps its type so that it
  // never reads as success.
  return (word >> 8) == 0 ? static_cast<std::uint16_t>(word & 0xFF) : word;
}

bool UnzipArchive(std::string_view options, std::string_view archive, std::string_view targetDir,
                  std::string_view fileSpec, bool quiet) {
  if (!ZipTools.located) LocateZipTools();
  ZipTools.lastResult = 0;
  std::string commandLine(options.empty() ? std::string_view(ZipTools.defaultOptions) : options);
  const std::string archiveName(archive.empty() ? std::string_view(ZipTools.defaultArchive) : archive);
  if (!CanOpenFile(archiveName)) {
    Report("zname: [" + archiveName + "]");
    ZipTools.lastResult = kUnzipNoArchive;
    return false;
  }
  const std::string target(targetDir.empty() ? std::string_view(ZipTools.defaultTarget) : targetDir);
  commandLine += " " + archiveName + " " + target + " " + std::string(fileSpec);
  const std::uint16_t code = RunToolHooked(ZipTools.pkunzipPath, commandLine, quiet);
  ZipTools.lastResult = code;
  if (code >= 1) {
    Report("PKUNZIP start failed " + std::to_string(code) + " [" + commandLine + "]");
    return false;
  }
  if (!HasWildcards(fileSpec) && !CanOpenFile(InDirectory(targetDir, fileSpec))) {
    ZipTools.lastResult = kUnzipFileMissing;
    return false;
  }
  return true;
}

}  // namespace setup
