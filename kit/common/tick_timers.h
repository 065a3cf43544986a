// Countdown timers on the BIOS tick count that survive midnight, and short
// busy delays.
#pragma once

#include <cstdint>

namespace kit {

struct TimerRecord {
  std::int32_t Start;
  std::int32_t Expire;
};
static_assert(sizeof(TimerRecord) == 8);

std::int32_t TicksToSeconds(std::int32_t ticks);
std::int32_t SecondsToTicks(std::int32_t seconds);
void StartTimer(TimerRecord& t, std::int32_t ticks);
void StartTimerSeconds(TimerRecord& t, std::int32_t seconds);
bool TimerDone(const TimerRecord& t);
std::int32_t ElapsedTicks(const TimerRecord& t);
std::int32_t ElapsedSeconds(const TimerRecord& t);
void DelayTicks(std::int32_t ticks);
void DelayMs(std::uint16_t ms);
void TickTimersInit();

// The tick count the timers read; tests may point it elsewhere.
using TickSource = std::uint32_t (*)();
extern TickSource CurrentTicks;

}  // namespace kit
