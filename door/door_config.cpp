/*
 * Holds the door's settings in one shared record and turns its colours into codes for screen text.
 * The record starts with the defaults and ReadQuiverConfig replaces it as a whole from a file.
 * BuildColourCodes works from the record as it stands, so it has to run after the read, and again
 * after any change of the colours.
 */
#include "door_config.h"

#include <string_view>

#include "call/bbs_records.h"
#include "call/door_startup.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"
#include "common/utility.h"

namespace quiver {

QuiverConfigRecord QuiverConfig = DefaultQuiverConfig();
std::array<std::string, 8> DoorColourCodes;
std::array<std::string, 8> BlackColourCodes;

namespace {
constexpr int kConfigOpenAttempts = 20;
const char* const kHexDigits = "0123456789ABCDEF";
}  // namespace

QuiverConfigRecord DefaultQuiverConfig() {
  QuiverConfigRecord c{};
  // The order is four foreground colours, the background, then four file list colours. Each is a
  // bar and two digits, the form BuildColourCodes takes apart.
  const char* colours[9] = {"|07", "|15", "|14", "|11", "|41", "|03", "|15", "|02", "|07"};
  for (int k = 0; k < 4; ++k) c.Foreground[k] = colours[k];
  c.BackGround = colours[4];
  for (int k = 0; k < 4; ++k) c.FileList[k] = colours[5 + k];
  c.MissingString = std::string("\xF0") + "nUKED" + "\xF0";
  c.SysOpLevel = 255;
  c.AnimationFile = "SCAN";
  c.AnimationSpeed = 30;
  c.FileListAnimation = c.ReverseListAnimation = c.ZippySearchAnimation = 1;
  c.NewScanAnimation = c.LogonScanAnimation = 1;
  c.UseLine = c.UseNewPage = 1;
  c.DownloadEnabled = c.RecoverInDownload = c.AllowZModem8k = c.SupportForTelix = 1;
  c.ScanUploadOnly = 1;
  c.Reserved74 = 0;
  c.Reserved75 = 255;
  c.Reserved76 = 500000;
  c.Reserved80 = "\\";
  // At 255 LevelAllows admits only callers whose security level is 255 or more.
  c.SysOpMenuLevel = c.CommentLevel = c.RemoveCommentLevel = c.DeleteLevel = 255;
  c.MoveLevel = c.NukeLevel = c.CopyLevel = c.OptimizeLevel = 255;
  return c;
}

// Node 3 gives QUIVER.CF3.
std::string NodeConfigFileName() { return "QUIVER.CF" + std::to_string(kit::NodeNumber); }

void ReadQuiverConfig() {
  kit::SetShareMode(true, false);
  std::string name = kit::FileExists(NodeConfigFileName()) ? NodeConfigFileName() : "QUIVER.CFG";
  platform::FileVar f;
  platform::Assign(f, name);
  bool open = false;
  for (int attempt = 0; attempt < kConfigOpenAttempts && !open; ++attempt) {
    // The record size is the whole configuration, so a single ReadRecord fetches all of it.
    platform::Reset(f, sizeof(QuiverConfigRecord));
    open = platform::IoResult() == 0;
  }
  if (!open) {
    kit::DoorWriteLn();
    kit::DoorWriteLn("@X07 Error while reading configuration file.");
    platform::Halt(0);
  }
  // A short file is a read past its end: the run time's error ends the call.
  platform::ReadRecord(f, &QuiverConfig);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
}

void BuildColourCodes() {
  // Only the last digit of the background is used: "|41" gives 1.
  char background = QuiverConfig.BackGround.chars[2];
  // The order must match ColourIndex, whose values index the finished codes.
  const platform::PString<3>* colours[8] = {
      &QuiverConfig.Foreground[0], &QuiverConfig.Foreground[1], &QuiverConfig.Foreground[2],
      &QuiverConfig.Foreground[3], &QuiverConfig.FileList[0],   &QuiverConfig.FileList[1],
      &QuiverConfig.FileList[2],   &QuiverConfig.FileList[3]};
  for (int k = 0; k < 8; ++k) {
    std::string text = colours[k]->str();
    int number = text.empty() ? 0 : kit::TextToInt(std::string_view(text).substr(1));
    // Empty text counts as 0 and is skipped like any number outside 1 to 15; the code then keeps
    // its earlier value, an empty string at start. The test also keeps the index inside the hex
    // digits. With background 1, "|15" becomes "@X1F" and, on black, "@X0F".
    if (number < 1 || number > 15) continue;
    DoorColourCodes[k] = std::string("@X") + background + kHexDigits[number];
    BlackColourCodes[k] = std::string("@X0") + kHexDigits[number];
  }
}

bool LevelAllows(std::uint8_t levelByte) { return kit::DropFile.SecurityLevel >= levelByte; }

}  // namespace quiver
