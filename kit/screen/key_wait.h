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

// Ends the call as carrier loss does (the local line "No carrier...",
// exit code 99 through the exit chain, which writes the drop file back)
// once the system has asked the door to end: SIGHUP, the caller's terminal
// or session gone, is carrier loss; SIGTERM from a watchdog ends the call
// the same way. The key wait, the writers and the file-list reader call it
// at every poll; inside the exit chain it does nothing, so the exit steps
// run whole.
void EndCallOnSignal();

// Ends the call for carrier loss: the local line "No carrier..., Exiting
// with error level 99." and exit code 99 through the exit chain.
[[noreturn]] void EndCallNoCarrier();

std::uint8_t WaitForKey();
std::uint8_t DoorReadKey();
bool KeyAvailable();
std::uint8_t PeekKey();
[[noreturn]] void HangUpAndExit();

}  // namespace kit
