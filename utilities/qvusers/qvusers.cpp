// QVUSERS: the upgrader of the per-user settings file USERS.QV in the BBS
// directory, started by Quiver's installer as "qvusers -AUTO". It converts
// a file of the old 105-byte records to the 119-byte records and, in every
// run, takes the old ".ANS" extension off the animation names. Both passes
// write QVUSERS.NEW first; USERS.QV is erased only once that file stands
// whole.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/utility.h"
#include "file_upgrade.h"
#include "runtime/runtime.h"
#include "tool_console.h"

using namespace utilities;

namespace {

constexpr std::size_t kOldRecord = 105;
constexpr std::size_t kNewRecord = 119;

// The new record (offsets of the settings record).
constexpr std::size_t kSignature = 0;  // string of 12
constexpr std::size_t kFirstRun = 13;
constexpr std::size_t kUserName = 14;  // string of 30
constexpr std::size_t kColours = 45;   // nine strings of 3
constexpr std::size_t kMissing = 81;   // string of 10
constexpr std::size_t kSysOpLevel = 92;
constexpr std::size_t kAnimation = 93;  // string of 12
constexpr std::size_t kOptions = 106;   // speed and eleven option bytes
constexpr std::size_t kScanUploadOnly = 118;

// The old record.
constexpr std::size_t kOldFirstRun = 0;
constexpr std::size_t kOldUserName = 1;
constexpr std::size_t kOldColours = 32;
constexpr std::size_t kOldMissing = 68;
constexpr std::size_t kOldSysOpLevel = 79;
constexpr std::size_t kOldAnimation = 80;
constexpr std::size_t kOldOptions = 93;
constexpr std::size_t kOptionBytes = 12;

constexpr const char* kSettingsName = "USERS.QV";
constexpr const char* kNewName = "QVUSERS.NEW";

int g_passes = 0;
std::string g_bbsDir;

std::string BbsFile(const char* name) { return g_bbsDir + name; }

std::string StringAt(const std::string& rec, std::size_t at, std::size_t capacity) {
  std::size_t length = static_cast<std::uint8_t>(rec[at]);
  if (length > capacity) length = capacity;
  return rec.substr(at + 1, length);
}

void PutString(std::string& rec, std::size_t at, const std::string& text) {
  rec[at] = static_cast<char>(text.size());
  std::memcpy(&rec[at + 1], text.data(), text.size());
}

void BeginPass(const char* text) {
  ++g_passes;
  ConsoleGotoXY(2, g_passes + 2);
  ConsoleWrite(text);
}

void EndPass() { ConsoleWriteLn("OK!"); }

// A file whose length fits no whole number of records is left alone: its
// last bytes would otherwise be lost.
void LeftUnchanged(const char* why) {
  ConsoleWriteLn(why);
  ConsoleWriteLn("  USERS.QV left unchanged.");
}

void Replace(const std::string& bytes) {
  if (!ReplaceThroughNewFile(BbsFile(kSettingsName), BbsFile(kNewName), bytes))
    LeftUnchanged("cannot write QVUSERS.NEW.");
  else
    EndPass();
}

bool ConvertUserSettingsFile() {
  BeginPass("  Updating USERS.QV...");
  std::string old;
  if (!ReadWholeFile(BbsFile(kSettingsName), old)) {
    LeftUnchanged("cannot read it.");
    return false;
  }
  if (old.size() % kOldRecord != 0) {
    LeftUnchanged("its size fits no whole number of old records.");
    return false;
  }
  std::string out;
  for (std::size_t at = 0; at < old.size(); at += kOldRecord) {
    const std::string rec = old.substr(at, kOldRecord);
    std::string fresh(kNewRecord, '\0');
    PutString(fresh, kSignature, "Quiver v1.05");
    fresh[kFirstRun] = rec[kOldFirstRun];
    PutString(fresh, kUserName, StringAt(rec, kOldUserName, 30));
    for (std::size_t i = 0; i < 9; ++i) PutString(fresh, kColours + 4 * i, StringAt(rec, kOldColours + 4 * i, 3));
    PutString(fresh, kMissing, StringAt(rec, kOldMissing, 10));
    fresh[kSysOpLevel] = rec[kOldSysOpLevel];
    PutString(fresh, kAnimation, WithoutAnsExtension(StringAt(rec, kOldAnimation, 12)));
    std::memcpy(&fresh[kOptions], &rec[kOldOptions], kOptionBytes);
    fresh[kScanUploadOnly] = 1;
    out += fresh;
  }
  Replace(out);
  return true;
}

void StripAnimationExtensions() {
  BeginPass("  Checking USERS.QV...");
  std::string bytes;
  if (!ReadWholeFile(BbsFile(kSettingsName), bytes)) {
    LeftUnchanged("cannot read it.");
    return;
  }
  // Whole records only; bytes after the last one stay as they are.
  for (std::size_t at = 0; at + kNewRecord <= bytes.size(); at += kNewRecord) {
    const std::size_t field = at + kAnimation;
    const std::size_t length = static_cast<std::uint8_t>(bytes[field]) > 12 ? 12 : static_cast<std::uint8_t>(bytes[field]);
    const std::string name = WithoutAnsExtension(bytes.substr(field + 1, length));
    bytes[field] = static_cast<char>(name.size());
  }
  Replace(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  InitConsoleOutput();
  const bool autoMode = platform::ParamStr(1) == "-AUTO";
  if (autoMode)
    ConsoleGotoXY(2, 3);
  else
    ConsoleWriteLn();
  ConsoleWriteLn(" Quiver UserBase Upgrader v1.20");
  if (!autoMode) {
    ConsoleWriteLn(" This program is used by the Quiver installation program.");
    platform::Halt(0);
  }
  g_bbsDir = platform::GetEnv("HALCYON");
  if (g_bbsDir.empty()) {
    ConsoleWriteLn(" HALCYON Environment not set.");
    platform::Halt(0);
  }
  if (g_bbsDir.back() != '\\') g_bbsDir += '\\';
  if (!kit::FileExists(BbsFile(kSettingsName))) platform::Halt(0);
  std::string first;
  ReadWholeFile(BbsFile(kSettingsName), first);
  first.resize(std::min<std::size_t>(first.size(), kNewRecord));
  const bool converted = first.size() >= 7 && static_cast<std::uint8_t>(first[0]) >= 6 && first.substr(1, 6) == "Quiver";
  if (!converted && !ConvertUserSettingsFile()) platform::Halt(0);
  StripAnimationExtensions();
  platform::Halt(0);
}
