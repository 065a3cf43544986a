/*
 * Reduces the program's clock to its time of day, in ticks.
 */
#include "machine/ticks.h"

#include "runtime/runtime.h"

namespace platform {

std::uint32_t BiosTicks() {
  long long ms = ClockMilliseconds() % 86400000;
  // A remainder keeps its sign: -1 becomes 86399999, just before midnight.
  if (ms < 0) ms += 86400000;
  return TicksAtTimeOfDay(ms);
}

}  // namespace platform
