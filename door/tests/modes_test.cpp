// Each of Quiver's modes started for real on the sample BBS, on a terminal,
// as the BBS's batch files start them, with the caller's keys typed when
// the door asks for them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "door_fixture.h"
#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ShellQuoted;
using testing_support::WriteFileBytes;

namespace {

using door_test::Step;

class Modes : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path()).exitCode);
  }

  void DoorArgument(const std::string& text) {
    const fs::path drop = dir_.path() / "BBS" / "HCNDOOR.DA1";
    std::string d = ReadFileBytes(drop);
    d.replace(1322, 61, std::string(61, '\0'));
    d[1322] = static_cast<char>(text.size());
    d.replace(1323, text.size(), text);
    WriteFileBytes(drop, d);
  }

  // Runs Quiver in Mode through the steps, then ends each listing that is
  // still to come with N; returns the door's exit code, or -1.
  int Run(const std::string& mode, const std::vector<Step>& steps) {
    const fs::path status = dir_.path() / "status";
    if (!tmux_.Start(door_test::TerminalDoorLine(
            dir_.path(), QUIVER_PATH, mode + " -N1 -L", {"DOS_TICK_SCALE"},
            {"DOS_CLOCK='1996-06-15 12:00:00'", "DOS_SCREEN_DUMP=" + ShellQuoted((dir_.path() / "screen.txt").string())},
            status)))
      return -1;
    door_test::PlaySteps(tmux_, steps, screens_);
    auto barShown = [&] { return tmux_.Pane().find("Tagged") != std::string::npos; };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    for (int listing = 0; listing < 40 && !fs::exists(status); ++listing) {
      for (int i = 0; i < 50 && !barShown() && !fs::exists(status); ++i) pause();
      if (fs::exists(status) || !barShown()) break;
      tmux_.SendKeys({"N"});
      for (int i = 0; i < 50 && barShown() && !fs::exists(status); ++i) pause();
    }
    return door_test::ExitCodeIn(status);
  }
  std::string LastScreen() const { return ReadFileBytes(dir_.path() / "screen.txt"); }

  testing_support::TempDir dir_;
  testing_support::TmuxSession tmux_{dir_.path()};
  std::vector<std::string> screens_;
};

TEST_F(Modes, FileMenuAndTheUploadArea) {
  DoorArgument("");
  EXPECT_EQ(0, Run("F", {{"[Enter]=None", {"U"}}, {"Tagged", {"Q"}}}));
  EXPECT_NE(std::string::npos, screens_[0].find("Quiver v1.20 - Area: [0-3] [H]old [A]ll [U]pload [R]everse"))
      << screens_[0];
  EXPECT_NE(std::string::npos, screens_[1].find("Main [3]")) << screens_[1];
}

TEST_F(Modes, AnArgumentOfNoFormIsTakenAsItsNumber) {
  // "R X" is none of mode F's reverse forms: its number, 0, lists the held
  // files forward (the sysop may).
  DoorArgument("R X");
  std::string drop = ReadFileBytes(dir_.path() / "BBS" / "HCNDOOR.DA1");
  drop[1143] = '\xFF';  // security level 255
  drop[1144] = 0;
  WriteFileBytes(dir_.path() / "BBS" / "HCNDOOR.DA1", drop);
  EXPECT_EQ(0, Run("F", {{"Tagged", {"Q"}}}));
  const std::string page = screens_[0];
  ASSERT_NE(std::string::npos, page.find("FREEGAME.ZIP")) << page;
  EXPECT_LT(page.find("FREEGAME.ZIP"), page.find("HOTDOCS.ZIP")) << page;
}

TEST_F(Modes, ReverseListingOfTheUploadArea) {
  DoorArgument("U");
  EXPECT_EQ(0, Run("R", {{"Tagged", {"N"}}}));
  // Newest first: the list's last entry heads the page.
  EXPECT_NE(std::string::npos, screens_[0].find("[-#   1--( 1 day old )")) << screens_[0];
}

TEST_F(Modes, NewFilesScanAsksForTheDateAndTheAreas) {
  DoorArgument("");
  EXPECT_EQ(0, Run("N", {{"Enter date to search from (MM-DD-YY)", {"Enter"}},
                         {"(Enter=None)", {"3"}},
                         {"Tagged", {"Q"}}}));
  EXPECT_NE(std::string::npos, screens_[0].find("06-11-96")) << screens_[0];  // the last call's date
  EXPECT_NE(std::string::npos, screens_[2].find("Main [3]")) << screens_[2];
}

TEST_F(Modes, NewFilesScanRefusesABadDate) {
  DoorArgument("");
  EXPECT_EQ(0, Run("N", {{"Enter date to search from (MM-DD-YY)", {"Home", "1", "3", "Enter"}}}));
  EXPECT_NE(std::string::npos, LastScreen().find("Incorrect date, exiting.")) << LastScreen();
}

TEST_F(Modes, LogonScanOverEveryConference) {
  EXPECT_EQ(0, Run("G", {{"How many days would you like to scan back?", {"Enter"}}}));
  EXPECT_NE(std::string::npos, screens_[0].find("Global New Files Scan")) << screens_[0];
  EXPECT_NE(std::string::npos, screens_[0].find("Quiver QuickScan reports 4 new upload(s), 2 upload, 2 hold."))
      << screens_[0];
  // The default configuration scans the upload areas only: Programming's
  // is its area 3, and Graphics, without areas, has only its held files.
  EXPECT_NE(std::string::npos, LastScreen().find("Programming [3]")) << LastScreen();
  EXPECT_NE(std::string::npos, LastScreen().find("Scanning Graphics        [0] : No Access.")) << LastScreen();
}

TEST_F(Modes, ZippySearchByKeyword) {
  DoorArgument("");
  EXPECT_EQ(0, Run("Z", {{"eyword:", {"K"}}, {"Search for:", {"modem", "Enter"}}, {"Enter", {"A"}},
                         {"Tagged", {"Q"}}}));
  // The first hit, in area 2, holds the word in capitals.
  EXPECT_NE(std::string::npos, screens_[3].find("DOOM19S.ZIP")) << screens_[3];
  EXPECT_NE(std::string::npos, screens_[3].find("MODEM play")) << screens_[3];
}

TEST_F(Modes, NukeModeNeedsTheSysOpLevel) {
  EXPECT_EQ(0, Run("K", {}));
  EXPECT_NE(std::string::npos, LastScreen().find("You have no access to VEX-NuKE.")) << LastScreen();
}

TEST_F(Modes, AnUnknownModeSaysHowToInstall) {
  EXPECT_EQ(0, Run("X", {}));
  EXPECT_NE(std::string::npos, LastScreen().find("Please read QUIVER.DOC on how to install Quiver v1.20"))
      << LastScreen();
}

}  // namespace
