/*
 * Drives a nuke session from start to end: it loads the settings, gathers the selected files, asks
 * about each one and then starts the list rewrite and the messages. The selection comes from the
 * flag database, the door's argument or typed file specs, and all three add to one file of
 * fixed-size records on disk. Only one record is in memory at a time, in CurrentNukeRecord, which
 * the read, write and lookup routines fill and clear. NukeRun carries the area, the record count
 * and the quit flag between the steps. EndNukeSession has to come last, since it frees the
 * settings and normally deletes the selection file.
 */
#include "nuke_tool.h"

#include <new>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/case_map.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_tools.h"
#include "nuke_messages.h"
#include "nuke_processing.h"
#include "runtime/heap.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/line_editors.h"
#include "screen/text_output.h"
#include "tag_database.h"

namespace quiver {

// Reset at the start of RunNukeTool, so no answer or count carries over from an earlier run.
NukeRunState NukeRun;
// Owned here: LoadNukeConfig allocates it and ReleaseNukeConfig frees it. It is null outside that
// span, so the display code tests it before use.
NukeConfig* NukeSettings = nullptr;
// ReadNukeTrack and a successful IsInNukeTrack fill this; AppendNukeTrack and a completed
// WriteNukeTrack leave it empty.
NukeTrackRecord CurrentNukeRecord{};

namespace {

constexpr int kOpenAttempts = 20;
constexpr std::uint32_t kConfigMemory = 1182;
// Moves 80 columns left and erases the row, so the next text starts on a blank line.
constexpr const char* kClearLine = "@X07\x1b[80D\x1b[2K";
constexpr std::uint8_t kAltXKey = 173;

// Set when LoadNukeConfig ended the session for want of memory.
bool g_configSessionEnded = false;

// What Enter means is up to the prompt: yes for the flag database and command stacking, no for
// speed mode.
const std::string kYesNoKeys = std::string{"\rYN\x1b"};

// With create set, Rewrite empties a file that is already there; otherwise Reset needs an existing
// one. On success the file is left open and the caller has to close it.
bool OpenTrack(platform::FileVar& f, bool create) {
  platform::Assign(f, NukeTrackFileName());
  for (int k = 0; k < kOpenAttempts; ++k) {
    if (create)
      platform::Rewrite(f, sizeof(NukeTrackRecord));
    else
      platform::Reset(f, sizeof(NukeTrackRecord));
    if (platform::IoResult() == 0) return true;
  }
  return false;
}

void ClearCurrent() { CurrentNukeRecord = NukeTrackRecord{}; }

std::string Cut(const std::string& text, std::size_t n) { return text.substr(0, n); }

// Gives " 7" for 7 and "10" for 10, so the numbers line up in a list.
std::string RightAligned2(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? " " + s : s;
}

}  // namespace

// Waits until one of the listed keys comes and ignores the rest. Letters are raised to upper case
// before the comparison, y (121) becoming Y (89), so the list has to hold capitals; a small letter
// in it could not match.
std::uint8_t ReadNukeKey(std::string_view keys) {
  for (;;) {
    std::uint8_t key = kit::DoorReadKey();
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 32);
    if (keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

// The node number in the name keeps the selections of different nodes apart.
std::string NukeTrackFileName() { return kit::BbsDirectory + "QVNTRACK." + std::to_string(kit::NodeNumber); }

// ---- configuration ------------------------------------------------------------------

void ReleaseNukeConfig() {
  // Deleting a null pointer does nothing, and the pointer is null afterwards, so several exit
  // paths can call this one after another.
  delete NukeSettings;
  NukeSettings = nullptr;
}

// Fails in two ways. When memory is short it has already shown its message through EndNukeSession
// and set g_configSessionEnded; when the INI file is absent or cannot be opened it stays silent
// and leaves the message to RunNukeTool.
bool LoadNukeConfig() {
  // Frees settings from an earlier load, which the new pointer would otherwise leak.
  ReleaseNukeConfig();
  g_configSessionEnded = false;
  if (platform::MemAvail() < kConfigMemory) {
    g_configSessionEnded = true;
    EndNukeSession("Not enough memory.");
    return false;
  }
  NukeSettings = new (std::nothrow) NukeConfig();
  if (!NukeSettings) {
    g_configSessionEnded = true;
    EndNukeSession("Unable to allocate memory.");
    return false;
  }
  if (!kit::FileExists("VEXNUKE.INI")) {
    ReleaseNukeConfig();
    return false;
  }
  platform::TextVar ini;
  kit::AssignShared(ini, "VEXNUKE.INI", true, false);
  bool opened = false;
  for (int k = 0; k < kOpenAttempts && !opened; ++k) {
    platform::Reset(ini);
    opened = platform::IoResult() == 0;
  }
  // Puts the global mode back to reading and writing before other files are opened.
  platform::FileMode = 2;
  if (!opened) {
    ReleaseNukeConfig();
    return false;
  }
  // Empty values take no slot: a list of SIZECOM lines fills slots in order.
  int sizes = 0, descriptions = 0;
  while (!platform::Eof(ini) && platform::IoResult() == 0) {
    std::string line;
    platform::ReadLn(ini, line, 255);
    if (platform::IoResult() != 0) break;
    if (line.empty() || line[0] == ';') continue;
    // Columns count from 1. In "SIZECOM=OFFLINE" the value starts at column 9, index 8. A line
    // that ends sooner gives an empty text, where substr with a start past the end would throw.
    auto from = [&](std::size_t column) { return line.size() >= column ? line.substr(column - 1) : std::string(); };
    // Keywords have to start in the first column and in capitals. "ENABLE_REVIVE=" takes 14
    // characters, so index 14 is the first of the value, and the length test keeps the access
    // inside the line.
    if (line.rfind("ENABLE_REVIVE", 0) == 0) {
      NukeSettings->ReviveEnabled = line.size() >= 15 && kit::UpCaseChar(line[14]) == 'Y';
    } else if (line.rfind("REVIVE_DIR", 0) == 0) {
      NukeSettings->ReviveDirectory = Cut(from(12), 80);
    } else if (line.rfind("SIZECOM", 0) == 0) {
      // The text is cut to 8 characters, the same limit as for a comment typed in the dialog.
      // Lines beyond kNukeChoices are ignored.
      if (sizes < kNukeChoices) NukeSettings->SizeComments[static_cast<std::size_t>(sizes++)] = Cut(from(9), 8);
    } else if (line.rfind("EXTDESC", 0) == 0) {
      if (descriptions < kNukeChoices)
        NukeSettings->ExtendedDescriptions[static_cast<std::size_t>(descriptions++)] = Cut(from(9), 100);
    }
  }
  platform::Close(ini);
  platform::IoResult();
  std::string& dir = NukeSettings->ReviveDirectory;
  // Makes the directory end in a backslash whatever the INI file held, so C:\REVIVE becomes
  // C:\REVIVE\.
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return true;
}

// Numbers run down the columns: the first row shows 1, 4, 7 and 10, the second 2, 5 and 8. With
// choices set, 11 and 12 complete the last column for the dialog.
void WriteSizeCommentColumns(bool choices) {
  auto column = [](int n) {
    const std::string& c = NukeSettings ? NukeSettings->SizeComments[static_cast<std::size_t>(n - 1)] : std::string();
    std::string text = std::to_string(n) + ") \"" + c + "\"";
    // Pads the comment to 12 characters; an empty one gets 12 blanks. The size test prevents the
    // unsigned subtraction from wrapping on a longer text.
    return text + std::string(c.size() < 12 ? 12 - c.size() : 0, ' ');
  };
  kit::DoorWriteLn(column(1) + column(4) + column(7) + column(10));
  kit::DoorWriteLn(column(2) + column(5) + column(8) + (choices ? "11) Other" : ""));
  kit::DoorWriteLn(column(3) + column(6) + column(9) + (choices ? "12) None" : ""));
}

// Works without loaded settings too, showing "No." and empty texts. With release set, the settings
// are freed once the last of them has been printed.
void ShowNukeConfig(bool release) {
  kit::DoorWriteLn();
  kit::DoorWriteLn("(- VEX-NuKE Configuration -)");
  kit::DoorWriteLn();
  const bool revive = NukeSettings && NukeSettings->ReviveEnabled;
  kit::DoorWriteLn(std::string("Revive option enabled : ") + (revive ? "Yes." : "No."));
  kit::DoorWriteLn("Revive diretory       : " + (NukeSettings ? NukeSettings->ReviveDirectory : std::string()));
  kit::DoorWriteLn();
  kit::DoorWriteLn("File Size Comments:");
  WriteSizeCommentColumns(false);
  kit::DoorWriteLn();
  kit::DoorWriteLn("Extended Descriptions:");
  for (int i = 1; i <= kNukeChoices; ++i)
    kit::DoorWriteLn(RightAligned2(i) + ") \"" +
                     (NukeSettings ? NukeSettings->ExtendedDescriptions[static_cast<std::size_t>(i - 1)] : "") +
                     "@X07\"");
  if (release) ReleaseNukeConfig();
  kit::DoorWriteLn();
  kit::DoorWrite("(Pause)...Press Space to Resume.");
  kit::DoorReadKey();
  kit::DoorWriteLn();
}

// ---- the run ---------------------------------------------------------------------------

void EndNukeSession(const std::string& text) {
  ReleaseNukeConfig();
  // In mode 1 the call only frees the settings: no message, no pause, and the selection file
  // stays.
  if (NukeRun.Mode == 1) return;
  kit::DoorWriteLn();
  if (!text.empty()) kit::DoorWriteLn("Nuke Error: " + text);
  kit::DoorWrite("(Pause)...Press Space to Resume.");
  // Done before the key wait, so the selection file is already gone while the pause is on the
  // screen.
  kit::DeleteIfExists(NukeTrackFileName());
  kit::DoorReadKey();
}

void RunNukeTool(std::uint8_t mode) {
  NukeRun = NukeRunState{};
  NukeRun.Mode = mode;
  NukeRun.Conference = kit::DropFile.CurrentConference;
  ClearCurrent();
  kit::DoorWriteLn();
  kit::DoorWriteLn("@X07VEX-NuKE v1.00");
  kit::DoorWriteLn();
  if (!LoadNukeConfig()) {
    // Skipped when LoadNukeConfig has already reported the failure; otherwise the user would get a
    // second message and a second pause.
    if (!g_configSessionEnded) EndNukeSession("Unable to read VEXNUKE.INI.");
    return;
  }
  ChooseNukeSource();
  // Covers the paths that simply return, such as Esc at the first prompt. After EndNukeSession it
  // has nothing left to free.
  ReleaseNukeConfig();
}

void ChooseNukeSource() {
  kit::SelectConference(NukeRun.Conference);
  const std::string flags = FlagFileName();
  // The question is asked only if there is something flagged; otherwise the run goes straight to
  // the file specs.
  if (kit::FileExists(flags) && kit::FileSizeOf(flags) > 0) {
    kit::DoorWrite("Use flag database? [Y/n]: ");
    const std::uint8_t key = ReadNukeKey(kYesNoKeys);
    if (key == kit::kKeyEsc) {
      kit::DoorWrite("Exit.");
      return;
    }
    if (key != 'N') {
      kit::DoorWriteLn("Yes.");
      return NukeFromFlagDatabase();
    }
    kit::DoorWriteLn("No.");
  }
  NukeFromFileSpecs();
}

void NukeFromFlagDatabase() {
  kit::DoorWrite("Checking flag database...");
  // A run has one conference and one area and rewrites one list, so flags from several areas
  // cannot be handled together.
  if (!FlagsFromOneArea()) {
    kit::DoorWriteLn();
    kit::DoorWriteLn("Not all entries are from the same area.");
    return EndNukeSession("");
  }
  kit::DoorWriteLn("OK.");
  platform::FileVar f;
  if (!OpenSharedRetry(f, FlagFileName(), sizeof(FlagRecord), true, false)) return EndNukeSession("Error trying to read the flag database.");
  NukeRun.RecordCount = 0;
  kit::DoorWrite("Retrieving filenames...");
  FlagRecord r{};
  bool any = false;
  const std::int32_t records = platform::FileSize(f);
  for (std::int32_t i = 0; i < records; ++i) {
    platform::ReadRecord(f, &r);
    platform::InOutCheck();
    AppendNukeTrack(r.Name.str(), r.Size);
    // NukeRun holds these as bytes. A larger number is held at 255 instead of wrapping, so 300
    // gives 255 and not 44.
    NukeRun.Conference = static_cast<std::uint8_t>(r.Conference > 255 ? 255 : r.Conference);
    NukeRun.Area = static_cast<std::uint8_t>(r.Area > 255 ? 255 : r.Area);
    any = true;
  }
  platform::Close(f);
  platform::IoResult();
  kit::DoorWriteLn("OK.");
  kit::DoorWriteLn();
  // A database without records ends the session without an error text.
  if (!any) return EndNukeSession("");
  ProcessNukeSelection();
}

void NukeFromFileSpecs() {
  const std::string argument = kit::DropFile.DoorArgument.str();
  if (!argument.empty()) {
    kit::DoorWriteLn("Command Line=\"" + argument + "\"");
    kit::DoorWrite("Use Command Stacking [Y/n]: ");
    const std::uint8_t key = ReadNukeKey(kYesNoKeys);
    if (key == kit::kKeyEsc) {
      kit::DoorWrite("Exit.");
      return;
    }
    kit::DoorWrite(key == 'N' ? "No." : "Yes.");
    kit::DoorWrite("\r\n");
    kit::DoorWriteLn();
    if (key != 'N') return NukeFromCommandStack();
  }
  if (!ChooseNukeArea()) return ReleaseNukeConfig();
  kit::DoorWriteLn("Enter File(s) to VEX-NuKE ( WILDCARDS (*,?) are supported! )");
  // Set once for all the specs. An "always" answer, or No to the wildcard question, turns it off
  // for the later specs as well.
  NukeRun.AskEachMatch = true;
  int n = 1;
  for (;;) {
    kit::DoorWrite("Filespec #" + std::to_string(n) + " : ");
    std::string mask;
    kit::EditLine(mask, 12, true, true, '_');
    if (mask.empty() || kit::EditorAborted) break;
    // False means that the user quit, not that nothing was found; files added by earlier specs are
    // then dropped along with the run.
    if (!SearchNukeMask(mask)) {
      NukeRun.Quit = true;
      break;
    }
    // The number moves on only when the spec added a file, so a spec without a result is asked for
    // again under the same number.
    if (NukeRun.MaskAdded > 0) ++n;
  }
  if (NukeRun.RecordCount == 0 || NukeRun.Quit) return EndNukeSession("");
  kit::DoorWriteLn();
  ProcessNukeSelection();
}

void NukeFromCommandStack() {
  NukeRun.MaskAdded = 0;
  NukeRun.AskEachMatch = true;
  // Only suppresses the extra line break that ChooseNukeArea writes after UPLOAD or HOLD.
  NukeRun.StackedAreaPrompt = true;
  if (!ChooseNukeArea()) return ReleaseNukeConfig();
  const std::string argument = kit::DropFile.DoorArgument.str();
  std::size_t at = 0;
  while (at < argument.size()) {
    // Splits the argument at blanks and passes over repeated ones: "A.ZIP  B*.ZIP" gives A.ZIP and
    // then B*.ZIP, each searched for separately.
    const std::size_t start = argument.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t end = argument.find(' ', start);
    if (end == std::string::npos) end = argument.size();
    if (!SearchNukeMask(kit::UpperCaseText(argument.substr(start, end - start)))) {
      NukeRun.Quit = true;
      break;
    }
    at = end;
  }
  if (!NukeRun.Quit && NukeRun.RecordCount > 0) return ProcessNukeSelection();
  ReleaseNukeConfig();
}

// Returns false for Esc and for a digit above the last area; the callers then give up the run.
// Area 0 is the hold area and the last one the upload area. A single key is read, so digits reach
// areas 0 to 9, while Enter or U reaches the last one whatever its number.
bool ChooseNukeArea() {
  const std::uint8_t last = CountConferenceAreas(NukeRun.Conference);
  kit::DoorWriteLn("Nuking in conference " + std::to_string(NukeRun.Conference) + " : " +
                   kit::KitConference.ConferenceName.str());
  kit::DoorWrite("Select area for nuking, [0-" + std::to_string(last) + "] [H]old [U]pload [Enter]=Upload : ");
  // The literal is split because a hex escape takes all the hex digits that follow: joined, the
  // digits after \x1b would become part of it.
  const std::uint8_t key = ReadNukeKey("\r\x1b" "0123456789HU");
  if (key == kit::kKeyEnter || key == 'U' || key == 'H') {
    kit::DoorWrite(key == 'H' ? "HOLD" : "UPLOAD");
    NukeRun.Area = key == 'H' ? 0 : last;
    if (!NukeRun.StackedAreaPrompt) kit::DoorWriteLn();
    return true;
  }
  if (key == kit::kKeyEsc) {
    kit::DoorWriteLn();
    return false;
  }
  const std::uint8_t d = static_cast<std::uint8_t>(key - '0');
  kit::DoorWriteLn(std::string(1, static_cast<char>(key)));
  kit::DoorWriteLn();
  if (d > last) return false;
  NukeRun.Area = d;
  return true;
}

// Returns false only when the user quits at a match. No match, and no memory for the entry, both
// return true, with MaskAdded left at 0.
bool SearchNukeMask(const std::string& mask) {
  NukeRun.MaskAdded = 0;
  if (mask.find_first_of("*?") != std::string::npos) {
    kit::DoorWrite("Ask before moving wildcard selection to nuke? [Y/n] ");
    const std::uint8_t key = ReadNukeKey("\rYN");
    if (key == 'N') {
      kit::DoorWriteLn("No.");
      // Stays off for later masks too; answering Yes leaves the flag as it was.
      NukeRun.AskEachMatch = false;
    } else {
      kit::DoorWriteLn("Yes.");
    }
  }
  kit::DoorWriteLn();
  kit::DoorWrite("Searching ");
  kit::FileListEntry* entry = nullptr;
  if (!kit::AllocChecked(entry, sizeof(kit::FileListEntry))) return true;
  // Done before the list is read, as in RewriteNukedList.
  RecoverFileList(ListBaseName(NukeRun.Conference, NukeRun.Area));
  bool quit = false;
  // The last argument is true for the first call and false afterwards, so the loop goes on from
  // the previous match instead of finding it again.
  std::uint8_t result = kit::FindFileEntry(NukeRun.Conference, NukeRun.Area, *entry, mask, true);
  while (result == kit::kEntryRead && !quit) {
    quit = OfferNukeCandidate(*entry);
    if (!quit) result = kit::FindFileEntry(NukeRun.Conference, NukeRun.Area, *entry, mask, false);
  }
  kit::DoorWrite(kClearLine);
  kit::FreeChecked(entry, sizeof(kit::FileListEntry));
  return !quit;
}

// Returns true only for a quit. Declining a file or failing to store it lets the search go on.
bool OfferNukeCandidate(const kit::FileListEntry& entry) {
  const std::string name = Cut(kit::EntryFullName(entry), 12);
  kit::DoorWrite(kClearLine);
  kit::DoorWriteLn("Found: " + name + ", " + std::to_string(entry.FileSize) + " bytes.");
  bool add = true, quit = false;
  if (NukeRun.AskEachMatch) {
    kit::DoorWrite("Add to VEX-NuKE selection? [Y]es [n]o [a]lways [q]uit : ");
    const std::uint8_t key = ReadNukeKey("\rYNAQ\x1b");
    if (key == 'N') {
      kit::DoorWriteLn("No.");
      kit::DoorWriteLn();
      add = false;
    } else if (key == 'Q' || key == kit::kKeyEsc) {
      kit::DoorWriteLn("Quit.");
      add = false;
      quit = true;
    } else {
      kit::DoorWriteLn(key == 'A' ? "Always" : "Yes.");
      if (key == 'A') NukeRun.AskEachMatch = false;
    }
  }
  if (add) {
    kit::DoorWrite("Adding " + name + "...");
    if (AppendNukeTrack(name, entry.FileSize)) {
      kit::DoorWriteLn("OK.");
      // Counts stored files only; NukeFromFileSpecs uses this to decide whether to advance its
      // number.
      ++NukeRun.MaskAdded;
    } else {
      kit::DoorWriteLn("ERROR!");
    }
    kit::DoorWriteLn();
  }
  // Puts back the text that was cleared for the question, as the search goes on. SearchNukeMask
  // erases it at the end.
  kit::DoorWrite("Searching ");
  return quit;
}

// ---- the selection file -------------------------------------------------------------

bool AppendNukeTrack(const std::string& name, std::int32_t size) {
  platform::FileVar f;
  // With no record counted yet, the file is created afresh, which discards a selection left by an
  // earlier run. If the file has vanished meanwhile, counting starts again from 0.
  const bool update = kit::FileExists(NukeTrackFileName()) && NukeRun.RecordCount != 0;
  if (!OpenTrack(f, !update)) {
    if (update || !OpenTrack(f, true)) return false;
  }
  if (!update) NukeRun.RecordCount = 0;
  ++NukeRun.RecordCount;
  NukeTrackRecord r{};
  r.FileName.assign(Cut(name, 12));
  r.FileSize = size;
  r.AtTop = 1;
  // Records count from 1 and file positions from 0, so the third record goes to position 2, right
  // after the second.
  platform::Seek(f, NukeRun.RecordCount - 1);
  platform::WriteRecord(f, &r);
  const bool written = platform::IoResult() == 0;
  platform::Close(f);
  const bool closed = platform::IoResult() == 0;
  ClearCurrent();
  // Takes the count back, so the next file is written to the same place and the loop does not
  // reach a record that was never stored.
  if (!written) --NukeRun.RecordCount;
  return written && closed;
}

bool ReadNukeTrack(std::int32_t i) {
  platform::FileVar f;
  // Cleared first, so that a failed read leaves an empty record and not the previous file's.
  ClearCurrent();
  if (!OpenTrack(f, false)) return false;
  // Record numbers start at 1; one outside the file is refused before Seek.
  bool ok = i >= 1 && i <= platform::FileSize(f);
  if (ok) {
    platform::Seek(f, i - 1);
    platform::ReadRecord(f, &CurrentNukeRecord);
    platform::InOutCheck();
  }
  platform::Close(f);
  platform::IoResult();
  return ok;
}

// Expects a number that ReadNukeTrack has accepted, as the range is not tested again. The current
// record is cleared only after the write; if the file cannot be opened it keeps its contents.
bool WriteNukeTrack(std::int32_t i) {
  platform::FileVar f;
  if (!OpenTrack(f, false)) return false;
  platform::Seek(f, i - 1);
  platform::WriteRecord(f, &CurrentNukeRecord);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
  ClearCurrent();
  return true;
}

// A successful lookup has a second result: the record found is left in CurrentNukeRecord, and
// otherwise that is empty. Names are compared in any letter case, and if a name was selected twice
// the first record counts.
bool IsInNukeTrack(const std::string& name) {
  platform::FileVar f;
  ClearCurrent();
  if (!OpenTrack(f, false)) return false;
  const std::string wanted = kit::UpperCaseText(name);
  NukeTrackRecord r{};
  bool found = false;
  const std::int32_t records = platform::FileSize(f);
  for (std::int32_t k = 0; k < records && !found; ++k) {
    platform::ReadRecord(f, &r);
    platform::InOutCheck();
    found = kit::UpperCaseText(r.FileName.view()) == wanted;
  }
  platform::Close(f);
  platform::IoResult();
  if (found) CurrentNukeRecord = r;
  return found;
}

// ---- the credit-factor field ----------------------------------------------------------

void InputSignedNumber(std::string& field, std::uint8_t maxLength, bool clear, char fill) {
  kit::EditorAborted = false;
  if (clear) field.clear();
  if (field.size() > maxLength) field.resize(maxLength);
  kit::FieldEditorIo io;
  // Alt-X ends the kit's field editor; here only Enter and Esc do.
  io.readKey = [] {
    for (;;) {
      const std::uint8_t key = kit::DoorReadKey();
      if (key != kAltXKey) return key;
    }
  };
  io.write = [](std::string_view text) { kit::DoorWrite(text); };
  io.left = "\x1b[1D";
  io.isCharacter = [](std::uint8_t key) { return (key >= '0' && key <= '9') || key == '-'; };
  std::string edited;
  // Editing goes into a separate string, so an aborted entry leaves field as it was before the
  // edit.
  if (kit::EditField(io, field, maxLength, fill, edited))
    field = edited;
  else
    kit::EditorAborted = true;
  kit::DoorWrite("\x1b[" + std::to_string(maxLength) + "D");
}

// ---- the per-file loop ----------------------------------------------------------------

void ProcessNukeSelection() {
  NukeRun.SpeedMode = false;
  NukeRun.DeleteInSpeedMode = false;
  NukeRun.Quit = false;
  // With a single file there is nothing to repeat, so the question is left out.
  if (NukeRun.RecordCount > 1) {
    kit::DoorWrite("Engage SpeedMode after 1st file? [y/N/esc=quit] ");
    const std::uint8_t key = ReadNukeKey(kYesNoKeys);
    if (key == kit::kKeyEsc) {
      NukeRun.Quit = true;
    } else {
      // Enter means no here, unlike at the other prompts that use these keys.
      NukeRun.SpeedMode = key == 'Y';
      kit::DoorWrite(key == 'Y' ? "Yes" : "No");
      kit::DoorWrite("\n\r");
      kit::DoorWriteLn();
    }
  }
  for (std::int32_t i = 1; !NukeRun.Quit && i <= NukeRun.RecordCount; ++i) {
    ReadNukeTrack(i);
    AskNukeOptions(i);
  }
  // The quit flag is tested again after this question, because Esc there sets it. A quit up to
  // that point leaves the list, the credits and the messages untouched.
  if (!NukeRun.Quit) AskSendMessages();
  if (!NukeRun.Quit) {
    RewriteNukedList();
    // Runs before EndNukeSession, because the messages are built from the selection file that it
    // deletes.
    if (NukeRun.SendMessages) SendNukeMessages(NukeRun.RecordCount);
  }
  EndNukeSession("");
}

}  // namespace quiver
