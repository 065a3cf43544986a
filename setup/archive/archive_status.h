// What the archive readers and the extractor programs share: the status
// word through which every archive operation reports its result, the word
// of option bits that steers the readers, the output directory, the list of
// file masks that selects the entries to extract, the name an entry is
// written under, and the creation of an output file with the directories
// it needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/pascal_files.h"
#include "runtime/pascal_string.h"

namespace archive {

// ---- status word ------------------------------------------------------------

// The result of the last archive operation: 0, a DOS or run-time I/O error
// number, or one of the codes below. A condition of one entry (and "no
// entry matches") carries kEntryCondition more than its base code; every
// consumer looks at the value modulo 10000.
extern std::uint16_t ArchiveStatus;

constexpr std::uint16_t kEntryCondition = 10000;

enum ArchiveCode : std::uint16_t {
  kStatusOk = 0,
  kStatusPathNotFound = 3,
  kStatusAccessDenied = 5,
  kStatusNoMemory = 8,
  kStatusInvalidDrive = 15,
  kStatusReadPastEof = 100,
  kStatusDiskFull = 101,
  kStatusDriveNotReady = 152,
  kStatusStopped = 2926,          // the progress hook asked to stop
  kStatusNoMatch = 9906,          // reported as 19906
  kStatusUnknownMethod = 9960,    // 19960, or 9960 on the LZH -lh5- path
  kStatusEncrypted = 9961,        // 19961 (ZIP)
  kStatusCrcError = 9962,         // 19962, or 9962 on the LZH -lh5- path
  kStatusCannotCreate = 9963,     // 19963
  kStatusBadFormat = 9964,
  kStatusNotLzh = 9965,
  kStatusNotZip = 9966,
};

// The status as its consumers read it (modulo 10000).
inline std::uint16_t StatusBase(std::uint16_t status) { return status % kEntryCondition; }

// ---- option bits ------------------------------------------------------------

extern std::uint16_t ArchiveOptions;

enum ArchiveOption : std::uint16_t {
  kOptionUseDirectories = 0x0001,  // stored directories below OutputDir, made when missing
  kOptionScanComment = 0x0002,     // the ZIP reader hands the archive comment to its scan hook
  kOptionEntryComments = 0x0004,   // the ZIP reader reads each entry's comment into memory
  kOptionFreeze = 0x0100,          // adding to an archive (no program sets it)
  kOptionDelete = 0x0200,          // deleting from an archive (no program sets it)
  kOptionKeepExtras = 0x8000,      // the ZIP reader keeps the comment and the extra fields
};

void SetArchiveOption(std::uint16_t bits);
void ClearArchiveOption(std::uint16_t bits);
// True when every bit of Bits is set.
bool TestArchiveOption(std::uint16_t bits);

// ---- output directory -------------------------------------------------------

// Put in front of every output name; empty means the current directory.
extern platform::PString<79> OutputDir;

// OutputDir := Path with a '\' added unless it is empty or ends in ':' or
// '\', kept to 79 characters.
void SetOutputDir(std::string_view path);

// ---- file masks ---------------------------------------------------------------

// One mask, a heap node. Dir points to a heap copy of the mask's directory
// part: its length byte and characters, exactly length + 1 bytes.
struct MaskNode {
  std::uint8_t* Dir = nullptr;
  platform::PString<8> Name;  // after wildcard expansion
  platform::PString<4> Ext;   // at most 3 characters used, without the point
  MaskNode* Next = nullptr;
};

// The empty list (both nullptr) selects every entry.
struct MaskList {
  MaskNode* Head = nullptr;
  MaskNode* Tail = nullptr;
};

// The mask's directory part as text ("" when it has none).
std::string_view MaskDir(const MaskNode& node);

// How the masks and the names matched against them are upper-cased: by
// default the run time's upper-casing (a to z and the CP437 letters
// ä ü ö å æ é ñ ç); the ZIP extractor sets the country case map
// (kit::UpCaseIntl).
using CharUpperFunction = char (*)(char);
char RunTimeUpCase(char ch);
extern CharUpperFunction MaskUpCase;

// Sets head and tail to nullptr without releasing the nodes.
void ClearMaskList(MaskList& list);
// Expands the mask and appends a node. False when memory runs out (status 8
// when the directory copy could not be made).
bool AddMask(std::string_view mask, MaskList& list);
// Tests one normalised name (as MatchesMaskList passes it) against one node.
bool MatchMask(std::string_view name, const MaskNode& node);
// True when the list is empty or any node matches the name.
bool MatchesMaskList(std::string_view name, const MaskList& list);
// Releases every node and its directory copy and empties the list.
void FreeMaskList(MaskList& list);

// The text handling that masks and names share: cut to 79 characters,
// '/' to '\', upper-cased through MaskUpCase.
std::string NormaliseMaskText(std::string_view text);

// ---- output names and files ----------------------------------------------------

// The name an archive entry is written under: the stored name cut to 79
// characters with '/' made '\'; without option 1 only its name part, with
// option 1 its stored path without a leading '\', a drive or any '..'
// component; OutputDir in front, cut to 79 characters.
//
// Refused is set when what is left can name no file below OutputDir (an
// empty name, a name of points only, a name that ends in a separator); the
// reader then reports the entry as a file it cannot create (19963) and
// writes nothing.
struct EntryOutputName {
  std::string name;
  bool refused = false;
};
EntryOutputName ArchiveOutputName(std::string_view storedName);

// Creates or truncates Name for writing in records of one byte; with
// option 1 the missing directories on the way are made first. The result
// is left in ArchiveStatus (0 or the I/O error).
void CreateOutputFile(platform::FileVar& f, std::string_view name);

}  // namespace archive
