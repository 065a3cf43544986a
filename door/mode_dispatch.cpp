/*
 * Turns the mode letter from the command line and the caller's words from the drop file into file
 * listings and new-files scans. RunDoorMode selects the current conference, counts its file areas
 * and passes that count to the mode's handler, which parses the words or asks the caller. The
 * count n is also the number of the upload area, and area 0 is the hold area. SelectAndCount
 * changes the shared kit::KitConference, so a count is good only for the conference it was taken
 * from. Prompts read numbers and dates through InputNumberField, which reports Esc through
 * kit::EditorAborted.
 */
#include "mode_dispatch.h"

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "area_listing.h"
#include "call/bbs_records.h"
#include "call/caller_routines.h"
#include "common/case_map.h"
#include "common/core_utilities.h"
#include "call/door_startup.h"
#include "door_config.h"
#include "screen/key_wait.h"
#include "screen/macros.h"
#include "page_buffer.h"
#include "runtime/pascal_string.h"
#include "quick_scan.h"
#include "file_lists/scan_animation.h"
#include "runtime/runtime.h"
#include "screen/text_output.h"
#include "common/utility.h"

namespace quiver {

// Null until a tool is assigned, so it is tested before the call.
ModeTool ShowTaggedListTool = nullptr;
ModeTool RunNukeToolMode = nullptr;
// Starts with the built-in scan; LogonScanMode still tests it for null and then reports zero
// uploads.
QuickScanTool QuickScanTransferLogTool = QuickScanForLogonScan;

namespace {

// The largest count that fits the four-character field of the logon scan.
constexpr std::int32_t kMostDaysBack = 9999;

// Moves the cursor n columns left. Zero must give no sequence at all, because terminals take a
// count of 0 as 1.
std::string Back(std::size_t n) { return n ? "\x1b[" + std::to_string(n) + "D" : std::string(); }

const std::string& Fg(int colour) { return DoorColourCodes[colour]; }
const std::string& Black(int colour) { return BlackColourCodes[colour]; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The used file areas of a conference, after selecting it.
std::uint8_t SelectAndCount(std::uint16_t conference) {
  kit::SelectConference(static_cast<std::uint8_t>(conference));
  return static_cast<std::uint8_t>(kit::UsedFileAreas(kit::KitConference));
}

std::uint16_t CurrentConference() { return kit::DropFile.CurrentConference; }

bool CallerIsSysOp() { return LevelAllows(QuiverConfig.SysOpLevel); }

// A number as the run time reads one: the whole text must be digits, with
// an optional sign; anything else reads as 0.
std::int32_t NumberOf(const std::string& text) { return kit::TextToLong(text); }

// Covers hold area 0 through upload area n, both included. The int counter matters: an 8-bit one
// could never pass n = 255. The last argument is false here as in the other runs over several
// areas, while listings of a single area pass true.
void ListEach(std::uint16_t conference, std::uint8_t n, bool reverse) {
  for (int a = 0; a <= n; ++a) {
    if (reverse)
      ListAreaReverse(conference, static_cast<std::uint8_t>(a), false);
    else
      ListArea(conference, static_cast<std::uint8_t>(a), false);
  }
}

void FileMode(const std::string& arg, std::uint16_t conference, std::uint8_t n) {
  kit::DoorWriteLn();
  if (arg.empty()) return ShowFileMenu(conference);
  if (arg == "A") return ListEach(conference, n, false);
  // U and H are matched by their first letter, so "UPLOAD" works as well as "U", while "A" and "R"
  // must stand alone.
  if (arg[0] == 'U') return ListArea(conference, n, true);
  if (arg[0] == 'H') return ListArea(conference, 0, true);
  if (arg == "R") return ListAreaReverse(conference, n, true);
  if (arg.size() > 2 && arg.compare(0, 2, "R ") == 0) {
    const std::string rest = arg.substr(2);
    if (rest[0] == 'U') return ListAreaReverse(conference, n, true);
    if (rest[0] == 'A') return ListEach(conference, n, true);
    if (rest[0] == 'H') return ListAreaReverse(conference, 0, true);
    const bool digits = rest.find_first_not_of("0123456789") == std::string::npos;
    // "R 5" lists area 5 in reverse. "R 12" is all digits but above 9, so it falls through, and as
    // a whole it reads as 0 below.
    if (digits && NumberOf(rest) <= 9)
      return ListAreaReverse(conference, static_cast<std::uint8_t>(NumberOf(rest)), true);
    // Any other "R ..." is an argument of no form: taken as a number below.
  }
  // Text that is no number gives 0 and lists the hold area; numbers outside 0 to 9 list nothing.
  std::int32_t d = NumberOf(arg);
  if (d >= 0 && d <= 9) ListArea(conference, static_cast<std::uint8_t>(d), true);
}

void ReverseMode(const std::string& arg, std::uint16_t conference, std::uint8_t n) {
  kit::DoorWriteLn();
  if (arg == "A") return ListEach(conference, n, true);
  if (!arg.empty() && arg[0] == 'H') return ListAreaReverse(conference, 0, true);
  // An empty argument skips this block and gets the upload area, just as U does.
  if (!arg.empty() && arg[0] != 'U') {
    std::int32_t d = NumberOf(arg);
    if (d >= 0 && d <= 9) ListAreaReverse(conference, static_cast<std::uint8_t>(d), true);
    return;
  }
  ListAreaReverse(conference, n, true);
}

// Every conference the caller may enter, with its used areas counted.
template <typename Each>
void ForEachConference(Each each) {
  for (int c = 1; c <= kit::kMaxConferences; ++c) {
    if (!kit::DropFile.ConferenceAllowed(c)) continue;
    // Selecting comes before the callback, so the count it receives belongs to conference c.
    std::uint8_t n = SelectAndCount(static_cast<std::uint16_t>(c));
    each(static_cast<std::uint16_t>(c), n);
  }
}

// The areas of a new-files scan by the words after the days.
void ScanAreasBy(const std::string& rest, std::uint16_t days, std::uint16_t conference, std::uint8_t n) {
  // Words that match none of the forms below scan nothing, which is how NewFilesMode ignores them.
  if (rest.size() == 1 && IsDigit(rest[0])) {
    ScanAreaNewFiles(days, conference, static_cast<std::uint8_t>(rest[0] - '0'), true);
  } else if (rest == "A") {
    for (int a = 0; a <= n; ++a) ScanAreaNewFiles(days, conference, static_cast<std::uint8_t>(a), false);
  } else if (rest == "U") {
    ScanAreaNewFiles(days, conference, n, true);
  } else if (rest == "H") {
    ScanAreaNewFiles(days, conference, 0, true);
  } else if (rest == "G") {
    // Each conference brings its own count cn, since the upload area has a different number where
    // the number of areas differs.
    ForEachConference([&](std::uint16_t c, std::uint8_t cn) {
      for (int a = 0; a <= cn; ++a) ScanAreaNewFiles(days, c, static_cast<std::uint8_t>(a), false);
    });
  } else if (rest == "U G") {
    ForEachConference([&](std::uint16_t c, std::uint8_t cn) { ScanAreaNewFiles(days, c, cn, false); });
  } else if (rest == "H G") {
    ForEachConference([&](std::uint16_t c, std::uint8_t) { ScanAreaNewFiles(days, c, 0, false); });
  }
}

std::uint16_t DaysSinceLastCall() {
  std::int32_t days = DaysBack(kit::DropFile.LastCallDate.str());
  // Cut down before the narrowing to 16 bits: 12000 days become 9999.
  return static_cast<std::uint16_t>(days > kMostDaysBack ? kMostDaysBack : days);
}

void NewFilesPrompt(std::uint16_t conference, std::uint8_t n) {
  kit::SendColour(7, 0);
  kit::DoorWriteLn();
  kit::DoorWriteLn();
  kit::DoorWriteLn(Black(kForeground4) + "Quiver v1.20" + " " + Black(kForeground1) + "- " + Black(kForeground4) +
                   "New Files Scan");
  kit::DoorWriteLn();
  kit::DoorWrite(Black(kFileList1) + "Enter date to search from (MM-DD-YY)" + Black(kForeground1) + ": ");
  std::string date = kit::DropFile.LastCallDate.str();
  InputNumberField(date, 8, false, '_');
  // The abort flag has to be tested as well as the text, because Esc puts the old date back and
  // that would pass as an answer.
  if (kit::EditorAborted || date.empty()) return;
  if (!IsValidDate(date)) {
    kit::DoorWriteLn();
    kit::DoorWrite(Black(kFileList1) + "Incorrect date, exiting.");
    platform::Halt(0);
  }
  // DaysBack does not check the form of its text, so it comes after IsValidDate.
  const auto days = static_cast<std::uint16_t>(DaysBack(date));
  kit::DoorWriteLn();
  kit::DoorWriteLn();
  for (const std::string& piece :
       {Black(kFileList1) + "Areas - (" + Black(kForeground1) + "0" + Black(kFileList1) + "-" + Black(kForeground1) +
            std::to_string(n) + Black(kFileList1) + ")",
        Black(kForeground3) + "," + Black(kFileList1) + " (" + Black(kForeground1) + "Upload" + Black(kFileList1) + ")",
        Black(kForeground3) + "," + Black(kFileList1) + " (" + Black(kForeground1) + "All" + Black(kFileList1) + ")",
        Black(kForeground3) + "," + Black(kFileList1) + " (" + Black(kForeground1) + "Global" + Black(kFileList1) + ")",
        Black(kForeground3) + ", " + Black(kFileList1) + "(" + Black(kForeground1) + "Enter" + Black(kForeground3) +
            "=" + Black(kForeground1) + "None" + Black(kFileList1) + ")",
        Black(kForeground1) + ": "})
    kit::DoorWrite(piece);
  std::uint8_t key;
  // Other keys are swallowed, so the branches below see only a digit, A, G, U, Enter or Esc. The
  // last two match no branch and end the prompt without a scan.
  for (;;) {
    key = kit::DoorReadKey();
    // Codes from 128 up are left unchanged, and only plain characters are upper-cased.
    if (key < 128) key = static_cast<std::uint8_t>(kit::UpCaseChar(static_cast<char>(key)));
    if (key == kit::kKeyEnter || key == kit::kKeyEsc || IsDigit(static_cast<char>(key)) || key == 'A' ||
        key == 'G' || key == 'U')
      break;
  }
  kit::DoorWriteLn();
  kit::DoorWriteLn();
  if (IsDigit(static_cast<char>(key))) {
    std::uint8_t d = static_cast<std::uint8_t>(key - '0');
    // A digit above the highest area number scans nothing.
    if (d <= n) ScanAreaNewFiles(days, conference, d, true);
  } else if (key == 'A') {
    ScanAreasBy("A", days, conference, n);
  } else if (key == 'G') {
    ScanAreasBy("G", days, conference, n);
  } else if (key == 'U') {
    ScanAreaNewFiles(days, conference, n, true);
  }
}

void NewFilesMode(const std::string& arg, std::uint16_t conference, std::uint8_t n) {
  SetNodeActivity(kit::NodeNumber, kActivityNewFilesScan, "");
  if (arg.empty()) return NewFilesPrompt(conference, n);
  kit::DoorWriteLn();
  const char first = arg[0];
  if (first == 'T' || first == 'Y' || first == 'S') {
    // T scans 0 days back, Y 1 day, and S the days since the caller's last call.
    const std::uint16_t days = first == 'T' ? 0 : first == 'Y' ? 1 : DaysSinceLastCall();
    // After S only the third character is looked at, so "S 3 G" scans area 3 alone; T and Y take a
    // digit only when the argument ends with it.
    const bool digitArea = first == 'S' ? (arg.size() >= 3 && IsDigit(arg[2])) : (arg.size() == 3 && IsDigit(arg[2]));
    if (digitArea) return ScanAreaNewFiles(days, conference, static_cast<std::uint8_t>(arg[2] - '0'), true);
    // The whole argument counts: "T A" is T with A, "TA" nothing.
    if (arg.size() >= 3 && arg[1] == ' ') {
      const std::string rest = arg.substr(2);
      if (rest.size() != 1 || !IsDigit(rest[0])) ScanAreasBy(rest, days, conference, n);
    }
    return;
  }
  if (first == '-') {
    std::size_t end = 1;
    while (end < arg.size() && IsDigit(arg[end])) ++end;
    if (end == 1) return;
    const std::int32_t days = NumberOf(arg.substr(1, end - 1));
    // Skips the one character after the digits. For "-30 U" end is 3, the days are 30 and the rest
    // is "U"; for a bare "-30" the rest is empty and nothing is scanned.
    const std::string rest = end < arg.size() ? arg.substr(end + 1) : "";
    // Limited before the cast, since 65536 would otherwise wrap to 0 days.
    ScanAreasBy(rest, static_cast<std::uint16_t>(days > 65535 ? 65535 : days), conference, n);
  }
}

void LogonScanMode() {
  SetNodeActivity(kit::NodeNumber, kActivityNewFilesScan, "");
  std::uint16_t days = DaysSinceLastCall();
  kit::SendColour(7, 0);
  kit::DoorWriteLn();
  kit::DoorWriteLn(Black(kForeground4) + "Quiver v1.20" + " " + Black(kForeground1) + "- " + Black(kForeground4) +
                   "Global New Files Scan");
  kit::DoorWriteLn();
  kit::DoorWriteLn(Black(kFileList1) + "(" + Black(kForeground1) + "Enter" + Black(kFileList1) + "=" +
                   Black(kForeground1) + "Start" + Black(kFileList1) + ") (" + Black(kForeground1) + "Esc" +
                   Black(kFileList1) + "=" + Black(kForeground1) + "Abort" + Black(kFileList1) + ")");
  const std::string last = kit::DropFile.LastCallDate.str();
  std::int32_t inUpload = 0, elsewhere = 0;
  // Rearranges the date for the log search: "03-15-97" becomes "1997-03-15". The length test comes
  // first because substr throws when its start lies beyond the text.
  if (QuickScanTransferLogTool && last.size() >= 8)
    QuickScanTransferLogTool("19" + last.substr(6, 2) + "-" + last.substr(0, 2) + "-" + last.substr(3, 2), inUpload,
                             elsewhere);
  kit::DoorWriteLn("Quiver QuickScan reports " + std::to_string(inUpload + elsewhere) + " new upload(s), " +
                   std::to_string(inUpload) + " upload, " + std::to_string(elsewhere) + " hold.");
  kit::DoorWrite(Black(kFileList1) + "How many days would you like to scan back?" + Black(kForeground1) + ": ");
  std::string text = std::to_string(days);
  InputNumberField(text, 4, false, '_');
  if (kit::EditorAborted || text.empty()) return;
  const std::int32_t typed = NumberOf(text);
  // The field accepts '-', so a negative number can be typed. It must be caught before the cast to
  // unsigned, where -1 would turn into 65535.
  if (typed < 0) {
    kit::DoorWrite(Black(kFileList1) + " Negative Numbers are not accepted.");
    platform::Halt(0);
  }
  days = static_cast<std::uint16_t>(typed);
  kit::DoorWriteLn();
  kit::DoorWriteLn();
  const bool uploadOnly = QuiverConfig.ScanUploadOnly != 0;
  kit::DoorWriteLn(uploadOnly ? "Only scanning upload areas." : "Scanning all areas.");
  ForEachConference([&](std::uint16_t c, std::uint8_t n) {
    if (uploadOnly) {
      ScanAreaNewFiles(days, c, n, false);
      return;
    }
    // The hold area is scanned for a SysOp only; other callers start at area 1.
    for (int a = CallerIsSysOp() ? 0 : 1; a <= n; ++a) ScanAreaNewFiles(days, c, static_cast<std::uint8_t>(a), false);
  });
}

void NukeMode() {
  kit::DoorWriteLn();
  if (!CallerIsSysOp()) {
    kit::DoorWrite("You have no access to VEX-NuKE.");
    return;
  }
  if (RunNukeToolMode) RunNukeToolMode();
  // The node's track file is removed after the tool returns, and also when no tool is set. Node 3
  // has QVNTRACK.3.
  kit::DeleteIfExists(kit::BbsDirectory + "QVNTRACK." + std::to_string(kit::NodeNumber));
}

// Reached with an unknown letter and with no parameter at all. Halt keeps the promise never to
// return.
[[noreturn]] void NoSuchMode() {
  kit::AnsiOn = true;
  kit::ShowBoxedMessage("Quiver v1.20", "File tagger door");
  kit::DoorWriteLn("@X07Please read QUIVER.DOC on how to install Quiver v1.20");
  platform::Halt(0);
}

}  // namespace

void RunDoorMode() {
  std::string param = platform::ParamStr(1);
  // A missing parameter becomes a zero character, which matches no case and goes to the default.
  const char mode = param.empty() ? '\0' : kit::UpCaseChar(param[0]);
  const std::uint16_t conference = CurrentConference();
  const std::uint8_t n = SelectAndCount(conference);
  // Upper-cased once here, so the handlers compare with capitals only.
  const std::string arg = kit::UpperCaseText(kit::DropFile.DoorArgument.str());
  switch (mode) {
    case 'A':
      if (ShowTaggedListTool) ShowTaggedListTool();
      break;
    case 'F':
      // The animation setting differs by mode and is set before the handler starts listing.
      kit::SetScanAnimation(QuiverConfig.FileListAnimation != 0);
      FileMode(arg, conference, n);
      break;
    case 'R':
      kit::SetScanAnimation(QuiverConfig.ReverseListAnimation != 0);
      ReverseMode(arg, conference, n);
      break;
    case 'N':
      kit::SetScanAnimation(QuiverConfig.NewScanAnimation != 0);
      NewFilesMode(arg, conference, n);
      break;
    case 'G':
      kit::SetScanAnimation(QuiverConfig.LogonScanAnimation != 0);
      LogonScanMode();
      break;
    case 'Z':
      RunZippySearch();
      break;
    case 'K':
      NukeMode();
      break;
    default:
      NoSuchMode();
  }
}

// Takes the area count from the conference selected at the moment, so the caller must select the
// right one first, as ShowFileMenu does.
void DrawAreaSelectionBar() {
  const std::uint8_t n = static_cast<std::uint8_t>(kit::UsedFileAreas(kit::KitConference));
  kit::DoorWrite(Fg(kForeground4) + " " + "Quiver v1.20" + " - " + Fg(kForeground3) + "Area" + Fg(kForeground2) + ": ");
  kit::DoorWrite(Fg(kForeground3) + "[" + Fg(kForeground2) + "0" + Fg(kForeground3) + "-" + Fg(kForeground2) +
                 std::to_string(n) + Fg(kForeground3) + "] [" + Fg(kForeground2) + "H" + Fg(kForeground3) + "]" +
                 Fg(kForeground1) + "old ");
  const std::pair<char, const char*> items[] = {{'A', "ll "}, {'U', "pload "}, {'R', "everse "}};
  for (const auto& [letter, rest] : items)
    kit::DoorWrite(Fg(kForeground3) + "[" + Fg(kForeground2) + letter + Fg(kForeground3) + "]" + Fg(kForeground1) +
                   rest);
  // The closing escape sequence erases the rest of the row, so older text does not show behind the
  // bar.
  kit::DoorWrite(Fg(kForeground3) + "[" + Fg(kForeground2) + "Enter" + Fg(kForeground3) + "]=" + Fg(kForeground1) +
                 "None" + "\x1b[0K");
}

void ShowFileMenu(std::uint16_t conference) {
  const std::uint8_t n = SelectAndCount(conference);
  const std::string dir = kit::KitConference.ConferenceDir().str();
  // Either file is enough. DisplayFile gets the name without an extension, and without a menu file
  // a blank line is written instead.
  if (!dir.empty() && (kit::FileExists(dir + "FILEMENU.ANS") || kit::FileExists(dir + "FILEMENU.ASC")))
    kit::DisplayFile(dir + "FILEMENU", false);
  else
    kit::DoorWriteLn();
  kit::DoorGotoXY(1, ScreenLines());
  DrawAreaSelectionBar();
  std::uint8_t key;
  for (;;) {
    key = kit::DoorReadKey();
    if (key < 128) key = static_cast<std::uint8_t>(kit::UpCaseChar(static_cast<char>(key)));
    if (key == kit::kKeyEnter || key == kit::kKeyEsc || IsDigit(static_cast<char>(key)) || key == 'A' ||
        key == 'H' || key == 'R' || key == 'U')
      break;
  }
  const bool ansi = kit::AnsiOn;
  // ANSI is switched on just long enough to wipe the bar from the last screen row down, then the
  // caller's setting is put back before anything is listed.
  kit::AnsiOn = true;
  kit::SendColour(7, 0);
  kit::DoorGotoXY(1, ScreenLines());
  kit::DoorWrite("\x1b[0J");
  kit::AnsiOn = ansi;
  if (IsDigit(static_cast<char>(key))) {
    const std::uint8_t d = static_cast<std::uint8_t>(key - '0');
    // Unlike the new-files prompt, a digit above the area count ends the door here.
    if (d > n) platform::Halt(0);
    ListArea(conference, d, true);
  } else if (key == 'A') {
    // Starts at 1 and so leaves out the hold area, while the typed argument "A" goes through
    // ListEach, which starts at 0.
    for (int a = 1; a <= n; ++a) ListArea(conference, static_cast<std::uint8_t>(a), false);
  } else if (key == 'H') {
    ListArea(conference, 0, true);
  } else if (key == 'R') {
    ListAreaReverse(conference, n, true);
  } else if (key == 'U') {
    ListArea(conference, n, true);
  } else {
    // Enter and Esc are the only keys that get here.
    ListingActive = false;
  }
}

// Keeps the text in t and the cursor's offset in p, and every branch must write exactly what
// brings the screen and the cursor back in line with them. Characters are echoed from the cursor
// on, then Back returns over whatever was written beyond it.
void InputNumberField(std::string& text, std::uint8_t maxLength, bool clear, char fill) {
  const std::size_t m = maxLength;
  kit::EditorAborted = false;
  if (clear) text.clear();
  if (text.size() > m) text.resize(m);
  // Taken after clearing and cutting, so Esc brings back the text in that state, which is empty
  // when clear is set.
  const std::string old = text;
  std::string t = text;
  // With "12" in a field of 4 and '_' as fill this writes "12__" and goes back 2 columns.
  kit::DoorWrite(t + std::string(m - t.size(), fill) + Back(m - t.size()));
  std::size_t p = t.size();
  // The cursor never stands beyond the field's last column.
  auto clampToField = [&] {
    // A full field of 8 puts p at 8; it moves back to 7, where the next digit replaces the last
    // character.
    if (p >= m && m > 0) {
      kit::DoorWrite(Back(1));
      p = m - 1;
    }
  };
  clampToField();
  for (;;) {
    const std::uint8_t key = kit::DoorReadKey();
    if ((key >= '0' && key <= '9') || key == '-') {
      if (t.size() < m) {
        // At the end of the text a key is appended, while further left it overwrites the character
        // under the cursor.
        if (p >= t.size())
          t.push_back(static_cast<char>(key));
        else
          t[p] = static_cast<char>(key);
        kit::DoorWrite(std::string(1, static_cast<char>(key)));
        ++p;
        clampToField();
      } else if (m > 0) {
        // The field is full and p stays below m, so the index is in range and the key overwrites.
        t[p] = static_cast<char>(key);
        kit::DoorWrite(std::string(1, static_cast<char>(key)));
        if (p + 1 < m)
          ++p;
        else
          kit::DoorWrite(Back(1));
      }
    } else if (key == kit::kKeyBackspace) {
      if (p == 0) continue;
      if (p > t.size()) p = t.size();
      t.erase(p - 1, 1);
      --p;
      // The text right of the cursor moves up one place and one fill character covers the freed
      // column. Deleting the 2 of "125" writes "5_" and goes back 2.
      std::string rest = t.substr(p) + fill;
      kit::DoorWrite(Back(1) + rest + Back(rest.size()));
    } else if (key == kit::kKeyLeft) {
      if (p > 0) {
        --p;
        kit::DoorWrite(Back(1));
      }
    } else if (key == kit::kKeyRight) {
      if (p < t.size() && p + 1 < m) {
        kit::DoorWrite(std::string(1, t[p]));
        ++p;
      }
    } else if (key == kit::kKeyDel) {
      // Nothing stands under the cursor at the end of the text.
      if (t.empty() || p >= t.size()) continue;
      t.erase(p, 1);
      std::string rest = t.substr(p) + fill;
      kit::DoorWrite(rest + Back(rest.size()));
    } else if (key == kit::kKeyHome) {
      if (p >= 2) {
        kit::DoorWrite(Back(p));
        p = 0;
      }
    } else if (key == kit::kKeyEnd) {
      if (p < t.size()) {
        kit::DoorWrite(t.substr(p));
        p = t.size();
        clampToField();
      }
    } else if (key == kit::kKeyEnter) {
      text = t;
      // Writes the text from the cursor on, then blanks over the fill characters. t never grows
      // past m, so the subtraction cannot wrap.
      kit::DoorWrite(t.substr(p < t.size() ? p : t.size()) + std::string(m - t.size(), ' '));
      return;
    } else if (key == kit::kKeyEsc) {
      kit::EditorAborted = true;
      text = old;
      // Goes back to the field's first column before writing the old text, with blanks over the
      // rest.
      kit::DoorWrite(Back(p) + old + std::string(m - old.size(), ' '));
      return;
    }
  }
}

bool IsValidDate(const std::string& text) {
  if (text.size() != 8 || text[2] != '-' || text[5] != '-') return false;
  // Every digit position is checked before atoi, which would accept a sign or a leading space.
  for (int i : {0, 1, 3, 4, 6, 7})
    if (text[i] < '0' || text[i] > '9') return false;
  int mm = std::atoi(text.substr(0, 2).c_str());
  int dd = std::atoi(text.substr(3, 2).c_str());
  int yy = std::atoi(text.substr(6, 2).c_str());
  return kit::ValidDate(static_cast<std::uint8_t>(dd), static_cast<std::uint8_t>(mm),
                        static_cast<std::uint16_t>(1900 + yy));
}

std::int32_t DaysBack(const std::string& date) {
  // A piece missing from a short text counts as 0, so substr is never asked for a start beyond the
  // end. "03-15-97" gives day 15, month 3 and year 1997.
  auto num = [&](std::size_t at) { return at + 2 <= date.size() ? kit::TextToInt(date.substr(at, 2)) : 0; };
  return kit::DaysFromToday(static_cast<std::uint8_t>(num(3)), static_cast<std::uint8_t>(num(0)),
                            static_cast<std::uint16_t>(1900 + num(6)));
}

}  // namespace quiver
