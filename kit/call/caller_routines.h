// Small services around the caller and the BBS: the user file, the
// conferences, the minutes left, the local keyboard with extended keys
// folded into single characters, and giving up the time slice.
#pragma once

#include <cstdint>
#include <string>

#include "call/bbs_records.h"

namespace kit {

extern UserRecord FoundUser;
extern ConferenceRecord KitConference;
extern std::string MessageBasePath;

std::int32_t CountUsers();
void FindUser(const std::string& name);
void SelectConference(std::uint8_t n);
// The caller's minutes left now, from the minutes the call started with
// and the time of day it started at (a call may run past midnight).
std::int16_t MinutesLeft();
// The single-character code of an extended key's scan code.
std::uint8_t TranslateScanCode(std::uint8_t scan);
bool LocalKeyWaiting();
char ReadKeyTranslated();
void GiveTimeSlice();
void SuspendPort();
void ResumePort();
void PutEnvText(const std::string& text);
// Runs Command through the command processor ("/C " + Command), or an
// interactive shell when Command is empty, with the kit's swap methods and
// the private environment, the serial port put to rest meanwhile. The
// runner's result; for an interactive shell it means nothing.
std::uint16_t ShellToDos(const std::string& command);

// Key codes the key wait delivers.
enum KeyCode : std::uint8_t {
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeyAltJ = 164,
  kKeyF1 = 187,
  kKeyHome = 199,
  kKeyUp = 200,
  kKeyPgUp = 201,
  kKeyLeft = 203,
  kKeyRight = 205,
  kKeyEnd = 207,
  kKeyDown = 208,
  kKeyPgDn = 209,
  kKeyIns = 210,
  kKeyDel = 211,
};

}  // namespace kit
