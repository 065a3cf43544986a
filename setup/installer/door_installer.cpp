/*
 * Composes, in memory, the DOS batch and INI texts and the door table entries that tie Quiver into
 * a BBS; nothing here touches the disk. The texts are built as lists of lines, which Lines joins
 * into the bytes of a file. An existing file comes in as the lines TextLines makes of it, and the
 * new header and commands go in front of what is kept. The door table is edited as a copy and
 * handed back only when complete.
 */
#include "door_installer.h"

#include <array>
#include <cctype>

#include "common/utility.h"
#include "local_console.h"

namespace setup {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kSystemCheck = "QVPERSON C";
constexpr const char* kLogonCheck = "QVPerson L -N%1";
constexpr const char* kLogonScan = "Quiver G -N%1";

// Quiver's door-table entries in the order they are added.
constexpr std::array<const char*, 7> kQuiverDoors = {"A", "F", "FR", "N", "Z", "QVSETUP", "NUKE"};

// The last line gets its CR LF too, so TextLines gives back the same lines; an empty list gives an
// empty text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + kCrLf;
  return out;
}

std::vector<std::string> Header(std::string_view programDir) {
  return {"@echo off", DriveLine(programDir), DirectoryLine(programDir)};
}

// Drops each echo-off line, not just the first, because Header has already put one at the top.
void AppendWithoutEcho(std::vector<std::string>& out, const std::vector<std::string>& old, std::size_t from = 0) {
  for (std::size_t i = from; i < old.size(); ++i)
    if (!IsEchoOffLine(old[i])) out.push_back(old[i]);
}

// A lone ":" counts because DriveLine writes that for a directory without a drive.
bool IsDriveLine(std::string_view line) {
  return line == ":" || (line.size() == 2 && line[1] == ':' && std::isalpha(static_cast<unsigned char>(line[0])));
}

// Only the two letters are compared, so an earlier block is still recognised after the program
// directory has changed.
bool IsDirectoryLine(std::string_view line) {
  return line.size() >= 2 && kit::UpperCaseText(line.substr(0, 2)) == "CD";
}

}  // namespace

const std::vector<QuiverBatchFile>& QuiverBatchFiles() {
  static const std::vector<QuiverBatchFile> files = {
      {"A.BAT", "Quiver A -N%1"},         {"F.BAT", "Quiver F -N%1"}, {"FR.BAT", "Quiver R -N%1"},
      {"N.BAT", "Quiver N -N%1"},         {"Z.BAT", "Quiver Z -N%1"}, {"QVSETUP.BAT", "QVPERSON U -N%1"},
      {"NUKE.BAT", "QUIVER K -N%1"},
  };
  return files;
}

std::string DriveLine(std::string_view programDir) { return DriveOfPath(programDir) + ":"; }

std::string DirectoryLine(std::string_view programDir) { return "cd" + DirWithoutDrive(programDir); }

std::string BatchFileText(std::string_view programDir, std::string_view command) {
  std::vector<std::string> lines = Header(programDir);
  lines.emplace_back(command);
  return Lines(lines);
}

std::string PersonalizerIniText(std::string_view programDir) {
  return Lines({std::string(programDir), "COLOR1=|15", "COLOR2=|07", "COLOR3=|02", "COLOR4=|04", "COLOR5=|03",
                "; Quiver Personalizer INI file. The first line should be the directory where",
                "; Quiver.CFG can be found."});
}

std::vector<std::string> TextLines(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Without a further LF, end is the size and the loop stops here. "A", CR LF, CR LF gives "A"
    // and one empty line, with no third line after the last LF.
    start = end + 1;
  }
  return lines;
}

// Only the line is upper-cased, so the text must already be in capitals.
bool LineIs(std::string_view line, std::string_view text) { return kit::UpperCaseText(line) == text; }

bool IsEchoOffLine(std::string_view line) { return LineIs(line, "ECHO OFF") || LineIs(line, "@ECHO OFF"); }

std::string SystemBatText(std::string_view programDir, const std::vector<std::string>& old) {
  std::vector<std::string> lines = Header(programDir);
  lines.emplace_back(kSystemCheck);
  AppendWithoutEcho(lines, old);
  return Lines(lines);
}

std::string LogonFileText(std::string_view programDir, const std::vector<std::string>& old) {
  std::vector<std::string> kept;
  AppendWithoutEcho(kept, old);
  std::size_t from = 0;
  // The echo lines are gone by now, so an earlier block is exactly the first four lines: drive,
  // cd, check, scan. All four must match, or a sysop's own drive and cd lines would be cut.
  if (kept.size() >= 4 && IsDriveLine(kept[0]) && IsDirectoryLine(kept[1]) &&
      LineIs(kept[2], kit::UpperCaseText(kLogonCheck)) && LineIs(kept[3], kit::UpperCaseText(kLogonScan)))
    from = 4;
  std::vector<std::string> lines = Header(programDir);
  lines.emplace_back(kLogonCheck);
  lines.emplace_back(kLogonScan);
  lines.insert(lines.end(), kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end());
  return Lines(lines);
}

bool RefillDoorTable(kit::DoorTableRecord& table, std::uint8_t doorLevel, std::uint8_t nukeLevel) {
  kit::DoorTableRecord t = table;
  for (int j = 1; j <= 100; ++j) {
    // Entry j has its name at index j but its level, word and flag at j - 1.
    const std::string name = kit::UpperCaseText(t.DoorName[j].view());
    for (const char* door : kQuiverDoors) {
      if (name != door) continue;
      t.DoorName[j].length = 0;
      t.DoorLevel[j - 1] = 0;
      t.DoorWord[j - 1] = 0;
      t.DoorFlag[j - 1] = 0;
    }
  }
  int j = 1;
  // The search goes on from the entry just filled: with 3 and 5 free, A takes 3 and F takes 5.
  for (const char* door : kQuiverDoors) {
    while (j <= 100 && !t.DoorName[j].empty()) ++j;
    if (j > 100) return false;  // no free entry left: the node keeps its table
    t.DoorName[j] = door;
    t.DoorLevel[j - 1] = std::string_view(door) == "NUKE" ? nukeLevel : doorLevel;
    t.DoorWord[j - 1] = 0;
    t.DoorFlag[j - 1] = 1;
  }
  table = t;
  return true;
}

}  // namespace setup
