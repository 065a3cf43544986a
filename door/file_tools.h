// The frame that the sysop's file tools (COPY, MOVE, DELETE, COMMENT and
// REMOVE COMMENT) share: the banner and the three-way menu, the choice of
// files by a typed wildcard with a question per match or from the caller's
// tag database, the per-node track file of the chosen names, the end
// screen, and the one safe way in which a file list is rewritten (through
// DIR<n>.NEW, with a DIR<n>.BAK of the list as it was before the command),
// which the optimizer follows too.
//
// A list is never lost: the old list is deleted only once the whole new
// one is written and closed, so a run stopped at any point leaves the old
// list, the new list, or at worst the whole .NEW beside the .BAK; the next
// tool that touches the list gives that .NEW the list's name again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/pascal_files.h"
#include "runtime/pascal_string.h"

namespace kit {
struct FileListEntry;
}

namespace quiver {

#pragma pack(push, 1)
// One record of QVTRACK.<node>: a chosen file as its list entry names it.
struct FileTrackRecord {
  platform::PString<12> Name;
};
#pragma pack(pop)
static_assert(sizeof(FileTrackRecord) == 13);

enum class SysOpTool : std::uint8_t { Copy, Move, Delete, Comment, RemoveComment };

// ---- the command state, reset at the start of every tool command -------------
extern std::int32_t TrackCount;
extern std::uint8_t WorkConference, WorkArea;
extern bool StopTool;
extern bool SpeedMode;
extern bool BackupDue;
// The menu's answer per tool: 1, 2, or 0 for the third choice.
extern std::uint8_t CopyMode, DeleteMode, MoveMode, RemoveMode;
extern SysOpTool CurrentTool;

// What a tool does with a match it takes, and the REMOVE COMMENT member's
// test whether an entry has anything to remove; set by each command.
using ToolTake = std::function<void(kit::FileListEntry&)>;
using ToolTest = std::function<bool(const kit::FileListEntry&)>;
// The worker that runs over the chosen files (source conference and area).
using ToolWorker = std::function<bool(std::uint8_t conference, std::uint8_t area)>;
extern ToolTake TakeToolMatch;
extern ToolTest ToolMatchHasWork;

std::string TrackFileName();  // QVTRACK.<node> in the BBS directory

// Frame steps 1 to 5 for Tool: screen, state, banner and (not COMMENT) the
// menu, whose answer goes into the tool's mode. False when Esc left the
// menu: the command then ends at once. Pipe codes are on afterwards; the
// command switches them off through ToolPipeCodes.
bool BeginToolCommand(SysOpTool tool, std::uint16_t conference, std::uint8_t area);
// Switches the kit's pipe-code expansion on for a command's lifetime and
// off again on every way out.
struct ToolPipeCodes {
  ToolPipeCodes();
  ~ToolPipeCodes();
  ToolPipeCodes(const ToolPipeCodes&) = delete;
  ToolPipeCodes& operator=(const ToolPipeCodes&) = delete;
};

int ChooseToolMode();
void ToolChoiceMarker(int current, int previous);
std::uint8_t CountConferenceAreas(std::uint8_t conference);
void AskToolMatch(kit::FileListEntry& entry);

// The flag-database question, then one of the two selections with Worker.
void SelectToolFiles(std::uint8_t conference, std::uint8_t area, const ToolWorker& worker);
void SelectByWildcard(std::uint8_t conference, std::uint8_t area, const ToolWorker& worker);
void SelectFromFlags(const ToolWorker& worker);

bool AppendFileTrack(const std::string& name);
bool IsFileTracked(const std::string& name);
std::string ReadFileTrack(std::int32_t n);
bool FlagsFromOneArea();

// One entry as list lines: the header, then its description lines up to
// the last non-empty one.
void WriteListEntry(platform::TextVar& list, const kit::FileListEntry& entry);
// The entry's own description lines: those up to the last non-empty one,
// none when the reader only put in its text for an entry without any.
int StoredLineCount(const kit::FileListEntry& entry);
void EndToolCommand();

// ---- list files -----------------------------------------------------------------
// L: the list's directory + "DIR" + area; the list is L ".TXT", the list
// being written L ".NEW", the backup L ".BAK".
std::string ListBaseName(std::uint8_t conference, std::uint8_t area);
// A run stopped between deleting a list and renaming its new list leaves
// no L.TXT but the whole L.NEW beside L.BAK: that L.NEW becomes the list.
// True when the list is there (again).
bool RecoverFileList(const std::string& base);
// Copies L.TXT over L.BAK: "Making a backup.." then "OK!" or "ERROR!".
bool CopyListBackup(const std::string& base);
// The rewrite's backup step: the command's first rewrite makes the backup,
// later ones leave it as it is. False when the backup failed.
bool CreateListBackup(const std::string& base);
// Puts the closed, whole L.NEW in the place of L.TXT. On failure the old
// list stays (L.NEW is erased), or, when only the rename failed, L.NEW
// stays beside L.BAK for RecoverFileList.
bool ReplaceFileList(const std::string& base);
// Creates L.NEW as a text file, up to 20 attempts.
bool CreateNewList(platform::TextVar& list, const std::string& base);

// The change a rewrite makes to one entry: false drops it.
using EntryEdit = std::function<bool(kit::FileListEntry&)>;
// The list rewrite of (Conference, Area): backup, then every entry of the
// list through Edit into L.NEW, then L.NEW in the place of L.TXT. False,
// with "ERROR!", when the list is left as it was.
bool RewriteFileList(std::uint8_t conference, std::uint8_t area, const EntryEdit& edit, bool backupFirst = true);
// Rewrite steps 3 to 6 (after the backup step).
bool WriteRewrittenList(std::uint8_t conference, std::uint8_t area, const EntryEdit& edit);

// The three cells of progress the tools draw: "@X0F" + bar + "@X07]" ESC "[21D".
void DrawToolProgress(double fraction);

}  // namespace quiver
