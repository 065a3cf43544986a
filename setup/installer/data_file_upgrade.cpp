#include "data_file_upgrade.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "console/text_screen.h"
#include "dos/dos_files.h"
#include "machine/speaker.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "unzip_launcher.h"

namespace setup {

namespace screen = platform::screen;

std::string UpgradeBbsDirectory;
std::uint8_t NewLangInstalled = 0;

namespace {

constexpr int kNodes = 10;
constexpr const char* kLanguageArchive = "HCN00000.003";
constexpr const char* kNewBbsDataName = "BBS.NEW";

// ---- field changes -------------------------------------------------------------

using Record = std::span<std::uint8_t>;

void SetString(Record r, std::size_t offset, std::string_view text) {
  r[offset] = static_cast<std::uint8_t>(text.size());
  std::memcpy(&r[offset + 1], text.data(), text.size());
}

// A string of Capacity copied as the run time assigns one: its length
// byte, taken as Capacity at most, and that many characters.
void CopyString(Record r, std::size_t to, std::size_t from, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(r[from], capacity);
  std::memmove(&r[to + 1], &r[from + 1], length);
  r[to] = static_cast<std::uint8_t>(length);
}

void Fill(Record r, std::size_t first, std::size_t last, std::uint8_t value) {
  std::fill(r.begin() + static_cast<std::ptrdiff_t>(first), r.begin() + static_cast<std::ptrdiff_t>(last) + 1, value);
}

}  // namespace

void UpgradeNodeConfig(std::uint8_t from, std::span<std::uint8_t, kNodeConfigBytes> record) {
  Record r(record);
  switch (from) {
    case kRelease118:
      r[0] = kRelease119;
      SetString(r, 5111, "CONNECT 24000");
      SetString(r, 5132, "CONNECT 26400");
      r[5153] = 0;
      r[5159] = 18;
      r[5160] = 10;
      Fill(r, 5161, 5184, 0);
      for (std::size_t k = 1; k <= 14; ++k) r[5179 + 6 * k] = 0;
      r[5269] = 0;
      r[5270] = 0;
      break;
    case kRelease119:
      r[0] = kRelease120;
      SetString(r, 606, "CONNECT 2400");
      SetString(r, 5512, "CONNECT 22400");
      SetString(r, 5543, "CONNECT 31200");
      SetString(r, 5564, "CONNECT 33600");
      r[5271] = 0;  // the BBS location becomes empty
      SetString(r, 5302, "English [DEFAULT]");
      for (std::size_t i = 2; i <= 10; ++i) r[5302 + 21 * (i - 1)] = 0;
      Fill(r, 5533, 5542, 0);
      r[2275] = 1;
      r[2276] = 0;
      r[2277] = 1;
      r[2278] = 0;
      r[2279] = 1;
      r[2032] = 0;
      break;
    case kRelease120:
      r[0] = kRelease130;
      CopyString(r, 5585, 532, 40);  // the sysop's name
      r[2180] = 0;
      r[2280] = 0;
      r[2281] = 1;
      Fill(r, 2282, 2285, 0);
      r[2286] = 1;
      r[2287] = 1;
      r[2288] = 0;
      SetString(r, 5626, "VOICE");
      r[5647] = 0;
      r[2088] = 10;
      r[2091] = 10;
      r[2092] = 10;
      break;
    default: break;
  }
}

void UpgradeUserRecord(std::uint8_t from, std::span<std::uint8_t, kUserRecordBytes> record) {
  Record r(record);
  switch (from) {
    case kRelease118:
      Fill(r, 1281, 1284, 0);
      r[kUserVersionOffset] = kRelease119;
      break;
    case kRelease119:
      r[1331] = 1;
      r[kUserVersionOffset] = kRelease120;
      break;
    case kRelease120:
      r[1332] = 1;
      CopyString(r, 1333, 103, 8);
      r[kUserVersionOffset] = kRelease130;
      break;
    default: break;
  }
}

void ConvertBbsData(std::span<const std::uint8_t, kOldBbsDataBytes> old, std::span<std::uint8_t, kBbsDataBytes> to) {
  // Four zero bytes before old offset 41 and four more before old 65.
  std::fill(to.begin(), to.end(), 0);
  std::copy(old.begin(), old.begin() + 41, to.begin());
  std::copy(old.begin() + 41, old.begin() + 65, to.begin() + 45);
  std::copy(old.begin() + 65, old.end(), to.begin() + 73);
}

namespace {

// ---- the screen --------------------------------------------------------------------

void At(int column, int line) { screen::GotoXY(column, line); }
void Line(std::string_view text = {}) {
  screen::WriteText(text);
  screen::WriteText("\r\n");
  screen::Refresh();
}
void LineAt(int column, int line, std::string_view text) {
  At(column, line);
  Line(text);
}

// ---- files ---------------------------------------------------------------------------

std::string DataFile(std::string_view name) { return UpgradeBbsDirectory + std::string(name); }
std::string NodeFile(int n) { return DataFile("BAYLINE.CF" + std::to_string(n)); }

bool OpenRecords(platform::FileVar& f, const std::string& name, std::uint16_t recordSize) {
  platform::IoResult();
  platform::Assign(f, name);
  platform::Reset(f, recordSize);
  return platform::IoResult() == 0;
}

// A failure inside a file that was opened: the run time's I/O error.
void Checked() { platform::InOutCheck(); }

// The version byte of a node configuration; false when it cannot be read.
bool NodeVersion(int n, std::uint8_t& version) {
  platform::FileVar f;
  if (!OpenRecords(f, NodeFile(n), kNodeConfigBytes)) return false;
  std::array<std::uint8_t, kNodeConfigBytes> record{};
  platform::ReadRecord(f, record.data());
  const bool ok = platform::IoResult() == 0;
  platform::Close(f);
  platform::IoResult();
  if (ok) version = record[0];
  return ok;
}

bool FileThere(const std::string& name) {
  std::uint8_t attr = 0;
  return platform::dos::GetAttributes(name, attr) == platform::dos::kOk;
}

[[noreturn]] void BbsDataFailure(int step) {
  screen::ClrScr();
  Line("ERROR" + std::to_string(step) + (step <= 4 ? " : Can not read BBS.DAT." : " : Can not write BBS.DAT."));
  platform::Halt(1);
}

// BBS.DAT from 131 to 139 bytes, through BBS.NEW.
void ConvertBbsDataFile() {
  const std::string name = DataFile("BBS.DAT"), fresh = DataFile(kNewBbsDataName);
  if (FileThere(fresh)) {
    // A run stopped after BBS.NEW was written whole and the old file
    // erased: it only lacks its name. While the old file is there, the
    // new one may be incomplete and is made again.
    if (!FileThere(name)) {
      if (platform::dos::Rename(fresh, name) != platform::dos::kOk) BbsDataFailure(7);
      return;
    }
    // The create below writes over whatever of it could not be erased.
    static_cast<void>(platform::dos::Delete(fresh));
  }
  platform::FileVar f;
  platform::IoResult();
  platform::Assign(f, name);
  platform::Reset(f, 1);
  if (platform::IoResult() != 0) BbsDataFailure(1);
  const std::int32_t size = platform::FileSize(f);
  platform::IoResult();
  if (size == static_cast<std::int32_t>(kBbsDataBytes)) {
    platform::Close(f);
    platform::IoResult();
    return;  // converted before
  }
  std::array<std::uint8_t, kOldBbsDataBytes> old{};
  platform::BlockRead(f, old.data(), kOldBbsDataBytes);
  if (platform::IoResult() != 0) BbsDataFailure(2);
  platform::Close(f);
  if (platform::IoResult() != 0) BbsDataFailure(3);

  std::array<std::uint8_t, kBbsDataBytes> converted{};
  ConvertBbsData(old, converted);
  platform::FileVar g;
  platform::Assign(g, fresh);
  platform::Rewrite(g, kBbsDataBytes);
  if (platform::IoResult() != 0) BbsDataFailure(5);
  platform::WriteRecord(g, converted.data());
  if (platform::IoResult() != 0) {
    platform::Close(g);
    platform::IoResult();
    // The old BBS.DAT stands; a part-written BBS.NEW is made again next time.
    static_cast<void>(platform::dos::Delete(fresh));
    BbsDataFailure(6);
  }
  platform::Close(g);
  if (platform::IoResult() != 0) {
    static_cast<void>(platform::dos::Delete(fresh));  // as above: the old file stands
    BbsDataFailure(7);
  }
  if (platform::dos::Delete(name) != platform::dos::kOk) {
    static_cast<void>(platform::dos::Delete(fresh));  // as above: the old file stands
    BbsDataFailure(4);
  }
  if (platform::dos::Rename(fresh, name) != platform::dos::kOk) BbsDataFailure(7);
}

// ---- the user step ------------------------------------------------------------------------

void UserStep(std::uint8_t from, std::string_view found, std::string_view updating) {
  const bool shown = from != kRelease118;
  platform::FileVar f;
  if (!OpenRecords(f, DataFile("USERS.DAT"), kUserRecordBytes)) {
    LineAt(1, 9, "ERROR: Users.Dat File Not Found!");
    platform::Halt(1);
  }
  std::array<std::uint8_t, kUserRecordBytes> record{};
  if (shown) {
    platform::ReadRecord(f, record.data());
    Checked();
    LineAt(1, 1, found);
    Line(updating);
    platform::Seek(f, 0);
    Checked();
  }
  const std::int32_t count = platform::FileSize(f);
  Checked();
  for (std::int32_t p = 0; p < count; ++p) {
    if (shown) At(1, 4);
    Line("- UPDATING Usernumber :" + std::to_string(p));
    if (shown) platform::Delay(120);
    platform::Seek(f, p);
    platform::ReadRecord(f, record.data());
    Checked();
    // A record converted by a run that was stopped stays as it is.
    if (record[kUserVersionOffset] > from && record[kUserVersionOffset] <= kRelease130) continue;
    UpgradeUserRecord(from, record);
    platform::Seek(f, p);
    platform::WriteRecord(f, record.data());
    Checked();
  }
  platform::Close(f);
  Checked();
  if (shown) {
    At(1, 1);
    for (int i = 0; i < 4; ++i) Line(std::string(47, ' '));
  }
}

// ---- the node step ------------------------------------------------------------------------

void UnpackLanguageFiles(const std::string& textDirectory) {
  UnzipArchive("-o -d", kLanguageArchive, textDirectory, "*.*", true);
}

void RenameLanguageFiles(const std::string& textDirectory) {
  for (const char* number : {"001", "101", "201", "901"}) {
    Line(std::string(" + Renaming LANGUAGE.") + number + " to " + number + ".OLD . ");
    // An existing .old file makes the rename fail; that is left so.
    static_cast<void>(platform::dos::Rename(textDirectory + "LANGUAGE." + number, textDirectory + number + ".old"));
  }
}

void NodeStep(std::uint8_t from, std::string_view stepText) {
  for (int n = 0; n < kNodes; ++n) {
    const std::string digit = std::to_string(n);
    if (from == kRelease119) At(1, 1);
    Line(from == kRelease118 ? "+ CHECKING FILE BAYLINE.CF" + digit : " + CHECKING FILE BAYLINE.CF" + digit);
    platform::FileVar f;
    if (!OpenRecords(f, NodeFile(n), kNodeConfigBytes)) {
      if (from == kRelease119) At(1, 2);
      if (from == kRelease118) At(1, 9);
      Line("ERROR: Could not find BAYLINE.CF" + digit);
      continue;
    }
    std::array<std::uint8_t, kNodeConfigBytes> record{};
    platform::ReadRecord(f, record.data());
    Checked();
    if (record[0] > from && record[0] <= kRelease130) {
      // Converted, with its language files, by a run that was stopped.
      platform::Close(f);
      Checked();
      continue;
    }
    if (from == kRelease118) {
      Line();
      Line("+ Updating File BAYLINE.CF" + digit);
    } else {
      if (from == kRelease119) At(1, 4);
      Line(" + Updating NODE " + digit + std::string(stepText));
    }
    // The text directory as the record names it (no step changes it).
    const std::size_t length = std::min<std::size_t>(record[1798], 121);
    const std::string textDirectory(reinterpret_cast<const char*>(&record[1799]), length);
    UpgradeNodeConfig(from, record);
    // The language files first: the node's record, written last, tells a
    // later run that the node is done.
    if (from == kRelease119) UnpackLanguageFiles(textDirectory);
    if (from == kRelease120) {
      RenameLanguageFiles(textDirectory);
      Line(" + Installing new Languagefiles...    ");
      UnpackLanguageFiles(textDirectory);
      NewLangInstalled = 1;
      platform::Delay(500);
    }
    // Written in place: the old record stays whole until the new one is
    // there.
    platform::Seek(f, 0);
    platform::WriteRecord(f, record.data());
    Checked();
    platform::Truncate(f);
    Checked();
    platform::Close(f);
    Checked();
  }
}

}  // namespace

void UpgradeDataFiles() {
  screen::ClrScr();
  platform::FileVar f;
  if (!OpenRecords(f, NodeFile(0), kNodeConfigBytes)) {
    LineAt(1, 9, "ERROR: Could not find BAYLINE.CF0");
    platform::Halt(100);
  }
  std::array<std::uint8_t, kNodeConfigBytes> record{};
  platform::ReadRecord(f, record.data());
  Checked();
  platform::Close(f);
  Checked();
  std::uint8_t version = record[0];
  // A node left behind by a run that was stopped keeps the step open.
  for (int n = 1; n < kNodes; ++n) {
    std::uint8_t v = 0;
    if (NodeVersion(n, v) && v >= kRelease118 && v < version) version = v;
  }

  switch (version) {
    case kRelease120:
      ConvertBbsDataFile();
      UserStep(version, " + Found USERS.DAT From HCN V1.2", " + Updating File Users.Dat to V1.3 (Userbase)");
      NodeStep(version, " to V1.3        ");
      break;
    case kRelease119:
      UserStep(version, " + Found USERS.DAT From HCN V1.19", " + Updateing File Users.Dat to V1.2 (Userbase)");
      NodeStep(version, " to V1.2");
      break;
    case kRelease118:
      Line(" ");
      Line(" + UPDATEING FILE Users.Dat (Userbase) ");
      Line();
      UserStep(version, "", "");
      NodeStep(version, "");
      break;
    default:
      if (version < kRelease118) {
        LineAt(1, 9, "ERROR: BAYLINE.CF0 is older then from halcyon V1.18");
        platform::Halt(1);
      }
      break;  // at 1.3 or later: nothing to convert
  }
  screen::ClrScr();
  Line("    ALL UPDATED FILES INSTALLED TO YOUR BBS.");
  Line(std::string(48, ' '));
  platform::Delay(1000);
}

}  // namespace setup
