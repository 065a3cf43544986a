/*
 * Runs one fixed sequence of four file calls in a forked child under different limits, then
 * compares the child's exit code and the file left behind. The limit and the call count change
 * only in the child, so the cases do not affect one another.
 */
#include "dos/call_limit.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos_files.h"
#include "dos/tests/drive_fixture.h"

using namespace platform::dos;

namespace {

class CallLimit : public platform_test::DriveFixture {
 protected:
  // Writes three bytes to OUT.TXT through four calls (create, write,
  // write, close) in a child with the limit given; the child's exit code.
  int WriteFile(const char* limit) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (limit)
        setenv("DOS_FAIL_AFTER_CALLS", limit, 1);
      else
        unsetenv("DOS_FAIL_AFTER_CALLS");
      // Comes after the variable is set and before the first call, so the final count covers this
      // sequence alone.
      ResetDosCallLimit();
      Handle h = 0;
      std::uint32_t done = 0;
      // Only the calls are counted here; a failing one would show in the count.
      static_cast<void>(Create("OUT.TXT", 0, h));
      static_cast<void>(Write(h, "ab", 2, done));
      static_cast<void>(Write(h, "c", 1, done));
      static_cast<void>(Close(h));
      _exit(DosFileCallCount() == 4 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() const {
    std::ifstream in(base_ / "c" / "OUT.TXT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(CallLimit, EndsTheProcessAfterTheNthCall) {
  struct Case {
    const char* limit;
    int exitCode;
    bool exists;
    const char* content;
  };
  // With "2" the create and the first write take effect and the third call ends the process,
  // leaving "ab". With "4" no fifth call comes, so the child reaches its own exit code 0.
  const Case cases[] = {{"0", kCallLimitExitCode, false, ""},  {"1", kCallLimitExitCode, true, ""},
                        {"2", kCallLimitExitCode, true, "ab"}, {"3", kCallLimitExitCode, true, "abc"},
                        {"4", 0, true, "abc"},                 {nullptr, 0, true, "abc"},
                        {"junk", 0, true, "abc"}};
  for (const Case& c : cases) {
    std::filesystem::remove(base_ / "c" / "OUT.TXT");
    EXPECT_EQ(c.exitCode, WriteFile(c.limit)) << (c.limit ? c.limit : "unset");
    EXPECT_EQ(c.exists, std::filesystem::exists(base_ / "c" / "OUT.TXT")) << (c.limit ? c.limit : "unset");
    if (c.exists) {
      EXPECT_EQ(c.content, Out()) << (c.limit ? c.limit : "unset");
    }
  }
}

}  // namespace
