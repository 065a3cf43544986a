/*
 * Works out the minutes left by subtracting the time since the call's start from its allotment.
 */
#include "caller_routines.h"

#include "door_startup.h"
#include "runtime.h"

namespace kit {

std::int16_t MinutesLeft() {
  platform::DateTime now = platform::Now();
  int hour = now.hour;
  // Started 23:50, now 00:10: hour becomes 24, so 60 + 10 - 50 gives 20 minutes used.
  if (hour < StartHour) hour += 24;
  int used = (hour - StartHour) * 60 + now.minute - StartMinute;
  return static_cast<std::int16_t>(StartMinutes - used);
}

}  // namespace kit
