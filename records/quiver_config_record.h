// Quiver's configuration record, 129 bytes: QUIVER.CFG, and QUIVER.CF<node>
// that the personalizer writes with the caller's settings laid over it.
#pragma once

#include <cstdint>

#include "runtime/pascal_string.h"

namespace quiver {

#pragma pack(push, 1)
struct QuiverConfigRecord {
  platform::PString<3> Foreground[4];  // pipe codes "|07"
  platform::PString<3> BackGround;     // only its third character is used
  platform::PString<3> FileList[4];
  platform::PString<10> MissingString;
  std::uint8_t SysOpLevel;
  platform::PString<12> AnimationFile;
  std::uint8_t AnimationSpeed;
  std::uint8_t FileListAnimation;
  std::uint8_t ReverseListAnimation;
  std::uint8_t ZippySearchAnimation;
  std::uint8_t NewScanAnimation;
  std::uint8_t LogonScanAnimation;
  std::uint8_t UseLine;
  std::uint8_t UseNewPage;
  std::uint8_t DownloadEnabled;
  std::uint8_t RecoverInDownload;
  std::uint8_t AllowZModem8k;
  std::uint8_t SupportForTelix;
  std::uint8_t ScanUploadOnly;
  std::uint8_t Reserved74;
  std::uint8_t Reserved75;
  std::int32_t Reserved76;
  platform::PString<40> Reserved80;
  std::uint8_t SysOpMenuLevel;
  std::uint8_t CommentLevel;
  std::uint8_t RemoveCommentLevel;
  std::uint8_t DeleteLevel;
  std::uint8_t MoveLevel;
  std::uint8_t NukeLevel;
  std::uint8_t CopyLevel;
  std::uint8_t OptimizeLevel;
};
#pragma pack(pop)
static_assert(sizeof(QuiverConfigRecord) == 129);

}  // namespace quiver
