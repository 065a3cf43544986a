/*
 * Runs the sysop file tools from banner to end screen and rewrites a file list without giving up
 * the old one too early. BeginToolCommand resets the shared state, then a selection, by wildcard
 * or from the flag file, passes each match to AskToolMatch, and a match taken goes to
 * TakeToolMatch or into the node's track file. When names were tracked the worker runs once over
 * them, and EndToolCommand deletes the track file. List changes go through RewriteFileList:
 * recover, back up, write .NEW, then swap. The state lives in globals, so one command must finish
 * before the next begins.
 */
#include "file_tools.h"

#include <array>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "door_config.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_lists/scan_animation.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/line_editors.h"
#include "screen/sysop_console.h"
#include "screen/text_output.h"
#include "tag_database.h"

namespace quiver {

// Both the number of names tracked and the place of the next record: AppendFileTrack raises it and
// writes at TrackCount - 1, and at 0 it starts the file afresh.
std::int32_t TrackCount = 0;
std::uint8_t WorkConference = 0, WorkArea = 0;
bool StopTool = false;
bool SpeedMode = false;
bool BackupDue = true;
std::uint8_t CopyMode = 0, DeleteMode = 0, MoveMode = 0, RemoveMode = 0;
SysOpTool CurrentTool = SysOpTool::Copy;
// BeginToolCommand clears both hooks, so a command must set them after that call. With
// TakeToolMatch empty a match is tracked by name; a hook that does not call AppendFileTrack leaves
// TrackCount at 0, and then the worker does not run.
ToolTake TakeToolMatch;
ToolTest ToolMatchHasWork;

namespace {

constexpr int kOpenAttempts = 20;
constexpr char kFilled = '\xDB';  // character 219
constexpr char kEmpty = '\xB1';   // character 177

bool g_animationWasOn = false;
std::array<std::string, 3> g_menu;

struct ToolTexts {
  std::array<const char*, 3> menu;
  const char* title;
  const char* prompt;
  const char* word;
};

const ToolTexts& TextsOf(SysOpTool tool) {
  static const ToolTexts kCopy{{"Copy Files Only", "Copy Descriptions Only", "Copy Files and Descriptions"},
                               "Sysop Tools [COPY]",
                               "[ENTER]Copy [N]o [S]peedMode [ESC]Exit [n/d/s/esc]: ",
                               "COPY"};
  static const ToolTexts kMove{{"Move Files Only", "Move Descriptions Only", "Move Files and Descriptions"},
                               "Sysop Tools [MOVE]",
                               "[ENTER]MOVE [N]o [S]peedMode [ESC]Exit [n/d/s/esc]: ",
                               "MOVE"};
  static const ToolTexts kDelete{{"Delete Files Only", "Delete Descriptions Only", "Delete Files and Descriptions"},
                                 "Sysop Tools [DELETE]",
                                 "[ENTER]Delete [N]o [S]peedMode [ESC]Exit [n/d/s/esc]: ",
                                 "DELETE"};
  static const ToolTexts kComment{{"", "", ""},
                                  "Sysop Tools [COMMENT]",
                                  "[ENTER]Comment [N]o [S]peedMode [ESC]Exit [n/s/esc]: ",
                                  "COMMENT"};
  static const ToolTexts kRemove{
      {"Only Remove SysOp comments", "Only Remove VEX-NuKE comments", "Remove SysOp and VEX-NuKE comments"},
      "Sysop Tools [REMOVE COMMENT]",
      "[ENTER]Remove comment [N]o [S]peedMode [ESC]Exit [n/s/esc]: ",
      "REMOVE"};
  switch (tool) {
    case SysOpTool::Copy: return kCopy;
    case SysOpTool::Move: return kMove;
    case SysOpTool::Delete: return kDelete;
    case SysOpTool::Comment: return kComment;
    case SysOpTool::RemoveComment: break;
  }
  return kRemove;
}

const std::string& Fg(int n) { return BlackColourCodes[kForeground1 + n - 1]; }

std::uint8_t UpperKey(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 32) : key;
}

bool FlagFileHasRecords() {
  return kit::FileExists(FlagFileName()) && kit::FileSizeOf(FlagFileName()) > 0;
}

// Opens with up to 20 attempts, each a Reset or a Rewrite.
bool OpenTyped(platform::FileVar& f, const std::string& name, std::uint16_t size, bool create) {
  platform::Assign(f, name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Rewrite empties an existing file while Reset needs one to be there, so create must be false
    // wherever earlier records are to be kept.
    if (create)
      platform::Rewrite(f, size);
    else
      platform::Reset(f, size);
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

bool OpenFlagsShared(platform::FileVar& f) {
  kit::SetShareMode(true, false);
  return OpenTyped(f, FlagFileName(), sizeof(FlagRecord), false);
}

void CloseQuietly(platform::FileVar& f) {
  platform::Close(f);
  platform::IoResult();
}

void Take(kit::FileListEntry& entry) {
  if (TakeToolMatch)
    TakeToolMatch(entry);
  else
    AppendFileTrack(kit::EntryFullName(entry));
}

}  // namespace

// The destructor sets the switch to false rather than to its former value, so these objects must
// not be nested: the end of an inner one would switch the codes off for the outer one.
ToolPipeCodes::ToolPipeCodes() { kit::PipeCodesOn = true; }
ToolPipeCodes::~ToolPipeCodes() { kit::PipeCodesOn = false; }

std::string TrackFileName() { return kit::BbsDirectory + "QVTRACK." + std::to_string(kit::NodeNumber); }

bool BeginToolCommand(SysOpTool tool, std::uint16_t conference, std::uint8_t area) {
  kit::SendColour(7, 0);
  kit::DoorClearScreen();
  kit::DoorWriteLn();
  CurrentTool = tool;
  TrackCount = 0;
  StopTool = false;
  BackupDue = true;
  WorkConference = static_cast<std::uint8_t>(conference);
  WorkArea = area;
  kit::PipeCodesOn = true;
  g_animationWasOn = kit::ScanAnimationOn();
  TakeToolMatch = nullptr;
  ToolMatchHasWork = nullptr;
  const ToolTexts& texts = TextsOf(tool);
  for (int i = 0; i < 3; ++i) g_menu[i] = texts.menu[i];
  kit::DoorWriteLn(Fg(4) + "Quiver v1.20" + " " + Fg(1) + "- " + Fg(4) + texts.title);
  kit::DoorWriteLn();
  if (tool == SysOpTool::Comment) return true;
  const int choice = ChooseToolMode();
  if (choice < 0) return false;
  // ChooseToolMode returns the row number, and the third row is stored as 0: choices 1, 2 and 3
  // become modes 1, 2 and 0.
  const auto mode = static_cast<std::uint8_t>(choice == 3 ? 0 : choice);
  switch (tool) {
    case SysOpTool::Copy: CopyMode = mode; break;
    case SysOpTool::Move: MoveMode = mode; break;
    case SysOpTool::Delete: DeleteMode = mode; break;
    case SysOpTool::RemoveComment: RemoveMode = mode; break;
    case SysOpTool::Comment: break;
  }
  return true;
}

// Returns 1 to 3 on Enter and -1 on Esc. The arrows wrap round, so Up on 1 gives 3, and a digit
// only moves the marker without confirming.
int ChooseToolMode() {
  for (int i = 1; i <= 3; ++i)
    kit::DoorWriteLn(" " + Fg(3) + "[" + Fg(2) + kit::TwoDigits(static_cast<std::uint8_t>(i)) + Fg(3) + "]" + Fg(1) +
                     "  " + g_menu[i - 1]);
  kit::DoorWriteLn();
  kit::DoorWrite(" Your choice\xC4\xC4--: ");
  int current = 3, previous = 3;
  ToolChoiceMarker(current, previous);
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    if (key >= '1' && key <= '3') {
      previous = current;
      current = key - '0';
    } else if (key == kit::kKeyUp) {
      previous = current;
      current = current == 1 ? 3 : current - 1;
    } else if (key == kit::kKeyDown) {
      previous = current;
      current = current == 3 ? 1 : current + 1;
    } else if (key == kit::kKeyEnter) {
      kit::DoorWriteLn();
      kit::DoorWriteLn();
      return current;
    } else if (key == kit::kKeyEsc) {
      return -1;
    } else {
      continue;
    }
    ToolChoiceMarker(current, previous);
  }
}

// The fixed positions rely on the screen as BeginToolCommand leaves it: the banner fills rows 1 to
// 3, so choice 1 stands on row 4 (1 + 3) and the prompt on row 8 ends before column 19. The
// previous row is drawn first, so that when both numbers are equal the marked form remains.
void ToolChoiceMarker(int current, int previous) {
  kit::DoorGotoXY(0, static_cast<std::uint8_t>(previous + 3));
  kit::DoorWrite(Fg(3) + " [" + Fg(2) + kit::TwoDigits(static_cast<std::uint8_t>(previous)) + Fg(3) + "] ");
  kit::DoorGotoXY(0, static_cast<std::uint8_t>(current + 3));
  kit::DoorWrite(Fg(4) + ">" + Fg(3) + "[" + Fg(2) + kit::TwoDigits(static_cast<std::uint8_t>(current)) + Fg(3) +
                 "]" + Fg(4) + "<" + "\x1b[1D");
  kit::DoorGotoXY(19, 8);
  std::string answer = std::to_string(current);
  if (answer.size() < 2) answer.resize(2, '_');
  kit::DoorWrite(Fg(2) + answer);
  if (current < 10) kit::DoorWrite("\x1b[1D");
}

// Stops at the first area without a directory, at most 9, so areas 1, 2 and 4 count as 2. The
// conference stays selected afterwards.
std::uint8_t CountConferenceAreas(std::uint8_t conference) {
  kit::SelectConference(conference);
  std::uint8_t k = 0;
  while (k < 9 && !kit::KitConference.AreaDir(k + 1).empty()) ++k;
  return k;
}

void AskToolMatch(kit::FileListEntry& entry) {
  const ToolTexts& texts = TextsOf(CurrentTool);
  kit::DoorWrite("\x1b[2K\x1b[12D");
  kit::DoorWriteLn("|07Found: " + kit::EntryFullName(entry) + ", " + std::to_string(entry.FileSize) + " bytes.");
  const bool remove = CurrentTool == SysOpTool::RemoveComment;
  // This test comes before speed mode, so an entry with nothing to remove is not taken there
  // either.
  if (remove && ToolMatchHasWork && !ToolMatchHasWork(entry)) {
    kit::DoorWriteLn("This file has no comment, skipping.");
  } else {
    kit::DoorWrite(texts.prompt);
    if (SpeedMode) {
      kit::DoorWriteLn(texts.word);
      Take(entry);
    } else {
      for (;;) {
        const std::uint8_t key = UpperKey(kit::DoorReadKey());
        if (key == kit::kKeyEnter) {
          kit::DoorWriteLn(texts.word);
          Take(entry);
        } else if (key == 'N') {
          kit::DoorWriteLn("N");
        } else if (key == 'S') {
          kit::DoorWriteLn("S");
          // Speed mode holds for the rest of this selection: later matches are taken without
          // waiting for a key. Both selections clear it when they start.
          SpeedMode = true;
          if (!remove) kit::DoorWriteLn(texts.word);
          Take(entry);
        } else if (key == kit::kKeyEsc) {
          kit::DoorWriteLn("ABORT");
          // Ends the search but not the command: names taken before Esc are still handed to the
          // worker.
          StopTool = true;
        } else {
          continue;
        }
        break;
      }
    }
  }
  kit::DoorWriteLn();
  kit::DoorWrite("Searching ");
}

void SelectToolFiles(std::uint8_t conference, std::uint8_t area, const ToolWorker& worker) {
  if (!FlagFileHasRecords()) return SelectByWildcard(conference, area, worker);
  kit::DoorWrite("Use flag database? [Y/n]: ");
  for (;;) {
    const std::uint8_t key = UpperKey(kit::DoorReadKey());
    if (key == kit::kKeyEsc) {
      kit::DoorWrite("Exit.");
      return;
    }
    if (key == 'N') {
      kit::DoorWriteLn("No.");
      return SelectByWildcard(conference, area, worker);
    }
    if (key == kit::kKeyEnter || key == 'Y') {
      kit::DoorWriteLn("Yes.");
      return SelectFromFlags(worker);
    }
  }
}

void SelectByWildcard(std::uint8_t conference, std::uint8_t area, const ToolWorker& worker) {
  SpeedMode = false;
  kit::FileListEntry* entry = nullptr;
  if (!kit::AllocChecked(entry, sizeof(kit::FileListEntry))) {
    kit::DoorWriteLn("@X07Not enough memory.");
    return EndToolCommand();
  }
  if (CurrentTool == SysOpTool::Comment) {
    kit::SelectConference(conference);
    kit::DoorWriteLn("Commenting in " + kit::KitConference.ConferenceName.str() + ", area " + std::to_string(area) +
                     ".");
  }
  RecoverFileList(ListBaseName(conference, area));
  kit::DoorWrite("Enter filename (wildcards are allowed): ");
  std::string mask;
  kit::EditLine(mask, 12, true, true, '_');
  if (mask.empty() || kit::EditorAborted) {
    kit::DoorWriteLn();
  } else {
    kit::DoorWriteLn();
    kit::DoorWrite("Searching ");
    // A comment rewrites the list being searched: the search then finds
    // its place again by counting the matches it has passed.
    std::int32_t passed = 0;
    std::uint8_t result = kit::FindFileEntry(conference, area, *entry, mask, true);
    while (result == kit::kEntryRead && !StopTool) {
      AskToolMatch(*entry);
      ++passed;
      if (StopTool) break;
      // The first call returns match 1 again and each further call moves on by one. With passed at
      // 3 the loop steps three times, from match 1 to match 4, the next one not yet asked about.
      if (CurrentTool == SysOpTool::Comment) {
        result = kit::FindFileEntry(conference, area, *entry, mask, true);
        for (std::int32_t k = 0; k < passed && result == kit::kEntryRead; ++k)
          result = kit::FindFileEntry(conference, area, *entry, mask, false);
      } else {
        result = kit::FindFileEntry(conference, area, *entry, mask, false);
      }
    }
    if (TrackCount > 0 && worker) worker(conference, area);
  }
  kit::FreeChecked(entry, sizeof(kit::FileListEntry));
  EndToolCommand();
}

void SelectFromFlags(const ToolWorker& worker) {
  SpeedMode = false;
  // The worker gets one conference and area for all names, so flags from several areas are
  // refused. Comment sets WorkConference and WorkArea per record instead, and may mix them.
  if (CurrentTool != SysOpTool::Comment && !FlagsFromOneArea()) {
    kit::DoorWriteLn("All files in the flag database must be from the same area.");
    return EndToolCommand();
  }
  kit::FileListEntry* entry = nullptr;
  if (!kit::AllocChecked(entry, sizeof(kit::FileListEntry))) {
    kit::DoorWriteLn("@X07Not enough memory.");
    return EndToolCommand();
  }
  std::uint8_t conference = 0, area = 0;
  bool searching = false;
  // The flag file is opened, read and closed again for each record, so it is not held open while
  // AskToolMatch waits for a key. The record count is taken anew each time; record i lies at
  // position i - 1.
  for (std::int32_t i = 1; !StopTool; ++i) {
    platform::FileVar f;
    if (!OpenFlagsShared(f)) {
      kit::DoorWriteLn(" Error trying to read database.");
      StopTool = true;
      break;
    }
    const std::int32_t records = platform::FileSize(f);
    FlagRecord r{};
    const bool have = i <= records;
    if (have) {
      platform::Seek(f, i - 1);
      platform::ReadRecord(f, &r);
      platform::InOutCheck();
    }
    CloseQuietly(f);
    if (!have) break;  // a record cut short at the end is none
    const bool last = i >= records;
    // Values too large for a byte are held at 255 instead of wrapping: a conference of 300 becomes
    // 255, not 44. The range test before RecoverFileList then leaves them out.
    conference = static_cast<std::uint8_t>(r.Conference > 255 ? 255 : r.Conference);
    area = static_cast<std::uint8_t>(r.Area > 255 ? 255 : r.Area);
    if (CurrentTool == SysOpTool::Comment) {
      WorkConference = conference;
      WorkArea = area;
    }
    if (!searching) {
      kit::DoorWriteLn();
      kit::DoorWrite("Searching ");
      searching = true;
    }
    if (conference <= 200 && area <= 9) RecoverFileList(ListBaseName(conference, area));
    if (kit::FindFileEntry(conference, area, *entry, r.Name.view(), true) == kit::kEntryRead) AskToolMatch(*entry);
    if (last) StopTool = true;
  }
  if (TrackCount > 0 && worker) worker(conference, area);
  kit::FreeChecked(entry, sizeof(kit::FileListEntry));
  EndToolCommand();
}

bool AppendFileTrack(const std::string& name) {
  platform::FileVar f;
  // A track file left by an earlier command is not added to: with TrackCount at 0 the file is
  // created anew. The first name then raises the count to 1 and goes to position 0, the second to
  // position 1.
  const bool update = kit::FileExists(TrackFileName()) && TrackCount > 0;
  if (!OpenTyped(f, TrackFileName(), sizeof(FileTrackRecord), !update)) return false;
  ++TrackCount;
  FileTrackRecord r{};
  r.Name = name.substr(0, 12);
  platform::Seek(f, TrackCount - 1);
  platform::WriteRecord(f, &r);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
  return true;
}

bool IsFileTracked(const std::string& name) {
  platform::FileVar f;
  if (!OpenTyped(f, TrackFileName(), sizeof(FileTrackRecord), false)) return false;
  const std::string wanted = kit::UpperCaseText(name);
  bool found = false;
  FileTrackRecord r{};
  while (!found && platform::FilePos(f) < platform::FileSize(f)) {
    platform::ReadRecord(f, &r);
    platform::InOutCheck();
    found = kit::UpperCaseText(r.Name.view()) == wanted;
  }
  CloseQuietly(f);
  return found;
}

// Names count from 1. A number out of range skips the read and returns the empty name of the
// zeroed record, the same answer as for a file that does not open.
std::string ReadFileTrack(std::int32_t n) {
  platform::FileVar f;
  if (!OpenTyped(f, TrackFileName(), sizeof(FileTrackRecord), false)) return "";
  FileTrackRecord r{};
  if (n >= 1 && n <= platform::FileSize(f)) {
    platform::Seek(f, n - 1);
    platform::ReadRecord(f, &r);
    platform::InOutCheck();
  }
  CloseQuietly(f);
  return r.Name.str();
}

// Comparing each record with the one before is enough, as equality carries along the chain. One
// record, or none, passes; a file that cannot be opened does not.
bool FlagsFromOneArea() {
  platform::FileVar f;
  if (!OpenFlagsShared(f)) return false;
  FlagRecord r{}, before{};
  bool first = true, same = true;
  while (same && platform::FilePos(f) < platform::FileSize(f)) {
    platform::ReadRecord(f, &r);
    platform::InOutCheck();
    if (!first && (r.Conference != before.Conference || r.Area != before.Area)) same = false;
    before = r;
    first = false;
  }
  CloseQuietly(f);
  return same;
}

void WriteListEntry(platform::TextVar& list, const kit::FileListEntry& entry) {
  std::string header = kit::EntryFullName(entry) + " " + (entry.PayFile ? "P" : "F") + " " + entry.FileDate.str();
  if (!entry.SizeComment.empty()) header += " " + entry.SizeComment.str();
  platform::WriteLn(list, header);
  const int lines = StoredLineCount(entry);
  for (int i = 0; i < lines; ++i) platform::WriteLn(list, entry.Description[i].view());
}

int StoredLineCount(const kit::FileListEntry& entry) {
  const int lines = kit::DescriptionLineCount(entry);
  // The reader's stand-in for an entry without description is not the list's.
  if (lines == 1 && entry.Description[0].view() == kit::kNoDescriptionText) return 0;
  return lines;
}

// Comes after the worker, which may still need the track file. It also turns abort on Esc back on,
// which RewriteFileList leaves off.
void EndToolCommand() {
  kit::DeleteIfExists(TrackFileName());
  kit::SetScanAnimation(g_animationWasOn);
  kit::SetAbortOnEsc(true);
  kit::DoorWrite("\x1b[12D|07(Pause)...Press Space to Resume.");
  kit::DoorReadKey();
}

// ---- list files ------------------------------------------------------------------

std::string ListBaseName(std::uint8_t conference, std::uint8_t area) {
  return kit::AreaDirectory(conference, area) + "DIR" + std::to_string(area);
}

bool RecoverFileList(const std::string& base) {
  const std::string list = base + ".TXT", fresh = base + ".NEW";
  // The old list is deleted only after its new list was closed whole, and
  // only by a command that made its backup first.
  if (!kit::FileExists(list) && kit::FileExists(fresh) && kit::FileExists(base + ".BAK")) {
    platform::Rename(fresh, list);
    platform::IoResult();
  }
  return kit::FileExists(list);
}

bool CopyListBackup(const std::string& base) {
  kit::DeleteIfExists(base + ".BAK");
  kit::DoorWrite("Making a backup..");
  const bool ok = kit::CopyFileProgress(base + ".TXT", base + ".BAK") == 0;
  kit::DoorWriteLn(ok ? "OK!" : "ERROR!");
  return ok;
}

// BackupDue is cleared only after a good copy, so a failed backup is tried again by the next
// rewrite. Once it is cleared, later rewrites skip the copy, which would replace the list from
// before the command with one already changed.
bool CreateListBackup(const std::string& base) {
  if (!BackupDue) return true;
  if (!CopyListBackup(base)) return false;
  BackupDue = false;
  return true;
}

bool ReplaceFileList(const std::string& base) {
  const std::string list = base + ".TXT", fresh = base + ".NEW";
  if (kit::FileExists(list)) {
    platform::Erase(list);
    if (platform::IoResult() != 0) {
      // Another node holds the list open: it stays as it was.
      platform::Erase(fresh);
      platform::IoResult();
      return false;
    }
  }
  // From the erase until this rename there is no .TXT, only the whole .NEW. A failure here must
  // leave .NEW in place, since RecoverFileList can finish the step when a .BAK is there too.
  platform::Rename(fresh, list);
  return platform::IoResult() == 0;
}

// Rewrite empties any .NEW that is already there, so RecoverFileList must have run first: that
// file may be the only complete new list.
bool CreateNewList(platform::TextVar& list, const std::string& base) {
  platform::Assign(list, base + ".NEW");
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    platform::Rewrite(list);
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

// The bar of 20 cells and the bracket take 21 columns, and moving back 21 puts the next bar over
// this one. A progress of 50 arrives here as 0.5.
void DrawToolProgress(double fraction) {
  kit::DoorWrite("@X0F");
  kit::DrawProgressBar(fraction, 20, kFilled, kEmpty);
  kit::DoorWrite("@X07]\x1b[21D");
}

// Recovery has to come first because the backup copies .TXT, and would find nothing to copy if a
// stopped run had left only .NEW. Abort on Esc is switched off before the list is read, so that a
// key does not cut the rewrite short.
bool RewriteFileList(std::uint8_t conference, std::uint8_t area, const EntryEdit& edit, bool backupFirst) {
  kit::SetScanAnimation(true);
  kit::SetAbortOnEsc(false);
  const std::string base = ListBaseName(conference, area);
  RecoverFileList(base);
  // Without a backup the old list is not given up.
  if (backupFirst && !CreateListBackup(base)) return false;
  return WriteRewrittenList(conference, area, edit);
}

bool WriteRewrittenList(std::uint8_t conference, std::uint8_t area, const EntryEdit& edit) {
  const std::string base = ListBaseName(conference, area);
  kit::FileListEntry* entry = nullptr;
  kit::SetScanAnimation(false);
  kit::DoorWrite("Processing [");
  platform::TextVar list;
  // The flag created tells whether .NEW is this function's to erase. The file is closed first, and
  // the errors of both steps are dropped, since the result is false in any case.
  auto fail = [&](bool created) {
    if (created) {
      platform::Close(list);
      platform::IoResult();
      platform::Erase(base + ".NEW");
      platform::IoResult();
    }
    kit::DoorWriteLn("ERROR!");
    kit::SetScanAnimation(true);
    kit::FreeChecked(entry, sizeof(kit::FileListEntry));
    return false;
  };
  if (!kit::AllocChecked(entry, sizeof(kit::FileListEntry))) return fail(false);
  if (!CreateNewList(list, base)) return fail(false);
  std::uint8_t result = kit::GetFileEntry(conference, area, *entry, true);
  // A list without a first entry is treated as a failure too, so an empty or unreadable list is
  // not replaced.
  if (result != kit::kEntryRead) return fail(true);
  while (result == kit::kEntryRead) {
    if (edit(*entry)) WriteListEntry(list, *entry);
    DrawToolProgress(entry->Progress.Value() / 100.0);
    result = kit::GetFileEntry(conference, area, *entry, false);
  }
  // A list that could not be read to its end is not replaced by its part.
  if (result != kit::kEndOfList) return fail(true);
  platform::Close(list);
  if (platform::IoResult() != 0) return fail(true);  // the disk is full: the old list stays
  kit::SetScanAnimation(true);
  // Passes false because ReplaceFileList has already dealt with .NEW: it erased it when the old
  // list would not go, and kept it when only the rename failed. Erasing it here would lose the new
  // list.
  if (!ReplaceFileList(base)) return fail(false);
  kit::FreeChecked(entry, sizeof(kit::FileListEntry));
  kit::DoorWriteLn();
  return true;
}

}  // namespace quiver
