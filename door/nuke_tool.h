// VEX-NuKE, the sysop's nuke tool: uploaded files of one area are marked as
// nuked (their uploader loses upload credit) or awarded (the uploader gains
// credit). This unit holds the tool's configuration VEXNUKE.INI and its
// screen, the three ways of choosing files (the tag database, the door
// argument as a stack of masks, typed masks), the selection file
// QVNTRACK.<node> and the end of a run. Started from the SysOp menu (mode
// 0) and by the door's mode K (mode 1).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "nuke_track_record.h"

namespace kit {
struct FileListEntry;
}

namespace quiver {

constexpr int kNukeChoices = 10;

// The tool's configuration, as read from VEXNUKE.INI in the current
// directory.
struct NukeConfig {
  bool ReviveEnabled = false;
  std::string ReviveDirectory;  // at most 80 characters, ending in '\'
  std::array<std::string, kNukeChoices> SizeComments;          // at most 8 characters each
  std::array<std::string, kNukeChoices> ExtendedDescriptions;  // at most 100 characters each
};

// ---- the run's state ----------------------------------------------------------------
struct NukeRunState {
  std::uint8_t Mode = 0;
  std::uint8_t Conference = 0;
  std::uint8_t Area = 0;  // 0: the held files
  std::int32_t RecordCount = 0;
  std::uint16_t MaskAdded = 0;
  bool AskEachMatch = true;
  bool StackedAreaPrompt = false;
  bool Quit = false;
  bool SpeedMode = false;
  bool DeleteInSpeedMode = false;
  bool SendMessages = false;
  // The answers of the first file, which SpeedMode gives the later ones.
  std::int16_t RememberedFactor = 0;
  std::string RememberedSizeComment;
  std::string RememberedDescription;
  bool RememberedAtTop = true;
};
extern NukeRunState NukeRun;
extern NukeConfig* NukeSettings;  // allocated for a run or the configuration screen
extern NukeTrackRecord CurrentNukeRecord;

// Every question of the tool: keys are upper-cased and read until one of
// Keys (Enter and Esc by their codes).
std::uint8_t ReadNukeKey(std::string_view keys);

void RunNukeTool(std::uint8_t mode);
bool LoadNukeConfig();
void ReleaseNukeConfig();
void ShowNukeConfig(bool release);
// The three lines of size comments in four columns (1 4 7 10 / 2 5 8 /
// 3 6 9); with Choices the last two end in "11) Other" and "12) None".
void WriteSizeCommentColumns(bool choices);
void EndNukeSession(const std::string& text);

void ChooseNukeSource();
void NukeFromFlagDatabase();
void NukeFromFileSpecs();
void NukeFromCommandStack();
bool ChooseNukeArea();
bool SearchNukeMask(const std::string& mask);
bool OfferNukeCandidate(const kit::FileListEntry& entry);

std::string NukeTrackFileName();  // QVNTRACK.<node> in the BBS directory
bool AppendNukeTrack(const std::string& name, std::int32_t size);
bool ReadNukeTrack(std::int32_t i);
bool WriteNukeTrack(std::int32_t i);
bool IsInNukeTrack(const std::string& name);

// The credit-factor field: digits and '-' anywhere, only Enter and Esc end
// it, and the cursor goes back to the field's first column at the end.
void InputSignedNumber(std::string& field, std::uint8_t maxLength, bool clear, char fill);

void ProcessNukeSelection();

}  // namespace quiver
