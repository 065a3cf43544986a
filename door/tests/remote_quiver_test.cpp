// Quiver for a remote caller: the BBS hands the door a call on COM2, which
// is a pseudo-terminal here; the test is the caller at its other end,
// reading the door's ANSI stream and typing keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"
#include "serial_peer.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;

namespace {

TEST(RemoteQuiver, ACallerOnThePortScansTagsAndQuits) {
  testing_support::TempDir dir;
  testing_support::ProgramRun make;
  make.program = MAKE_SAMPLE_BBS_PATH;
  make.args = {dir.path().string()};
  ASSERT_EQ(0, testing_support::RunProgram(make).exitCode);
  const fs::path bbs = dir.path() / "BBS";
  // Node 2 of the sample is the remote call: COM2, the UART driver.
  serial_peer::Pty caller;
  serial_peer::Child door(QUIVER_PATH, {"N", "-N2"},
                          {{"DOS_DRIVE_C", dir.path().string()},
                           {"HALCYON", "C:\\BBS"},
                           {"DOS_CLOCK", "1996-06-15 12:00:00"},
                           {"DOS_SCREEN", "headless"},
                           {"DOS_KEYBOARD", "headless"},
                           {"DOS_COM2", "pty:" + caller.SlavePath()}},
                          (dir.path() / "QUIVER").string());
  // The first page with its command bar, in ANSI colours.
  const std::string page = caller.ReadUntil(" Tagged");
  ASSERT_NE(std::string::npos, page.find(" Tagged")) << page;
  EXPECT_NE(std::string::npos, page.find("TETRIS.ZIP")) << page;
  EXPECT_NE(std::string::npos, page.find("\x1b[")) << page;
  // The caller's cursor keys and numbers arrive as keys: tag file 1.
  ASSERT_TRUE(caller.Write("1\r"));
  EXPECT_NE(std::string::npos, caller.ReadUntil("<TAGGED>").find("<TAGGED>"));
  ASSERT_TRUE(caller.Write("Q"));
  EXPECT_EQ(0, door.Wait()) << door.Output();
  EXPECT_EQ(22u, ReadFileBytes(bbs / "FLAGDB.2").size());
}

}  // namespace
