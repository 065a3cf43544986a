// Every key a door reads, from the sysop's keyboard or from the caller,
// comes through this wait, which meanwhile enforces the limits of the
// call: carrier, inactivity and the caller's time limit.
#pragma once

#include <cstdint>

namespace kit {

// The sysop console's hot keys: true when the key was handled (and so is
// not given to the program). None installed: no key is a hot key.
using SysOpKeyHandler = bool (*)(std::uint8_t key);
extern SysOpKeyHandler HandleSysOpKey;

std::uint8_t WaitForKey();
std::uint8_t DoorReadKey();
bool KeyAvailable();
std::uint8_t PeekKey();
[[noreturn]] void HangUpAndExit();

}  // namespace kit
