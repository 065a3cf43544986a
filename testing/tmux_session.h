// A program on a real terminal for a test: a tmux server of the test's own,
// one pane of a given size, its screen read back, keys typed with
// send-keys.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace testing_support {

// Single quotes for a POSIX shell.
std::string ShellQuoted(const std::string& text);

class TmuxSession {
 public:
  // The server's socket lives in Dir.
  explicit TmuxSession(std::filesystem::path dir);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // False when tmux is not installed.
  bool Available() const { return !tmux_.empty(); }
  ProgramResult Tmux(std::vector<std::string> args);
  // Runs the shell script in a pane of Columns x Rows.
  bool Start(const std::string& script, int columns = 80, int rows = 25);
  // The pane's text, with its colours as escape sequences when asked.
  std::string Pane(bool colours = false);
  // Waits until the pane shows Text, at most Seconds.
  bool WaitFor(const std::string& text, int seconds = 20);
  bool SendKeys(std::vector<std::string> keys);

 private:
  std::string tmux_;
  std::filesystem::path dir_;
  bool started_ = false;
};

// Waits until a file exists and is not empty, at most Seconds.
bool WaitForFile(const std::filesystem::path& path, int seconds = 20);

}  // namespace testing_support
