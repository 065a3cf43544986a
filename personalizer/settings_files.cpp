/*
 * Keeps one settings record per BBS user, matched by position with the user file, and turns the
 * caller's record into a configuration file for the node. ReadPersonIni supplies the directory for
 * ReadQuiverConfigDefaults, whose result supplies the defaults for new records, so both must run
 * before any synchronising. The file variables are shared with the menus: SyncUserSettingsFile
 * closes both, while CheckUserSettingsSize returns with SettingsFile open for its caller.
 */
#include "settings_files.h"

#include <cstring>

#include "call/bbs_records.h"
#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/utility.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"

namespace personalizer {

std::string QuiverDirectory;
std::array<std::string, 5> MenuColours;
quiver::QuiverConfigRecord PersonConfig{};
std::array<std::string, 9> DefaultColours;
quiver::UserSettingsRecord CallerSettings{};
platform::FileVar UserFile;
platform::FileVar SettingsFile;

namespace {

constexpr int kOpenAttempts = 20;
constexpr std::size_t kColourBytes = 36;  // the nine colours at the front of both records

// Tries up to 20 times in a row without a pause and stops at the first success. The caller decides
// what a final failure means.
bool ResetWithRetries(platform::FileVar& f, std::uint16_t recordSize) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    platform::Reset(f, recordSize);
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

[[noreturn]] void OpenFailed(const char* name) {
  kit::DoorNewLine();
  kit::DoorWriteLn(std::string("Error while trying to reset ") + name);
  platform::Halt(0);
}

void Checked() { platform::InOutCheck(); }

}  // namespace

void ReadPersonIni() {
  platform::TextVar ini;
  platform::Assign(ini, "QVPERSON.INI");
  platform::Reset(ini);
  Checked();
  std::string line;
  QuiverDirectory.clear();
  if (!platform::Eof(ini)) {
    platform::ReadLn(ini, line, 80);
    Checked();
    QuiverDirectory = line;
    // The separator lets file names be appended directly. An empty line stays empty, which makes
    // the later paths relative to the current directory.
    if (!QuiverDirectory.empty() && QuiverDirectory.back() != '\\') QuiverDirectory += '\\';
  }
  for (auto& colour : MenuColours) {
    colour.clear();
    if (platform::Eof(ini)) continue;
    platform::ReadLn(ini, line);
    Checked();
    // Taken by position, not by key name: COLOR1=|15 gives the three characters after the first
    // seven, |15. A shorter line gives an empty colour.
    colour = line.size() > 7 ? line.substr(7, 3) : "";
  }
  platform::Close(ini);
  Checked();
}

void ReadQuiverConfigDefaults() {
  const std::string path = QuiverDirectory + "QUIVER.CFG";
  if (!kit::FileExists(path)) {
    kit::DoorWriteLn("|15\xFE |07QUIVER.CFG not found.");
    platform::Halt(0);
  }
  platform::FileVar f;
  platform::Assign(f, path);
  if (!ResetWithRetries(f, sizeof(quiver::QuiverConfigRecord))) OpenFailed("QUIVER.CFG");
  platform::ReadRecord(f, &PersonConfig);
  Checked();
  platform::Close(f);
  Checked();
  // Copied out now because WriteNodeConfig later overwrites the colours in PersonConfig. The order
  // is that of the record: four foregrounds, the background, four file-list colours.
  for (int k = 0; k < 4; ++k) DefaultColours[k] = PersonConfig.Foreground[k].str();
  DefaultColours[4] = PersonConfig.BackGround.str();
  for (int k = 0; k < 4; ++k) DefaultColours[5 + k] = PersonConfig.FileList[k].str();
}

void OpenUserFile() {
  kit::SetShareMode(true, false);
  if (!ResetWithRetries(UserFile, sizeof(kit::UserRecord))) OpenFailed("USERS.DAT");
}

void OpenUserSettingsFile() {
  platform::Assign(SettingsFile, kit::BbsDirectory + "USERS.QV");
  kit::SetShareMode(true, false);
  if (!ResetWithRetries(SettingsFile, sizeof(quiver::UserSettingsRecord))) OpenFailed("USERS.QV");
}

void MakeDefaultUserSettings(quiver::UserSettingsRecord& rec) {
  rec.Signature = quiver::kUserSettingsSignature;
  rec.FirstRun = 1;
  // 36 bytes are nine colours of four bytes each, so the copy runs on from Foreground through
  // BackGround and FileList. Both records must keep these fields together and in this order.
  std::memcpy(static_cast<void*>(&rec.Foreground[0]), &PersonConfig.Foreground[0], kColourBytes);
  rec.MissingString = PersonConfig.MissingString;
  rec.SysOpLevel = PersonConfig.SysOpLevel;
  rec.AnimationFile = PersonConfig.AnimationFile;
  rec.AnimationSpeed = PersonConfig.AnimationSpeed;
  // Twelve option bytes in the same order in both records.
  std::memcpy(&rec.FileListAnimation, &PersonConfig.FileListAnimation, 12);
}

namespace {

quiver::UserSettingsRecord DefaultFor(const kit::UserRecord& user) {
  quiver::UserSettingsRecord rec{};
  MakeDefaultUserSettings(rec);
  rec.UserName = user.UserName.str();
  return rec;
}

}  // namespace

// Record k belongs to user k. A record whose name differs, ignoring case, is replaced by a default
// one and is not searched for elsewhere in the file.
void SyncUserSettingsFile(bool show) {
  platform::Assign(UserFile, kit::BbsDirectory + "USERS.DAT");
  const std::string settingsName = kit::BbsDirectory + "USERS.QV";
  OpenUserFile();
  const std::int32_t users = platform::FileSize(UserFile);
  kit::UserRecord user{};
  if (!kit::FileExists(settingsName)) {
    if (show) kit::DoorWrite("Creating USERS.QV...");
    platform::Assign(SettingsFile, settingsName);
    platform::Rewrite(SettingsFile, sizeof(quiver::UserSettingsRecord));
    Checked();
    for (std::int32_t k = 0; k < users; ++k) {
      platform::ReadRecord(UserFile, &user);
      Checked();
      quiver::UserSettingsRecord rec = DefaultFor(user);
      platform::WriteRecord(SettingsFile, &rec);
      Checked();
    }
  } else {
    OpenUserSettingsFile();
    if (show) kit::DoorWrite("Comparing USERS.QV...");
    quiver::UserSettingsRecord rec{};
    for (std::int32_t k = 0; k < users; ++k) {
      platform::ReadRecord(UserFile, &user);
      Checked();
      // Past the last whole record: a file of another record size (the
      // older release's) may end in part of one, which is written over.
      if (k >= platform::FileSize(SettingsFile)) {
        // With 10 users and 7 records, k = 7, 8 and 9 come here and extend the file one record at
        // a time.
        platform::Seek(SettingsFile, k);
        rec = DefaultFor(user);
        platform::WriteRecord(SettingsFile, &rec);
        Checked();
        continue;
      }
      platform::ReadRecord(SettingsFile, &rec);
      Checked();
      if (kit::UpperCaseText(rec.UserName.str()) == kit::UpperCaseText(user.UserName.str())) continue;
      rec = DefaultFor(user);
      // The read has moved the position to k + 1, so it goes back to k. After the write it stands
      // at k + 1 again, ready for the next user.
      platform::Seek(SettingsFile, k);
      platform::WriteRecord(SettingsFile, &rec);
      Checked();
    }
  }
  platform::Close(UserFile);
  Checked();
  // The position is now just behind the last user's record, so this cuts what follows: with 10
  // users and 12 records, the last two go.
  platform::Truncate(SettingsFile);
  Checked();
  platform::Close(SettingsFile);
  Checked();
  if (show) kit::DoorWriteLn("Done.");
}

void CheckUserSettingsSize() {
  const std::string settingsName = kit::BbsDirectory + "USERS.QV";
  // Only the size is compared, in 64 bits. A file of the right size with names in the wrong places
  // passes here and is caught for the caller by FetchCallerRecord.
  const std::int64_t want = static_cast<std::int64_t>(sizeof(quiver::UserSettingsRecord)) * kit::CountUsers();
  if (!kit::FileExists(settingsName) || kit::FileSizeOf(settingsName) != want) {
    kit::DoorWrite("Adjusting the Quiver userfile, please wait...");
    SyncUserSettingsFile(false);
    kit::DoorWrite("\x1b[2K\x1b[80D");
  }
  OpenUserSettingsFile();
}

std::string NodeConfigPath() { return QuiverDirectory + "QUIVER.CF" + std::to_string(kit::NodeNumber); }

void WriteNodeConfig(const quiver::UserSettingsRecord& rec) {
  // Changes the shared PersonConfig, not a copy. Default records made after this would carry the
  // caller's settings, so synchronising has to come first.
  std::memcpy(static_cast<void*>(&PersonConfig.Foreground[0]), &rec.Foreground[0], kColourBytes);
  PersonConfig.MissingString = rec.MissingString;
  PersonConfig.AnimationFile = rec.AnimationFile;
  PersonConfig.AnimationSpeed = rec.AnimationSpeed;
  // Seven and four bytes are eleven of the twelve options that MakeDefaultUserSettings copies. The
  // remaining one keeps the value from QUIVER.CFG, as SysOpLevel does.
  std::memcpy(&PersonConfig.FileListAnimation, &rec.FileListAnimation, 7);
  std::memcpy(&PersonConfig.RecoverInDownload, &rec.RecoverInDownload, 4);
  platform::FileVar f;
  platform::Assign(f, NodeConfigPath());
  platform::Rewrite(f, sizeof(quiver::QuiverConfigRecord));
  Checked();
  platform::WriteRecord(f, &PersonConfig);
  Checked();
  platform::Close(f);
  Checked();
}

}  // namespace personalizer
