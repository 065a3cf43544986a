// QV2NEW: Quiver's configuration upgrader.
//   qv2new         a menu of single conversion steps
//   qv2new -AUTO   creates QUIVER.CFG with default values, or converts it
//                  from any earlier release, without questions
// The release of a QUIVER.CFG is told by its size. Every step keeps the
// file it converted as QUIVER.OLD. A step writes its new record through
// QUIVER.NEW, so QUIVER.CFG is never lost to a failed write.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/utility.h"
#include "door_config.h"
#include "file_upgrade.h"
#include "runtime/runtime.h"
#include "tool_console.h"

using namespace utilities;

namespace {

constexpr const char* kConfigName = "QUIVER.CFG";
constexpr const char* kOldName = "QUIVER.OLD";
constexpr const char* kNewName = "QUIVER.NEW";
constexpr const char* kBanner = " QV2NEW v1.20 - Quiver configuration file upgrader";
constexpr std::uint8_t kLightGrey = 7, kWhite = 15;

// The releases by the size of their QUIVER.CFG.
enum ReleaseSize : std::size_t {
  // The sizes do not grow with the releases: v1.05 has 256 bytes, Beta-1 drops to 120. What
  // matters is that no two are equal, since the size alone identifies a file.
  kGamma1 = 48,
  kGamma2 = 248,
  kGamma3 = 249,
  kGamma4 = 251,
  kV100 = 255,
  kV105 = 256,
  kBeta1 = 120,
  kV120 = 129,
};
// AutoUpgrade writes the default record's bytes straight to disk, so the struct has to match the
// v1.20 file exactly.
static_assert(sizeof(quiver::QuiverConfigRecord) == kV120);

// Offsets shared by every release from Gamma-1 on.
constexpr std::size_t kColours = 0;        // nine strings of 3
// A string of N takes N + 1 bytes, its length byte first. This one covers 36 to 46, which puts the
// next field at 47; likewise the v1.20 path covers 80 to 120 and the levels start at 121.
constexpr std::size_t kMissing = 36;       // string of 10
constexpr std::size_t kSysOpLevel = 47;
constexpr std::size_t kAnimation = 48;     // string of 12
constexpr std::size_t kAnimationSpeed = 61;
constexpr std::size_t kBeta1Long = 75;     // 32-bit
constexpr std::size_t kBeta1Path = 79;     // string of 40
constexpr std::size_t kV120Path = 80;
constexpr std::size_t kV120Levels = 121;   // eight level bytes

using Record = std::string;  // the bytes of one record

bool AutoMode() { return platform::ParamStr(1) == "-AUTO"; }

// A string field: its length byte and text; the bytes after the text stay 0.
void CopyString(Record& to, std::size_t toAt, const Record& from, std::size_t fromAt, std::size_t capacity) {
  // Read as unsigned, or a length byte above 127 would turn into a huge size.
  std::size_t length = static_cast<std::uint8_t>(from[fromAt]);
  if (length > capacity) length = capacity;
  std::memcpy(&to[toAt], &from[fromAt], length + 1);
  // The copied length byte may exceed the capacity, so the clamped one replaces it: a length of 20
  // in a string of 12 copies 12 characters and stores 12.
  to[toAt] = static_cast<char>(length);
}

void PutString(Record& to, std::size_t at, const std::string& text) {
  // There is no capacity check; the callers pass short literals that fit their fields.
  to[at] = static_cast<char>(text.size());
  std::memcpy(&to[at + 1], text.data(), text.size());
}

void PutLong(Record& to, std::size_t at, std::uint32_t value) {
  // Low byte first whatever the host's order: 500000 is 0007A120 in hex and is stored as 20 A1 07
  // 00.
  for (int k = 0; k < 4; ++k) to[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The fields from 0 up to (not including) End, as every release holds them.
void CopyFields(Record& to, const Record& from, std::size_t end) {
  // Nine strings at 0, 4, up to 32, each a length byte and three characters.
  for (std::size_t at = kColours; at < kMissing && at < end; at += 4) CopyString(to, at, from, at, 3);
  if (end > kMissing) CopyString(to, kMissing, from, kMissing, 10);
  if (end > kSysOpLevel) to[kSysOpLevel] = from[kSysOpLevel];
  if (end > kAnimation) CopyString(to, kAnimation, from, kAnimation, 12);
  // Single bytes from 61 on. The copy stops at 74 even for a larger End, because later fields do
  // not keep the same place in every release.
  for (std::size_t at = kAnimationSpeed; at < end && at < 74; ++at) to[at] = from[at];
}

// Asks the disk on each call, so after a step it reports the converted file's size.
std::int32_t ConfigSize() { return kit::FileSizeOf(kConfigName); }

void IdentifyConfigRelease() {
  const char* line = " This version of QV2NEW cannot handle this CFG file.";
  switch (ConfigSize()) {
    case kGamma1: line = " Your Quiver.CFG file seems to be from Quiver v1.00 Gamma-1"; break;
    case kGamma2: line = " Your Quiver.CFG file seems to be from Quiver v1.00 Gamma-2"; break;
    case kGamma3: line = " Your Quiver.CFG file seems to be from Quiver v1.00 Gamma-3"; break;
    case kGamma4: line = " Your Quiver.CFG file seems to be from Quiver v1.00 Gamma-4"; break;
    case kV100: line = " Your Quiver.CFG file seems to be from Quiver v1.00"; break;
    case kV105: line = " Your Quiver.CFG file seems to be from Quiver v1.05"; break;
    case kBeta1: line = " Your Quiver.CFG file seems to be from Quiver v1.20 Beta-1"; break;
    case kV120: line = " Your Quiver.CFG file seems to be from Quiver v1.20"; break;
    default: break;
  }
  ConsoleWriteLn(line);
}

void CheckConfigSize(std::size_t size) {
  // A file of another release ends the program here with exit code 0, before anything is written;
  // failed reads and writes end it with 1.
  if (ConfigSize() == static_cast<std::int32_t>(size)) return;
  ConsoleWriteLn();
  ConsoleWriteLn();
  ConsoleWriteLn(" FATAL - Convertion aborted.");
  IdentifyConfigRelease();
  platform::Halt(0);
}

// A write that did not happen: the old file stays as it was.
[[noreturn]] void WriteFailed(const std::string& name) {
  ConsoleWriteLn();
  ConsoleWriteLn(" FATAL - Cannot write " + name + ", QUIVER.CFG left as it was.");
  platform::Halt(1);
}

using BuildStep = void (*)(Record& old, Record& fresh);

void RunStep(std::size_t oldSize, std::size_t newSize, BuildStep build) {
  CheckConfigSize(oldSize);
  if (!AutoMode()) {
    ConsoleWriteLn();
    ConsoleWriteLn();
    ConsoleWrite(" " + std::string(23, '\xC4') + "| Convertion in Progress..");
  }
  Record old;
  // The size is compared again on the bytes actually read, because the builders index old by fixed
  // offsets without checking.
  if (!ReadWholeFile(kConfigName, old) || old.size() != oldSize) {
    ConsoleWriteLn();
    ConsoleWriteLn(" FATAL - Cannot read QUIVER.CFG, nothing converted.");
    platform::Halt(1);
  }
  // Zero-filled, so a builder sets only the bytes that need a value, and the space after a short
  // string stays 0.
  Record fresh(newSize, '\0');
  // Runs before old is saved, so a change a builder makes to old also reaches QUIVER.OLD;
  // Beta1ToV120 does this to the animation name's length.
  build(old, fresh);
  // The old record first, so that a failure leaves QUIVER.CFG unconverted
  // rather than converted without its copy.
  if (!ReplaceThroughNewFile(kOldName, kNewName, old)) WriteFailed(kOldName);
  // QUIVER.NEW is free again, having just been renamed to QUIVER.OLD. In a chain of steps each one
  // replaces QUIVER.OLD, so a full run from Gamma-1 leaves the Beta-1 record there.
  if (!ReplaceThroughNewFile(kConfigName, kNewName, fresh)) WriteFailed(kConfigName);
}

void Gamma1ToGamma2(Record& old, Record& fresh) {
  // End is the first offset not carried over. Here that is the level byte itself, which gets 255
  // instead of its old value.
  CopyFields(fresh, old, kSysOpLevel);
  fresh[kSysOpLevel] = static_cast<char>(255);
}

void Gamma2ToGamma3(Record& old, Record& fresh) {
  CopyFields(fresh, old, kAnimation);
  PutString(fresh, kAnimation, "SCAN");
  fresh[kAnimationSpeed] = 30;
  // Offsets 62 to 66 follow the speed byte at 61; the next step copies up to 67 and so keeps them.
  for (std::size_t at = 62; at <= 66; ++at) fresh[at] = 1;
}

void Gamma3ToGamma4(Record& old, Record& fresh) {
  CopyFields(fresh, old, 67);
  fresh[67] = fresh[68] = 1;
}

void Gamma4ToV100(Record& old, Record& fresh) {
  CopyFields(fresh, old, 69);
  for (std::size_t at = 69; at <= 72; ++at) fresh[at] = 1;
}

void V100ToV105(Record& old, Record& fresh) {
  CopyFields(fresh, old, 73);
  fresh[73] = 1;
}

void V105ToBeta1(Record& old, Record& fresh) {
  // The record shrinks from 256 bytes to 120: whatever v1.05 held from offset 74 on is dropped,
  // and byte 74 stays 0.
  CopyFields(fresh, old, 74);
  PutLong(fresh, kBeta1Long, 500000);
  PutString(fresh, kBeta1Path, "\\");
}

void Beta1ToV120(Record& old, Record& fresh) {
  // Clamped to the field's 12 characters, so a bad length byte cannot pull the bytes behind the
  // field into the name.
  const std::size_t length = static_cast<std::uint8_t>(old[kAnimation]) > 12 ? 12 : static_cast<std::uint8_t>(old[kAnimation]);
  const std::string name = WithoutAnsExtension(old.substr(kAnimation + 1, length));
  // Only the length changes; the characters after it stay as they were.
  old[kAnimation] = static_cast<char>(name.size());
  CopyFields(fresh, old, 74);
  // A new byte enters at 74, so everything behind it moves up by one: old 74 to 75, the 32-bit
  // value from 75 to 76, the path from 79 to 80.
  fresh[74] = 0;
  fresh[75] = old[74];
  for (std::size_t k = 0; k < 4; ++k) fresh[76 + k] = old[75 + k];
  CopyString(fresh, kV120Path, old, kBeta1Path, 40);
  for (std::size_t at = kV120Levels; at < kV120; ++at) fresh[at] = static_cast<char>(255);
}

struct Step {
  std::size_t from, to;
  BuildStep build;
};
// The order matters twice: each step's result is the next one's input, which lets AutoUpgrade
// finish in one pass, and the menu picks a step by position.
constexpr Step kSteps[] = {
    {kGamma1, kGamma2, Gamma1ToGamma2}, {kGamma2, kGamma3, Gamma2ToGamma3}, {kGamma3, kGamma4, Gamma3ToGamma4},
    {kGamma4, kV100, Gamma4ToV100},     {kV100, kV105, V100ToV105},         {kV105, kBeta1, V105ToBeta1},
    {kBeta1, kV120, Beta1ToV120},
};

void RunStep(const Step& step) { RunStep(step.from, step.to, step.build); }

[[noreturn]] void AutoUpgrade() {
  ConsoleGotoXY(2, 3);
  ConsoleWriteLn(kBanner);
  ConsoleGotoXY(2, 4);
  ConsoleWrite(" Automatic Upgrade Enabled, please wait...");
  // A file created here already has the v1.20 size, so no step below applies to it.
  if (!kit::FileExists(kConfigName)) {
    const quiver::QuiverConfigRecord defaults = quiver::DefaultQuiverConfig();
    Record bytes(reinterpret_cast<const char*>(&defaults), sizeof defaults);
    if (!ReplaceThroughNewFile(kConfigName, kNewName, bytes)) WriteFailed(kConfigName);
  }
  // The size is read anew before each step, so a v1.00 file passes through the last three in turn.
  // A size that matches no step is left untouched, without a message.
  for (const Step& step : kSteps)
    if (ConfigSize() == static_cast<std::int32_t>(step.from)) RunStep(step);
  platform::Halt(0);
}

void ShowUpgradeDone() {
  ConsoleWriteLn(" |" + std::string(22, '\xC4'));
  ConsoleWriteLn();
  ConsoleWriteLn("  The OLD settings were saved as QUIVER.OLD...");
  ConsoleWriteLn();
}

[[noreturn]] void UpgraderMenu() {
  for (;;) {
    ConsoleTextColour(kLightGrey);
    ConsoleWriteLn();
    ConsoleWriteLn(kBanner);
    ConsoleWriteLn();
    ConsoleWriteLn();
    if (!kit::FileExists(kConfigName)) {
      ConsoleWriteLn("FATAL - QUIVER.CFG must exist in this directory.");
      platform::Halt(0);
    }
    for (const char* line : {"  1. Identify configuration file version number", "  2. Quiver v1.00 Gamma-1 to Gamma-2",
                             "  3. Quiver v1.00 Gamma-2 to Gamma-3", "  4. Quiver v1.00 Gamma-3 to Gamma-4",
                             "  5. Quiver v1.00 Gamma-4/6 v1.00 FiNAL", "  6. Quiver v1.00 to v1.05",
                             "  7. Quiver v1.05 to v1.20 Beta-1", "  8. Quiver v1.20 Beta-1 to v1.20 FiNAL",
                             "  9. Do nothing and exit.", ""})
      ConsoleWriteLn(line);
    ConsoleWrite(" Make the CPU sweat (NOT) and do option (1-9): ");
    char key;
    for (;;) {
      key = ConsoleReadKey();
      if (key == 0) {
        ConsoleReadKey();  // an extended key's scan code: no option
        continue;
      }
      // Esc leaves the loop as well and ends up at the exit below, like 9.
      if (key == 27 || (key >= '1' && key <= '9')) break;
    }
    if (key >= '1' && key <= '8') ConsoleWriteLn(std::string(1, key));
    if (key == '1') {
      ConsoleWriteLn();
      ConsoleWriteLn();
      ConsoleTextColour(kWhite);
      IdentifyConfigRelease();
      continue;
    }
    if (key >= '2' && key <= '8') {
      // Key 2 is the first entry, key 5 the fourth, Gamma-4 to v1.00. RunStep halts on a wrong
      // size or a failed file, so the lines after it run only once both files are written.
      RunStep(kSteps[key - '2']);
      ShowUpgradeDone();
      platform::Halt(0);
    }
    ConsoleWriteLn("Returning to Dos.");
    platform::Halt(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The runtime gets the arguments first, because AutoMode asks it for the first parameter.
  platform::InitProgram(argc, argv);
  InitConsoleOutput();
  // AutoUpgrade halts the program itself, so the menu is reached only without -AUTO.
  if (AutoMode()) AutoUpgrade();
  UpgraderMenu();
}
