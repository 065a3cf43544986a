// The scan animation, the reader's hooks, Esc during a scan and the
// reader's start-up checks.
#include "file_lists/scan_animation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "file_lists/file_list_reader.h"
#include "file_lists/tests/file_list_test_support.h"
#include "runtime/heap.h"
#include "screen/key_wait.h"
#include "screen/text_output.h"
#include "runtime/runtime.h"

namespace {

using file_list_test::ReaderFixture;

// The output hook is a plain function pointer, so what it receives is gathered in a global. Each
// call adds one element, which lets the tests count writes as well as compare their text.
std::vector<std::string> g_output;
void Capture(std::string_view text) { g_output.emplace_back(text); }
// A death test matches what the child process writes to standard error, so the scan's output is
// sent there.
void ToStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

class ScanAnimationFile : public ReaderFixture {
 protected:
  void SetUp() override {
    ReaderFixture::SetUp();
    g_output.clear();
    kit::SetOutputHook(Capture);
  }
  void TearDown() override {
    kit::FreeScanAnimation();
    ReaderFixture::TearDown();
  }
  // Steps the animation Calls times and returns what was written.
  std::vector<std::string> Steps(int calls) {
    // Clearing the output does not touch the animation's own call count, so steps carry over from
    // one Steps to the next.
    g_output.clear();
    for (int i = 0; i < calls; ++i) kit::StepScanAnimation();
    return g_output;
  }
};

// The first line of the file is how far the cursor goes back after a frame, and the other lines
// are the frames. The first 29 calls write nothing and the 30th writes frame 1 and the move back;
// 90 more give frames 2, 3 and then 1 again.
TEST_F(ScanAnimationFile, ThreeFramesTurnRoundEveryThirtyCalls) {
  Write("C:\\Q\\SPIN.QVS", "2\r\n<1\r\n<2\r\n<3\r\n");
  kit::LoadScanAnimation("C:\\Q\\SPIN.QVS");
  EXPECT_EQ(kit::ScanFrameCount(), 3);
  EXPECT_EQ(kit::ScanCursorBack(), 2);
  EXPECT_EQ(Steps(29), std::vector<std::string>{});
  EXPECT_EQ(Steps(1), std::vector<std::string>{"<1\x1b[2D"});
  EXPECT_EQ(Steps(90), (std::vector<std::string>{"<2\x1b[2D", "<3\x1b[2D", "<1\x1b[2D"}));
}

// With no frames each 30th call still writes the cursor move, here by 0 columns.
TEST_F(ScanAnimationFile, AMissingFileOnlyMovesTheCursor) {
  kit::LoadScanAnimation("C:\\Q\\NONE.QVS");
  EXPECT_EQ(kit::ScanFrameCount(), 0);
  EXPECT_EQ(Steps(60), (std::vector<std::string>{"\x1b[0D", "\x1b[0D"}));
}

// Covers the limits of the format: a first line that is no number gives 0, a last line needs no
// line end, an empty line counts as a frame, a frame is cut at 80 characters and frames after the
// 60th are dropped.
TEST_F(ScanAnimationFile, ShortAndOddFiles) {
  struct Case {
    std::string text;
    int count, back;
    std::string first, last;
  };
  std::string many = "1\r\n";
  for (int i = 1; i <= 62; ++i) many += "frame" + std::to_string(i) + "\r\n";
  const Case cases[] = {
      {"", 0, 0, "", ""},
      {"\x1a", 0, 0, "", ""},
      {"abc\r\n", 0, 0, "", ""},
      {"5", 0, 5, "", ""},
      {"3\r\nA", 1, 3, "A", "A"},
      {"3\r\nA\r\n\r\nC\r\n", 3, 3, "A", "C"},
      {"1\r\n" + std::string(100, 'w') + "\r\n", 1, 1, std::string(80, 'w'), std::string(80, 'w')},
      {many, 60, 1, "frame1", "frame60"},
  };
  for (const Case& c : cases) {
    Write("C:\\Q\\ODD.QVS", c.text);
    kit::LoadScanAnimation("C:\\Q\\ODD.QVS");
    EXPECT_EQ(kit::ScanFrameCount(), c.count) << c.text;
    EXPECT_EQ(kit::ScanCursorBack(), c.back) << c.text;
    EXPECT_EQ(kit::ScanFrame(1), c.first) << c.text;
    // With no frames loaded, frame 1 is asked for anyway and must come back empty.
    EXPECT_EQ(kit::ScanFrame(c.count > 0 ? c.count : 1), c.last) << c.text;
  }
  // Nothing was written, and a step over any of them works.
  EXPECT_TRUE(g_output.empty());
  EXPECT_EQ(Steps(30).size(), 1u);
}

// The list has 100 entries of three lines. Reading it takes 101 calls, the last of which finds the
// end, so the bounds below come to 10 and 502 / 30 + 1 = 17 writes.
TEST_F(ScanAnimationFile, TheReaderStepsItWhileItIsOn) {
  Write("C:\\Q\\SPIN.QVS", "1\r\n|\r\n/\r\n-\r\n\\\r\n");
  kit::LoadScanAnimation("C:\\Q\\SPIN.QVS");
  std::string list;
  for (int i = 0; i < 100; ++i) list += "F" + std::to_string(i) + ".ZIP F 960101\r\n one\r\n two\r\n";
  OneList(list);

  file_list_test::ReadForward(1, 1);
  EXPECT_TRUE(g_output.empty());  // off

  kit::SetScanAnimation(true);
  g_output.clear();
  file_list_test::ReadForward(1, 1);
  // At least one step for each of the 300 lines, at most one more per call.
  EXPECT_GE(g_output.size(), 300u / 30);
  EXPECT_LE(g_output.size(), (300u + 2 * 101) / 30 + 1);
  g_output.clear();
  file_list_test::ReadBackward(1, 1);
  EXPECT_GE(g_output.size(), 300u / 30);

  // A scan's first call starts the frames again.
  auto e = std::make_unique<kit::FileListEntry>();
  // One entry is far too short to reach the 30th step, so a frame number other than 0 would be
  // left over from the scan before.
  kit::GetFileEntry(1, 1, *e, true);
  EXPECT_EQ(kit::ScanFrameNumber(), 0);
}

// The kit's own output and key routines fit the hooks as a door gives them.
TEST(ScanHooks, TakeTheKitsRoutines) {
  kit::SetOutputHook(kit::DoorWrite);
  kit::SetKeyAvailableHook(kit::KeyAvailable);
  kit::SetPeekKeyHook(kit::PeekKey);
  kit::SetReadKeyHook(kit::DoorReadKey);
  EXPECT_EQ(kit::ScanOutputHook, &kit::DoorWrite);
  EXPECT_EQ(kit::ScanReadKeyHook, &kit::DoorReadKey);
  kit::ResetScanAnimation();
  EXPECT_EQ(kit::ScanOutputHook, nullptr);
  EXPECT_EQ(kit::ScanPeekKeyHook, nullptr);
  EXPECT_EQ(kit::ScanAbortHook, &kit::DefaultScanAbort);
}

// ---- Esc while reading ------------------------------------------------------------------------

int g_keysTaken = 0;
// A one-key keyboard: 0 means that no key waits. Peeking leaves the key in place; taking it
// empties the slot and is counted.
std::uint8_t g_key = 0;
bool KeyWaits() { return g_key != 0; }
std::uint8_t PeekTheKey() { return g_key; }
std::uint8_t TakeTheKey() {
  ++g_keysTaken;
  const std::uint8_t k = g_key;
  g_key = 0;
  return k;
}
void AbortHookToStderr() { ToStderr("|abort hook"); }

// Every hook is set here, but the abort switch is left to the tests, as is the waiting key. The
// base fixture's TearDown resets the hooks.
class ScanAbort : public ReaderFixture {
 protected:
  void SetUp() override {
    ReaderFixture::SetUp();
    OneList("A.ZIP F 960101\r\n one\r\n two\r\nB.ZIP F 960102\r\n three\r\n");
    kit::SetKeyAvailableHook(KeyWaits);
    kit::SetPeekKeyHook(PeekTheKey);
    kit::SetReadKeyHook(TakeTheKey);
    kit::SetOutputHook(ToStderr);
    kit::ScanAbortHook = AbortHookToStderr;
    g_keysTaken = 0;
  }
};

// Each EXPECT_EXIT runs its call in a child process, so the Esc taken there still waits here for
// the backward read. The pattern is anchored at both ends: the message must come first, then the
// abort hook, and nothing else.
TEST_F(ScanAbort, EscEndsTheProgramWithItsMessage) {
  kit::SetAbortOnEsc(true);
  auto e = std::make_unique<kit::FileListEntry>();
  g_key = 27;
  EXPECT_EXIT(kit::GetFileEntry(1, 1, *e, true), testing::ExitedWithCode(0), "^Scanning Aborted\\.\\|abort hook$");
  EXPECT_EXIT(kit::GetFileEntryBackward(1, 1, *e, true), testing::ExitedWithCode(0),
              "^Scanning Aborted\\.\\|abort hook$");
}

// The key must be removed, not just peeked at, and the entry must still arrive whole with both its
// description lines.
TEST_F(ScanAbort, OtherKeysAreTakenAndDropped) {
  kit::SetAbortOnEsc(true);
  auto e = std::make_unique<kit::FileListEntry>();
  g_key = 'x';
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kEntryRead);
  EXPECT_EQ(g_keysTaken, 1);
  EXPECT_EQ(g_key, 0);
  EXPECT_EQ(kit::DescriptionLineCount(*e), 2);
}

// Esc is waiting for both directions, yet each read returns its entry and leaves the key alone.
TEST_F(ScanAbort, NoKeyIsAskedForWhileTheSwitchIsOff) {
  auto e = std::make_unique<kit::FileListEntry>();
  g_key = 27;
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kEntryRead);
  ASSERT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kEntryRead);
  EXPECT_EQ(g_keysTaken, 0);
}

// ---- the reader's start-up ----------------------------------------------------------------------

class FileListReaderStartUp : public ReaderFixture {
 protected:
  void SetUp() override {
    ReaderFixture::SetUp();
    file_list_test::ReaderFixture::WriteConferences({file_list_test::Conf("Main", "C:\\C\\", {"C:\\A\\"})});
  }
  // The environment belongs to the whole process, so a variable left set would reach later tests.
  void TearDown() override {
    unsetenv("HALCYON");
    ReaderFixture::TearDown();
  }
};

// The messages go to standard output; the child sends it to the standard
// error that the death test reads.
#define EXPECT_START_UP_ENDS(message)                 \
  EXPECT_EXIT(                                        \
      {                                               \
        dup2(2, 1);                                   \
        kit::FileListReaderInit();                    \
        std::fprintf(stderr, "went on");              \
        std::exit(3);                                 \
      },                                              \
      testing::ExitedWithCode(0), message)

// The child exits with 0 even on this failure. Had the start-up returned, the macro would end the
// child with 3 and fail the test.
TEST_F(FileListReaderStartUp, EndsWithoutHalcyon) {
  unsetenv("HALCYON");
  EXPECT_START_UP_ENDS("^\r\n- Zephyr 2.68 File List Reader:\r\nAbnormal program termination: HALCYON variable not set\\.\r\n$");
}

// The directory is given without a closing backslash and the message shows it joined to the file
// name. The dots in the pattern stand for the backslashes.
TEST_F(FileListReaderStartUp, EndsWithoutConferenceFile) {
  setenv("HALCYON", "C:\\ELSEWHERE", 1);
  EXPECT_START_UP_ENDS("Abnormal program termination: C:.ELSEWHERE.CONFER\\.CFG not found\\.\r\n$");
}

TEST_F(FileListReaderStartUp, EndsWithoutMemoryForTheAnimation) {
  setenv("HALCYON", "C:\\BBS", 1);
  // The variable and the conference file are both in order, so memory is the one check left to
  // fail. The child inherits the small heap, and the parent must put the default size back for
  // later tests.
  platform::SetHeapSize(4096);
  EXPECT_START_UP_ENDS("Abnormal program termination: Not enough memory\\.\r\n$");
  platform::SetHeapSize(platform::kDefaultHeapBytes);
}

TEST_F(FileListReaderStartUp, SetsTheDirectoryAndFreesTheFramesAtTheEnd) {
  setenv("HALCYON", "C:\\BBS", 1);
  // The fixture has already set this directory, so it is emptied first to show that the start-up
  // fills it.
  kit::ReaderBbsDirectory.clear();
  const platform::ExitProcedure before = platform::ExitProc;
  kit::FileListReaderInit();
  EXPECT_EQ(kit::ReaderBbsDirectory, "C:\\BBS\\");
  EXPECT_FALSE(kit::ScanAnimationOn());
  EXPECT_FALSE(kit::AbortOnEscOn());
  EXPECT_EQ(kit::ScanOutputHook, nullptr);
  ASSERT_NE(platform::ExitProc, before);

  // Loading takes heap even when the file is missing. Calling the exit procedure by hand must give
  // all of it back and put the former procedure in ExitProc again.
  const std::uint32_t free = platform::MemAvail();
  kit::LoadScanAnimation("C:\\NONE.QVS");
  EXPECT_LT(platform::MemAvail(), free);
  platform::ExitProc();  // the reader's exit procedure
  EXPECT_EQ(platform::MemAvail(), free);
  EXPECT_EQ(platform::ExitProc, before);
}

}  // namespace
