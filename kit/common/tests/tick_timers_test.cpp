// Timers on the BIOS tick count, across midnight.
#include "common/tick_timers.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "machine/ticks.h"

namespace {

// The fixture's clock: TestTicks replaces the kit's tick source, so time moves only when a test
// writes g_now.
std::uint32_t g_now = 0;
std::uint32_t TestTicks() { return g_now; }

class TickTimers : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = kit::CurrentTicks;
    kit::CurrentTicks = TestTicks;
  }
  void TearDown() override { kit::CurrentTicks = saved_; }
  kit::TickSource saved_ = nullptr;
};

TEST(TickArithmetic, SecondsAndTicks) {
  // A second has about 18.2 ticks and results are rounded: 9 ticks are 0.49 seconds and give 0, 10
  // are 0.55 and give 1.
  const struct {
    std::int32_t ticks, seconds;
  } toSeconds[] = {{0, 0}, {9, 0}, {10, 1}, {182, 10}, {1573040, 86400}};
  for (const auto& c : toSeconds) EXPECT_EQ(c.seconds, kit::TicksToSeconds(c.ticks)) << c.ticks;
  const struct {
    std::int32_t seconds, ticks;
  } toTicks[] = {{10, 182}, {60, 1092}, {180, 3277}, {0, 0}};
  for (const auto& c : toTicks) EXPECT_EQ(c.ticks, kit::SecondsToTicks(c.seconds)) << c.seconds;
}

TEST_F(TickTimers, ATimerThatRunsPastMidnight) {
  kit::TimerRecord t{};
  // The timer starts 16 ticks before the count restarts at 1800B0h. Expire is not wrapped, so a
  // count of 4 stands for 16 + 4 = 20 elapsed ticks, and the timer is done only at 5.
  g_now = 0x1800A0;
  kit::StartTimer(t, 20);
  EXPECT_EQ(0x1800A0, t.Start);
  EXPECT_EQ(0x1800B4, t.Expire);
  EXPECT_FALSE(kit::TimerDone(t));
  g_now = 3;
  EXPECT_FALSE(kit::TimerDone(t));
  g_now = 4;
  EXPECT_EQ(20, kit::ElapsedTicks(t));
  EXPECT_FALSE(kit::TimerDone(t));  // Expire reached, not passed
  g_now = 5;
  EXPECT_TRUE(kit::TimerDone(t));
}

TEST_F(TickTimers, DurationsAndElapsedSeconds) {
  kit::TimerRecord t{};
  g_now = 1000;
  kit::StartTimer(t, 2 * 0x1800B0);
  EXPECT_EQ(1000 + 0x1800B0, t.Expire);  // two days are cut to one
  kit::StartTimerSeconds(t, 180);
  EXPECT_EQ(1000 + 3277, t.Expire);
  // 2184 ticks are 119.96 seconds, which round to 120.
  g_now = 1000 + 2184;
  EXPECT_EQ(120, kit::ElapsedSeconds(t));
  EXPECT_FALSE(kit::TimerDone(t));
  g_now = 1000 + 3278;
  EXPECT_TRUE(kit::TimerDone(t));
}

TEST(TickClock, TheBiosCountFollowsTheTimeOfDay) {
  platform::SetClock(86400LL * 20000 + 43200);  // noon
  EXPECT_EQ(platform::kTicksPerDay / 2, platform::BiosTicks());
  // The count restarts at midnight; the limit of 20 allows for a little time passing during the
  // test.
  platform::AdvanceClock(12LL * 3600 * 1000);  // midnight
  EXPECT_LT(platform::BiosTicks(), 20u);
  kit::TimerRecord t{};
  kit::StartTimerSeconds(t, 1);
  kit::DelayTicks(0);
  kit::DelayMs(0);
  EXPECT_FALSE(kit::TimerDone(t));
  // One second is 18 ticks and 1100 ms are about 20, enough to pass Expire and not just reach it.
  platform::AdvanceClock(1100);
  EXPECT_TRUE(kit::TimerDone(t));
}

}  // namespace
