// The BIOS tick count as the time of day of the program's clock.
#include "machine/ticks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "runtime/runtime.h"

namespace {

using platform::AdvanceClock;
using platform::BiosTicks;
using platform::kTicksPerDay;
using platform::SetClock;
using platform::TicksAtTimeOfDay;

constexpr long long kDay = 86400;
constexpr long long k2000 = 946684800;  // 2000-01-01 00:00:00
// Differs from the 0 and 1 that a gtest run ends with, so a child that skipped the measurement
// cannot look as if it passed.
constexpr int kChildPassed = 42;

class Ticks : public ::testing::Test {
 protected:
  // The clock belongs to the whole process, so a time set in one test would carry into the next.
  void TearDown() override { SetClock(-1); }
};

TEST(TicksOfDay, EighteenPointTwoASecondAndADayOf1800B0h) {
  EXPECT_EQ(TicksAtTimeOfDay(0), 0u);
  // 10000 * 1573040 / 86400000 is 182.06, and the fraction is cut off.
  EXPECT_EQ(TicksAtTimeOfDay(10000), 182u);
  EXPECT_EQ(TicksAtTimeOfDay(12 * 3600 * 1000LL), kTicksPerDay / 2);
  EXPECT_EQ(TicksAtTimeOfDay(kDay * 1000 - 1), kTicksPerDay - 1);
  EXPECT_EQ(kTicksPerDay, 1573040u);
}

TEST_F(Ticks, CountIsTheClocksTimeOfDayAndWrapsAtMidnight) {
  SetClock(k2000 + 20 * kDay + kDay - 1);  // 23:59:59
  const std::uint32_t before = BiosTicks();
  EXPECT_GE(before, TicksAtTimeOfDay(kDay * 1000 - 1000));
  EXPECT_LT(before, kTicksPerDay);
  AdvanceClock(1500);  // 00:00:00.5 of the next day
  const std::uint32_t after = BiosTicks();
  // Half a second is 9 ticks; the limit leaves a slow run about another half second.
  EXPECT_LT(after, 19u);
  EXPECT_EQ(platform::Now().day, 22);
  EXPECT_EQ(platform::Now().hour, 0);
}

TEST_F(Ticks, AdvancingTheClockMovesTicksAndTimeTogether) {
  SetClock(k2000 + 10 * 3600);  // 10:00:00
  const std::uint32_t start = BiosTicks();
  AdvanceClock(180 * 1000);
  const std::uint32_t later = BiosTicks();
  // 180 seconds are 3277 ticks (a few more if the test itself was slow).
  EXPECT_GE(later - start, 3276u);
  EXPECT_LT(later - start, 3300u);
  platform::DateTime t = platform::Now();
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 3);
  const long long secondsOfDay = t.hour * 3600LL + t.minute * 60 + t.second;
  // Ticks are cut to whole ones, so the way back to seconds can land one short: 10:03:00 is second
  // 36180 and tick 658710, which gives 36179.
  const long long tickSeconds = static_cast<long long>(BiosTicks()) * kDay / kTicksPerDay;
  EXPECT_LE(std::llabs(secondsOfDay - tickSeconds), 1);
}

TEST_F(Ticks, TheSystemClockRunsOnMonotonically) {
  SetClock(-1);
  std::uint32_t last = BiosTicks();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::uint32_t now = BiosTicks();
    // A run across midnight drops from about 1573039 to near 0; 100 ticks allow some 5.5 seconds
    // past it.
    if (now < last) {
      EXPECT_LT(now, 100u) << "only midnight takes the count back";
    }
    last = now;
  }
}

// A child started with DOS_TICK_SCALE set and TICKS_CHILD_RATE saying what
// it should make the clock's rate: it measures and ends, before any test.
const bool kChild = [] {
  // This runs during static initialization, ahead of main. Without the variable the process is the
  // ordinary test run and goes on to its tests.
  const char* expected = std::getenv("TICKS_CHILD_RATE");
  if (!expected) return false;
  const long long rate = std::atoll(expected);
  const long long before = platform::ClockMilliseconds();
  const auto realBefore = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const long long clock = platform::ClockMilliseconds() - before;
  const long long real = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - realBefore)
                             .count();
  // At rate 1 the clock and real time agree; at 1000 the clock is far ahead.
  const bool right = rate == 1 ? clock <= real + 2 && clock >= real - 2 : clock >= real * rate / 2;
  // At rate 1000, 30 ms of real time must move the clock at least 15000 ms. _Exit ends the child
  // here, before main can start the tests.
  std::_Exit(right ? kChildPassed : 1);
}();

// Executes the test binary anew instead of only forking, because kChild's initializer runs just
// once per process image. Gives the child's exit code, or -1 if a signal ended it.
int RunChild(const char* scale, const char* rate) {
  pid_t pid = fork();
  if (pid == 0) {
    if (scale)
      setenv("DOS_TICK_SCALE", scale, 1);
    else
      unsetenv("DOS_TICK_SCALE");
    setenv("TICKS_CHILD_RATE", rate, 1);
    const char* argv[] = {"ticks_child", nullptr};
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    execv("/proc/self/exe", const_cast<char**>(argv));
    // Reached only when execv fails; 127 then counts as a failed child.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TicksScale, ScaleSpeedsTheClockAndNonsenseIsIgnored) {
  ASSERT_FALSE(kChild);
  EXPECT_EQ(RunChild("1000", "1000"), kChildPassed);
  // Zero, a word and no setting at all must each leave the clock at real speed.
  EXPECT_EQ(RunChild("0", "1"), kChildPassed);
  EXPECT_EQ(RunChild("fast", "1"), kChildPassed);
  EXPECT_EQ(RunChild(nullptr, "1"), kChildPassed);
}

}  // namespace
