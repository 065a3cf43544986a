/*
 * Works out a drive's kind afresh on each call: DriveRoot tells whether the letter exists, then
 * DriveType gives a lower-case type word from the setting, the letter or the file system under its
 * folder. GetDriveParameters looks the word up in a table of formats, while the network and CD-ROM
 * questions compare it with one fixed word.
 */
#include "dos/drive_parameters.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "dos/dos_files.h"
#include "dos/process.h"

namespace platform::dos {

namespace {

char Upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

bool DriveSet(char letter) { return letter >= 'A' && letter <= 'Z' && !DriveRoot(letter).empty(); }

// A non-empty setting wins without being checked; a word outside the format table simply gets no
// parameter block. The file system is asked last, and never for A: or B:.
std::string DriveType(char letter) {
  std::string var = std::string("DOS_DRIVE_") + letter + "_TYPE";
  const char* value = std::getenv(var.c_str());
  if (value && *value) {
    std::string type(value);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
  }
  if (letter == 'A' || letter == 'B') return "1.44m";
  if (process::OnNetworkDrive(std::string(1, letter) + ":\\")) return "network";
  return "hard";
}

}  // namespace

bool GetDriveParameters(char letter, DriveParameterBlock& block) {
  letter = Upper(letter);
  if (!DriveSet(letter)) return false;
  const std::string type = DriveType(letter);
  block = DriveParameterBlock{};
  block.drive = static_cast<std::uint8_t>(letter - 'A');
  block.fatCount = 2;
  struct Format {
    const char* name;
    std::uint8_t media;
    std::uint16_t highestCluster, fatSectors;
  };
  static const Format kFormats[] = {
      {"360k", 0xFD, 355, 2},   {"720k", 0xF9, 714, 3},   {"1.2m", 0xF9, 2372, 7},
      {"1.44m", 0xF0, 2848, 9}, {"hard", 0xF8, 65000, 200}, {"ramdisk", 0xF8, 4000, 12},
  };
  // Six characters of prefix and one letter make 7. An alias of itself or of another alias is
  // refused, so the recursion goes one level deep at most.
  if (type.rfind("alias:", 0) == 0 && type.size() == 7) {
    const char other = Upper(type[6]);
    if (!DriveSet(other) || other == letter) return false;
    DriveParameterBlock target;
    std::string otherType = DriveType(other);
    if (otherType.rfind("alias:", 0) == 0 || !GetDriveParameters(other, target)) return false;
    // The target's drive number is copied too: with D: set to alias:c, asking for D: answers drive
    // 2.
    block = target;
    return true;
  }
  for (const Format& f : kFormats) {
    if (type != f.name) continue;
    block.media = f.media;
    block.highestCluster = f.highestCluster;
    block.fatSectors = f.fatSectors;
    if (type == "ramdisk") block.fatCount = 1;
    return true;
  }
  return false;  // network, cdrom
}

bool NetworkRedirectorFlags(char letter) {
  letter = Upper(letter);
  return DriveSet(letter) && DriveType(letter) == "network";
}

bool CdRomExtensionPresent() {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (CdRomDrive(letter)) return true;
  return false;
}

bool CdRomDrive(char letter) {
  letter = Upper(letter);
  return DriveSet(letter) && DriveType(letter) == "cdrom";
}

}  // namespace platform::dos
