/*
 * Runs countdowns by storing a start and an expiry tick and comparing them with CurrentTicks on
 * each query. The count restarts at midnight, so queries add a day's ticks when it has fallen
 * below the start.
 */
#include "common/tick_timers.h"

#include <thread>

#include "common/utility.h"
#include "console/text_screen.h"
#include "machine/ticks.h"

namespace kit {

TickSource CurrentTicks = platform::BiosTicks;

namespace {
constexpr std::int32_t kDay = static_cast<std::int32_t>(platform::kTicksPerDay);
}

// A second has 1675 / 92, about 18.2, ticks; the 9 adds half a second for rounding: 182 ticks give
// 191 * 92 / 1675 = 10.
std::int32_t TicksToSeconds(std::int32_t ticks) { return (ticks + 9) * 92 / 1675; }
std::int32_t SecondsToTicks(std::int32_t seconds) { return seconds * 1675 / 92; }

void StartTimer(TimerRecord& t, std::int32_t ticks) {
  if (ticks > kDay) ticks = kDay;
  t.Start = static_cast<std::int32_t>(CurrentTicks());
  t.Expire = t.Start + ticks;
}

void StartTimerSeconds(TimerRecord& t, std::int32_t seconds) { StartTimer(t, SecondsToTicks(seconds)); }

bool TimerDone(const TimerRecord& t) {
  const std::int32_t now = static_cast<std::int32_t>(CurrentTicks());
  if (now > t.Expire) return true;
  // Started 10 ticks before midnight for 20, Expire is kDay + 10; at 11 ticks past midnight, 11 +
  // kDay exceeds it.
  return now < t.Start && now + kDay > t.Expire;
}

std::int32_t ElapsedTicks(const TimerRecord& t) {
  const std::int32_t now = static_cast<std::int32_t>(CurrentTicks());
  return now >= t.Start ? now - t.Start : kDay - t.Start + now;
}

std::int32_t ElapsedSeconds(const TimerRecord& t) { return TicksToSeconds(ElapsedTicks(t)); }

void DelayTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  TimerRecord t;
  StartTimer(t, ticks);
  platform::screen::PresentHeld();  // the screen is shown while the program waits
  while (!TimerDone(t)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The monotonic clock measures milliseconds directly; no delay loop needs
// calibrating.
void DelayMs(std::uint16_t ms) {
  if (ms > 0) PauseMs(ms);
}

void TickTimersInit() {}

}  // namespace kit
