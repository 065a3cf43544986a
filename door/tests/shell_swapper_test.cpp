// The door's shell swapper: which medium it takes for the memory it saves,
// the swap file's life, the drive classes that keep it off floppy disks,
// and its results, with children that are host programs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "dos_drive.h"
#include "run_program.h"
#include "runtime/heap.h"
#include "shell_swapper.h"

namespace fs = std::filesystem;

namespace {

// What the callback saw during a run. The tests read it afterwards, because the swapper's own
// flags are already cleared by then.
struct Seen {
  bool ems = false, xms = false, file = false;
  std::uint32_t size = 0;
  int fileThere = -1;  // the swap file's attribute query during the run
  std::vector<int> stages;
} g_seen;

// The swapper calls this at its stages. A run with a command gives 0, 2, 3 and an interactive
// shell gives 0, 1, 3. Stage 0 comes once the medium is chosen and before the child runs, so the
// flags, the size and the swap file are looked at there.
void Watch(std::uint16_t stage, std::uint16_t) {
  g_seen.stages.push_back(stage);
  if (stage != 0) return;
  g_seen.ems = quiver::SwapInEms;
  g_seen.xms = quiver::SwapInXms;
  g_seen.file = quiver::SwapInFile;
  g_seen.size = quiver::SwapSize;
  std::uint8_t attr = 0;
  g_seen.fileThere = platform::dos::GetAttributes("C:\\QUIVER1.SWP", attr);
}

// Gives each test a drive C: whose command processor is the host's /bin/sh, with XMS, without EMS
// and with a block in use on the heap.
class ShellSwapper : public testing::Test {
 protected:
  void SetUp() override {
    drive_.Put("SHELL.SH", "#!/bin/sh\n");
    fs::create_symlink("/bin/sh", drive_.Host("COMMAND.COM"));
    setenv("COMSPEC", "C:\\COMMAND.COM", 1);
    setenv("DOS_XMS_KB", "16384", 1);
    setenv("DOS_EMS_KB", "0", 1);
    quiver::SwapEmsFirst = false;
    // The init call has to follow the memory settings; tests that change DOS_XMS_KB or DOS_EMS_KB
    // call it again before they run anything.
    quiver::ShellSwapperInit();
    g_seen = Seen{};
    block_ = platform::GetMem(20000);  // something in use on the heap
  }
  // The environment and SwapEmsFirst belong to the whole process, so they are put back for the
  // next test.
  void TearDown() override {
    platform::FreeMem(block_, 20000);
    unsetenv("COMSPEC");
    unsetenv("DOS_XMS_KB");
    unsetenv("DOS_EMS_KB");
    unsetenv("DOS_DRIVE_A");
    quiver::SwapEmsFirst = false;
  }
  // With shell set the command goes through COMSPEC, otherwise its first word is the program. The
  // swap file's name has no drive, so it lands on the current one, which the floppy test relies
  // on.
  std::int16_t Run(const std::string& command, bool shell = true) {
    return quiver::RunSwapped(command, shell, Watch, "QUIVER1.SWP");
  }
  testing_support::DosDriveC drive_;
  void* block_ = nullptr;
};

// XMS is taken before EMS unless SwapEmsFirst is set, and the file is the last resort when both
// are 0.
TEST_F(ShellSwapper, TheMediumFollowsWhatTheMachineHas) {
  struct Case {
    const char* xmsKb;
    const char* emsKb;
    bool emsFirst;
    bool inEms, inXms, inFile;
  };
  const std::vector<Case> cases = {
      {"16384", "4096", false, false, true, false},  // XMS with room: EMS is not used
      {"0", "4096", false, true, false, false},
      {"16384", "4096", true, true, false, false},
      {"0", "0", false, false, false, true},
  };
  for (const Case& c : cases) {
    setenv("DOS_XMS_KB", c.xmsKb, 1);
    setenv("DOS_EMS_KB", c.emsKb, 1);
    quiver::SwapEmsFirst = c.emsFirst;
    quiver::ShellSwapperInit();
    // The stage list only grows, so it is emptied before each case.
    g_seen = Seen{};
    EXPECT_EQ(0, Run("echo $1 > ran.txt")) << c.xmsKb << "/" << c.emsKb;
    EXPECT_EQ(c.inEms, g_seen.ems) << c.xmsKb << "/" << c.emsKb;
    EXPECT_EQ(c.inXms, g_seen.xms) << c.xmsKb << "/" << c.emsKb;
    EXPECT_EQ(c.inFile, g_seen.file) << c.xmsKb << "/" << c.emsKb;
    EXPECT_EQ(platform::HeapUsedBytes(), g_seen.size);
    EXPECT_EQ((std::vector<int>{0, 2, 3}), g_seen.stages);
    EXPECT_TRUE(drive_.Has("RAN.TXT") || drive_.Has("ran.txt"));
    // After the run no medium may still be marked as in use, and no swap file may be left on the
    // drive.
    EXPECT_FALSE(quiver::SwapInEms || quiver::SwapInXms || quiver::SwapInFile);
    EXPECT_FALSE(drive_.Has("QUIVER1.SWP"));
  }
}

TEST_F(ShellSwapper, TheSwapFileHoldsTheSavedMemoryAndGoesAfterTheRun) {
  setenv("DOS_XMS_KB", "0", 1);
  quiver::ShellSwapperInit();
  // A file left hidden and read-only by a crashed run is taken again.
  drive_.Put("QUIVER1.SWP", "old");
  ASSERT_EQ(0, platform::dos::SetAttributes("C:\\QUIVER1.SWP", platform::dos::kHidden | platform::dos::kReadOnly));
  // The pattern is written before the swap, so finding it in the block afterwards shows that the
  // memory came back intact.
  std::memset(block_, 0x5A, 20000);
  // The child measures the swap file while it exists. Its size must equal the heap bytes in use;
  // the added newline is the one stat prints.
  EXPECT_EQ(0, Run("stat -c %s QUIVER1.SWP > size.txt"));
  EXPECT_TRUE(g_seen.file);
  EXPECT_EQ(0, g_seen.fileThere);
  EXPECT_EQ(std::to_string(platform::HeapUsedBytes()) + "\n", drive_.Get("size.txt"));
  EXPECT_FALSE(drive_.Has("QUIVER1.SWP"));
  EXPECT_EQ(std::string(20000, '\x5A'), std::string(static_cast<char*>(block_), 20000));
}

// With no XMS or EMS, only a file on drive A: would be left, and a floppy is refused. The empty
// stage list shows that the refusal comes before the child is started.
TEST_F(ShellSwapper, NoMediumOnAFloppyDisk) {
  setenv("DOS_XMS_KB", "0", 1);
  quiver::ShellSwapperInit();
  testing_support::TempDir floppy;
  setenv("DOS_DRIVE_A", floppy.path().c_str(), 1);
  ASSERT_EQ(0, platform::dos::SetCurrentDrive('A'));
  EXPECT_EQ(quiver::kSwapNoMedium, Run("true"));
  EXPECT_TRUE(g_seen.stages.empty());
  EXPECT_TRUE(fs::is_empty(floppy.path()));
  // The sysop may allow it.
  quiver::SwapAllowFloppy = true;
  EXPECT_EQ(0, Run("true"));
  // The switch and the current drive are both global, so they are set back before later tests run.
  quiver::SwapAllowFloppy = false;
  EXPECT_TRUE(fs::is_empty(floppy.path()));
  EXPECT_EQ(platform::dos::SetCurrentDrive('C'), 0);
}

TEST_F(ShellSwapper, ProgramsRunDirectlyWithoutASearch) {
  drive_.Put("ARGS.EXE", "#!/bin/sh\necho $# \"$@\" > args.txt\n");
  fs::permissions(drive_.Host("ARGS.EXE"), fs::perms::owner_all);
  EXPECT_EQ(0, Run("C:\\ARGS.EXE", false));
  EXPECT_EQ("0\n", drive_.Get("args.txt"));
  EXPECT_EQ(0, Run("ARGS U -N1", false));  // the extension found as the command processor would
  EXPECT_EQ("2 U -N1\n", drive_.Get("args.txt"));
  // A program that cannot be found gives 2, yet the stages run through to 3, as the combined list
  // of the three runs shows.
  EXPECT_EQ(2, Run("C:\\NOPE.EXE X", false));
  EXPECT_EQ((std::vector<int>{0, 2, 3, 0, 2, 3, 0, 2, 3}), g_seen.stages);
  // An interactive shell is announced, with the memory it gets.
  g_seen.stages.clear();
  drive_.Put("EXIT.SH", "#!/bin/sh\nexit 3\n");
  fs::permissions(drive_.Host("EXIT.SH"), fs::perms::owner_all);
  setenv("COMSPEC", "C:\\EXIT.SH", 1);
  EXPECT_EQ(0, Run(""));  // the child's own exit code is no failure
  EXPECT_EQ((std::vector<int>{0, 1, 3}), g_seen.stages);
}

// A floppy with no type counts as 1.44m (3) and a later drive as a hard disk (6). An unset drive
// gives 10, and so does the digit 1 even though its variable is set.
TEST_F(ShellSwapper, DriveClasses) {
  testing_support::TempDir other;
  struct Case {
    char letter;
    const char* type;  // nullptr: the drive is not set
    int expected;
  };
  const std::vector<Case> cases = {
      {'A', "", 3},        {'A', "360k", 0},   {'A', "720k", 1}, {'A', "1.2m", 2},    {'A', "1.44m", 3},
      {'D', "", 6},        {'D', "hard", 6},   {'D', "ramdisk", 7}, {'D', "cdrom", 12}, {'D', "network", 11},
      {'D', "alias:C", 8}, {'D', nullptr, 10}, {'1', "", 10},
  };
  for (const Case& c : cases) {
    std::string drive = std::string("DOS_DRIVE_") + c.letter, type = drive + "_TYPE";
    if (c.type) setenv(drive.c_str(), other.path().c_str(), 1);
    if (c.type && *c.type) setenv(type.c_str(), c.type, 1);
    // Starting from 0 makes sure that the letter C for an alias drive was written by the call.
    char alias = 0;
    EXPECT_EQ(c.expected, quiver::ClassifyDrive(c.letter, &alias)) << c.letter << " " << (c.type ? c.type : "unset");
    if (c.expected == 8) {
      EXPECT_EQ('C', alias);
    }
    // The next case may use the same letter, and a type left behind would change its class.
    unsetenv(drive.c_str());
    unsetenv(type.c_str());
  }
}

}  // namespace
