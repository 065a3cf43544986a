// The personalizer's files: QVPERSON.INI (where QUIVER.CFG lies and the
// menu colours), QUIVER.CFG read once for its defaults, USERS.QV kept in
// step with USERS.DAT one record per user, and QUIVER.CF<node> written for
// the caller on the node: QUIVER.CFG with the caller's settings laid over.
#pragma once

#include <array>
#include <string>

#include "quiver_config_record.h"
#include "runtime/pascal_files.h"
#include "user_settings_record.h"

namespace personalizer {

// ---- state ----------------------------------------------------------------
extern std::string QuiverDirectory;             // line 1 of QVPERSON.INI, with its '\'
extern std::array<std::string, 5> MenuColours;  // COLOR1 to COLOR5
extern quiver::QuiverConfigRecord PersonConfig; // QUIVER.CFG as read, then as last written
extern std::array<std::string, 9> DefaultColours;  // QUIVER.CFG's nine colours, for "Reset Colours"
extern quiver::UserSettingsRecord CallerSettings;
extern platform::FileVar UserFile;
extern platform::FileVar SettingsFile;

// Reads QVPERSON.INI from the current directory (it is known to exist).
void ReadPersonIni();
// Reads QUIVER.CFG from Quiver's directory; ends the program when it is
// missing or does not open.
void ReadQuiverConfigDefaults();
void OpenUserFile();
// Assigns USERS.QV in the BBS directory and opens it.
void OpenUserSettingsFile();
// Every field but UserName from the configuration read.
void MakeDefaultUserSettings(quiver::UserSettingsRecord& rec);
// Creates USERS.QV, or brings it in step with USERS.DAT: a record whose
// name is not its user's is replaced by a default one, users without a
// record get one, records past the last user are cut off.
void SyncUserSettingsFile(bool show);
// Synchronises when USERS.QV's size is not one record per user; leaves it open.
void CheckUserSettingsSize();
// Writes QUIVER.CF<node> in Quiver's directory for the caller.
void WriteNodeConfig(const quiver::UserSettingsRecord& rec);
std::string NodeConfigPath();

}  // namespace personalizer
