// The BBS data-file upgrade: brings the BBS's data files one format
// release further after the installer has unpacked an upgrade. The node
// configurations BAYLINE.CF0 to BAYLINE.CF9, every record of USERS.DAT,
// BBS.DAT (131 bytes before release 1.3, 139 from it) and the nodes'
// language files. The release is the version byte of the node
// configurations (and of every user record):
//   200 = 1.18, 201 = 1.19, 202 = 1.2, 203 = 1.3.
// One run performs one step, from that release to the next.
//
// A run may be stopped anywhere (a power cut, a sysop's Ctrl-Alt-Del) and
// the next run finishes the step, ending with the same bytes as a run that
// went through:
// - the release of the system is the lowest version byte (200 to 202) of
//   the node configurations, BAYLINE.CF0 first: a run that stopped after
//   converting some nodes leaves the others at the old release;
// - a node configuration or user record whose version byte already is the
//   step's target (or later) is left as it is, so nothing is converted
//   twice; a node's record is written last of its step, after its
//   language files;
// - BBS.DAT is converted only while it holds 131 bytes; the new record is
//   written under BBS.NEW and only then takes the old one's place, and a
//   BBS.NEW left complete by a stopped run is given its name;
// - a node configuration is written in place, never truncated first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace setup {

// The format releases.
enum DataVersion : std::uint8_t {
  kRelease118 = 200,
  kRelease119 = 201,
  kRelease120 = 202,
  kRelease130 = 203,
};

constexpr std::size_t kNodeConfigBytes = 15211;
constexpr std::size_t kUserRecordBytes = 1781;
constexpr std::size_t kOldBbsDataBytes = 131;
constexpr std::size_t kBbsDataBytes = 139;
constexpr std::size_t kUserVersionOffset = 1330;

// The BBS directory with its final '\': the prefix of the data files'
// names. Set by the installer.
extern std::string UpgradeBbsDirectory;
// Set when the upgrade installed new language files.
extern std::uint8_t NewLangInstalled;

// One step of the system's data files, with its texts on the screen;
// returns after the step (or with nothing to do), or ends the program:
// 100 when BAYLINE.CF0 cannot be opened, 1 when BBS.DAT cannot be
// converted, USERS.DAT cannot be opened or the release is older than 1.18,
// and a read or write failure inside the node or user files with the run
// time's I/O error.
void UpgradeDataFiles();

// The field changes of one step on one record (From is the release the
// step starts at: 200, 201 or 202).
void UpgradeNodeConfig(std::uint8_t from, std::span<std::uint8_t, kNodeConfigBytes> record);
void UpgradeUserRecord(std::uint8_t from, std::span<std::uint8_t, kUserRecordBytes> record);
// BBS.DAT's record from 131 to 139 bytes.
void ConvertBbsData(std::span<const std::uint8_t, kOldBbsDataBytes> old,
                    std::span<std::uint8_t, kBbsDataBytes> converted);

}  // namespace setup
