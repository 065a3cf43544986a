/*
 * Tests the run-time layer: command line, environment, I/O result, exit chain, run-time errors,
 * DOS version, clock and character conversion. Whatever ends the process runs in a child, through
 * a gtest death test or a fresh run of this same program, and is judged by its exit code and
 * output. Command line, environment and clock belong to the whole process, so most tests put back
 * what they change.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Exit procedures are plain function pointers and cannot capture anything, so the previous head of
// the chain is kept in a global.
platform::ExitProcedure g_savedB = nullptr;
void ProcB() {
  std::fputs("B", stdout);
  ExitProc = g_savedB;
}
platform::ExitProcedure g_savedHalting = nullptr;
void ProcHalting() {
  // The old head must be put back before Halt, which does not return; otherwise the chain would
  // lose the procedures installed earlier.
  ExitProc = g_savedHalting;
  std::fputs("H", stdout);
  Halt(7);
}
void ProcPrintCode() {
  std::printf("code=%d", ExitCode);
}

// Runs body in a death-test child with standard output going to a file,
// and answers what the child wrote.
template <typename Body>
std::string OutputOfChild(Body body, int expectedCode) {
  char path[] = "/tmp/rtoutXXXXXX";
  int fd = mkstemp(path);
  // mkstemp is used only to create a unique file. The child opens it again by path, and redirects
  // its own stdout without touching the parent's.
  close(fd);
  EXPECT_EXIT(
      {
        std::freopen(path, "w", stdout);
        body();
      },
      testing::ExitedWithCode(expectedCode), "");
  std::string out;
  if (FILE* f = std::fopen(path, "r")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  std::remove(path);
  return out;
}

}  // namespace

TEST(Runtime, CommandLineView) {
  SetCommandLine({"N", "-N1", "/l"}, "QUIVER.EXE");
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(0), "QUIVER.EXE");
  EXPECT_EQ(ParamStr(3), "/l");
  EXPECT_EQ(ParamStr(4), "");
  EXPECT_EQ(ParamStr(-1), "");
}

TEST(Runtime, EnvironmentNamesIgnoreCase) {
  setenv("QV_TEST_VAR", "C:\\BBS", 1);
  EXPECT_EQ(GetEnv("qv_test_var"), "C:\\BBS");
  EXPECT_TRUE(EnvIsSet("Qv_Test_Var"));
  unsetenv("QV_TEST_VAR");
  EXPECT_EQ(GetEnv("QV_TEST_VAR"), "");
  EXPECT_FALSE(EnvIsSet("QV_TEST_VAR"));
}

TEST(Runtime, IoResultClearsAndCheckRaises) {
  InOutRes = 5;
  EXPECT_EQ(IoResult(), 5);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EXIT(
      {
        InOutRes = 2;
        InOutCheck();
      },
      testing::ExitedWithCode(2), "");
}

TEST(Runtime, ExitChainRunsLastInstalledFirst) {
  std::string out = OutputOfChild(
      [] {
        ExitProc = ProcPrintCode;
        g_savedB = ExitProc;
        ExitProc = ProcB;
        // ProcB runs first, writes "B" and puts ProcPrintCode back, which then writes "code=3".
        Halt(3);
      },
      3);
  EXPECT_EQ(out, "Bcode=3");
}

TEST(Runtime, HaltInsideExitProcedureGoesOnWithNewCode) {
  std::string out = OutputOfChild(
      [] {
        ExitProc = ProcPrintCode;
        g_savedHalting = ExitProc;
        ExitProc = ProcHalting;
        Halt(1);
      },
      7);
  EXPECT_EQ(out, "Hcode=7");
}

TEST(Runtime, RunErrorReportsItsNumberAndAddress) {
  std::string out = OutputOfChild([] { RunError(204); }, 204);
  ASSERT_EQ(out.rfind("Runtime error 204 at ", 0), 0u) << out;
  // The address itself is not known here, so only the length is compared; the zeros stand for any
  // four digits.
  EXPECT_EQ(out.size(), std::string("Runtime error 204 at 0000:0000.\r\n").size());
}

// The same fault reports the same address in two runs of the program,
// each laid out afresh by the system.
TEST(Runtime, RunErrorAddressIsTheSameOnEveryRun) {
  // This branch is taken in the runs started below, which find the variable in their inherited
  // environment.
  if (std::getenv("RUNTIME_TEST_RUN_ERROR")) RunError(201);
  char self[4096];
  // readlink writes no terminator, so one byte is kept free for it.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  setenv("RUNTIME_TEST_RUN_ERROR", "1", 1);
  auto report = [&self] {
    const std::string command = std::string("'") + self +
                                "' --gtest_filter=Runtime.RunErrorAddressIsTheSameOnEveryRun 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[512];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      EXPECT_EQ(201, WEXITSTATUS(pclose(p)));
    }
    // gtest prints lines of its own around the message, so it is cut out at its fixed width. If it
    // is missing, the whole output is returned for the failure text.
    const std::size_t at = out.find("Runtime error 201 at ");
    return at == std::string::npos ? out : out.substr(at, std::string("Runtime error 201 at 0000:0000.").size());
  };
  const std::string first = report(), second = report();
  unsetenv("RUNTIME_TEST_RUN_ERROR");
  ASSERT_EQ(first.rfind("Runtime error 201 at ", 0), 0u) << first;
  EXPECT_EQ(first, second);
}

TEST(Runtime, DosVersionDefaultAndOverride) {
  unsetenv("DOS_VERSION");
  EXPECT_EQ(DosVersion().major, 6);
  EXPECT_EQ(DosVersion().minor, 22);
  // The new value counts although DosVersion was called before: the variable is not read just
  // once.
  setenv("DOS_VERSION", "2.11", 1);
  EXPECT_EQ(DosVersion().major, 2);
  EXPECT_EQ(DosVersion().minor, 11);
  unsetenv("DOS_VERSION");
}

TEST(Runtime, ClockCanBeSet) {
  // The clock runs on from here, leaving 30 seconds before the minute and the date change.
  SetClock(951782400 + 23 * 3600 + 59 * 60 + 30);  // 2000-02-29 23:59:30, a Tuesday
  DateTime t = Now();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.dayOfWeek, 2);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  SetClock(-1);
  EXPECT_GE(Now().year, 2024);
}

TEST(Runtime, Cp437GlyphsForTheTerminal) {
  EXPECT_EQ(Cp437ToUtf8("A\xC4\xB3\xDB\x82"), "A─│█é");
}
