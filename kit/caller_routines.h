// Small services around the caller: the minutes left of the call.
#pragma once

#include <cstdint>

namespace kit {

// The caller's minutes left now, from the minutes the call started with
// and the time of day it started at (a call may run past midnight).
std::int16_t MinutesLeft();

}  // namespace kit
