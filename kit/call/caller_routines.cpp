/*
 * Looks up users and conferences in the BBS's files, works out the caller's remaining minutes, and
 * wraps the keyboard, the environment and the shell. The lookups return nothing: their results are
 * left in FoundUser, KitConference and MessageBasePath. ShellToDos puts the serial port to rest
 * around the program it runs, through SuspendPort and ResumePort.
 */
#include "call/caller_routines.h"

#include <thread>

#include "call/door_startup.h"
#include "console/keyboard.h"
#include "runtime/pascal_files.h"
#include "runner/program_runner.h"
#include "runtime/runtime.h"
#include "serial/serial_core.h"
#include "common/utility.h"

namespace kit {

UserRecord FoundUser{};
ConferenceRecord KitConference{};
std::string MessageBasePath = "NODIR";

namespace {

constexpr int kOpenAttempts = 21;
// The one save area SuspendPort fills and ResumePort reads, so the two must alternate: a second
// suspend would overwrite the first state.
unsigned char g_portState[64];

bool OpenShared(platform::FileVar& f, const std::string& name, std::uint16_t recordSize) {
  SetShareMode(true, false);
  platform::Assign(f, name);
  for (int i = 0; i < kOpenAttempts; ++i) {
    platform::Reset(f, recordSize);
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

}  // namespace

std::int32_t CountUsers() {
  std::int32_t size = FileSizeOf(BbsDirectory + "USERS.DAT");
  if (size <= 0) return 0;
  // Half a record (890 bytes) is added so that the division rounds to the nearest count. A tail of
  // 891 bytes or more counts as one more record, a shorter one does not.
  return (size + static_cast<std::int32_t>(sizeof(UserRecord)) / 2) /
         static_cast<std::int32_t>(sizeof(UserRecord));
}

void FindUser(const std::string& name) {
  platform::FileVar f;
  if (!OpenShared(f, BbsDirectory + "USERS.DAT", sizeof(UserRecord))) {
    platform::StdWriteLn("Zephyr : Error resetting users.dat!");
    return;
  }
  const std::string wanted = UpperCaseText(name);
  bool found = false;
  // Whole records only: a record cut short at the end is no user.
  while (platform::FilePos(f) < platform::FileSize(f)) {
    platform::ReadRecord(f, &FoundUser);
    platform::InOutCheck();
    if (UpperCaseText(FoundUser.UserName.str()) == wanted) {
      found = true;
      break;
    }
  }
  platform::Close(f);
  platform::IoResult();
  // FoundUser is also the read buffer, so after a miss it holds the last user of the file. The
  // emptied name is what tells the caller that nobody matched.
  if (!found) FoundUser.UserName.length = 0;
}

void SelectConference(std::uint8_t n) {
  if (n > 200) return;
  platform::FileVar f;
  // Set before the open, so that a file that can't be opened leaves "NODIR" rather than the
  // previous conference's path.
  MessageBasePath = "NODIR";
  if (!OpenShared(f, BbsDirectory + "CONFER.CFG", sizeof(ConferenceRecord))) return;
  // A conference beyond the file's end is none: the callers' access bytes
  // name all 200, the file holds only those set up.
  const std::int32_t record = n <= 1 ? 0 : n - 1;
  // Conferences 0 and 1 both use record 0.
  if (record >= platform::FileSize(f)) {
    KitConference = ConferenceRecord{};
  } else {
    platform::Seek(f, record);
    platform::ReadRecord(f, &KitConference);
    platform::InOutCheck();
  }
  platform::Close(f);
  platform::IoResult();
  if (!KitConference.ConferenceDir().empty() && KitConference.HasMessageBase)
    MessageBasePath = KitConference.ConferenceDir().str() + "MSGBASE\\";
}

std::int16_t MinutesLeft() {
  platform::DateTime now = platform::Now();
  int hour = now.hour;
  // An hour before the starting hour means midnight has passed. Started at 23:50 with 60 minutes,
  // at 0:20 the hour becomes 24, 60 + 20 - 50 = 30 minutes are used and 30 are left.
  if (hour < StartHour) hour += 24;
  int used = (hour - StartHour) * 60 + now.minute - StartMinute;
  return static_cast<std::int16_t>(StartMinutes - used);
}

std::uint8_t TranslateScanCode(std::uint8_t s) {
  // Adding 128 gives the KeyCode values: scan code 72 becomes 200 (kKeyUp), 59 becomes 187
  // (kKeyF1).
  if ((s >= 15 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) || (s >= 59 && s <= 68) ||
      (s >= 71 && s <= 73) || s == 75 || s == 77 || (s >= 79 && s <= 127))
    return static_cast<std::uint8_t>(s + 128);
  if (s >= 128 && s <= 140) return static_cast<std::uint8_t>(s + 6);
  return s;
}

bool LocalKeyWaiting() { return platform::keyboard::KeyPressed(); }

char ReadKeyTranslated() {
  char c = platform::keyboard::ReadKey();
  // A zero character announces an extended key; the second read fetches its scan code.
  if (c != 0) return c;
  return static_cast<char>(TranslateScanCode(static_cast<std::uint8_t>(platform::keyboard::ReadKey())));
}

void GiveTimeSlice() {
  // What a multitasker's idle call gives back: the rest of the time slice.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SuspendPort() {
  if (LocalMode) return;
  PortDriver.PortSaveState(DoorPort, g_portState);
  PortDriver.PortDeactivate(DoorPort, true);
}

void ResumePort() {
  if (LocalMode) return;
  // The saved state goes back before the port is activated, the reverse of SuspendPort.
  PortDriver.PortRestoreState(DoorPort, g_portState);
  PortDriver.PortActivate(DoorPort, true);
}

void PutEnvText(const std::string& text) { PutEnvironment(text); }

std::uint16_t ShellToDos(const std::string& command) {
  SuspendPort();
  const std::string params = command.empty() ? std::string() : "/C " + command;
  std::uint16_t result = RunProgram("", params, kKitSwapMethods, 0xFFFF, true);
  ResumePort();
  return result;
}

}  // namespace kit
