/*
 * Takes the chosen files from one area to another, both on disk and in the file lists. RunTool
 * gets the destination into WorkConference and WorkArea and hands the matching worker to
 * SelectToolFiles. The workers go through the names 1 to TrackCount with ReadFileTrack. CopyMode
 * and MoveMode choose the stages: 0 does files and entries, 1 the files only, 2 the entries only.
 * MOVE renames the files itself, then uses the copy worker for the entries and the delete worker
 * for the source side.
 */
#include "copy_move_tools.h"

#include <string>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_lists/scan_animation.h"
#include "file_tools.h"
#include "list_edit_tools.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/line_editors.h"
#include "screen/text_output.h"

namespace quiver {

namespace {

constexpr int kOpenAttempts = 20;

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Each text starts with a backspace, which puts it over the opening bracket of the progress bar
// when no progress has been drawn yet.
const char* CopyResultText(std::uint8_t result) {
  switch (result) {
    case 1: return "\bSource and target are the same.";
    case 2: return "\bCannot open source.";
    case 3: return "\bUnable to create taget.";
    default: return "\bError during copy.";
  }
}

// Whether the list's last line ends in a line end (a ^Z at the end, which
// appending takes away, does not count).
bool EndsWithLineEnd(const std::string& name) {
  platform::FileVar f;
  platform::Assign(f, name);
  kit::SetShareMode(true, false);
  platform::Reset(f, 1);
  // A list that cannot be opened counts as properly ended, so the caller adds no line end for it.
  if (platform::IoResult() != 0) return true;
  std::int32_t size = platform::FileSize(f);
  // Starting with a line feed makes an empty file count as ended; the same value is set again
  // after each ^Z, for a file that holds nothing else. "abc" and ^Z steps back to the c and gives
  // false.
  char last = '\n';
  while (size > 0) {
    platform::Seek(f, size - 1);
    platform::ReadRecord(f, &last);
    if (platform::IoResult() != 0 || last != '\x1a') break;
    --size;
    last = '\n';
  }
  platform::Close(f);
  // Reading IoResult clears it, so an error of this close is not taken for one of the next file
  // operation.
  platform::IoResult();
  return last == '\n' || last == '\r';
}

void RunTool(bool move, std::uint16_t conference, std::uint8_t area) {
  ToolPipeCodes pipeCodes;
  // A refused start leaves without EndToolCommand; after a successful one the two early exits
  // below have to call it.
  if (!BeginToolCommand(move ? SysOpTool::Move : SysOpTool::Copy, conference, area)) return;
  kit::SendColour(7, 0);
  kit::SelectConference(static_cast<std::uint8_t>(conference));
  kit::DoorWriteLn(std::string(move ? "Moving from " : "Copying from ") + kit::KitConference.ConferenceName.str() +
                   ", area " + std::to_string(area) + ".");
  if (!AskDestination()) {
    kit::DoorWriteLn();
    return EndToolCommand();
  }
  // With equal areas the worker would append to the very list it reads from, and MOVE would then
  // delete entries from that same list.
  if (WorkConference == conference && WorkArea == area) {
    kit::DoorWriteLn("Target area and source area are the same.");
    return EndToolCommand();
  }
  SelectToolFiles(static_cast<std::uint8_t>(conference), area, move ? MoveTrackedFiles : CopyTrackedFiles);
}

}  // namespace

void RunCopyTool(std::uint16_t conference, std::uint8_t area) { RunTool(false, conference, area); }
void RunMoveTool(std::uint16_t conference, std::uint8_t area) { RunTool(true, conference, area); }

bool AskDestination() {
  kit::DoorWriteLn("Destination conference: ");
  // The area prompt is put on the screen first; the cursor then goes back up one row, to where the
  // conference number is typed.
  kit::DoorWrite("Area                  : \x1b[1A");
  std::string text = std::to_string(WorkConference);
  kit::EditNumber(text, 3, false, '_');
  const std::int32_t number = kit::TextToLong(text);
  // The range is tested on the 32-bit number, before the cast to a byte: 257 would otherwise pass
  // as 1. A refusal here leaves WorkConference unchanged.
  if (kit::EditorAborted || text.empty() || number < 1 || number > 200) {
    kit::DoorWriteLn("* No Change *");
    kit::DoorWriteLn();
    return false;
  }
  WorkConference = static_cast<std::uint8_t>(number);
  // KitConference describes the selected conference, so this has to come before the test for an
  // empty name.
  kit::SelectConference(WorkConference);
  if (!kit::DropFile.ConferenceAllowed(WorkConference)) {
    kit::DoorWriteLn("* No Access *");
    kit::DoorWriteLn();
    return false;
  }
  if (kit::KitConference.ConferenceName.empty()) {
    kit::DoorWriteLn("* Conference has no name *");
    kit::DoorWriteLn();
    return false;
  }
  const std::uint8_t areas = CountConferenceAreas(WorkConference);
  kit::DoorWrite("\x1b[5C[0.." + std::to_string(areas) + "]           : ");
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    // One key is the whole answer: with 3 areas, 0 to 3 are accepted, and the key 2 gives 50 - 48
    // = 2. Other keys are ignored and the wait goes on.
    if (key >= '0' && key <= '0' + areas) {
      WorkArea = static_cast<std::uint8_t>(key - '0');
      kit::DoorWriteLn(std::string(1, static_cast<char>(key)));
      return true;
    }
  }
}

// The result speaks for the list entries. A file that cannot be copied gets its message on the
// screen, but the loop goes on and the result is not changed by it.
bool CopyTrackedFiles(std::uint8_t conference, std::uint8_t area) {
  const bool animation = kit::ScanAnimationOn();
  kit::SetScanAnimation(true);
  kit::SetAbortOnEsc(false);
  const std::string source = AreaFilesDirectory(conference, area);
  const std::string target = AreaFilesDirectory(WorkConference, WorkArea);
  if (CopyMode == 1 || CopyMode == 0) {
    const std::string total = std::to_string(TrackCount);
    for (std::int32_t i = 1; i <= TrackCount; ++i) {
      const std::string name = ReadFileTrack(i);
      kit::DoorWrite("\x1b[2K\x1b[80D");
      kit::DoorWrite("Copying File #" + RightAligned(std::to_string(i), total.size()) + "/" + total + " " +
                     RightAligned(name, 12) + ": [");
      // Stays 2, the text for an unreadable source, when the name is not a plain file name or the
      // source directory is unknown. Only a missing target directory gives 3.
      std::uint8_t result = 2;
      if (IsPlainFileName(name) && !source.empty() && !target.empty())
        result = kit::CopyFileProgress(source + name, target + name, DrawToolProgress);
      else if (IsPlainFileName(name) && !source.empty())
        result = 3;
      if (result == 0)
        kit::DoorWriteLn();
      else
        kit::DoorWriteLn(CopyResultText(result));
    }
  }
  if (CopyMode == 1) return true;

  kit::DoorWrite("Appending DIRX...");
  const std::string base = ListBaseName(WorkConference, WorkArea);
  const std::string listName = base + ".TXT";
  RecoverFileList(base);
  platform::TextVar list;
  // A list with content is extended in place; a missing or empty one is built as a new file and
  // put in place at the end.
  const bool append = kit::FileExists(listName) && kit::FileSizeOf(listName) > 0;
  bool opened = false;
  if (append) {
    // An entry appended after a last line without its line end would
    // become part of that line.
    const bool lineEnded = EndsWithLineEnd(listName);
    platform::Assign(list, listName);
    // The attempts follow each other without a pause. IoResult is read after each one, since an
    // error left standing would affect the next.
    for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) {
      platform::Append(list);
      opened = platform::IoResult() == 0;
    }
    if (!opened) {
      kit::DoorWriteLn("ERROR1!");
      kit::SetScanAnimation(animation);
      return false;
    }
    if (!lineEnded) platform::WriteLn(list);
  } else if (!CreateNewList(list, base)) {
    kit::DoorWriteLn("ERROR!");
    kit::SetScanAnimation(animation);
    return false;
  }
  kit::DoorWriteLn("OK!");

  kit::SetScanAnimation(false);
  kit::FileListEntry* entry = nullptr;
  // Without memory for the entry the loop below does not run, and haveEntry turns the final result
  // to false.
  const bool haveEntry = kit::AllocChecked(entry, sizeof(kit::FileListEntry));
  kit::DoorWrite("Processing [@X07");
  for (std::int32_t i = 1; i <= TrackCount && haveEntry; ++i) {
    const std::string name = ReadFileTrack(i);
    // A name with no entry in the source list adds nothing to the target and is not counted as an
    // error.
    if (kit::FindFileEntry(conference, area, *entry, name, true) == kit::kEntryRead) WriteListEntry(list, *entry);
    DrawToolProgress(static_cast<double>(i) / static_cast<double>(TrackCount));
  }
  kit::DoorWrite("@X07");
  kit::DoorWriteLn();
  platform::Close(list);
  // Closing writes out the text still buffered, so a full disk may show only here.
  bool ok = platform::IoResult() == 0 && haveEntry;
  if (!append) {
    if (ok) {
      // The new list takes effect only after a close without error. Otherwise the .NEW file is
      // erased; entries already appended to an existing list stay there.
      ok = ReplaceFileList(base);
    } else {
      platform::Close(list);
      platform::IoResult();
      platform::Erase(base + ".NEW");
      platform::IoResult();
    }
  }
  if (!ok) kit::DoorWriteLn("ERROR!");
  kit::FreeChecked(entry, sizeof(kit::FileListEntry));
  kit::SetScanAnimation(animation);
  return ok;
}

bool MoveTrackedFiles(std::uint8_t conference, std::uint8_t area) {
  kit::DoorWrite("\x1b[2K\x1b[80D");
  if (MoveMode == 1 || MoveMode == 0) {
    kit::DoorWrite("Moving " + std::to_string(TrackCount) + " file(s)...");
    const std::string source = AreaFilesDirectory(conference, area);
    const std::string target = AreaFilesDirectory(WorkConference, WorkArea);
    int failed = 0;
    for (std::int32_t i = 1; i <= TrackCount; ++i) {
      const std::string name = ReadFileTrack(i);
      // A name that cannot be moved is only counted, so one failure does not stop the files after
      // it.
      if (!IsPlainFileName(name) || source.empty() || target.empty()) {
        ++failed;
        continue;
      }
      platform::Rename(source + name, target + name);
      if (platform::IoResult() != 0) ++failed;
    }
    kit::DoorWriteLn(failed ? std::to_string(failed) + " ERROR(s)!" : "OK!");
  }
  if (MoveMode == 2 || MoveMode == 0) {
    // The files have been dealt with above, so the copy worker is limited to the entries. The
    // source entries are deleted only when the copy reports success; otherwise they would be lost
    // from both lists. Both modes are shared variables and keep the value 2 afterwards.
    CopyMode = 2;
    DeleteMode = 2;
    if (CopyTrackedFiles(conference, area)) return DeleteTrackedFiles(conference, area);
    return false;
  }
  return true;
}

}  // namespace quiver
