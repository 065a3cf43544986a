#include "shrunk_program_runner.h"

#include <vector>

#include "dos/process.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

namespace setup {

namespace {

constexpr std::size_t kMaxCommand = 127;
// What a shell itself takes of the released memory, in paragraphs.
constexpr std::uint32_t kShellParagraphs = 240;

std::string Cut(std::string_view s) { return std::string(s.substr(0, kMaxCommand)); }

// Starts Program (a DOS name) with Parameters: the DOS error of the start,
// 0 when it ran.
int Start(const std::string& program, const std::string& parameters, bool viaComspec) {
  // The command processor's value may carry its own options after the name.
  std::string name = program, own;
  if (viaComspec) {
    const std::size_t blank = program.find_first_of(" \t");
    if (blank != std::string::npos) {
      name = program.substr(0, blank);
      own = program.substr(blank + 1);
    }
  }
  platform::process::ChildRun run;
  std::uint8_t attr = 0;
  if (int e = platform::process::ProgramFile(name, run.program, attr)) return e;
  if (attr & 0x10) return 2;  // a directory is no program file
  run.arguments = viaComspec ? platform::process::ShellArguments(own, parameters)
                             : platform::process::SplitWords(parameters);
  return platform::process::RunChild(run).startError;
}

}  // namespace

void IgnoreExecStage(std::uint8_t, std::uint16_t) {}

void ShrunkCommand(std::string_view cmd, bool viaComspec, std::string& program, std::string& parameters) {
  if (cmd.empty()) viaComspec = true;
  if (viaComspec) {
    program = Cut(platform::GetEnv("COMSPEC"));
    parameters = cmd.empty() ? std::string() : Cut("/C " + std::string(cmd));
    return;
  }
  const std::size_t blank = cmd.find(' ');
  program = Cut(cmd.substr(0, blank));
  parameters = blank == std::string_view::npos ? std::string() : Cut(cmd.substr(blank));
}

std::int16_t RunShrunk(std::string_view cmd, bool viaComspec, const ExecStageHook& hook) {
  const std::uint32_t free = platform::HeapTopFree();
  const std::int32_t release = static_cast<std::int32_t>(free / 16) - 1;
  if (release >= 1 && release < static_cast<std::int32_t>(kShrunkMinimumFree / 16)) return kTooLittleMemory;
  // The memory block shrinks by Release paragraphs and grows back after the
  // run; on this machine DOS never refuses either, and nothing allocates
  // from the heap while the child runs, as the installer waits for it.
  const bool shell = cmd.empty();
  std::string program, parameters;
  ShrunkCommand(cmd, viaComspec, program, parameters);
  hook(0, 0);
  if (shell) {
    const std::int32_t kb = (release - static_cast<std::int32_t>(kShellParagraphs)) / 64;
    hook(1, static_cast<std::uint16_t>(kb < 0 ? 0 : kb));
  }
  const int error = Start(program, parameters, viaComspec || shell);
  if (!shell || error != 0) hook(2, 0);
  hook(3, 0);
  return static_cast<std::int16_t>(error);
}

}  // namespace setup
