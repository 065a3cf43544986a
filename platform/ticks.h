// The BIOS tick count: timer ticks since midnight, 18.2 a second,
// 1573040 (1800B0h) a day and back to 0 at midnight. It follows the
// program's clock (runtime.h), so a test that sets the clock moves it.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint32_t kTicksPerDay = 0x1800B0;

std::uint32_t BiosTicks();

}  // namespace platform
