// The kit's start-up and exit, through the real demo door and in-process.
#include "call/door_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "call/caller_routines.h"
#include "bbs_record_bytes.h"
#include "run_program.h"
#include "console/text_screen.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

using testing_support::DropFileBytes;
using testing_support::GetWord;
using testing_support::NodeConfigBytes;
using testing_support::PutString;
using testing_support::PutWord;

// Each test runs the demo door as a separate process on a temporary drive C:. The last character
// of both file names is the node digit, so these records belong to node 1, and a test that wants
// another node writes its own files.
class DoorStartUp : public testing::Test {
 protected:
  void SetUp() override {
    bbs = dir.path() / "BBS";
    fs::create_directories(bbs);
    WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(true, 45));
    WriteFileBytes(bbs / "BAYLINE.CF1", NodeConfigBytes());
  }

  ProgramResult Door(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    ProgramRun run;
    run.program = KITDEMO_PATH;
    run.args = std::move(args);
    run.workingDir = dir.path();
    run.env = {{"DOS_DRIVE_C", dir.path().string()},
               {"HALCYON", "C:\\BBS"},
               {"DOS_CLOCK", "2026-12-21 10:00:00"},
               {"DOS_SCREEN_DUMP", (dir.path() / "screen.txt").string()}};
    // The caller's values replace the defaults above, so a test names only the variables it
    // changes.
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
  const std::string dropBefore = ReadFileBytes(bbs / "HCNDOOR.DA1");
  // In turn: no switch character, two characters after N, none after N, a lone dash, and twice a
  // bad parameter behind a good one. The last two show that checking goes on after a switch has
  // been accepted.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"X"}, {"-N12"}, {"-N"}, {"-"}, {"-L", "N1"}, {"/N1", "L"}}) {
    ProgramResult r = Door(args);
    // The error number is also the exit code.
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_EQ(r.output, kSwitchError2) << args[0];
  }
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), dropBefore);
}

TEST_F(DoorStartUp, HelpListsTheSwitchesAndEndsWithZero) {
  // The help switch comes second here, so it takes effect even after -L has been accepted. Unlike
  // a switch error it ends with 0.
  for (const char* sw : {"-?", "/?"}) {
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
  // The greeting and the minutes come from the drop file, the board's name from the node
  // configuration, so the three searches together show that both records were read.
  EXPECT_NE(Screen().find("Hello, Jane Caller!"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("Welcome to Sample Board, node 1."), std::string::npos);
  EXPECT_NE(Screen().find("45 minutes left"), std::string::npos);
  // Every byte the kit does not own comes back as the BBS wrote it.
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), DropFileBytes(true, 45));
  EXPECT_EQ(ReadFileBytes(bbs / "BAYLINE.CF1"), nodeBefore);
}

TEST_F(DoorStartUp, BbsDirectoryWithOrWithoutBackslashAndLowerCaseSwitches) {
  // A missing trailing backslash is supplied, since file names are appended directly to the
  // directory. The lower-case form must still find the directory BBS on a host whose file names
  // are case-sensitive.
  for (const char* halcyon : {"C:\\BBS", "C:\\BBS\\", "c:\\bbs"}) {
    ProgramResult r = Door({"/l", "-n1"}, {{"HALCYON", halcyon}});
    EXPECT_EQ(r.exitCode, 0) << halcyon;
    EXPECT_NE(Screen().find("Hello, Jane Caller!"), std::string::npos) << halcyon;
  }
}

TEST_F(DoorStartUp, NodeDigitSelectsTheRecordsAndNoDigitIsNodeZero) {
  // Node 3 has 30 minutes and node 1 has 45, so the number on the screen tells which file was
  // read.
  WriteFileBytes(bbs / "HCNDOOR.DA3", DropFileBytes(true, 30));
  ProgramResult r = Door({"-N3", "-L"});
  EXPECT_NE(Screen().find("30 minutes left"), std::string::npos) << Screen();
  // No BAYLINE.CF3: the call still runs, without the board's name.
  EXPECT_EQ(Screen().find("Welcome to"), std::string::npos);

  WriteFileBytes(bbs / "HCNDOOR.DA0", DropFileBytes(true, 20));
  // One character that is no digit is accepted and means node 0, while "-N12" is an error because
  // of its length.
  r = Door({"-Nx", "-L"});
  EXPECT_NE(Screen().find("20 minutes left"), std::string::npos) << Screen();
}

TEST_F(DoorStartUp, WithoutHalcyonTheRecordsAreLookedForInTheCurrentDirectory) {
  ProgramResult r = Door({"-L", "-N1"}, {{"HALCYON", "\x01unset"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(Screen().find("No dropfile."), std::string::npos) << Screen();

  ProgramRun run;
  run.program = KITDEMO_PATH;
  run.args = {"-L", "-N1"};
  // With HALCYON not set, only the working directory differs from the run before, and now the
  // records are found.
  run.workingDir = bbs;
  run.env = {{"DOS_DRIVE_C", dir.path().string()},
             {"HALCYON", "\x01unset"},
             {"DOS_SCREEN_DUMP", (dir.path() / "screen.txt").string()}};
  r = RunProgram(run);
  EXPECT_NE(Screen().find("Hello, Jane Caller!"), std::string::npos) << Screen();
}

TEST_F(DoorStartUp, DropFileShorterThanItsRecordIsNotTakenNorOverwritten) {
  // 100 bytes out of 1704. Since the record was not taken, the exit procedure must not write one,
  // or the file would grow to full size with made-up contents.
  const std::string shortFile = DropFileBytes(true, 45).substr(0, 100);
  WriteFileBytes(bbs / "HCNDOOR.DA1", shortFile);
  ProgramResult r = Door({"-L", "-N1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(Screen().find("No dropfile."), std::string::npos) << Screen();
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), shortFile);
}

TEST_F(DoorStartUp, RemoteCallWithoutACommPortEndsAtThePortOpen) {
  WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 45));
  ProgramResult r = Door({"-N1"}, {{"DOS_COM1", "\x01unset"}});
  // No UART answers at COM1's address: 8906, whose low byte is the exit code.
  EXPECT_EQ(r.exitCode, 8906 % 256);
  // 8906 is 34 * 256 + 202, so the printed code and the process's exit code are the same low byte.
  EXPECT_EQ(r.output, "\r\nFailed to open port...\a\r\nError code: 202\r\n");
  // The exit procedure still wrote the drop file back.
  EXPECT_EQ(ReadFileBytes(bbs / "HCNDOOR.DA1"), DropFileBytes(false, 45));
}

TEST_F(DoorStartUp, MissingNodeConfigurationMakesTheCallLocal) {
  // The drop file says remote. Without a node configuration the kit goes on as a local call and
  // opens no port, which is why the exit code is 0.
  WriteFileBytes(bbs / "HCNDOOR.DA1", DropFileBytes(false, 45));
  fs::remove(bbs / "BAYLINE.CF1");
  ProgramResult r = Door({"-N1"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Screen().find("This is a local call."), std::string::npos) << Screen();
  // A configuration that was never read is not written at the end, so no file appears.
  EXPECT_FALSE(fs::exists(bbs / "BAYLINE.CF1"));
}

TEST_F(DoorStartUp, DriveNotSetIsNoHostPath) {
  // With no directory behind drive C: the records cannot be found, but the door still runs to a
  // normal end.
  ProgramResult r = Door({"-L", "-N1"}, {{"DOS_DRIVE_C", "\x01unset"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(Screen().find("No dropfile."), std::string::npos) << Screen();
}

// ---- in-process: the exit procedure and the error report -------------------

namespace {

// Sets the call's state by hand and runs only ReadDropFile and KitExitProc, without KitStartUp.
// The drive, the file, BbsDirectory and NodeNumber must be in place before ReadDropFile, which
// builds its file name from the last two.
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
    // With this flag off the exit procedure writes the drop file alone.
    kit::NodeConfigLoaded = false;
    kit::ReadDropFile();
    // If the record were not loaded, nothing would be written back, and MinutesWritten would
    // return the 45 put there by the setup.
    ASSERT_TRUE(kit::DropFileLoaded);
  }
  void TearDown() override {
    // Marks the record as not loaded, so that a later run of the exit procedure does not write it
    // out.
    kit::DropFileLoaded = false;
    platform::SetClock(-1);
    // The working directory is inside the temporary one, so the process has to leave it before dir
    // is destroyed, which happens after TearDown.
    fs::current_path(saved);
    unsetenv("DOS_DRIVE_C");
  }
  // 1317 is the offset of TimeLeft in the drop file.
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
  // A whole number of days in seconds is a midnight, and 10 * 60 more makes it 00:10.
  platform::SetClock(86400LL * 20000 + 10 * 60);
  EXPECT_EQ(kit::MinutesLeft(), 10);
  kit::TimeLimitOn = true;
  kit::KitExitProc();
  EXPECT_EQ(MinutesWritten(), 10u);

  kit::TimeLimitOn = false;
  // The file now holds 10 from the first exit. Reading 45 afterwards shows both that the second
  // exit wrote the record and that it did not replace the minutes with the 10 still left on the
  // clock.
  kit::DropFile.TimeLeft = 45;
  kit::KitExitProc();
  EXPECT_EQ(MinutesWritten(), 45u);
}

TEST(RuntimeErrorReport, KindAndTextByCode) {
  // The kind follows from the range of the code and the text from the code itself: 99 has no text
  // of its own but is still a DOS error, while 0 and 250 belong to no range. The offset is padded
  // to four hex digits, so 0xAB prints as 00AB.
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
  // The report goes to the emulated screen, so its rows are copied to the standard output for the
  // parent process to find.
  for (int r = 0; r < platform::screen::Rows(); ++r) std::printf("%s\n", platform::screen::RowText(r).c_str());
}

// What body writes to the standard output in a child that must exit with
// expectedCode.
std::string CapturedStdout(const std::function<void()>& body, int expectedCode) {
  char path[] = "/tmp/doorstdoutXXXXXX";
  // mkstemp fills in the X characters of path and creates the file. Only the name is needed, so
  // the descriptor is closed at once.
  close(mkstemp(path));
  // EXPECT_EXIT runs the block in a child process, so the redirected stdout and the program's end
  // do not affect the test itself. The body must end the process, because returning from it counts
  // as a failure. The empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        std::freopen(path, "w", stdout);
        body();
      },
      testing::ExitedWithCode(expectedCode), "");
  std::string out = ReadFileBytes(path);
  std::remove(path);
  return out;
}

// What a local door writes when it ends with runtime error 2 and the kit's
// report on or off (with it on, the screen that shows the report).
std::string OutputOfRunError2(bool reportOn, int exitCode) {
  return CapturedStdout(
      [reportOn] {
        kit::KitUnitsInit();
        kit::LocalMode = true;
        kit::CarrierCheck = false;
        kit::ErrorReportOn = reportOn;
        // The exit procedures form a chain. KitExitProc is installed last and runs first, then
        // puts SavedExitProc back, so PrintScreen runs after the report has been drawn. The order
        // of these three assignments matters.
        if (reportOn) platform::ExitProc = PrintScreen;
        kit::SavedExitProc = platform::ExitProc;
        platform::ExitProc = kit::KitExitProc;
        platform::RunError(2);
      },
      exitCode);
}
}  // namespace

TEST(RuntimeErrorReport, ShownWhenOnAndTheProgramEndsWithZero) {
  std::string out = OutputOfRunError2(true, 0);
  EXPECT_NE(out.find("  * Zephyr has trapped a runtime error."), std::string::npos) << out;
  EXPECT_NE(out.find("  " + std::string(7, '\xC4') + "[ ERROR INFORMATION ]" + std::string(37, '\xC4')),
            std::string::npos);
  EXPECT_NE(out.find("  DOS ERROR: File not found at "), std::string::npos);
  // With the report on, the kit has dealt with the error: the run-time's own message is missing
  // and the exit code is 0 instead of 2.
  EXPECT_EQ(out.find("Runtime error"), std::string::npos);
}

TEST(RuntimeErrorReport, OffLeavesTheRunTimesMessageAndCode) {
  std::string out = OutputOfRunError2(false, 2);
  // Searching backwards from position 0 tests whether the output starts with this text. The
  // address after it is left open.
  EXPECT_EQ(out.rfind("Runtime error 2 at ", 0), 0u) << out;
}

TEST(IrqVectors, TableOfTheTwoControllers) {
  // IRQ 2 to 7 map to 8 + irq, so 7 gives 0x0F. IRQ 8 to 15 map to 0x70 + irq - 8, so 15 gives
  // 0x77. These are the ends of both ranges.
  EXPECT_EQ(kit::IrqVector(2), 0x0A);
  EXPECT_EQ(kit::IrqVector(7), 0x0F);
  EXPECT_EQ(kit::IrqVector(8), 0x70);
  EXPECT_EQ(kit::IrqVector(15), 0x77);
}

// ---- in-process: KitStartUp with a command line of its own -----------------------

namespace {

// Runs KitStartUp in this process against drive C: with the BBS in C:\BBS,
// and puts every setting it touches back afterwards.
class KitStartUpInProcess : public testing::Test {
 protected:
  void SetUp() override {
    saved = fs::current_path();
    setenv("DOS_DRIVE_C", dir.path().string().c_str(), 1);
    setenv("HALCYON", "C:\\BBS", 1);
    fs::create_directories(dir.path() / "BBS");
    fs::current_path(dir.path());
    WriteFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1", DropFileBytes(true, 45));
    WriteFileBytes(dir.path() / "BBS" / "BAYLINE.CF1", NodeConfigBytes());
    // KitStartUp puts its own exit procedure in this variable. The old one is kept so that
    // TearDown can restore it even if a test stops halfway.
    savedExit = platform::ExitProc;
    Reset();
  }
  void TearDown() override {
    platform::ExitProc = savedExit;
    Reset();
    platform::SetCommandLine({});
    platform::SetClock(-1);
    fs::current_path(saved);
    unsetenv("HALCYON");
    unsetenv("DOS_DRIVE_C");
  }
  // Brings the settings and the call's state to a known start. It runs before and after each test,
  // and also between two starts within one test, since KitStartUp works on what these globals
  // hold.
  static void Reset() {
    kit::NodeNumber = 0;
    kit::FirstSwitchParam = 1;
    kit::ParseSwitches = true;
    kit::DropFileLoaded = kit::NodeConfigLoaded = false;
    // Emptying both records keeps data from an earlier start from passing as freshly read.
    kit::DropFile = {};
    kit::NodeConfig = {};
    kit::LocalMode = true;
    kit::CarrierCheck = true;
    kit::QuietMode = false;
    kit::InternalAnsi = false;
    kit::AnsiOn = false;
    kit::TimeLimitOn = true;
    kit::DoorPort = nullptr;
    kit::DoorModem = nullptr;
    platform::DirectVideo = true;
  }
  // KitStartUp, then the exit procedure it installed, as a program's end
  // would run it.
  void StartAndEnd(const std::vector<std::string>& params, long long minutesLater = 0) {
    platform::SetCommandLine(params);
    kit::KitStartUp();
    // The procedure is checked here but not run: each test calls KitExitProc itself, after looking
    // at the state KitStartUp left.
    ASSERT_EQ(platform::ExitProc, &kit::KitExitProc);
    // AdvanceClock takes milliseconds. The time passes after the start, so it counts as used when
    // the exit procedure works out the minutes.
    if (minutesLater) platform::AdvanceClock(minutesLater * 60 * 1000);
  }
  std::string Drop() { return ReadFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1"); }

  TempDir dir;
  fs::path saved;
  platform::ExitProcedure savedExit = nullptr;
};

}  // namespace

TEST_F(KitStartUpInProcess, EachSwitchSetsItsFlag) {
  // Dashes and slashes, capitals and small letters are mixed on purpose, as all of these forms are
  // accepted.
  StartAndEnd({"-N1", "/q", "-D", "-a", "-T", "-I", "-C", "-L"});
  EXPECT_EQ(kit::NodeNumber, 1);
  EXPECT_TRUE(kit::DropFileLoaded);
  EXPECT_TRUE(kit::NodeConfigLoaded);
  EXPECT_TRUE(kit::QuietMode);
  EXPECT_FALSE(platform::DirectVideo);
  EXPECT_FALSE(kit::AnsiOn);  // the drop file said ANSI; -A wins
  EXPECT_FALSE(kit::TimeLimitOn);
  EXPECT_TRUE(kit::InternalAnsi);
  EXPECT_FALSE(kit::CarrierCheck);
  EXPECT_TRUE(kit::LocalMode);
  EXPECT_EQ(kit::BbsDirectory, "C:\\BBS\\");
  kit::KitExitProc();
  // The exit procedure takes itself out of the chain by restoring the one that was installed
  // before KitStartUp.
  EXPECT_EQ(platform::ExitProc, savedExit);
}

TEST_F(KitStartUpInProcess, WithoutSwitchesTheDropFileDecides) {
  // The node switch is still needed, because without it the node is 0 and the setup wrote records
  // only for node 1.
  StartAndEnd({"-N1"});
  // Reset turned AnsiOn off, so the value true comes from the drop file.
  EXPECT_TRUE(kit::AnsiOn);
  EXPECT_TRUE(kit::LocalMode);
  EXPECT_TRUE(kit::TimeLimitOn);
  EXPECT_FALSE(kit::QuietMode);
  EXPECT_TRUE(platform::DirectVideo);
  EXPECT_EQ(kit::StartMinutes, 45);
  kit::KitExitProc();
}

TEST_F(KitStartUpInProcess, SwitchesFromFirstSwitchParamOnOrNotAtAll) {
  // Parameter 1 is the door's mode letter.
  kit::FirstSwitchParam = 2;
  // Read as a switch, "A" would end the process with error 2, because it has no dash or slash.
  StartAndEnd({"A", "-N1", "-L"});
  EXPECT_EQ(kit::NodeNumber, 1);
  EXPECT_TRUE(kit::DropFileLoaded);
  kit::KitExitProc();

  // This also puts FirstSwitchParam back to 1, so in the second half both parameters would be read
  // if ParseSwitches were on.
  Reset();
  kit::ParseSwitches = false;
  StartAndEnd({"not a switch", "-N1"});
  EXPECT_EQ(kit::NodeNumber, 0);  // -N was not read either
  // Node 0 has no drop file here, so none is loaded and the exit procedure has nothing to write.
  EXPECT_FALSE(kit::DropFileLoaded);
  kit::KitExitProc();
}

TEST_F(KitStartUpInProcess, MinutesLeftAreWrittenBackUnlessTimeLimitIsOff) {
  // The clock is set before KitStartUp, which notes the starting time. It is 10:00, well away from
  // midnight, and 10 minutes later 45 - 10 = 35 are left.
  platform::SetClock(86400LL * 20000 + 10 * 3600);
  StartAndEnd({"-N1", "-L"}, 10);
  kit::KitExitProc();
  EXPECT_EQ(GetWord(Drop(), 1317), 35u);

  // The first half left 35 in the file and moved the clock, so both are set again before the
  // second start.
  WriteFileBytes(dir.path() / "BBS" / "HCNDOOR.DA1", DropFileBytes(true, 45));
  Reset();
  platform::SetClock(86400LL * 20000 + 10 * 3600);
  StartAndEnd({"-N1", "-L", "-T"}, 10);
  kit::KitExitProc();
  // As the BBS wrote it, and every other byte too.
  EXPECT_EQ(Drop(), DropFileBytes(true, 45));
}

TEST_F(KitStartUpInProcess, MissingNodeConfigurationGetsCompleteColourSequences) {
  fs::remove(dir.path() / "BBS" / "BAYLINE.CF1");
  StartAndEnd({"-N1"});
  EXPECT_FALSE(kit::NodeConfigLoaded);
  // The record is examined as raw bytes, at the offsets the BBS uses, and not through the kit's
  // own fields.
  const auto bytes = kit::RecordBytes(kit::NodeConfig);
  const std::string record(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const struct {
    std::size_t offset;
    const char* sequence;
  } colours[] = {
      {1920, "\x1b[0;37m"},   {1931, "\x1b[0;1;34m"}, {1942, "\x1b[0;1;37m"},
      {1953, "\x1b[0;34m"},   {3662, "\x1b[0;1;33m"}, {3673, "\x1b[0;1;36m"},
  };
  for (const auto& c : colours) {
    const std::string expected = c.sequence;
    // The length byte is checked along with the text: "\x1b[0;1;34m" has 9 characters, so 10 bytes
    // are compared, beginning with a 9. The leading 0 in each sequence resets earlier attributes,
    // so a colour does not depend on the one before it.
    EXPECT_EQ(record.substr(c.offset, 1 + expected.size()), static_cast<char>(expected.size()) + expected)
        << "offset " << c.offset;
  }
  kit::KitExitProc();
  EXPECT_FALSE(fs::exists(dir.path() / "BBS" / "BAYLINE.CF1"));
}

TEST_F(KitStartUpInProcess, ExitAfterAFailedPortOpenLeavesThePortAlone) {
  // The call was remote, but no port came of it: the exit procedure must
  // not drain, flush or close a port that does not exist.
  static int portCalls;
  portCalls = 0;
  // PortDriver is a global table of functions. The copy is put back before the checks, so later
  // tests get the real driver whatever the outcome.
  const kit::DriverTable savedTable = kit::PortDriver;
  // Each replacement only counts its calls. Lambdas without captures are needed to convert to
  // plain function pointers, which is why the counter is static.
  kit::PortDriver.PortModemStatus = [](kit::PortRecord*) -> std::uint8_t { return ++portCalls, 0x80; };
  kit::PortDriver.PortLineStatus = [](kit::PortRecord*) -> std::uint8_t { return ++portCalls, 0; };
  kit::PortDriver.PortFlush = [](kit::PortRecord*, bool, bool) { ++portCalls; };
  kit::PortDriver.PortClose = [](kit::PortRecord*&) { ++portCalls; };
  // This is the state after a failed open: the call is remote, yet DoorPort is null. The exit
  // procedure has to go by the pointer and not by LocalMode alone.
  kit::LocalMode = false;
  kit::CarrierCheck = true;
  kit::DoorPort = nullptr;
  kit::KitExitProc();
  kit::PortDriver = savedTable;
  EXPECT_EQ(portCalls, 0);
  EXPECT_FALSE(kit::CarrierCheck);
  EXPECT_EQ(kit::DoorModem, nullptr);
}

namespace {
// Writes to stderr, because that is the stream EXPECT_EXIT matches its pattern against.
void PrintDriverChoice() { std::fprintf(stderr, "uart=%d\n", kit::UartInUse ? 1 : 0); }
// The open may fail and end the program, or succeed and reach Halt(0). The exit procedure prints
// the choice either way, so the exit code does not matter.
bool AnyExit(int) { return true; }
}  // namespace

TEST(DoorPortOpen, DriverByteThreeChoosesFossilAnyOtherTheUart) {
  // 3 chooses the FOSSIL driver, and its neighbour 4 as well as 0 and 1 the UART, so the test is
  // for exactly 3 and not for a range.
  for (int driver : {0, 1, 3, 4}) {
    EXPECT_EXIT(
        {
          kit::KitUnitsInit();
          kit::DropFile.DriverType = static_cast<std::uint8_t>(driver);
          kit::DropFile.ComPort = 2;
          kit::LocalMode = false;
          kit::UartInUse = driver == 3;  // the opposite of what must come
          platform::ExitProc = PrintDriverChoice;
          kit::OpenDoorPort();
          platform::Halt(0);
        },
        AnyExit, driver == 3 ? "uart=0" : "uart=1")
        << driver;
  }
}

TEST(SwitchErrorText, NumbersOneAndThreeAndAnExtraText) {
  // The extra text follows the number directly, and error 1 then adds its own line. The process
  // ends with the error number.
  EXPECT_EQ(CapturedStdout([] { kit::SwitchError(1, "-Z"); }, 1),
            "\r\nZephyr 2.68: Abnormal termination.\r\n"
            "ERROR #1 -Z\r\nUnknown or incorrect argument on command line.\r\n"
            "\r\nUse /? or -? for help with command line switches...\r\n\r\n");
  EXPECT_EQ(CapturedStdout([] { kit::SwitchError(3, ""); }, 3),
            "\r\nZephyr 2.68: Abnormal termination.\r\n"
            "ERROR #3 Invalid or missing value in -N:x. \"x\" should be 1..9\r\n"
            "\r\nUse /? or -? for help with command line switches...\r\n\r\n");
  // A number without a text of its own prints just the number and the closing hint, and is still
  // used as the exit code.
  EXPECT_EQ(CapturedStdout([] { kit::SwitchError(7, ""); }, 7),
            "\r\nZephyr 2.68: Abnormal termination.\r\n"
            "ERROR #7 \r\nUse /? or -? for help with command line switches...\r\n\r\n");
}

TEST(SwitchErrorText, FatalPortErrorShowsTextBellAndCode) {
  // The code appears in the message and is also the exit code, here 99 for both.
  EXPECT_EQ(CapturedStdout([] { kit::FatalPortError("No carrier...", 99); }, 99),
            "\r\nNo carrier...\a\r\nError code: 99\r\n");
}
