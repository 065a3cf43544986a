/*
 * Scales the program clock's time of day to BIOS ticks.
 */
#include "ticks.h"

#include "runtime.h"

namespace platform {

std::uint32_t BiosTicks() {
  DateTime t = Now();
  std::uint64_t ms = ((t.hour * 60ull + t.minute) * 60ull + t.second) * 1000ull + t.hundredths * 10ull;
  // Multiplying before dividing keeps the fraction: noon, 43200000 ms, gives 786520.
  return static_cast<std::uint32_t>(ms * kTicksPerDay / 86400000ull);
}

}  // namespace platform
