// The BIOS tick count: timer ticks since midnight, 18.2 a second,
// 1573040 (1800B0h) a day and back to 0 at midnight. It is the time of day
// of the program's clock (runtime.h): that clock runs on a monotonic clock,
// so the count never jumps with the system's time, and a test that sets,
// advances (AdvanceClock) or speeds up (DOS_TICK_SCALE) the clock moves the
// ticks and the time of day together.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint32_t kTicksPerDay = 0x1800B0;

std::uint32_t BiosTicks();

// The tick count at a time of day given in milliseconds after midnight.
constexpr std::uint32_t TicksAtTimeOfDay(long long millisecondsOfDay) {
  return static_cast<std::uint32_t>(static_cast<unsigned long long>(millisecondsOfDay) * kTicksPerDay /
                                    86400000ull);
}

}  // namespace platform
