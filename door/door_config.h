// Quiver's configuration: the one 129-byte record that sets the colours of
// every screen, the missing-file text, the animation, the listing options
// and the levels of the sysop commands, and the colour codes built from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

// The record as the configuration upgrader writes it when there is none.
QuiverConfigRecord DefaultQuiverConfig();

// The eight colours that get codes: Foreground #1-#4 then Filelist #1-#4.
enum ColourIndex : int {
  kForeground1 = 0, kForeground2, kForeground3, kForeground4,
  kFileList1, kFileList2, kFileList3, kFileList4,
};

extern QuiverConfigRecord QuiverConfig;
extern std::array<std::string, 8> DoorColourCodes;   // on the configured background
extern std::array<std::string, 8> BlackColourCodes;  // on black

// Reads QUIVER.CF<node> when present, else QUIVER.CFG, from the current
// directory. Ends the program when neither opens.
void ReadQuiverConfig();
void BuildColourCodes();

// A command is open to callers whose level is at least the level byte.
bool LevelAllows(std::uint8_t levelByte);

// The name of this node's own configuration file.
std::string NodeConfigFileName();

}  // namespace quiver
