// The demo door on a real terminal: run in a tmux pane on the sample BBS,
// its screen is read back from the pane, keys are typed with send-keys,
// and the terminal is checked to be as it was once the door has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

using testing_support::ShellQuoted;

class TmuxScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
#ifndef MAKE_SAMPLE_BBS_PATH
    GTEST_SKIP() << "the sample generator is not built";
#else
    bbs_ = dir_.path() / "bbs";
    fs::create_directories(bbs_);
    ProgramResult made = testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, bbs_);
    ASSERT_EQ(made.exitCode, 0) << made.output;
#endif
  }

  ProgramResult Tmux(std::vector<std::string> args) { return tmux_.Tmux(std::move(args)); }

  // Starts the door in an 80x25 pane; the pane's shell notes the terminal's
  // settings before and after it, and its exit code.
  void StartDoor() {
    const fs::path d = dir_.path();
    const std::string door = std::string("env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN -u DOS_SCREEN_DUMP") +
                             " -u DOS_TICK_SCALE -u DOS_CLOCK DOS_DRIVE_C=" + ShellQuoted(bbs_.string()) +
                             " HALCYON='C:\\BBS' " + ShellQuoted(KITDEMO_PATH) + " -L -N1";
    const std::string script = "cd " + ShellQuoted(bbs_.string()) + " && stty -g > " + ShellQuoted((d / "before").string()) +
                               "; " + door + "; echo $? > " + ShellQuoted((d / "status").string()) + "; stty -g > " +
                               ShellQuoted((d / "after").string()) + "; exec sleep 600";
    ASSERT_TRUE(tmux_.Start(script));
  }

  std::string Pane(bool colours = false) { return tmux_.Pane(colours); }
  bool PaneShows(const std::string& text) { return tmux_.WaitFor(text); }
  bool FileAppears(const fs::path& path) { return testing_support::WaitForFile(path); }

  TempDir dir_;
  testing_support::TmuxSession tmux_{dir_.path()};
  fs::path bbs_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST_F(TmuxScreen, DoorShowsTheCallerInColourAnswersKeysAndGivesTheTerminalBack) {
  StartDoor();
  ASSERT_TRUE(PaneShows("Keys, Enter ends:")) << Pane();
  const std::string text = Pane();
  EXPECT_NE(text.find("Hello, John Doe!"), std::string::npos) << text;
  EXPECT_NE(text.find("Welcome to The Quiet Harbour BBS, node 1."), std::string::npos) << text;

  // The prompt in yellow on blue (SendColour 14 on 1), the caller's line in
  // the door's grey.
  const std::string coloured = Pane(true);
  const std::size_t prompt = coloured.find("Keys, Enter ends:");
  ASSERT_NE(prompt, std::string::npos);
  const std::size_t lineStart = coloured.rfind('\n', prompt) + 1;
  const std::string before = coloured.substr(lineStart, prompt - lineStart);
  EXPECT_NE(before.find("\x1b[93m"), std::string::npos) << testing::PrintToString(before);
  EXPECT_NE(before.find("\x1b[44m"), std::string::npos) << testing::PrintToString(before);

  // Keys typed on the terminal reach the door's key wait: a, Up, PgDn,
  // Alt-X and a lone Esc.
  ASSERT_EQ(Tmux({"send-keys", "-t", "test", "a", "Up", "PageDown", "M-x"}).exitCode, 0);
  ASSERT_TRUE(PaneShows("Keys, Enter ends: 97 200 209 173")) << Pane();
  ASSERT_EQ(Tmux({"send-keys", "-t", "test", "Escape"}).exitCode, 0);
  ASSERT_TRUE(PaneShows("Keys, Enter ends: 97 200 209 173 27")) << Pane();

  // The terminal's cursor stands where the door's is: after the codes.
  const std::vector<std::string> rows = Lines(Pane());
  std::size_t row = 0;
  while (row < rows.size() && rows[row].find("Keys, Enter ends:") == std::string::npos) ++row;
  ASSERT_LT(row, rows.size());
  std::string promptRow = rows[row];
  while (!promptRow.empty() && promptRow.back() == ' ') promptRow.pop_back();
  const std::string cursor = Tmux({"display-message", "-p", "-t", "test", "#{cursor_x},#{cursor_y}"}).output;
  EXPECT_EQ(cursor, std::to_string(promptRow.size()) + "," + std::to_string(row) + "\n");

  // Enter ends the call; the shell finds its terminal as it left it.
  ASSERT_EQ(Tmux({"send-keys", "-t", "test", "Enter"}).exitCode, 0);
  ASSERT_TRUE(FileAppears(dir_.path() / "after")) << Pane();
  EXPECT_NE(Pane().find("Goodbye!"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "status"), "0\n");
  EXPECT_EQ(ReadFileBytes(dir_.path() / "after"), ReadFileBytes(dir_.path() / "before"));
}

}  // namespace
