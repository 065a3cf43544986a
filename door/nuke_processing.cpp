/*
 * Asks the questions for one selected file, keeps the answers in the selection file on disk, and
 * later turns them into changes to the area's list and the user file. AskNukeOptions fills
 * CurrentNukeRecord and saves it; apart from a requested deletion, nothing takes effect at that
 * point. RewriteNukedList runs after the last dialog: it looks each list entry up in the
 * selection, edits the matching ones and holds the credit changes back until the new list is
 * written. Answers are also kept in NukeRun, so that speed mode can repeat them for later files.
 */
#include "nuke_processing.h"

#include <algorithm>
#include <limits>

#include "call/bbs_records.h"
#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_lists/scan_animation.h"
#include "file_tools.h"
#include "nuke_tool.h"
#include "quick_scan.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "screen/key_wait.h"
#include "screen/line_editors.h"
#include "screen/text_output.h"

namespace quiver {

namespace {

constexpr int kOpenAttempts = 20;
constexpr int kLogAttempts = 21;
constexpr std::uint16_t kLogBuffer = 1024;
// Counted from 1: the user name in a transfer-log line begins at index 20.
constexpr std::size_t kUploaderColumn = 21;
constexpr char kSpinner[] = {'|', '/', '\xC4', '\\'};

std::string Cut(const std::string& text, std::size_t n) { return text.substr(0, n); }

// Cut to 12 characters, the length AppendNukeTrack stores, so that IsInNukeTrack can compare whole
// names.
std::string NameOf(const kit::FileListEntry& entry) { return Cut(kit::EntryFullName(entry), 12); }

// Choices 0 and 12 fall outside the configured range and give an empty text; the caller handles
// choice 11 itself. kNone is static because a reference is returned. A reference into NukeSettings
// is good only until ReleaseNukeConfig.
const std::string& ConfigText(bool size, int choice) {
  static const std::string kNone;
  if (!NukeSettings || choice < 1 || choice > kNukeChoices) return kNone;
  const auto k = static_cast<std::size_t>(choice - 1);
  return size ? NukeSettings->SizeComments[k] : NukeSettings->ExtendedDescriptions[k];
}

// The typed text of choice 11 ("Other").
std::string TypeOther(const char* title, const char* ruler, std::uint8_t width) {
  kit::DoorWriteLn(title);
  kit::DoorWrite(std::string(ruler) + "\n\r  ");
  std::string text;
  kit::EditLine(text, width, true, false, ' ');
  return text;
}

// The uploads the rewrite found, charged once the new list is in place.
std::vector<NukeTrackRecord> g_creditChanges;

}  // namespace

// Records count from 1, so the first file is asked in full and supplies the answers that files 2
// and up reuse.
bool SpeedModeApplies(std::int32_t i) { return NukeRun.SpeedMode && i > 1; }

// ---- the uploader -----------------------------------------------------------------------

bool UploaderOfLine(const std::string& line, const std::string& name, std::string& uploader) {
  const std::string wanted = kit::UpperCaseText(name);
  // The uploaded file is the word after " up "; a path before its name
  // counts as the same file. Only the whole name matches, so A.ZIP is not
  // DATA.ZIP, and a user name holding " up" does not end the search.
  for (std::size_t at = line.find(" up "); at != std::string::npos; at = line.find(" up ", at + 1)) {
    // The 4 skips " up " itself, and further blanks before the file name are allowed. If nothing
    // follows, the line holds no file name.
    const std::size_t start = line.find_first_not_of(' ', at + 4);
    if (start == std::string::npos) break;
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    std::string file = line.substr(start, end - start);
    // C:\UL\A.ZIP is reduced to A.ZIP; the colon covers a drive letter without a backslash, as in
    // C:A.ZIP.
    const std::size_t slash = file.find_last_of("\\/:");
    if (slash != std::string::npos) file = file.substr(slash + 1);
    if (kit::UpperCaseText(file) != wanted) continue;
    // The name runs from index 20 to the first " up". With that at index 25, 25 + 1 > 21 holds and
    // the 5 characters from index 20 are taken, such as SYSOP. At index 20 or less there is no
    // name, and below 20 the unsigned subtraction would wrap, so the uploader is left empty; the
    // line still counts as a match.
    const std::size_t first = line.find(" up");
    uploader = first + 1 > kUploaderColumn ? Cut(line.substr(kUploaderColumn - 1, first - (kUploaderColumn - 1)), 30)
                                           : std::string();
    return true;
  }
  return false;
}

// Reads the log from its end backwards, so the first matching line is the newest and the search
// can stop there. An absent or empty log returns before the spinner is drawn.
bool FindUploader(std::uint16_t node, const std::string& name, std::string& uploader) {
  uploader.clear();
  const std::string log = kit::BbsDirectory + "UDLOG" + std::to_string(node) + ".TXT";
  if (!kit::FileExists(log) || kit::FileSizeOf(log) <= 0) return false;
  ReverseTextFile f;
  bool opened = false;
  // The status is read and dropped first, so that the test after RevOpen sees this attempt's
  // outcome. A failed attempt is closed before the next one.
  for (int k = 0; k < kLogAttempts && !opened; ++k) {
    RevStatus();
    RevAssign(f, log);
    RevOpen(f, kLogBuffer);
    opened = RevStatus() == 0;
    if (!opened) RevClose(f), RevStatus();
  }
  // Draws three characters and goes back two, onto the bar between the brackets. The spinner
  // overwrites that one cell, and the caller's ESC[3C then steps past the closing bracket.
  kit::DoorWrite("[|]\x1b[2D");
  if (!opened) return false;
  bool found = false;
  std::string line;
  for (int n = 1; !found && !RevBOF(f); ++n) {
    RevReadLine(f, line);
    if (RevStatus() != 0) break;
    found = UploaderOfLine(line, name, uploader);
    // Turns on every second line: n = 2, 4, 6, 8 pick elements 1, 2, 3, 0. One step left after the
    // write keeps the cursor on the same cell.
    if (n % 2 == 0) kit::DoorWrite(std::string(1, kSpinner[(n / 2) % 4]) + "\x1b[1D");
  }
  RevClose(f);
  RevStatus();
  if (!found) uploader.clear();
  return found;
}

// ---- the dialog -------------------------------------------------------------------------

void DeleteNukedFile(const std::string& name) {
  kit::DoorWriteLn("Deleting: " + name);
  // The file goes at once, but its list entry stays and is marked later by RewriteNukedList. The
  // name is joined on directly, so the directory text has to end in a separator.
  kit::DeleteIfExists(kit::AreaDirectory(NukeRun.Conference, NukeRun.Area) + name);
}

// Builds the number digit by digit and takes only digits that keep it within 1 to 12. After a 1, a
// 2 makes 12 and is taken, while a 3 makes 13 and is ignored; a leading 0 is ignored too. Esc, and
// Enter with nothing typed, both give 0.
void SelectListChoice(int& choice) {
  kit::DoorWrite("Select 1-12 (Enter=None): ");
  std::string field;
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    if (key == kit::kKeyEnter) break;
    if (key == kit::kKeyEsc) {
      // Backs over the typed digits, blanks them and backs up again, so that "None" is written
      // where they stood.
      kit::DoorWrite(std::string(field.size(), '\b') + std::string(field.size(), ' ') +
                     std::string(field.size(), '\b'));
      field.clear();
      break;
    }
    if (key == kit::kKeyBackspace) {
      if (!field.empty()) {
        field.pop_back();
        kit::DoorWrite("\b \b");
      }
      continue;
    }
    if (key >= '0' && key <= '9' && field.size() < 2) {
      // The field holds at most one digit here and the key is a digit, so stoi gets one or two
      // digits and cannot throw.
      const int value = std::stoi(field + static_cast<char>(key));
      if (value >= 1 && value <= 12) {
        field += static_cast<char>(key);
        kit::DoorWrite(std::string(1, static_cast<char>(key)));
      }
    }
  }
  choice = field.empty() ? 0 : std::stoi(field);
  if (field.empty())
    kit::DoorWriteLn("None");
  else
    kit::DoorWriteLn();
}

// Works on CurrentNukeRecord through r, so ReadNukeTrack(i) has to come first. In speed mode only
// the uploader is searched for afresh; the other answers come from NukeRun. Quitting returns
// before WriteNukeTrack, so this file's answers are not stored, and the caller's loop ends on
// NukeRun.Quit.
void AskNukeOptions(std::int32_t i) {
  NukeTrackRecord& r = CurrentNukeRecord;
  const std::string name = r.FileName.str();
  const bool speed = SpeedModeApplies(i);
  kit::DoorWriteLn("Current File: " + name + ", " + std::to_string(r.FileSize) + " bytes.");
  kit::DoorWrite("Searching for uploader ");
  std::string uploader;
  if (FindUploader(kit::NodeNumber, name, uploader)) {
    kit::DoorWriteLn("\x1b[3CUploader is " + uploader);
    r.Uploader.assign(Cut(uploader, 30));
  } else {
    kit::DoorWriteLn("\x1b[3CUploader not found.");
    r.Uploader.assign("");
  }
  kit::DoorWriteLn();

  // Delete.
  if (speed) {
    if (NukeRun.DeleteInSpeedMode) DeleteNukedFile(name);
  } else {
    kit::DoorWrite("Delete File? [y]es [N]o [q]uit : ");
    // Enter is accepted but matches neither test below, so it means No.
    const std::uint8_t key = ReadNukeKey("\rYNQ\x1b");
    if (key == 'Q' || key == kit::kKeyEsc) {
      kit::DoorWriteLn("Quit.");
      NukeRun.Quit = true;
      return;
    }
    if (key == 'Y') {
      kit::DoorWriteLn("Yes.");
      DeleteNukedFile(name);
      if (NukeRun.SpeedMode) NukeRun.DeleteInSpeedMode = true;
    } else {
      kit::DoorWriteLn("No.");
    }
  }

  // Credit factor.
  const char* deduct = "Deduct how many times credits? (enter = 0) : ";
  if (speed) {
    kit::DoorWriteLn(deduct + std::to_string(NukeRun.RememberedFactor));
    r.CreditFactor = NukeRun.RememberedFactor;
  } else {
    kit::DoorWrite(deduct);
    std::string field;
    // Esc sets EditorAborted and the field is asked for again, so this question is left with
    // Enter.
    do InputSignedNumber(field, 3, true, ' ');
    while (kit::EditorAborted);
    if (field.empty())
      kit::DoorWriteLn("0");
    else
      kit::DoorWriteLn();
    // Three characters allow -99 to 999, well inside 16 bits. A negative factor gives credit
    // instead of taking it.
    r.CreditFactor = static_cast<std::int16_t>(kit::TextToLong(field));
    NukeRun.RememberedFactor = r.CreditFactor;
  }
  kit::DoorWriteLn();

  // Size comment.
  if (speed) {
    r.SizeComment.assign(NukeRun.RememberedSizeComment);
    kit::DoorWriteLn("Selecting filesize comment for " + name);
  } else {
    kit::DoorWriteLn("Choose filesize comment for " + name + ":");
    WriteSizeCommentColumns(true);
    kit::DoorWriteLn();
    int choice = 0;
    SelectListChoice(choice);
    kit::DoorWriteLn();
    if (choice == 11)
      r.SizeComment.assign(TypeOther("Enter File Size Description (Max 8 Characters):", "(|--------|)", 8));
    else
      r.SizeComment.assign(ConfigText(true, choice));
    // Read back from the record, so speed mode repeats the text as the record holds it.
    NukeRun.RememberedSizeComment = r.SizeComment.str();
  }

  // Extended description.
  if (speed) {
    r.ExtendedDescription.assign(NukeRun.RememberedDescription);
    kit::DoorWriteLn("Selecting extended description for " + name);
  } else {
    kit::DoorWriteLn("Choose extended description for " + name + ":");
    for (int k = 1; k <= kNukeChoices; ++k) {
      std::string number = std::to_string(k);
      if (number.size() < 2) number = " " + number;
      // The @X07 ends a colour set by a code inside the configured text before the closing
      // quotation mark is printed.
      kit::DoorWriteLn(number + ") \"" + ConfigText(false, k) + "@X07\"");
    }
    kit::DoorWriteLn("11) Other");
    kit::DoorWriteLn("12) None");
    kit::DoorWriteLn();
    int choice = 0;
    SelectListChoice(choice);
    if (choice == 11)
      r.ExtendedDescription.assign(TypeOther("Enter Extended Description (Max 45 Characters):",
                                             "(|---------+----------+----------+---------+------|)", 45));
    else
      r.ExtendedDescription.assign(ConfigText(false, choice));
    NukeRun.RememberedDescription = r.ExtendedDescription.str();
  }
  kit::DoorWriteLn();

  // Where the nuke lines go.
  if (speed) {
    kit::DoorWriteLn(std::string("Modifications will be written at ") +
                     (NukeRun.RememberedAtTop ? "TOP of description." : "END of description."));
  } else {
    kit::DoorWrite("Put Modifications at Top or End of the file description? [T/e/esc=quit] ");
    // Enter means T, since only E selects the end.
    const std::uint8_t key = ReadNukeKey("\rTE\x1b");
    if (key == kit::kKeyEsc) {
      NukeRun.Quit = true;
      return;
    }
    kit::DoorWriteLn(key == 'E' ? "E" : "T");
    NukeRun.RememberedAtTop = key != 'E';
  }
  r.AtTop = NukeRun.RememberedAtTop ? 1 : 0;
  // Saving also clears CurrentNukeRecord, so r no longer holds this file afterwards.
  WriteNukeTrack(i);
  kit::DoorWriteLn();
}

void AskSendMessages() {
  kit::DoorWrite("Send message(s) to the uploader(s) of the nuked file(s)? [Y/n/esc=quit] ");
  // Enter counts as yes. Esc does more than decline the messages: ProcessNukeSelection then skips
  // the list rewrite and the credit changes as well.
  const std::uint8_t key = ReadNukeKey("\rYN\x1b");
  if (key == kit::kKeyEsc) {
    NukeRun.Quit = true;
    return;
  }
  NukeRun.SendMessages = key != 'N';
  kit::DoorWriteLn(NukeRun.SendMessages ? "Yes." : "No.");
}

// ---- the list --------------------------------------------------------------------------

char PayFlagChar(const kit::FileListEntry& entry) { return entry.PayFile ? 'P' : 'F'; }

// The record's comment wins; without one the entry keeps what it had. A non-empty result begins
// with a separating blank.
std::string SizeCommentSuffix(const kit::FileListEntry& entry, const NukeTrackRecord& record) {
  if (!record.SizeComment.empty()) return " " + record.SizeComment.str();
  if (!entry.SizeComment.empty()) return " " + entry.SizeComment.str();
  return "";
}

// A file of 1000 bytes with factor 3 gives the nuked heading, "Credits X 3 Nuked" and "(3000
// bytes)"; with factor -2 it gives the awarded heading, "Credits X 2 Given" and "(2000 bytes)".
// Factor 0 leaves only the extended description, or no line if that is empty.
std::vector<std::string> NukeLines(const NukeTrackRecord& record) {
  std::vector<std::string> lines;
  const std::int32_t t = record.CreditFactor;
  // Multiplied in 64 bits: 3,000,000 bytes times 999 is 2,997,000,000, more than a signed 32-bit
  // integer holds.
  const std::int64_t bytes = std::int64_t{record.FileSize} * (t < 0 ? -t : t);
  if (t < 0) {
    lines.push_back("^Awarded By VEX-NuKE");
    lines.push_back("^Credits X " + std::to_string(-t) + " Given");
  } else if (t > 0) {
    lines.push_back("^Nuked By VEX-NuKE");
    lines.push_back("^Credits X " + std::to_string(t) + " Nuked");
  }
  if (t != 0) lines.push_back("^(" + std::to_string(bytes) + " bytes)");
  if (!record.ExtendedDescription.empty()) lines.push_back("^" + record.ExtendedDescription.str());
  return lines;
}

void ApplyNukeToEntry(kit::FileListEntry& entry, const NukeTrackRecord& record) {
  // The header line is written from the entry, so the suffix goes into its
  // size comment.
  const std::string suffix = SizeCommentSuffix(entry, record);
  // Drops the separating blank, so " OFFLINE" is stored as "OFFLINE".
  entry.SizeComment.assign(suffix.empty() ? std::string() : suffix.substr(1));
  const int stored = StoredLineCount(entry);
  std::vector<std::string> lines;
  for (int k = 0; k < stored; ++k) lines.push_back(entry.Description[k].str());
  const std::vector<std::string> nuke = NukeLines(record);
  // Nuke lines at the top push the old lines down, so a cut at the limit takes the tail of the old
  // description. Placed at the end, the nuke lines themselves are cut first.
  lines.insert(record.AtTop ? lines.begin() : lines.end(), nuke.begin(), nuke.end());
  // An entry full to its last line keeps what fits.
  if (lines.size() > static_cast<std::size_t>(kit::kMaxDescriptionLines)) lines.resize(kit::kMaxDescriptionLines);
  // Writes each slot, so those beyond the new text are emptied and keep nothing of the old
  // description.
  for (int k = 0; k < kit::kMaxDescriptionLines; ++k)
    entry.Description[k].assign(k < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(k)] : "");
}

void RewriteNukedList() {
  const bool animation = kit::ScanAnimationOn();
  const std::string base = ListBaseName(NukeRun.Conference, NukeRun.Area);
  // Comes before the copy, so that the backup is taken from the recovered list.
  RecoverFileList(base);
  kit::DoorWrite("Making a backup...");
  kit::DeleteIfExists(base + ".BAK");
  const bool backedUp = kit::CopyFileProgress(base + ".TXT", base + ".BAK") == 0;
  kit::DoorWriteLn(backedUp ? "OK!" : "ERROR!");
  g_creditChanges.clear();
  // Without a backup the old list is not given up, as with every tool.
  const bool written = backedUp && WriteRewrittenList(NukeRun.Conference, NukeRun.Area, [](kit::FileListEntry& e) {
                         // A match also loads its record into CurrentNukeRecord, which the next
                         // lines use. An entry without a match passes unchanged.
                         if (!IsInNukeTrack(NameOf(e))) return true;
                         ApplyNukeToEntry(e, CurrentNukeRecord);
                         // Keeps a copy, because the next lookup overwrites CurrentNukeRecord. A
                         // zero factor or size would change no total, and without an uploader
                         // there is nobody to charge.
                         if (CurrentNukeRecord.CreditFactor != 0 && CurrentNukeRecord.FileSize != 0 &&
                             !CurrentNukeRecord.Uploader.empty())
                           g_creditChanges.push_back(CurrentNukeRecord);
                         return true;
                       });
  kit::SetScanAnimation(animation);
  // The uploaders are charged only for a list that now shows the nuke.
  if (written)
    for (const NukeTrackRecord& r : g_creditChanges) ChangeUploaderCredit(r);
  g_creditChanges.clear();
}

// ---- the credits -----------------------------------------------------------------------

bool OpenSharedRetry(platform::FileVar& f, const std::string& name, std::uint16_t recordSize, bool othersMayRead,
                     bool othersMayWrite) {
  // Has to come before Reset, which opens the file under this mode.
  kit::SetShareMode(othersMayRead, othersMayWrite);
  platform::Assign(f, name);
  bool opened = false;
  for (int k = 0; k < kOpenAttempts && !opened; ++k) {
    platform::Reset(f, recordSize);
    // Reading IoResult also clears the error, so a failed attempt does not carry over into the
    // next Reset.
    opened = platform::IoResult() == 0;
  }
  // 2 is the Pascal default of reading and writing. The mode is global and would otherwise apply
  // to the next file opened.
  platform::FileMode = 2;
  return opened;
}

// The record size is that of the struct, so UserRecord has to match the file's layout byte for
// byte; otherwise the records after the first would be read from wrong positions.
bool OpenUserFileShared(platform::FileVar& f, bool othersMayRead, bool othersMayWrite) {
  return OpenSharedRetry(f, kit::BbsDirectory + "USERS.DAT", sizeof(kit::UserRecord), othersMayRead, othersMayWrite);
}

// With 5,000,000 uploaded and a size of 1,000,000, factor 3 gives 2,000,000 and factor -2 gives
// 7,000,000. The total may go below zero: 1,000,000 uploaded with factor 3 gives -2,000,000.
std::int32_t NukedUploadTotal(std::int32_t uploaded, std::int32_t size, std::int16_t factor) {
  const std::int64_t total = std::int64_t{uploaded} - std::int64_t{size} * factor;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

bool ChangeUploaderCredit(const NukeTrackRecord& record) {
  // Read, change and write back under one open that no other node shares,
  // so a change another node makes meanwhile is not overwritten.
  if (record.Uploader.empty()) return false;  // a deleted user's free record is nobody
  platform::FileVar f;
  if (!OpenUserFileShared(f, false, false)) return false;
  const std::string wanted = kit::UpperCaseText(record.Uploader.view());
  kit::UserRecord user{};
  std::int32_t position = -1;
  const std::int32_t count = platform::FileSize(f);
  // Stops at the first name that matches in any letter case, with that user still in the buffer to
  // be changed and written back.
  for (std::int32_t k = 0; k < count && position < 0; ++k) {
    platform::ReadRecord(f, &user);
    platform::InOutCheck();
    if (kit::UpperCaseText(user.UserName.view()) == wanted) position = k;
  }
  if (position >= 0) {
    user.UploadedBytes = NukedUploadTotal(user.UploadedBytes, record.FileSize, record.CreditFactor);
    // The caller's total is also held in memory; changing both keeps them in agreement.
    if (kit::UpperCaseText(kit::DropFile.UserName.view()) == wanted) kit::DropFile.UploadedBytes = user.UploadedBytes;
    // Reading left the file one record further on; without this Seek the write would land on the
    // next user.
    platform::Seek(f, position);
    platform::WriteRecord(f, &user);
    platform::InOutCheck();
  }
  platform::Close(f);
  platform::InOutCheck();
  return position >= 0;
}

}  // namespace quiver
