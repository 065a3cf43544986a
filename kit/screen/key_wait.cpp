/*
 * Waits for keys from the local keyboard and the caller's port, and ends the call on a lost
 * carrier, an end signal, long inactivity or a used-up time limit. WaitForKey is the polling loop
 * that makes these checks and sets RemoteKey to tell which side the key came from. DoorReadKey
 * builds on it and turns a caller's escape sequences into single key codes, while KeyAvailable and
 * PeekKey look at both sources without taking a key.
 */
#include "screen/key_wait.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "call/caller_routines.h"
#include "common/case_map.h"
#include "call/door_startup.h"
#include "machine/idle.h"
#include "console/keyboard.h"
#include "screen/macros.h"
#include "serial/modem_layer.h"
#include "serial/port_operations.h"
#include "screen/text_output.h"
#include "common/tick_timers.h"
#include "common/utility.h"

namespace kit {

// Returns true when it has dealt with the key itself; WaitForKey then starts over with a fresh
// inactivity timer.
SysOpKeyHandler HandleSysOpKey = nullptr;

namespace {

constexpr int kEscapePolls = 2000;

std::uint8_t ReadPortKey() {
  while (!PortDriver.PortTransmitReady(DoorPort)) {
    // WaitForKey's own checks stand still during this loop, so the signal is looked at here too.
    EndCallOnSignal();
    GiveTimeSlice();
  }
  std::uint8_t key = 0;
  PortDriver.PortReadChar(DoorPort, key);
  if (CommStatus != 0) FlushInput(DoorPort);
  return key;
}

// A warning on the line above the cursor, which then returns to where it was.
void WarnAbove(const std::string& text) {
  DoorWrite("\x1b[1A");
  DoorWrite("\a\a");
  // The text has moved the cursor right by its own length, so after going down a row the cursor
  // goes back left by the same number.
  DoorWrite(text + "\x1b[1B\x1b[" + std::to_string(text.size()) + "D");
}

}  // namespace

void EndCallOnSignal() {
  const int sig = platform::EndSignal();
  // Once the program is already ending, its exit steps must not be cut short by a second Halt.
  if (sig == 0 || platform::InExitChain()) return;
  // A note for the BBS's log; on the sysop's terminal it would land in the
  // middle of the local screen, which says it already.
  if (isatty(STDERR_FILENO) != 1)
    std::fprintf(stderr, "%s: ending the call as on carrier loss.\n", sig == SIGHUP ? "SIGHUP" : "SIGTERM");
  EndCallNoCarrier();
}

void EndCallNoCarrier() {
  WriteLocal("No carrier..., Exiting with error level 99.\r\n");
  platform::Halt(99);
}

void HangUpAndExit() {
  if (!LocalMode) ModemHangUp(DoorModem);
  platform::Halt(0);
}

std::uint8_t WaitForKey() {
  TimerRecord inactivity;
  bool warned = false;
  std::uint8_t key = 0;
restart:
  key = 0;
  RemoteKey = true;
  StartTimerSeconds(inactivity, InactivityLimit);
  warned = false;
  for (;;) {
    EndCallOnSignal();
    if (CarrierCheck && !CarrierPresent(DoorPort)) EndCallNoCarrier();
    if (LocalKeyWaiting()) {
      key = static_cast<std::uint8_t>(ReadKeyTranslated());
      RemoteKey = false;
      if (!SysOpKeysOff && HandleSysOpKey && HandleSysOpKey(key)) goto restart;
    } else if (!LocalMode && PortDriver.PortCharReady(DoorPort)) {
      key = ReadPortKey();
    }
    // The multitaskers' idle call. With nothing typed it waits out the
    // rest of the time slice unless a key arrives first; after a key the
    // slice is short, so that keys typed ahead come in at their pace.
    if (key == 0)
      platform::ReleaseTimeSlice();
    else
      GiveTimeSlice();
    const std::int32_t idle = ElapsedSeconds(inactivity);
    if (idle >= InactivityWarning && !warned) {
      warned = true;
      WarnAbove("Warning: Inactivity timeout in " + std::to_string(InactivityLimit - InactivityWarning) +
                " sec.");
    }
    if (TimeLimitOn) {
      const std::int16_t left = MinutesLeft();
      if (left == 2 && !TwoMinuteWarned) {
        // This flag lives outside the function, so the warning is not repeated at the next key,
        // whereas the inactivity warning can come once in each wait.
        TwoMinuteWarned = true;
        WarnAbove("Warning: Less then 2 minutes remaining for this call.");
      } else if (left <= 0) {
        SendColour(7, 0);
        DoorNewLine();
        DoorWrite("Your time limit has expired, please call back tomorrow.");
        HangUpAndExit();
      }
    }
    if (idle >= InactivityLimit) {
      DisplayFile(NodeConfig.TextDirectory() + "TIMEOUT", false);
      DoorNewLine();
      PipeCodesOn = true;
      DoorWrite("|07Zephyr: Inactivity occured at " + TimeText('E') + " on " + DateText('L') + ".");
      HangUpAndExit();
    }
    // The key is handed over after the time checks, so typing does not get past an expired limit.
    if (key != 0) return key;
  }
}

std::uint8_t DoorReadKey() {
  std::uint8_t key = WaitForKey();
  // An Esc typed locally is complete in itself. One from the caller may begin an arrow key's
  // sequence, so more input is awaited for a limited number of looks.
  if (!RemoteKey || key != 27) return key;
  bool more = false;
  for (int count = kEscapePolls; --count > 0;) {
    if (KeyAvailable()) {
      more = true;
      break;
    }
  }
  if (!more) return 27;
  key = WaitForKey();
  // An escape followed by something other than a bracket is dropped, and the second key is
  // returned alone.
  if (key != '[') return key;
  key = WaitForKey();
  switch (UpCaseChar(static_cast<char>(key))) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'K': return kKeyEnd;
    default: return key;
  }
}

bool KeyAvailable() {
  if (LocalKeyWaiting()) return true;
  return !LocalMode && PortDriver.PortCharReady(DoorPort);
}

std::uint8_t PeekKey() {
  // The local keyboard comes first, as in WaitForKey, so the key shown is from the side that would
  // be read next. Zero means that nothing is waiting.
  if (LocalKeyWaiting()) return platform::keyboard::PeekChar();
  if (!LocalMode && PortDriver.PortCharReady(DoorPort)) {
    std::uint8_t ch = 0;
    PortDriver.PortPeekChar(DoorPort, ch, 1);
    return ch;
  }
  return 0;
}

}  // namespace kit
