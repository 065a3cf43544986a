// The file-list reader: finds a conference's file areas in CONFER.CFG and
// hands a program the entries of an area's text list (DIR<n>.TXT, the held
// files in HOLD\DIR0.TXT) one at a time, reading forward from the top of the
// list or backward from its end, where the newest files stand. The list is
// closed between two calls; the entry carries the positions from which the
// next call goes on.
//
// The reader steps the scan animation and watches for Esc while it reads
// (scan_animation.h); the searches over it are in file_list_search.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "call/bbs_records.h"
#include "runtime/pascal_files.h"
#include "runtime/pascal_string.h"

namespace kit {

#pragma pack(push, 1)

// The run time's 6-byte real: an exponent byte biased by 129 (0 is the value
// 0), then 39 bits of fraction, low byte first, with the sign in the top bit
// of the last byte.
struct Real48 {
  std::uint8_t Bytes[6] = {};

  double Value() const;
  static Real48 From(double value);
};
static_assert(sizeof(Real48) == 6);

constexpr int kMaxDescriptionLines = 60;

// One entry of a file list as the reader parses it. The door allocates it on
// its heap (15421 bytes).
struct FileListEntry {
  Real48 Progress;                  // how far the reader has come, 0 to 100 (percent)
  std::int32_t ListSize;            // the list file's size in bytes
  platform::PString<12> FileName;
  platform::PString<3> FileExt;
  std::int32_t FileSize;            // on disk; 0 when the file is missing
  platform::PString<10> SizeComment;
  bool FileExists;
  bool PayFile;                     // the file costs download credit
  platform::PString<8> FileDate;    // the date word as in the list (YYMMDD)
  // Line i (1 to 60) at index i - 1; lines beginning with '>' are sysop
  // comments, lines beginning with '^' nuke notes.
  platform::PString<255> Description[kMaxDescriptionLines];
  std::int32_t HeaderPos;           // where the entry's header line starts in the list
  std::int32_t ResumePos;           // where the next call goes on
};

#pragma pack(pop)

static_assert(sizeof(FileListEntry) == 15421);
static_assert(offsetof(FileListEntry, Progress) == 0);
static_assert(offsetof(FileListEntry, ListSize) == 6);
static_assert(offsetof(FileListEntry, FileName) == 10);
static_assert(offsetof(FileListEntry, FileExt) == 23);
static_assert(offsetof(FileListEntry, FileSize) == 27);
static_assert(offsetof(FileListEntry, SizeComment) == 31);
static_assert(offsetof(FileListEntry, FileExists) == 42);
static_assert(offsetof(FileListEntry, PayFile) == 43);
static_assert(offsetof(FileListEntry, FileDate) == 44);
static_assert(offsetof(FileListEntry, Description) == 53);
static_assert(offsetof(FileListEntry, HeaderPos) == 15413);
static_assert(offsetof(FileListEntry, ResumePos) == 15417);

// Results of the reader and of the searches over it.
enum FileListResult : std::uint8_t {
  kEntryRead = 0,
  kBadConferenceOrArea = 1,  // a conference above 200 or an area above 9
  kNoFileAreas = 2,
  kListMissing = 3,          // missing or empty
  kListNotOpened = 4,
  kEndOfList = 5,            // its start when reading backward
};

// What an entry without a description line shows.
inline constexpr std::string_view kNoDescriptionText = " No description found.";

// ---- the BBS and its conferences -------------------------------------------

// The reader's own copy of the BBS directory (HALCYON, with a trailing '\'),
// set by FileListReaderInit.
extern std::string ReaderBbsDirectory;
// The same with the '\' added when missing (programs that skip the start-up
// checks, and tests).
void SetReaderBbsDirectory(std::string_view dir);

// The reader's conference record, as the last ReadConferenceRecord left it.
const ConferenceRecord& ReaderConference();

// Record Conf - 1 of CONFER.CFG (record 0 for 0 and 1) into the reader's
// conference record; when the file cannot be opened the record keeps its
// previous contents. A conference beyond the end of the file reads as an
// empty record (no name, no file areas).
void ReadConferenceRecord(std::uint8_t conf);
// 0 when the conference has no file areas, else the number of used areas.
std::uint8_t CountFileAreas(std::uint8_t conf);
// Where the list of an area lies: area 1 to 9 its own directory, or the
// conference's when the list is kept there; area 0 the held files, the HOLD
// folder under the last used area.
std::string AreaDirectory(std::uint8_t conf, std::uint8_t area);

// ---- entries -----------------------------------------------------------------

// Empties the texts and zeroes size, presence and pay flag; the positions,
// Progress and ListSize stay.
void ClearFileEntry(FileListEntry& entry);
// The next entry reading forward: First starts at the top of the list,
// otherwise the reader goes on from Entry.ResumePos.
std::uint8_t GetFileEntry(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, bool first);
// The next entry reading backward, from the list's end when First is set.
std::uint8_t GetFileEntryBackward(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, bool first);
// For the door's page-back and jumps: the next call goes on from Pos, and
// with ReadAgain the line found there is read and passed over first.
void SetResumePosition(std::int32_t pos, FileListEntry& entry, bool readAgain);
// The number of the last non-empty description line, 0 to 60.
std::uint8_t DescriptionLineCount(const FileListEntry& entry);

// The name of a file's list: AreaDirectory + "DIR" + area + ".TXT".
std::string FileListName(std::uint8_t conf, std::uint8_t area);

// ---- text files open for input -------------------------------------------------

// False, with I/O result 104, when T is not open for input.
bool CheckTextInput(platform::TextVar& t);
// The logical position: the DOS position less what is still buffered.
std::int32_t TextFilePos(platform::TextVar& t);
// Moves to Pos and empties the buffer.
void TextFileSeek(platform::TextVar& t, std::int32_t pos);

// ---- the backward text reader -----------------------------------------------------

// A file of 1-byte records read backward in blocks through a heap buffer.
// Position is where the buffered block starts; the next character handed out
// is the last still buffered. BackGetPos and BackSetPos speak of the place
// of the next character: Position plus what is still buffered.
struct BackwardFile {
  platform::FileVar File;
  std::int32_t Position = 0;
  std::int32_t Size = 0;
  std::uint8_t* Buffer = nullptr;
  std::uint16_t BufferSize = 0;
  std::uint16_t Count = 0;  // bytes still buffered
  bool IsOpen = false;
  std::int32_t LineStart = 0;  // where the line BackReadLine gave last starts
};

// 0, the I/O result of a failed open or read, or 203 when the heap cannot
// give the buffer. Every operation does nothing while it is not 0;
// BackAssign sets it back to 0 for the next file.
extern std::uint16_t BackStatus;

void BackAssign(BackwardFile& f, std::string_view name);
// Opens with the file mode's sharing, positioned at the end, with a buffer
// of Size bytes (at least 128).
void BackOpen(BackwardFile& f, std::uint16_t size);
// Kept within the file.
void BackSetPos(BackwardFile& f, std::int32_t pos);
std::int32_t BackGetPos(const BackwardFile& f);
bool BackAtStart(const BackwardFile& f);
// The character before the current one; LF at the start of the file. 1Ah
// bytes at the end of a block read are passed over.
char BackReadChar(BackwardFile& f);
// The line before the current position, without its line end (CR LF or
// LF); a line longer than 255 characters keeps its first 255, as reading
// forward does.
void BackReadLine(BackwardFile& f, std::string& line);
void BackClose(BackwardFile& f);

// ---- the unit ------------------------------------------------------------------------

// The unit's start-up: installs its exit procedure (which frees the
// animation's frames), resets the hooks and switches, and ends the program
// (exit code 0) when HALCYON is not set, the heap cannot hold the
// animation, or the BBS directory holds no CONFER.CFG. A program that links
// the reader calls it after KitUnitsInit and before its own start-up, so
// that its exit procedure runs after the program's and before the serial
// layer's.
void FileListReaderInit();

// What the reader has read of lists so far (bytes through the file layer,
// opens of a list), so that a program or test can see its cost.
struct FileListReadStats {
  std::uint64_t ListBytesRead = 0;
  std::uint64_t ListOpens = 0;
};
FileListReadStats& ReaderStats();

}  // namespace kit
