// The kit's start-up and exit, through the real demo door and in-process.
#include "door_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "caller_routines.h"
#include "run_program.h"
#include "text_screen.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Full record sizes in bytes. Every offset used below must stay inside them, since the helpers
// write without a bounds check.
constexpr std::size_t kDropSize = 1704;
constexpr std::size_t kNodeSize = 15211;

// Stores a length byte followed by the characters, with no terminator. "Jane Caller" at offset 0
// puts 11 in byte 0 and the text in bytes 1 to 11; byte 12 onward keeps its fill pattern. The text
// must fit in 255 characters.
void PutString(std::string& rec, std::size_t offset, const std::string& text) {
  rec[offset] = static_cast<char>(text.size());
  std::memcpy(&rec[offset + 1], text.data(), text.size());
}
// Low byte first: 45 is stored as 2D 00, and 300 as 2C 01.
void PutWord(std::string& rec, std::size_t offset, unsigned value) {
  rec[offset] = static_cast<char>(value & 0xFF);
  rec[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}
// The casts keep a byte of 0x80 or more from being sign-extended and spoiling the other half of
// the word.
unsigned GetWord(const std::string& rec, std::size_t offset) {
  return static_cast<unsigned char>(rec[offset]) | static_cast<unsigned char>(rec[offset + 1]) << 8;
}

// A drop file built byte by byte at the BBS's offsets, the bytes that no
// program reads filled with a pattern that must survive the write-back.
std::string DropFileBytes(bool local, int minutes) {
  std::string rec(kDropSize, '\0');
  // Neighbouring bytes differ by 7, so data written back even one place off fails the comparison.
  // The fields are laid over the pattern and so must be set after this loop.
  for (std::size_t i = 0; i < kDropSize; ++i) rec[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  PutString(rec, 0, "Jane Caller");
  PutWord(rec, 1317, static_cast<unsigned>(minutes));
  rec[1319] = 1;                    // ANSI
  rec[1383] = local ? 1 : 0;        // local call
  rec[1384] = 0;                    // UART driver
  rec[1306] = 1;                    // COM1
  return rec;
}

std::string NodeConfigBytes() {
  std::string rec(kNodeSize, '\0');
  // A different step from the drop file's, so the contents of the two records cannot be mistaken
  // for each other.
  for (std::size_t i = 0; i < kNodeSize; ++i) rec[i] = static_cast<char>((i * 13 + 1) & 0xFF);
  PutString(rec, 501, "Sample Board");
  // The pattern alone would leave 154 in this byte and a nonzero word after it, so both are set to
  // zero explicitly.
  rec[5053] = 0;
  PutWord(rec, 5054, 0);
  return rec;
}

// Gives every test a fresh directory that stands for drive C, with a BBS directory holding both
// records for node 1: a local call with 45 minutes. Tests overwrite or remove these files to set
// up other cases.
class DoorStartUp : public testing::Test {
 protected:
  void SetUp() override {
    bbs = dir.path() / "BBS";
    fs::create_directories(bbs);
    WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(true, 45));
    WriteFileBytes(bbs / "BAYLINE.CF1", NodeConfigBytes());
  }

  // Runs the demo door in the temporary directory. The screen goes to a file of its own, so the
  // result's output holds just what the program wrote to its standard output.
  ProgramResult Door(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    ProgramRun run;
    run.program = KITDEMO_PATH;
    run.args = std::move(args);
    run.workingDir = dir.path();
    run.env = {{"DOS_DRIVE_C", dir.path().string()},
               {"HALCYON", "C:\\BBS"},
               {"DOS_CLOCK", "2026-12-21 10:00:00"},
               {"DOS_SCREEN_DUMP", (dir.path() / "screen.txt").string()}};
    // Applied after the defaults, so a test's value replaces the one of the same name. Tests pass
    // "\x01unset" to run without a variable.
    for (auto& [k, v] : env) run.env[k] = v;
    return RunProgram(run);
  }

  // What the local screen showed when the door ended.
  std::string Screen() { return ReadFileBytes(dir.path() / "screen.txt"); }

  TempDir dir;
  fs::path bbs;
};

const std::string kSwitchError2 =
    "\r\nZephyr 2.68: Abnormal termination.\r\n"
    "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9\r\n"
    "\r\nUse /? or -? for help with command line switches...\r\n\r\n";

}  // namespace

TEST_F(DoorStartUp, BadSwitchesEndWithErrorTwoAndTouchNothing) {
  // The list covers a missing switch character, a node value that is too long or absent, and a
  // lone dash. The last two cases put the bad argument second, so a valid first switch must not
  // hide it. All of them give the same message, even where -N is not involved.
  const std::string dropBefore = ReadFileBytes(bbs / "HCNDOOR.DA1");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"X"}, {"-N12"}, {"-N"}, {"-"}, {"-L", "N1"}, {"/N1", "L"}}) {
    ProgramResult r = Door(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_EQ(r.output, kSwitchError2) << args[0];
  }
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), dropBefore);
}

TEST_F(DoorStartUp, HelpListsTheSwitchesAndEndsWithZero) {
  for (const char* sw : {"-?", "/?"}) {
    // The help switch comes second to show that it is honoured after another switch and still ends
    // the program with 0.
    ProgramResult r = Door({"-L", sw});
    EXPECT_EQ(r.exitCode, 0);
    const std::string expected =
        "\r\n Valid command line switches for all doors written with Zephyr Version 2.68\r\n\r\n"
        " -A  Force no ANSI color switch\r\n"
        " -C  Force no carrier checking switch\r\n"
        " -D  Force no direct screen writes switch\r\n"
        " -L  Force local mode switch\r\n"
        " -I  Force internal ansi emulation switch\r\n"
        " -N  Node number switch\r\n"
        " -T  Time limit override switch\r\n"
        " -Q  Local quiet mode switch\r\n"
        " -?  This help screen switch\r\n\r\n" +
        std::string(79, '\xC4') + "\r\n";
    EXPECT_EQ(r.output, expected);
  }
}

TEST_F(DoorStartUp, LocalCallReadsBothRecordsAndWritesThemBack) {
  const std::string nodeBefore = ReadFileBytes(bbs / "BAYLINE.CF1");
  ProgramResult r = Door({"-L", "-N1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Screen().find("Hello, Jane Caller!"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("Welcome to Sample Board, node 1."), std::string::npos);
  EXPECT_NE(Screen().find("45 minutes left"), std::string::npos);
  // Every byte the kit does not own comes back as the BBS wrote it.
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), DropFileBytes(true, 45));
  EXPECT_EQ(ReadFileBytes(bbs / "BAYLINE.CF1"), nodeBefore);
}

TEST_F(DoorStartUp, BbsDirectoryWithOrWithoutBackslashAndLowerCaseSwitches) {
  // The directory on disk is named BBS, so the last spelling also needs a lookup that ignores case
  // on a case-sensitive host.
  for (const char* halcyon : {"C:\\BBS", "C:\\BBS\\", "c:\\bbs"}) {
    ProgramResult r = Door({"/l", "-n1"}, {{"HALCYON", halcyon}});
    EXPECT_EQ(r.exitCode, 0) << halcyon;
    EXPECT_NE(Screen().find("Hello, Jane Caller!"), std::string::npos) << halcyon;
  }
}

TEST_F(DoorStartUp, NodeDigitSelectsTheRecordsAndNoDigitIsNodeZero) {
  // Nodes 1, 3 and 0 have 45, 30 and 20 minutes, so the number on the screen tells which record
  // was read.
  WriteFileBytes(bbs / "HCNDOOR.DA3", DropFileBytes(true, 30));
  ProgramResult r = Door({"-N3", "-L"});
  EXPECT_NE(Screen().find("30 minutes left"), std::string::npos) << Screen();
  // No BAYLINE.CF3: the call still runs, without the board's name.
  EXPECT_EQ(Screen().find("Welcome to"), std::string::npos);

  WriteFileBytes(bbs / "HCNDOOR.DA0", DropFileBytes(true, 20));
  // One character that is not a digit is accepted as node 0, whereas -N12 and a bare -N are
  // errors.
  r = Door({"-Nx", "-L"});
  EXPECT_NE(Screen().find("20 minutes left"), std::string::npos) << Screen();
}

TEST_F(DoorStartUp, WithoutHalcyonTheRecordsAreLookedForInTheCurrentDirectory) {
  ProgramResult r = Door({"-L", "-N1"}, {{"HALCYON", "\x01unset"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(Screen().find("No dropfile."), std::string::npos) << Screen();

  // Built by hand because Door always starts in the parent directory, where the first run found no
  // drop file. No clock is given, which is fine as only the greeting is checked.
  ProgramRun run;
  run.program = KITDEMO_PATH;
  run.args = {"-L", "-N1"};
  run.workingDir = bbs;
  run.env = {{"DOS_DRIVE_C", dir.path().string()},
             {"HALCYON", "\x01unset"},
             {"DOS_SCREEN_DUMP", (dir.path() / "screen.txt").string()}};
  r = RunProgram(run);
  EXPECT_NE(Screen().find("Hello, Jane Caller!"), std::string::npos) << Screen();
}

TEST_F(DoorStartUp, DropFileShorterThanItsRecordIsNotTakenNorOverwritten) {
  // The first 100 bytes still contain the whole caller name, so a partial read could have greeted
  // Jane. The last check shows that the exit did not pad the file to 1704 bytes either.
  const std::string shortFile = DropFileBytes(true, 45).substr(0, 100);
  WriteFileBytes(bbs / "HCNDOOR.DA1", shortFile);
  ProgramResult r = Door({"-L", "-N1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(Screen().find("No dropfile."), std::string::npos) << Screen();
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), shortFile);
}

TEST_F(DoorStartUp, RemoteCallWithoutADriverEndsAtThePortOpen) {
  WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 45));
  ProgramResult r = Door({"-N1"});
  // No serial driver answers: 8905, whose low byte is the exit code.
  EXPECT_EQ(r.exitCode, 8905 % 256);
  EXPECT_EQ(r.output, "\r\nFailed to open port...\a\r\nError code: 201\r\n");
  // The exit procedure still wrote the drop file back.
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), DropFileBytes(false, 45));
}

TEST_F(DoorStartUp, MissingNodeConfigurationMakesTheCallLocal) {
  // The drop file says remote and -L is absent, so only the missing configuration can make this
  // call local. The exit must not create that file.
  WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 45));
  fs::remove(bbs / "BAYLINE.CF1");
  ProgramResult r = Door({"-N1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Screen().find("This is a local call."), std::string::npos) << Screen();
  EXPECT_FALSE(fs::exists(bbs / "BAYLINE.CF1"));
}

TEST_F(DoorStartUp, DriveNotSetIsNoHostPath) {
  ProgramResult r = Door({"-L", "-N1"}, {{"DOS_DRIVE_C", "\x01unset"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(Screen().find("No dropfile."), std::string::npos) << Screen();
}

// ---- in-process: the exit procedure and the error report -------------------

namespace {

// Works on the kit's global variables inside the test process, so SetUp assigns the ones it relies
// on and TearDown clears what could leak into later tests. The drive variable has to be set before
// ReadDropFile, which needs it to find C:\BBS.
class KitExit : public testing::Test {
 protected:
  void SetUp() override {
    saved = fs::current_path();
    setenv("DOS_DRIVE_C", dir.path().string().c_str(), 1);
    fs::create_directories(dir.path() / "BBS");
    fs::current_path(dir.path());
    WriteFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1", DropFileBytes(true, 45));
    kit::BbsDirectory = "C:\\BBS\\";
    kit::NodeNumber = 1;
    kit::LocalMode = true;
    kit::NodeConfigLoaded = false;
    kit::ReadDropFile();
    ASSERT_TRUE(kit::DropFileLoaded);
  }
  void TearDown() override {
    kit::DropFileLoaded = false;
    platform::SetClock(-1);
    // The current directory is moved away before the temporary directory object is destroyed,
    // which happens after TearDown.
    fs::current_path(saved);
    unsetenv("DOS_DRIVE_C");
  }
  unsigned MinutesWritten() { return GetWord(ReadFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1"), 1317); }

  TempDir dir;
  fs::path saved;
};

}  // namespace

TEST_F(KitExit, WritesTheMinutesLeftUnlessTheTimeLimitIsOff) {
  // 23:50 with 30 minutes: at 00:10 the call has 10 left.
  kit::StartHour = 23;
  kit::StartMinute = 50;
  kit::StartMinutes = 30;
  // Midnight of day 20000 plus 600 seconds is 00:10. The minute of the day has dropped from 1430
  // to 10, so the elapsed time has to be taken across midnight: 10 + 1440 - 1430 = 20, and 30 - 20
  // = 10.
  platform::SetClock(86400LL * 20000 + 10 * 60);
  EXPECT_EQ(kit::MinutesLeft(), 10);
  kit::TimeLimitOn = true;
  kit::KitExitProc();
  EXPECT_EQ(MinutesWritten(), 10u);

  kit::TimeLimitOn = false;
  // The clock still says 10 minutes left and the file holds 10, so reading 45 proves that the
  // record's own value was written.
  kit::DropFile.TimeLeft = 45;
  kit::KitExitProc();
  EXPECT_EQ(MinutesWritten(), 45u);
}

// Kind and text are chosen separately: 99 has no text but still counts as a DOS error, while 0 and
// 250 have neither. The expected spelling must match the kit's letter for letter, and the offset
// 0xAB is padded to four digits.
TEST(RuntimeErrorReport, KindAndTextByCode) {
  struct Case {
    std::uint8_t code;
    const char* line;
  } cases[] = {
      {2, "  DOS ERROR: File not found at 1234:00AB"},
      {100, "  I/O ERROR: Disk read error, read past eof on Typed File at 1234:00AB"},
      {152, "  CRITICAL ERROR: Drive not ready at 1234:00AB"},
      {203, "  FATAL ERROR: Heap overflow (Not enough memory to run) at 1234:00AB"},
      {250, "  UNKNOWN ERROR: Unkown. at 1234:00AB"},
      {0, "  UNKNOWN ERROR: Unkown. at 1234:00AB"},
      {99, "  DOS ERROR: Unkown. at 1234:00AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(kit::RuntimeErrorLine(c.code, 0x1234, 0xAB), c.line);
}

namespace {
// Runs after the kit's exit procedure and prints what the screen shows.
void PrintScreen() {
  for (int r = 0; r < platform::screen::Rows(); ++r) std::printf("%s\n", platform::screen::RowText(r).c_str());
}
}  // namespace

TEST(RuntimeErrorReport, ShownWhenOnAndTheProgramEndsWithZero) {
  char path[] = "/tmp/rterrXXXXXX";
  close(mkstemp(path));
  // The block runs in a child process, so its changes to the exit chain and globals never reach
  // the other tests, and its output comes back through the file. PrintScreen is saved as the next
  // procedure behind KitExitProc, so the report is drawn before the screen is printed. The order
  // of those assignments matters.
  EXPECT_EXIT(
      {
        std::freopen(path, "w", stdout);
        kit::KitUnitsInit();
        kit::LocalMode = true;
        kit::CarrierCheck = false;
        kit::ErrorReportOn = true;
        platform::ExitProc = PrintScreen;
        kit::SavedExitProc = platform::ExitProc;
        platform::ExitProc = kit::KitExitProc;
        platform::RunError(2);
      },
      testing::ExitedWithCode(0), "");
  std::string out = ReadFileBytes(path);
  std::remove(path);
  EXPECT_NE(out.find("  * Zephyr has trapped a runtime error."), std::string::npos) << out;
  EXPECT_NE(out.find("  " + std::string(7, '\xC4') + "[ ERROR INFORMATION ]" + std::string(37, '\xC4')),
            std::string::npos);
  EXPECT_NE(out.find("  DOS ERROR: File not found at "), std::string::npos);
  // The search is case-sensitive: the capital R belongs to the run-time's own message, while the
  // kit's heading above has a small one.
  EXPECT_EQ(out.find("Runtime error"), std::string::npos);
}

TEST(RuntimeErrorReport, OffLeavesTheRunTimesMessageAndCode) {
  char path[] = "/tmp/rterrXXXXXX";
  close(mkstemp(path));
  EXPECT_EXIT(
      {
        std::freopen(path, "w", stdout);
        kit::KitUnitsInit();
        kit::LocalMode = true;
        kit::CarrierCheck = false;
        kit::ErrorReportOn = false;
        kit::SavedExitProc = platform::ExitProc;
        platform::ExitProc = kit::KitExitProc;
        platform::RunError(2);
      },
      testing::ExitedWithCode(2), "");
  std::string out = ReadFileBytes(path);
  std::remove(path);
  // rfind with position 0 matches only at the very start, so nothing may be printed before the
  // message.
  EXPECT_EQ(out.rfind("Runtime error 2 at ", 0), 0u) << out;
}

// Checks both sides of the break between controllers: IRQ 7 is 0x08 + 7 = 0x0F, but IRQ 8 starts
// again at 0x70, which puts 15 at 0x77.
TEST(IrqVectors, TableOfTheTwoControllers) {
  EXPECT_EQ(kit::IrqVector(2), 0x0A);
  EXPECT_EQ(kit::IrqVector(7), 0x0F);
  EXPECT_EQ(kit::IrqVector(8), 0x70);
  EXPECT_EQ(kit::IrqVector(15), 0x77);
}
