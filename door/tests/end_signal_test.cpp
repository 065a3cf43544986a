// Quiver ended by the system, as a BBS on Linux ends a door: SIGTERM from a
// watchdog, SIGHUP when the caller's session goes away. Either ends the
// call as carrier loss does, through the exit steps: exit code 99, the drop
// file written back, the node's work files removed. Run for real on the
// sample BBS, local and remote, at a page end and inside a long list read.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run_program.h"
#include "serial_peer.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

class EndSignal : public ::testing::Test {
 protected:
  void MakeSample(const std::vector<std::string>& options = {}) {
    ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path(), options).exitCode);
  }
  fs::path Bbs() const { return dir_.path() / "BBS"; }
  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) const {
    std::map<std::string, std::string> env = {{"DOS_DRIVE_C", dir_.path().string()},
                                              {"HALCYON", "C:\\BBS"},
                                              {"DOS_CLOCK", "1996-06-15 12:00:00"},
                                              {"DOS_KEYBOARD", "headless"},
                                              {"DOS_SCREEN_DUMP", (dir_.path() / "screen.txt").string()}};
    for (auto& [k, v] : more) env[k] = v;
    return env;
  }
  bool WorkFilesThere(int node) const {
    return fs::exists(Bbs() / ("QUIVERFB." + std::to_string(node))) &&
           fs::exists(Bbs() / ("QVSCR." + std::to_string(node)));
  }
  // The drop file changed on disk behind the door's back: the first letter
  // of the caller's name. The door writes its own record back over it.
  void TouchDropFile(int node) {
    const fs::path drop = Bbs() / ("HCNDOOR.DA" + std::to_string(node));
    std::string bytes = ReadFileBytes(drop);
    ASSERT_EQ(bytes.size(), 1704u);
    ASSERT_EQ(bytes[1], 'J');
    bytes[1] = 'X';
    WriteFileBytes(drop, bytes);
  }
  void ExpectEndedAsOnCarrierLoss(serial_peer::Child& door, int node) {
    EXPECT_EQ(99, door.Wait()) << door.Output();
    const std::string drop = ReadFileBytes(Bbs() / ("HCNDOOR.DA" + std::to_string(node)));
    ASSERT_EQ(drop.size(), 1704u);
    EXPECT_EQ(drop[1], 'J') << "the drop file was not written back";
    EXPECT_FALSE(fs::exists(Bbs() / ("QUIVERFB." + std::to_string(node))));
    EXPECT_FALSE(fs::exists(Bbs() / ("QVSCR." + std::to_string(node))));
  }
  std::string Screen() const { return ReadFileBytes(dir_.path() / "screen.txt"); }

  testing_support::TempDir dir_;
};

TEST_F(EndSignal, ALocalCallAtItsPageEndEndsOnEitherSignal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    MakeSample();
    serial_peer::Child door(QUIVER_PATH, {"N", "-L", "-N1"}, Env(), (dir_.path() / "QUIVER").string());
    ASSERT_TRUE(serial_peer::WaitFor([&] { return WorkFilesThere(1) || !door.Running(); }, 20000));
    ASSERT_TRUE(door.Running()) << door.Output();
    TouchDropFile(1);
    kill(door.pid(), sig);
    ExpectEndedAsOnCarrierLoss(door, 1);
    EXPECT_NE(std::string::npos, door.Output().find(sig == SIGHUP ? "SIGHUP: ending the call as on carrier loss."
                                                                   : "SIGTERM: ending the call as on carrier loss."))
        << door.Output();
  }
}

TEST_F(EndSignal, ARemoteCallerWhoseSessionGoesAwayIsCarrierLoss) {
  MakeSample();
  serial_peer::Pty caller;
  serial_peer::Child door(QUIVER_PATH, {"N", "-N2"},
                          Env({{"DOS_SCREEN", "headless"}, {"DOS_COM2", "pty:" + caller.SlavePath()}}),
                          (dir_.path() / "QUIVER").string());
  const std::string page = caller.ReadUntil(" Tagged");
  ASSERT_NE(std::string::npos, page.find("TETRIS.ZIP")) << page << door.Output();
  ASSERT_TRUE(WorkFilesThere(2));
  TouchDropFile(2);
  kill(door.pid(), SIGHUP);
  ExpectEndedAsOnCarrierLoss(door, 2);
}

// A keyword search through a list so long that its read outlasts the test
// many times over: the door ends inside the read, not after it.
TEST_F(EndSignal, ADoorInsideALongListReadNotices) {
  MakeSample({"--conference=2", "--door-argument=nosuchword 3"});
  std::string list;
  for (int i = 0; i < 200000; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "LONG%04d.ZIP  F 960101\r\n Entry %d of a very long list.\r\n", i % 10000, i);
    list += line;
  }
  WriteFileBytes(Bbs() / "CONF2" / "UPLOADS" / "DIR3.TXT", list);
  serial_peer::Child door(QUIVER_PATH, {"Z", "-L", "-N1"}, Env(), (dir_.path() / "QUIVER").string());
  // The list is open: the read has begun.
  auto listOpen = [&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(door.pid()) + "/fd", ec)) {
      std::error_code ignored;
      if (fs::read_symlink(fd.path(), ignored).filename() == "DIR3.TXT") return true;
    }
    return false;
  };
  ASSERT_TRUE(serial_peer::WaitFor([&] { return listOpen() || !door.Running(); }, 20000));
  ASSERT_TRUE(door.Running()) << door.Output();
  TouchDropFile(1);
  kill(door.pid(), SIGTERM);
  ExpectEndedAsOnCarrierLoss(door, 1);
  const std::string screen = Screen();
  EXPECT_NE(std::string::npos, screen.find("Scanning Programming")) << screen;
  EXPECT_EQ(std::string::npos, screen.find("No Match")) << screen;
}

}  // namespace
