// A caller's new-files scan since the last call, end to end: the BBS runs
// Quiver as N.BAT does (mode N, node 1, the door argument "S A" in the drop
// file) on a real terminal, the caller tags a file by its number and ends
// each area's listing, and the door leaves the tag database, the node
// status record and the drop file for the BBS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>

#include "door_fixture.h"
#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;

namespace {

TEST(RoadOfOneRequest, NewFilesScanSinceTheLastCall) {
  testing_support::TempDir dir;
  testing_support::TmuxSession tmux(dir.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
  ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir.path()).exitCode);
  const fs::path bbs = dir.path() / "BBS", quiver = dir.path() / "QUIVER";
  const std::string dropBefore = ReadFileBytes(bbs / "HCNDOOR.DA1");
  ASSERT_EQ(std::string("S A"), dropBefore.substr(1323, 3));

  const fs::path status = dir.path() / "status";
  ASSERT_TRUE(tmux.Start(door_test::TerminalDoorLine(dir.path(), QUIVER_PATH, "N -N1 -L",
                                                     {"DOS_SCREEN_DUMP", "DOS_TICK_SCALE"},
                                                     {"DOS_CLOCK='1996-06-15 12:00:00'"}, status)));

  // The first page that shows files: tag its file 1, then end the area.
  ASSERT_TRUE(tmux.WaitFor("Tagged")) << tmux.Pane();
  const std::string firstPage = tmux.Pane();
  if (std::getenv("SHOW_PANE")) std::fprintf(stderr, "%s\n", firstPage.c_str());
  EXPECT_NE(std::string::npos, firstPage.find("[-#   1--")) << firstPage;
  EXPECT_NE(std::string::npos, firstPage.find("days old )")) << firstPage;
  ASSERT_TRUE(tmux.SendKeys({"1", "Enter"}));
  ASSERT_TRUE(tmux.WaitFor("  1 Tagged")) << tmux.Pane();
  EXPECT_NE(std::string::npos, tmux.Pane().find("<TAGGED>")) << tmux.Pane();
  // N ends each area's listing; the scan goes on until the last area. Each
  // N waits for its bar to go, then for the next bar or the door's end.
  auto barShown = [&] { return tmux.Pane().find("Tagged") != std::string::npos; };
  for (int area = 0; area < 12 && !fs::exists(status); ++area) {
    ASSERT_TRUE(tmux.SendKeys({"N"}));
    for (int i = 0; i < 100 && barShown() && !fs::exists(status); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 100 && !barShown() && !fs::exists(status); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(testing_support::WaitForFile(status)) << tmux.Pane();
  EXPECT_EQ("0\n", ReadFileBytes(status));

  // One tag of the caller's: a 22-byte record of node 1.
  const std::string flags = ReadFileBytes(bbs / "FLAGDB.1");
  ASSERT_EQ(22u, flags.size());
  EXPECT_EQ(1, flags[13]);  // conference 1
  // The node's status record: a new-files scan, "Area " and the area.
  const std::string nodes = ReadFileBytes(bbs / "NODE.CFG");
  EXPECT_EQ(17, nodes[346 + 321]);
  EXPECT_EQ("Area ", nodes.substr(346 + 324, 5));
  // The drop file is back, whole, with the door-used byte set; the node's
  // work files are gone.
  const std::string dropAfter = ReadFileBytes(bbs / "HCNDOOR.DA1");
  ASSERT_EQ(1704u, dropAfter.size());
  EXPECT_EQ(1, dropAfter[1291]);
  EXPECT_FALSE(fs::exists(bbs / "QUIVERFB.1"));
  EXPECT_FALSE(fs::exists(bbs / "QVSCR.1"));
}

}  // namespace
