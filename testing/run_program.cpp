/*
 * Runs programs for the tests and gives them temporary directories and whole-file reads and
 * writes. RunProgram forks, sets up the child's streams, environment and directory, then collects
 * its output through a pipe until it ends or its time is up. WriteSampleBbs is a thin call on top
 * of it.
 */
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

ProgramResult RunProgram(const ProgramRun& run) {
  ProgramResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    if (run.mergeStderr) dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    for (const auto& [name, value] : run.env) {
      // This marker value removes the variable from the child's environment; an empty value would
      // still leave it set.
      if (value == "\x01unset")
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    // _exit leaves without flushing stdio buffers or running exit handlers copied from the parent.
    // 126 stands for a failed chdir, 127 for a failed exec.
    if (!run.workingDir.empty() && chdir(run.workingDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(run.program.c_str()));
    for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(run.program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  // Reads must not block, or a silent child would keep the loop from reaching the deadline check.
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
  int status = 0;
  bool exited = false;
  char buf[4096];
  for (;;) {
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    // Waits for the child, not for end of file, so a grandchild that holds the pipe open cannot
    // stall the run.
    if (exited && n <= 0) {
      // Drain what is left after the child ended.
      while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays; exitCode keeps its initial value, as it
      // does when a signal ends the child.
      waitpid(pid, &status, 0);
      close(pipeFds[0]);
      result.output += "\n[timed out]";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(pipeFds[0]);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so it needs a writable string.
  std::string templ = (std::filesystem::temp_directory_path() / "qvtestXXXXXX").string();
  char* made = mkdtemp(templ.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::path();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failures without throwing, which a destructor must not do.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ProgramResult WriteSampleBbs(const std::string& generator, const std::filesystem::path& dir,
                             const std::vector<std::string>& options) {
  ProgramRun make;
  make.program = generator;
  make.args = options;
  make.args.push_back(dir.string());
  make.mergeStderr = true;
  return RunProgram(make);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
