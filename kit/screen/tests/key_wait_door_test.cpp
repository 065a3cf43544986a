// The demo door at its key wait, run as a real program on the sample BBS:
// keys from DOS_KEYS and from a pipe, the processor time an idle door
// takes, and the inactivity and time limits on a clock sped up with
// DOS_TICK_SCALE.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

const char kPrompt[] = "Keys, Enter ends:";

class DoorKeyWait : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef MAKE_SAMPLE_BBS_PATH
    GTEST_SKIP() << "the sample generator is not built";
#else
    ProgramResult made = testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
#endif
  }

  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) const {
    std::map<std::string, std::string> env = {{"DOS_DRIVE_C", dir_.path().string()},
                                              {"HALCYON", "C:\\BBS"},
                                              {"DOS_SCREEN_DUMP", Dump().string()},
                                              {"DOS_KEYBOARD", "\x01unset"},
                                              {"DOS_KEYS", "\x01unset"},
                                              {"DOS_TICK_SCALE", "\x01unset"},
                                              {"DOS_CLOCK", "\x01unset"}};
    for (auto& [k, v] : more) env[k] = v;
    return env;
  }

  ProgramResult Door(std::map<std::string, std::string> env) {
    ProgramRun run;
    run.program = KITDEMO_PATH;
    run.args = {"-L", "-N1"};
    run.workingDir = dir_.path();
    run.env = Env(std::move(env));
    run.mergeStderr = true;
    return RunProgram(run);
  }

  fs::path Dump() const { return dir_.path() / "screen.txt"; }
  std::string Screen() const { return ReadFileBytes(Dump()); }

  // The caller's minutes in the drop file.
  void SetMinutesLeft(int minutes) {
    const fs::path drop = dir_.path() / "BBS" / "HCNDOOR.DA1";
    std::string bytes = ReadFileBytes(drop);
    ASSERT_EQ(bytes.size(), 1704u);
    bytes[1317] = static_cast<char>(minutes & 0xFF);
    bytes[1318] = static_cast<char>(minutes >> 8);
    WriteFileBytes(drop, bytes);
  }

  TempDir dir_;
};

// The keys that reach the program, by their codes (none of them a sysop
// hot key): a, Up, PgDn, Alt-X, a lone Esc, and Enter to end.
TEST_F(DoorKeyWait, KeysFromDosKeysReachTheKeyWait) {
  ProgramResult r = Door({{"DOS_KEYS", "a\\e[A\\e[6~\\ex\\E\\r"}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Screen().find(std::string(kPrompt) + " 97 200 209 173 27\nGoodbye!"), std::string::npos) << Screen();
}

// A child process whose standard input is a pipe the test writes to.
struct PipedDoor {
  pid_t pid = -1;
  int input = -1;

  PipedDoor(const fs::path& dir, const std::map<std::string, std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[0], STDIN_FILENO);
      close(fds[0]);
      close(fds[1]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDOUT_FILENO);
      for (const auto& [name, value] : env) {
        if (value == "\x01unset")
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      if (chdir(dir.c_str()) != 0) _exit(126);
      const char* argv[] = {KITDEMO_PATH, "-L", "-N1", nullptr};
      execv(KITDEMO_PATH, const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[0]);
    input = fds[1];
  }
  ~PipedDoor() {
    if (input >= 0) close(input);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  void Type(const std::string& bytes) {
    if (write(input, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
  }
  void EndInput() {
    close(input);
    input = -1;
  }
  // The exit code, or -1 (also when it takes longer than 30 seconds).
  int Wait() {
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // Processor time used so far, in seconds: the scheduler's count in
  // nanoseconds where the kernel keeps one, else user and system time in
  // clock ticks.
  double CpuSeconds() const {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (schedstat >> ns && ns >= 0) return static_cast<double>(ns) / 1e9;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t paren = text.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
      if (i == 14 || i == 15) ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
};

// SIGHUP (the sysop's terminal or session gone) and SIGTERM end a local
// call at the key wait as carrier loss does, with the drop file written
// back.
TEST_F(DoorKeyWait, SighupOrSigtermEndsTheCallThroughItsExitSteps) {
  const fs::path drop = dir_.path() / "BBS" / "HCNDOOR.DA1";
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    // Dated far back, so that the write-back shows.
    const timeval old[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimes(drop.c_str(), old), 0);
    PipedDoor door(dir_.path(), Env());
    ASSERT_GT(door.pid, 0);
    // The kit has taken the signals over once its start-up began.
    auto caught = [&] {
      std::ifstream status("/proc/" + std::to_string(door.pid) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) {
          const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
          return (mask >> (SIGHUP - 1) & 1) && (mask >> (SIGTERM - 1) & 1);
        }
      return false;
    };
    for (int i = 0; i < 3000 && !caught(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(caught());
    kill(door.pid, sig);
    EXPECT_EQ(door.Wait(), 99);
    struct stat st {};
    ASSERT_EQ(stat(drop.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 946684800) << "the drop file was not written back";
    EXPECT_NE(Screen().find("No carrier..., Exiting with error level 99."), std::string::npos) << Screen();
  }
}

TEST_F(DoorKeyWait, KeysFromAPipeAndTheirEnd) {
  PipedDoor door(dir_.path(), Env());
  ASSERT_GT(door.pid, 0);
  door.Type("x\x1b[B");
  door.Type("\r");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(Screen().find(std::string(kPrompt) + " 120 208\nGoodbye!"), std::string::npos) << Screen();
}

TEST_F(DoorKeyWait, AnIdleDoorAtTheKeyWaitTakesNextToNoProcessorTime) {
  PipedDoor door(dir_.path(), Env());
  ASSERT_GT(door.pid, 0);
  // Start-up is over once a quarter second passes with less than 5 ms of
  // processor time.
  double last = door.CpuSeconds();
  bool idle = false;
  for (int i = 0; i < 80 && !idle; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const double now = door.CpuSeconds();
    idle = now - last < 0.005;
    last = now;
  }
  ASSERT_TRUE(idle) << "the door never came to rest";
  const auto start = std::chrono::steady_clock::now();
  const double before = door.CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double used = door.CpuSeconds() - before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double share = used / wall;
  std::cout << "idle door at the key wait: " << used * 1000 << " ms of processor time in " << wall
            << " s = " << share * 100 << "% of a core\n";
  RecordProperty("idle_cpu_percent", std::to_string(share * 100));
  // Well below 1% as a rule; the bound leaves room for a loaded machine and
  // the sanitizers.
  EXPECT_LT(share, 0.05);
  // A key ends the wait at once.
  door.Type("\r");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(Screen().find("Goodbye!"), std::string::npos) << Screen();
}

TEST_F(DoorKeyWait, IdleCallerIsWarnedAfter120SecondsAndEndedAfter180) {
  // A hundred times as fast: the three minutes pass in under two seconds.
  // The input stays open, so keys could still come.
  PipedDoor door(dir_.path(), Env({{"DOS_TICK_SCALE", "100"}}));
  ASSERT_GT(door.pid, 0);
  EXPECT_EQ(door.Wait(), 0);
  const std::string screen = Screen();
  const std::size_t warning = screen.find("Warning: Inactivity timeout in 60 sec.");
  const std::size_t timeout = screen.find("You have been idle too long. Please call again!");
  const std::size_t line = screen.find("Zephyr: Inactivity occured at ");
  ASSERT_NE(warning, std::string::npos) << screen;
  ASSERT_NE(timeout, std::string::npos) << screen;
  ASSERT_NE(line, std::string::npos) << screen;
  EXPECT_LT(warning, timeout);
  EXPECT_LT(timeout, line);
  EXPECT_EQ(screen.find("Goodbye!"), std::string::npos);
}

TEST_F(DoorKeyWait, TimeLimitWarnsAtTwoMinutesAndEndsTheCall) {
  SetMinutesLeft(2);
  PipedDoor door(dir_.path(), Env({{"DOS_TICK_SCALE", "100"}, {"DOS_CLOCK", "1996-06-15 10:00:30"}}));
  ASSERT_GT(door.pid, 0);
  EXPECT_EQ(door.Wait(), 0);
  const std::string screen = Screen();
  const std::size_t warning = screen.find("Warning: Less then 2 minutes remaining for this call.");
  const std::size_t end = screen.find("Your time limit has expired, please call back tomorrow.");
  ASSERT_NE(warning, std::string::npos) << screen;
  ASSERT_NE(end, std::string::npos) << screen;
  EXPECT_EQ(screen.find("Zephyr: Inactivity occured at "), std::string::npos) << screen;
  // The drop file goes back with no minutes left.
  const std::string drop = ReadFileBytes(dir_.path() / "BBS" / "HCNDOOR.DA1");
  ASSERT_EQ(drop.size(), 1704u);
  EXPECT_LE(static_cast<signed char>(drop[1317]), 0);
}

}  // namespace
