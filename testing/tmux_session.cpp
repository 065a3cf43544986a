/*
 * Drives a private tmux server by running one tmux client command per call through RunProgram,
 * each naming the same socket file in the given directory. Pane, WaitFor and SendKeys address the
 * session "test", so Start has to succeed before them. The destructor kills the server when the
 * last Start succeeded.
 */
#include "tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory, as in a shell.
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / "tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the string, adds \' and
  // opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TmuxSession::TmuxSession(fs::path dir) : tmux_(FindTmux()), dir_(std::move(dir)) {}

TmuxSession::~TmuxSession() {
  if (started_) Tmux({"kill-server"});
}

ProgramResult TmuxSession::Tmux(std::vector<std::string> args) {
  ProgramRun run;
  run.program = tmux_;
  run.args = {"-S", (dir_ / "tmux.sock").string(), "-f", "/dev/null"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  // With TMUX removed, a test started inside a tmux pane is not taken for a nested session.
  run.env = {{"TMUX", "\x01unset"}};
  run.mergeStderr = true;
  return RunProgram(run);
}

bool TmuxSession::Start(const std::string& script, int columns, int rows) {
  ProgramResult r = Tmux({"new-session", "-d", "-s", "test", "-x", std::to_string(columns), "-y",
                          std::to_string(rows), "sh -c " + ShellQuoted(script)});
  started_ = r.exitCode == 0;
  return started_;
}

std::string TmuxSession::Pane(bool colours) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "test"};
  if (colours) args.insert(args.begin() + 1, "-e");
  return Tmux(args).output;
}

bool TmuxSession::WaitFor(const std::string& text, int seconds) {
  // Ten polls a second; each also runs a tmux client, so the real wait can exceed the seconds
  // given.
  for (int i = 0; i < seconds * 10; ++i) {
    if (Pane().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool TmuxSession::SendKeys(std::vector<std::string> keys) {
  keys.insert(keys.begin(), {"send-keys", "-t", "test"});
  return Tmux(keys).exitCode == 0;
}

bool WaitForFile(const fs::path& path, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace testing_support
