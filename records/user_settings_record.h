// The per-user settings record, 119 bytes: one record of USERS.QV for every
// record of USERS.DAT, in the same order. From Foreground #1 on it has the
// layout of the first 74 bytes of Quiver's configuration record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/pascal_string.h"

namespace quiver {

#pragma pack(push, 1)
struct UserSettingsRecord {
  platform::PString<12> Signature;     // "Quiver v1.05"
  std::uint8_t FirstRun;               // 1 until the first-run question is answered
  platform::PString<30> UserName;      // the USERS.DAT record's name at this position
  platform::PString<3> Foreground[4];
  platform::PString<3> BackGround;
  platform::PString<3> FileList[4];
  platform::PString<10> MissingString;
  std::uint8_t SysOpLevel;             // copied from QUIVER.CFG, never edited
  platform::PString<12> AnimationFile; // base name, without ".QVS"
  std::uint8_t AnimationSpeed;
  std::uint8_t FileListAnimation;
  std::uint8_t ReverseListAnimation;
  std::uint8_t ZippySearchAnimation;
  std::uint8_t NewScanAnimation;
  std::uint8_t LogonScanAnimation;
  std::uint8_t UseLine;
  std::uint8_t UseNewPage;
  std::uint8_t DownloadEnabled;        // copied from QUIVER.CFG, never edited
  std::uint8_t RecoverInDownload;
  std::uint8_t AllowZModem8k;
  std::uint8_t SupportForTelix;
  std::uint8_t ScanUploadOnly;
};
#pragma pack(pop)
static_assert(sizeof(UserSettingsRecord) == 119);
static_assert(offsetof(UserSettingsRecord, Foreground) == 45);
static_assert(offsetof(UserSettingsRecord, MissingString) == 81);
static_assert(offsetof(UserSettingsRecord, AnimationFile) == 93);
static_assert(offsetof(UserSettingsRecord, ScanUploadOnly) == 118);

inline constexpr const char* kUserSettingsSignature = "Quiver v1.05";

}  // namespace quiver
