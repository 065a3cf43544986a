// Each sysop tool through the door's own start-up on the sample BBS, on a
// terminal, with the sysop's keys typed when the tool asks for them and the
// screen, the lists and the files checked afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door_fixture.h"
#include "run_program.h"
#include "sysop_tools_fixture.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;

namespace {

using door_test::Step;

// Runs one sysop tool per test in a tmux terminal on a fresh sample BBS. A step pairs a text to
// wait for with the keys to send then, and screens_ gets one screen per step, so screens_[2]
// belongs to the third prompt.
class ToolsProgram : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so no sample is built when there is no terminal to use.
    if (!tmux_.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path()).exitCode);
  }
  std::string Get(const std::string& rel) const { return ReadFileBytes(dir_.path() / rel); }
  bool Has(const std::string& rel) const { return fs::exists(dir_.path() / rel); }

  // Runs the tool through the steps; the exit code, or -1.
  int Run(const std::string& tool, const std::vector<Step>& steps) {
    // The shell line writes the program's exit code into this file, because the tool runs inside
    // tmux and is no child of the test.
    const fs::path status = dir_.path() / "status";
    if (!tmux_.Start(door_test::TerminalDoorLine(dir_.path(), TOOLS_DRIVER_PATH, tool + " -N1 -L", {},
                                                 {"DOS_CLOCK='1996-06-15 12:00:00'"}, status)))
      return -1;
    door_test::PlaySteps(tmux_, steps, screens_);
    return door_test::ExitCodeIn(status);
  }

  testing_support::TempDir dir_;
  // This is built from dir_, so it has to stay declared after it. It is also destroyed first,
  // while the folder still exists.
  testing_support::TmuxSession tmux_{dir_.path()};
  std::vector<std::string> screens_;
};

// The bare Enter keys accept what the tool offers. Both the file and its entry must go, and the
// backup must equal the list as it was before the run, which is why the list is read first.
TEST_F(ToolsProgram, DeleteAFileWithItsEntry) {
  const std::string list = Get(door_test::kUtilsList);
  EXPECT_EQ(0, Run("DELETE:1:1", {{"Your choice", {"Enter"}},
                                   {"wildcards are allowed", {"README", "Enter"}},
                                   {"[n/d/s/esc]:", {"Enter"}},
                                   {"Press Space to Resume", {"Space"}}}));
  EXPECT_NE(std::string::npos, screens_[0].find("Quiver v1.20 - Sysop Tools [DELETE]")) << screens_[0];
  EXPECT_NE(std::string::npos, screens_[2].find("Found: README, 1200 bytes.")) << screens_[2];
  EXPECT_NE(std::string::npos, screens_[3].find("Making a backup..OK!")) << screens_[3];
  EXPECT_FALSE(Has("BBS/CONF1/UTILS/README"));
  EXPECT_EQ(list, Get(door_test::kUtilsBak));
  EXPECT_EQ(std::string::npos, Get(door_test::kUtilsList).find("README"));
  EXPECT_FALSE(Has("BBS/QVTRACK.1"));
}

// BSpace wipes the conference number already in the field so that 2 replaces it, and 0 picks the
// held files instead of a normal area.
TEST_F(ToolsProgram, CopyToTheHeldFilesOfAnotherConference) {
  const std::string hold = Get("BBS/CONF2/UPLOADS/HOLD/DIR0.TXT");
  EXPECT_EQ(0, Run("COPY:1:1", {{"Your choice", {"Enter"}},
                                 {"Destination conference", {"BSpace", "2", "Enter"}},
                                 {"[0..3]", {"0"}},
                                 {"wildcards are allowed", {"ARJ*", "Enter"}},
                                 {"[n/d/s/esc]:", {"Enter"}},
                                 {"Press Space to Resume", {"Space"}}}));
  EXPECT_NE(std::string::npos, screens_[5].find("Copying File #1/1  ARJ241A.EXE: [")) << screens_[5];
  // The source is read after the run too, so this also shows that a copy leaves it in place.
  EXPECT_EQ(Get("BBS/CONF1/UTILS/ARJ241A.EXE"), Get("BBS/CONF2/UPLOADS/HOLD/ARJ241A.EXE"));
  // The expected list is the old one plus the entry at its end, with the description line carried
  // over under the file's line.
  EXPECT_EQ(hold + "ARJ241A.EXE F 940607\r\n ARJ v2.41a archiver by Robert Jung.\r\n",
            Get("BBS/CONF2/UPLOADS/HOLD/DIR0.TXT"));
}

TEST_F(ToolsProgram, MoveFromTheTagDatabase) {
  // A tag record of 22 bytes, starting with a Pascal string: byte 0 is the length, 6 for README,
  // and the name starts at byte 1. The rest stays zero except for the bytes set below.
  std::string flag(22, '\0');
  flag[0] = 6;
  flag.replace(1, 6, "README");
  flag[13] = 1;  // conference 1
  flag[19] = 1;  // area 1
  flag[21] = 1;
  testing_support::WriteFileBytes(dir_.path() / "BBS" / "FLAGDB.1", flag);
  // Answering Y takes the file names from FLAGDB.1, so the wildcard prompt of the other tools does
  // not come up. Area 3 is the uploads area, where both the file and its entry must arrive while
  // the old ones vanish.
  EXPECT_EQ(0, Run("MOVE:1:1", {{"Your choice", {"Enter"}},
                                 {"Destination conference", {"Enter"}},
                                 {"[0..3]", {"3"}},
                                 {"Use flag database?", {"Y"}},
                                 {"[n/d/s/esc]:", {"Enter"}},
                                 {"Press Space to Resume", {"Space"}}}));
  EXPECT_NE(std::string::npos, screens_[5].find("Moving 1 file(s)...OK!")) << screens_[5];
  EXPECT_TRUE(Has("BBS/CONF1/UPLOADS/README"));
  EXPECT_FALSE(Has("BBS/CONF1/UTILS/README"));
  EXPECT_NE(std::string::npos, Get(door_test::kUploadsList).find("README F 960101\r\n"));
  EXPECT_EQ(std::string::npos, Get(door_test::kUtilsList).find("README"));
}

// Spaces are sent as named keys between the words. Escape leaves the editor and opens the menu
// whose S stores the text.
TEST_F(ToolsProgram, CommentAnEntryWithoutDescription) {
  EXPECT_EQ(0, Run("COMMENT:1:1", {{"wildcards are allowed", {"TDE41.ZIP", "Enter"}},
                                    {"[n/s/esc]:", {"Enter"}},
                                    {"[  1]", {"Needs", "Space", "a", "Space", "286.", "Escape"}},
                                    {"[A]bort [C]ontinue [S]ave:", {"S"}},
                                    {"Press Space to Resume", {"Space"}}}));
  EXPECT_NE(std::string::npos, screens_[2].find("Start your comment, you have 5 Lines / 45 chars each"))
      << screens_[2];
  // The stored comment is a line of its own that begins with > and stands right under the entry.
  // The list has CR LF ends, so Lf turns them into plain newlines for the comparison.
  EXPECT_NE(std::string::npos, door_test::Lf(Get(door_test::kUtilsList)).find("TDE41.ZIP F 960610 Setup\n>Needs a 286.\n"));
}

TEST_F(ToolsProgram, RemoveTheSysOpComments) {
  EXPECT_EQ(0, Run("REMOVE:1:1", {{"Your choice", {"1", "Enter"}},
                                   {"wildcards are allowed", {"4DOS60.ZIP", "Enter"}},
                                   {"[n/s/esc]:", {"Enter"}},
                                   {"Press Space to Resume", {"Space"}}}));
  // Stops here if a prompt never came, since the next check reads the fourth screen.
  ASSERT_EQ(4u, screens_.size());
  EXPECT_NE(std::string::npos, screens_[3].find("Removing Comments of 1 file(s).")) << screens_[3];
  const std::string list = door_test::Lf(Get(door_test::kUtilsList));
  // The description lines, which begin with a space, have to stay. LIST90H.ZIP following them
  // directly shows that no comment line is left between the two entries.
  EXPECT_NE(std::string::npos, list.find("4DOS60.ZIP P 960315 412k\n 4DOS v6.0 - COMMAND.COM replacement with\n"
                                         " aliases, history, file descriptions and a\n batch language.\nLIST90H.ZIP"))
      << list;
}

// This tool asks nothing, so there are no steps and the result is judged by the list alone.
TEST_F(ToolsProgram, OptimizeTheListedArea) {
  EXPECT_EQ(0, Run("OPTIMIZE:1:1", {}));
  const std::string list = door_test::Lf(Get(door_test::kUtilsList));
  EXPECT_EQ(0u, list.find("PKZ204G.EXE F 930201\n"));
  // In the sample 4DOS60.ZIP stands before LIST90H.ZIP, as the test above shows, so the reversed
  // order proves that entries were moved.
  EXPECT_LT(list.find("LIST90H.ZIP"), list.find("4DOS60.ZIP"));
}

}  // namespace
