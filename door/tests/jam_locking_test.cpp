// The base's lock between real processes: another program of the suite
// holds byte 0 of .JHR (this test program started again as that peer), a
// write waits out its tries on a clock running ten times as fast and then
// leaves all four files as they were, a holder that is killed frees the
// lock at once, and a nested lock writes the base header only when the
// outermost lock is released.
#include "jam_message_base.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "dos/dos_files.h"
#include "dos_drive.h"
#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
namespace dos = platform::dos;

namespace {

using quiver::JamMessageBase;

constexpr const char* kBase = "C:\\MSGBASE\\HCNJAM";
constexpr const char* kPeerVariable = "JAM_LOCK_PEER";

struct BaseDeleter {
  void operator()(JamMessageBase* b) const { delete b; }
};
using BasePtr = std::unique_ptr<JamMessageBase, BaseDeleter>;

BasePtr OpenBase() {
  BasePtr b(JamMessageBase::JamInit());
  b->JamSetPath(kBase);
  if (!b->JamExists()) b->JamCreate(200, 10);
  EXPECT_EQ(b->JamOpen(), 0);
  return b;
}

int WriteOne(JamMessageBase& b, const std::string& text) {
  b.JamStartNewMessage();
  b.JamSetFrom("Node Two");
  b.JamSetTo("Sysop");
  b.JamSetSubject("Lock test");
  b.JamWriteLine(text);
  return b.JamWriteMessage();
}

// The peer's side: JAM_LOCK_PEER=hold locks byte 0 of .JHR, says so in the
// file HELD and waits to be killed; =write opens the base, says so in the
// file OPENED, waits for the file GO when there is to be one, writes one
// message and exits with the result (or the open's); =probe tries the lock
// once and exits with its answer.
TEST(JamLockPeer, Run) {
  const char* role = std::getenv(kPeerVariable);
  if (!role) GTEST_SKIP() << "only run as the peer of the locking tests";
  const std::string r = role;
  if (r == "write-many") {
    BasePtr b = OpenBase();
    for (int i = 0; i < 100; ++i)
      if (const int result = WriteOne(*b, "message " + std::to_string(i) + " of node " + std::to_string(getpid())))
        std::_Exit(result);
    b.reset();
    std::_Exit(0);
  }
  if (r == "write" || r == "open-then-write") {
    BasePtr b(JamMessageBase::JamInit());
    b->JamSetPath(kBase);
    if (const int opened = b->JamOpen()) std::_Exit(opened);
    std::ofstream("OPENED") << "opened";
    if (r == "open-then-write")
      while (!fs::exists("GO")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int result = WriteOne(*b, "from the other node");
    b.reset();
    std::_Exit(result);
  }
  dos::Handle h = 0;
  if (dos::Open(std::string(kBase) + ".JHR", quiver::kSharedReadWriteMode, h) != 0) std::_Exit(90);
  const int locked = dos::Lock(h, 0, 1);
  if (r == "probe") std::_Exit(locked);
  if (locked != 0) std::_Exit(91);
  std::ofstream("HELD") << "held";
  for (;;) pause();
}

class JamLocking : public testing::Test {
 protected:
  void SetUp() override {
    BasePtr b = OpenBase();
    ASSERT_EQ(WriteOne(*b, "the first message"), 0);
  }
  void TearDown() override {
    if (holder_ > 0) KillHolder();
  }

  std::string SelfPath() const { return fs::read_symlink("/proc/self/exe").string(); }

  // Starts the peer program in Role without waiting for it.
  pid_t StartPeer(const std::string& role, bool fastClock) {
    const std::string self = SelfPath();
    pid_t pid = fork();
    if (pid == 0) {
      setenv(kPeerVariable, role.c_str(), 1);
      if (fastClock) setenv("DOS_TICK_SCALE", "10", 1);
      execl(self.c_str(), self.c_str(), "--gtest_filter=JamLockPeer.Run", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  int WaitPeer(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int RunPeer(const std::string& role, bool fastClock = false) { return WaitPeer(StartPeer(role, fastClock)); }
  void StartHolder() {
    holder_ = StartPeer("hold", false);
    ASSERT_TRUE(testing_support::WaitForFile(drive_.Host("HELD")));
  }
  void KillHolder() {
    kill(holder_, SIGKILL);
    WaitPeer(holder_);
    holder_ = 0;
  }
  std::string Files() {
    std::string all;
    for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR"}) all += drive_.Get(std::string("MSGBASE/HCNJAM") + ext) + "|";
    return all;
  }

  testing_support::DosDriveC drive_;
  pid_t holder_ = 0;
};

TEST_F(JamLocking, AWriteGivesUpAfterItsTriesAndChangesNothing) {
  // The other node has the base open when the lock is taken.
  const pid_t writer = StartPeer("open-then-write", true);
  ASSERT_TRUE(testing_support::WaitForFile(drive_.Host("OPENED")));
  StartHolder();
  const std::string before = Files();
  std::ofstream(drive_.Host("GO")) << "go";
  // 150 tries 100 ms apart on a clock ten times as fast, then 5.
  EXPECT_EQ(WaitPeer(writer), dos::kAccessDenied);
  EXPECT_EQ(Files(), before);
  // Opening the base waits for the lock the same way, then fails.
  EXPECT_EQ(RunPeer("write", true), dos::kLockViolation);
  EXPECT_EQ(Files(), before);
}

TEST_F(JamLocking, AWaitingWriteGetsTheBaseWhenTheHolderEnds) {
  StartHolder();
  const pid_t writer = StartPeer("write", true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  KillHolder();
  EXPECT_EQ(WaitPeer(writer), 0);
  BasePtr b = OpenBase();
  EXPECT_EQ(b->JamHighestNumber(), 2);
  EXPECT_EQ(b->JamActiveCount(), 2);
}

TEST_F(JamLocking, AKilledHolderFreesTheLockAtOnce) {
  StartHolder();
  KillHolder();
  BasePtr b = OpenBase();
  quiver::MessageFileRetries = 1;  // no waiting: the first try must get it
  EXPECT_EQ(WriteOne(*b, "right away"), 0);
  quiver::MessageFileRetries = 150;
  EXPECT_EQ(b->JamHighestNumber(), 2);
}

TEST_F(JamLocking, TwoNodesPostingAtOnceKeepTheBaseWhole) {
  const pid_t a = StartPeer("write-many", false);
  const pid_t b = StartPeer("write-many", false);
  EXPECT_EQ(WaitPeer(a), 0);
  EXPECT_EQ(WaitPeer(b), 0);
  BasePtr base = OpenBase();
  EXPECT_EQ(base->JamHighestNumber(), 201);
  EXPECT_EQ(base->JamActiveCount(), 201);
  int count = 0;
  std::uint32_t textEnd = 0;
  for (base->JamSeekFirst(0); base->JamMessageFound(); base->JamSeekNext(), ++count) {
    base->JamReadHeader();
    ASSERT_EQ(base->Status, 0);
    EXPECT_EQ(base->JamGetMessageNumber(), base->State().CurrentNumber);
    // Each text follows the one before it.
    EXPECT_EQ(base->Header().Offset, textEnd);
    textEnd = base->Header().Offset + base->Header().TxtLen;
  }
  EXPECT_EQ(count, 201);
  EXPECT_EQ(fs::file_size(drive_.Host("MSGBASE/HCNJAM.JDT")), textEnd);
}

TEST_F(JamLocking, ANestedLockWritesTheHeaderOnce) {
  BasePtr b = OpenBase();
  ASSERT_TRUE(b->JamLock());
  ASSERT_TRUE(b->JamLock());
  EXPECT_EQ(RunPeer("probe"), dos::kLockViolation);
  // A mark in the file's base header shows whether it is written over.
  const fs::path jhr = drive_.Host("MSGBASE/HCNJAM.JHR");
  auto modCounter = [&] { return drive_.Get("MSGBASE/HCNJAM.JHR").substr(8, 4); };
  {
    std::fstream f(jhr, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8);
    f.write("MARK", 4);
  }
  ASSERT_TRUE(b->JamUnlock());
  EXPECT_EQ(modCounter(), "MARK");
  EXPECT_EQ(RunPeer("probe"), dos::kLockViolation);
  ASSERT_TRUE(b->JamUnlock());
  EXPECT_EQ(modCounter(), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(RunPeer("probe"), 0);
  EXPECT_FALSE(b->JamUnlock());  // not locked
}

}  // namespace
