/*
 * Changes an area's file list by handing a per-entry callback to a list rewriter: the callback may
 * alter the entry, and returning false drops it. Each Run function sets up its command, then
 * passes SelectToolFiles a worker or hangs a hook on the matches. Choices travel in shared
 * variables such as DeleteMode, RemoveMode and the file track, so these have to be set before the
 * workers run.
 */
#include "list_edit_tools.h"

#include <algorithm>
#include <array>
#include <string>

#include "call/caller_routines.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "comment_editor.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_lists/scan_animation.h"
#include "file_tools.h"
#include "screen/text_output.h"

namespace quiver {

namespace {

constexpr std::uint16_t kCommentLines = 5;
// A full line is stored as 46 characters, since AddCommentToList puts '>' in front.
constexpr std::uint8_t kCommentWidth = 45;

// Leaves the given conference selected in KitConference, a side effect later code may see.
std::string ConferenceName(std::uint16_t conference) {
  kit::SelectConference(static_cast<std::uint8_t>(conference));
  return kit::KitConference.ConferenceName.str();
}

bool Marked(const platform::PString<255>& line, char mark) { return !line.empty() && line.chars[0] == mark; }

// Remove mode 1 takes the '>' lines, 2 the '^' lines and the size comment, 0 both.
bool TakesSysOpLines() { return RemoveMode == 1 || RemoveMode == 0; }
bool TakesNukeLines() { return RemoveMode == 2 || RemoveMode == 0; }

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    // Unsigned, so that accented DOS characters pass: byte 132 would be -124 as a signed char and
    // count as a control code.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
  }
  return true;
}

std::string AreaFilesDirectory(std::uint8_t conference, std::uint8_t area) {
  if (area > 0) {
    kit::SelectConference(conference);
    return area <= 9 ? kit::KitConference.AreaDir(area).str() : std::string();
  }
  const std::uint8_t last = CountConferenceAreas(conference);
  if (last == 0) return "";
  return kit::KitConference.AreaDir(last).str() + "HOLD\\";
}

void RunDeleteTool(std::uint16_t conference, std::uint8_t area) {
  ToolPipeCodes pipeCodes;
  // Cleared before the command is set up, so a mode left by MOVE does not carry over.
  DeleteMode = 0;
  if (!BeginToolCommand(SysOpTool::Delete, conference, area)) return;
  kit::SendColour(7, 0);
  kit::DoorWriteLn("Deleting from " + ConferenceName(conference) + ", area " + std::to_string(area) + ".");
  SelectToolFiles(static_cast<std::uint8_t>(conference), area, DeleteTrackedFiles);
}

bool DeleteTrackedFiles(std::uint8_t conference, std::uint8_t area) {
  kit::SetScanAnimation(true);
  kit::SetAbortOnEsc(false);
  // Mode 0 erases files and entries, 1 only the files, 2 only the entries.
  if (DeleteMode == 1 || DeleteMode == 0) {
    const std::string dir = AreaFilesDirectory(conference, area);
    // Tracks count from 1. An empty directory stops the loop at once; otherwise bare names would
    // be deleted from the current directory.
    for (std::int32_t j = 1; j <= TrackCount && !dir.empty(); ++j) {
      const std::string name = ReadFileTrack(j);
      if (IsPlainFileName(name)) kit::DeleteIfExists(dir + name);
    }
  }
  if (DeleteMode == 1) return true;
  return RewriteFileList(conference, area,
                         [](kit::FileListEntry& e) { return !IsFileTracked(kit::EntryFullName(e)); });
}

void RunCommentTool(std::uint16_t conference, std::uint8_t area) {
  ToolPipeCodes pipeCodes;
  BeginToolCommand(SysOpTool::Comment, conference, area);
  kit::SendColour(7, 0);
  // The work is done through this hook, so no worker is passed below.
  TakeToolMatch = EditFileComment;
  SelectToolFiles(static_cast<std::uint8_t>(conference), area, nullptr);
}

void EditFileComment(kit::FileListEntry& entry) {
  CommentEditorOutput = kit::DoorWrite;
  MessageTextBuffer* buffer = nullptr;
  if (!kit::AllocChecked(buffer, sizeof(MessageTextBuffer))) {
    kit::DoorWriteLn("@X07Not enough memory.");
    return;
  }
  for (auto& line : buffer->Lines) line.assign("");
  buffer->LineCount = 0;
  buffer->MaxLines = kCommentLines;
  buffer->MaxWidth = kCommentWidth;
  kit::DoorWriteLn();
  // Repeats kCommentLines and kCommentWidth as text; change them together.
  kit::DoorWriteLn("Start your comment, you have 5 Lines / 45 chars each");
  // Any result but 0 leaves the list untouched.
  if (EditComment(*buffer) == 0) AddCommentToList(entry, *buffer);
  kit::FreeChecked(buffer, sizeof(MessageTextBuffer));
}

bool AddCommentToList(const kit::FileListEntry& target, const MessageTextBuffer& comment) {
  const std::string name = kit::EntryFullName(target);
  // A comment of zero lines still adds one bare '>'. The upper limit keeps the index inside Lines.
  const int count = std::clamp<int>(comment.LineCount, 1, static_cast<int>(kMessageTextLines));
  return RewriteFileList(WorkConference, WorkArea, [&](kit::FileListEntry& e) {
    if (kit::EntryFullName(e) != name) return true;
    // With three lines stored, a two-line comment fills Description[3] and [4]; lines beyond the
    // last slot are dropped.
    const int last = StoredLineCount(e);
    if (last == 0) e.Description[0].assign("");
    for (int j = 1; j <= count && last + j <= kit::kMaxDescriptionLines; ++j)
      e.Description[last + j - 1].assign(">" + comment.Lines[j - 1].str());
    return true;
  });
}

void RunRemoveCommentTool(std::uint16_t conference, std::uint8_t area) {
  ToolPipeCodes pipeCodes;
  if (!BeginToolCommand(SysOpTool::RemoveComment, conference, area)) return;
  kit::SendColour(7, 0);
  kit::DoorWriteLn("Removing comments in " + ConferenceName(conference) + ", area " + std::to_string(area) + ".");
  ToolMatchHasWork = EntryHasComments;
  SelectToolFiles(static_cast<std::uint8_t>(conference), area, RemoveCommentsFromList);
}

// Applies the same tests as StripComments, so the two must change together.
bool EntryHasComments(const kit::FileListEntry& entry) {
  if (TakesNukeLines() && !entry.SizeComment.empty()) return true;
  const int lines = kit::DescriptionLineCount(entry);
  for (int i = 0; i < lines; ++i) {
    if (TakesSysOpLines() && Marked(entry.Description[i], '>')) return true;
    if (TakesNukeLines() && Marked(entry.Description[i], '^')) return true;
  }
  return false;
}

void StripComments(kit::FileListEntry& entry) {
  // Kept lines are packed from slot 0 and the rest stay empty: "text", ">a", "more" becomes
  // "text", "more". A gap would hide what follows it from a writer that stops at the first empty
  // line.
  std::array<platform::PString<255>, kit::kMaxDescriptionLines> work{};
  if (TakesNukeLines()) entry.SizeComment.assign("");
  int next = 0;
  for (const auto& line : entry.Description) {
    if (TakesSysOpLines() && Marked(line, '>')) continue;
    if (TakesNukeLines() && Marked(line, '^')) continue;
    work[next++] = line;
  }
  for (int i = 0; i < kit::kMaxDescriptionLines; ++i) entry.Description[i] = work[i];
}

bool RemoveCommentsFromList(std::uint8_t conference, std::uint8_t area) {
  kit::SetScanAnimation(true);
  kit::SetAbortOnEsc(false);
  // Erasing the line does not move the cursor, so it is sent back to the left edge separately.
  kit::DoorWrite("\x1b[2K\x1b[80D");
  const std::string base = ListBaseName(conference, area);
  // Recovery comes before the backup, so that the backup is taken of the recovered list.
  RecoverFileList(base);
  if (!CreateListBackup(base)) return false;
  kit::SetScanAnimation(false);
  kit::DoorWriteLn("Removing Comments of " + std::to_string(TrackCount) + " file(s).");
  return WriteRewrittenList(conference, area, [](kit::FileListEntry& e) {
    if (IsFileTracked(kit::EntryFullName(e))) StripComments(e);
    return true;
  });
}

}  // namespace quiver
