// The page-end loop's commands that leave the listing, run for real on the
// sample BBS: Quiver on a terminal (the sysop's keyboard and screen), the
// caller, when there is one, on COM1, a pseudo-terminal whose other end the
// test holds. [C]onfig runs the personalizer, Alt-J a command shell, F1 the
// split-screen chat, '?' the info screens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "door_fixture.h"
#include "run_program.h"
#include "serial_peer.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ShellQuoted;
using testing_support::WriteFileBytes;

namespace {

void Pause(int ms = 300) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class LiveCommands : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path()).exitCode);
    // The personalizer beside Quiver, as the installer puts it there.
    fs::create_symlink(QVPERSON_PATH, dir_.path() / "QUIVER" / "QVPERSON.EXE");
  }
  void RemoteCall() {
    std::string drop = ReadFileBytes(dir_.path() / "BBS" / "HCNDOOR.DA1");
    drop[1383] = 0;  // remote
    drop[1384] = 0;  // the UART driver
    drop[1306] = 1;  // COM1
    WriteFileBytes(dir_.path() / "BBS" / "HCNDOOR.DA1", drop);
    remote_ = true;
  }
  // Quiver's new-files scan on the terminal.
  void Start(const std::string& extraEnv = "") {
    std::vector<std::string> settings = {"DOS_CLOCK='1996-06-15 12:00:00'"};
    if (!extraEnv.empty()) settings.push_back(extraEnv);
    if (remote_) settings.push_back("DOS_COM1=" + ShellQuoted("pty:" + caller_.SlavePath()));
    ASSERT_TRUE(tmux_.Start(door_test::TerminalDoorLine(dir_.path(), QUIVER_PATH, "N -N1", {}, settings, Status())));
    ASSERT_TRUE(tmux_.WaitFor(" Tagged")) << tmux_.Pane();
    if (remote_) {
      firstPage_ = caller_.ReadUntil(" Tagged");
      ASSERT_NE(std::string::npos, firstPage_.find(" Tagged"));
    }
  }
  fs::path Status() const { return dir_.path() / "status"; }
  int ExitCode() { return door_test::ExitCodeIn(Status()); }
  std::string CallerSees(const std::string& text) {
    std::string seen = caller_.ReadUntil(text);
    EXPECT_NE(std::string::npos, seen.find(text)) << "waiting for " << text << "\n" << seen;
    return seen;
  }

  testing_support::TempDir dir_;
  testing_support::TmuxSession tmux_{dir_.path()};
  serial_peer::Pty caller_;
  bool remote_ = false;
  std::string firstPage_;  // what the caller saw first
};

TEST_F(LiveCommands, ConfigRunsThePersonalizerAndTheListingTakesItsColours) {
  RemoteCall();
  Start();
  // Foreground #1 on the bar's background, before and as the caller will
  // choose it.
  const std::string oldColour = "\x1b[0;37;44m", newColour = "\x1b[1;30;44m";
  EXPECT_NE(std::string::npos, firstPage_.find(oldColour + "uit")) << firstPage_;
  ASSERT_TRUE(caller_.Write("C"));
  CallerSees("Loading Quiver Personalizer");
  CallerSees("Your choice");
  EXPECT_TRUE(tmux_.WaitFor("Your choice")) << tmux_.Pane();
  // Colour set-up, Foreground #1 one step on (Light Gray to Dark Gray),
  // back to the menu, Save & Exit.
  auto keys = [&](std::vector<std::string> list) {
    for (const auto& key : list) {
      ASSERT_TRUE(caller_.Write(key));
      Pause(500);
    }
  };
  keys({"\x1b[B", "\r"});
  CallerSees("[PREViEW]");
  keys({"\x1b[B", "\x1b[C"});
  CallerSees("Dark Gray");
  keys({"\x1b", "\r"});
  CallerSees("Missing String");
  keys({"\x1b", "\x1b[A", "\r"});
  CallerSees("Saved...Returning to BBS.");
  // Back in Quiver: the page and its bar in the new colour.
  const std::string back = CallerSees(" Tagged");
  EXPECT_NE(std::string::npos, back.find("TETRIS.ZIP")) << back;
  EXPECT_NE(std::string::npos, back.find(newColour + "uit")) << back;
  EXPECT_TRUE(fs::exists(dir_.path() / "QUIVER" / "QUIVER.CF1"));
  EXPECT_FALSE(fs::exists(dir_.path() / "QUIVER" / "QUIVER1.SWP"));
  // The next area's listing too.
  ASSERT_TRUE(caller_.Write("N"));
  const std::string next = CallerSees(" Tagged");
  EXPECT_NE(std::string::npos, next.find(newColour + "uit")) << next;
  ASSERT_TRUE(caller_.Write("Q"));
  EXPECT_EQ(0, ExitCode());
}

TEST_F(LiveCommands, AltJRunsTheShellWhileTheCallerWaits) {
  RemoteCall();
  const fs::path ran = dir_.path() / "shell-ran";
  WriteFileBytes(dir_.path() / "SHELL.SH", "#!/bin/sh\necho \"$#\" > " + ShellQuoted(ran.string()) + "\ncd /\n");
  fs::permissions(dir_.path() / "SHELL.SH", fs::perms::owner_all);
  Start("COMSPEC='C:\\SHELL.SH'");
  const std::string before = tmux_.Pane();
  ASSERT_TRUE(tmux_.SendKeys({"M-j"}));
  CallerSees("The SysOp has jumped to DOS, please wait...");
  ASSERT_TRUE(testing_support::WaitForFile(ran));
  EXPECT_EQ("0\n", ReadFileBytes(ran));  // an interactive shell: no arguments
  // The same page comes back on the local screen; the caller is still on.
  ASSERT_TRUE(tmux_.WaitFor("TETRIS.ZIP")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.WaitFor("Tagged")) << tmux_.Pane();
  Pause(500);
  EXPECT_EQ(before, tmux_.Pane());
  EXPECT_FALSE(fs::exists(dir_.path() / "QUIVER" / "QUIVER1.SWP"));
  ASSERT_TRUE(caller_.Write("1\r"));
  CallerSees("<TAGGED>");
  // Alt-J's code from the caller does nothing.
  ASSERT_TRUE(caller_.Write("\xA4"));
  Pause(500);
  ASSERT_TRUE(caller_.Write("Q"));
  EXPECT_EQ(0, ExitCode());
}

TEST_F(LiveCommands, ShellThatCannotStartLeavesTheListingAsItWas) {
  Start("COMSPEC='C:\\NOSHELL.COM'");
  ASSERT_TRUE(tmux_.SendKeys({"M-j"}));
  Pause(1000);
  ASSERT_TRUE(tmux_.WaitFor("TETRIS.ZIP")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.SendKeys({"Q"}));
  EXPECT_EQ(0, ExitCode());
}

TEST_F(LiveCommands, APersonalizerThatCannotStartLeavesTheListingAsItWas) {
  fs::remove(dir_.path() / "QUIVER" / "QVPERSON.EXE");
  Start();
  ASSERT_TRUE(tmux_.SendKeys({"C"}));
  Pause(1000);
  ASSERT_TRUE(tmux_.WaitFor("TETRIS.ZIP")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.WaitFor(" Tagged")) << tmux_.Pane();
  EXPECT_FALSE(fs::exists(dir_.path() / "QUIVER" / "QUIVER.CF1"));
  EXPECT_FALSE(fs::exists(dir_.path() / "QUIVER" / "QUIVER1.SWP"));
  ASSERT_TRUE(tmux_.SendKeys({"Q"}));
  EXPECT_EQ(0, ExitCode());
}

TEST_F(LiveCommands, ChatWithTextFromBothSides) {
  RemoteCall();
  Start();
  ASSERT_TRUE(tmux_.SendKeys({"F1"}));
  CallerSees("John Doe");
  ASSERT_TRUE(tmux_.WaitFor("John Doe")) << tmux_.Pane();
  // A few keys at a time: the keyboard's buffer holds 15.
  for (const char* part : {"hello ", "from the ", "sysop"}) {
    ASSERT_TRUE(tmux_.SendKeys({"-l", part}));
    Pause();
  }
  ASSERT_TRUE(tmux_.WaitFor("hello from the sysop")) << tmux_.Pane();
  // The caller's words of six characters after an "x": the thirteenth
  // does not fit the line's 78 columns and moves to the second line of the
  // caller's window with the characters typed after it.
  std::string text = "x";
  for (int k = 0; k < 17; ++k) text += "w" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "xy ";
  ASSERT_TRUE(caller_.Write(text.substr(0, 84)));
  ASSERT_TRUE(tmux_.WaitFor("w13")) << tmux_.Pane();
  Pause(800);
  std::string pane = tmux_.Pane();
  std::vector<std::string> rows;
  for (std::size_t at = 0, nl; (nl = pane.find('\n', at)) != std::string::npos; at = nl + 1)
    rows.push_back(pane.substr(at, nl - at));
  ASSERT_GE(rows.size(), 7u) << pane;
  EXPECT_NE(std::string::npos, rows[1].find("hello from the sysop")) << pane;
  EXPECT_NE(std::string::npos, rows[4].find(text.substr(0, 73))) << pane;
  EXPECT_EQ(std::string::npos, rows[4].find("w12")) << pane;
  EXPECT_NE(std::string::npos, rows[5].find("w12xy w13")) << pane;
  // Esc from the caller ends the chat; the page is back on both screens.
  ASSERT_TRUE(caller_.Write("\x1b"));
  CallerSees("[-#");
  ASSERT_TRUE(tmux_.WaitFor("TETRIS.ZIP")) << tmux_.Pane();
  EXPECT_EQ(std::string::npos, tmux_.Pane().find("word3")) << tmux_.Pane();
  ASSERT_TRUE(caller_.Write("Q"));
  EXPECT_EQ(0, ExitCode());
}

TEST_F(LiveCommands, InfoScreens) {
  Start();
  ASSERT_TRUE(tmux_.SendKeys({"?"}));
  ASSERT_TRUE(tmux_.WaitFor("Core Rutines")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.SendKeys({"Up"}));
  ASSERT_TRUE(tmux_.WaitFor(">[5]<")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.SendKeys({"Enter"}));
  ASSERT_TRUE(tmux_.WaitFor("release 2.60 on.")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.SendKeys({"Down"}));
  ASSERT_TRUE(tmux_.WaitFor(">[1]<")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.SendKeys({"Q", "7", "Escape"}));
  ASSERT_TRUE(tmux_.WaitFor("TETRIS.ZIP")) << tmux_.Pane();
  ASSERT_TRUE(tmux_.SendKeys({"Q"}));
  EXPECT_EQ(0, ExitCode());
}

}  // namespace
