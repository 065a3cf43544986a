/*
 * Lists or searches one file area at a time for the caller, and runs the search mode that feeds
 * such searches over several areas or conferences. The public drivers pack their arguments into a
 * DriverCall and hand it to RunDriver, which fetches entries through ReadEntry into one shared
 * entry and passes each to the pager. ListingActive is the shared stop signal: it is tested after
 * the calls that may prompt the caller, and goes false when an area is refused or gives no first
 * entry. The conference must already be selected when a driver runs, because the scan line takes
 * its name from the selected record.
 */
#include "area_listing.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include "area_description_files.h"
#include "call/bbs_records.h"
#include "call/caller_routines.h"
#include "door_config.h"
#include "door_entry.h"
#include "call/door_startup.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "screen/key_wait.h"
#include "screen/line_editors.h"
#include "page_buffer.h"
#include "page_end_loop.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "file_lists/scan_animation.h"
#include "screen/text_output.h"
#include "common/utility.h"

namespace quiver {

// RunDriver sets both at its start and leaves them standing on return, so they go on naming the
// last area tried, even one that was refused.
std::uint16_t ListingConference = 0;
std::uint8_t ListingArea = 0;

namespace {

// Tries of Reset before a file is given up; the loops here do not pause between tries.
constexpr int kOpenAttempts = 20;
// The last conference number SearchConferences visits, itself included. It has to stay at 255 or
// below, since the number is narrowed to a byte there.
constexpr int kMaxConference = 200;
const char* const kTitle = "Quiver v1.20";
// Put before each description line, so that a colour set inside one line does not run on into the
// next.
const char* const kGreyCode = "@X07";

const std::string& Black(int colour) { return BlackColourCodes[colour]; }

// Changes plain ASCII letters only: 'f' becomes 'F', while digits, Esc and bytes from 128 up pass
// unchanged.
std::uint8_t UpperKey(std::uint8_t key) {
  return (key >= 'a' && key <= 'z') ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

// The one entry every driver fetches into, allocated at start-up; the
// page-end loop's jump moves the reader's position in it.
kit::FileListEntry& Entry() { return *ListEntry; }

// The kind picks the reader function, the failure texts and the scan line, and decides whether a
// jump at the page end resumes the reading.
enum class Kind { Forward, Reverse, NewFiles, ByName, ByKeyword };

struct DriverCall {
  DriverCall(Kind k, std::uint16_t c, std::uint8_t a, bool show)
      : kind(k), conference(c), area(a), showDescription(show) {}
  Kind kind;
  std::uint16_t conference;
  std::uint8_t area;
  bool showDescription;
  std::uint16_t days = 0;
  // A view, not a copy: the pattern or keyword must outlive the RunDriver call. The drivers below
  // use the call up before they return, so a caller's local string will do.
  std::string_view text;  // pattern or keyword
  std::string prefix, suffix;
};

bool IsSearch(Kind k) { return k == Kind::ByName || k == Kind::ByKeyword; }

// With first true the reader starts the area afresh; with false it goes on from the position held
// in the shared entry. The conference is capped instead of cut to a byte: 300 becomes 255, where a
// bare cast would give 44, another conference's number.
std::uint8_t ReadEntry(const DriverCall& d, bool first) {
  const auto conf = static_cast<std::uint8_t>(d.conference > 255 ? 255 : d.conference);
  kit::FileListEntry& e = Entry();
  switch (d.kind) {
    case Kind::Forward: return kit::GetFileEntry(conf, d.area, e, first);
    case Kind::Reverse: return kit::GetFileEntryBackward(conf, d.area, e, first);
    // A list stands in date order: the first older entry ends the area.
    case Kind::NewFiles: return kit::FindNewFileEntry(conf, d.area, e, d.days, first, true);
    case Kind::ByName: return kit::FindFileEntry(conf, d.area, e, d.text, first);
    case Kind::ByKeyword: return kit::SearchFileEntries(conf, d.area, e, d.text, d.prefix, d.suffix, first);
  }
  // The switch handles each Kind, so this only gives the function a value on the path after it.
  return kit::kBadConferenceOrArea;
}

// The codes read differently here than in ShowListError: 2 is a read error here but a conference
// without areas there. The two tables cannot be merged.
void ShowNameSearchError(std::uint8_t code) {
  GreyOnBlackStep();
  const char* text;
  switch (code) {
    case 1: text = "No files found.             "; break;
    case 2: text = "Error reading dirx.txt file."; break;
    case 3: text = "Wrong date format.          "; break;
    default: text = "No Match.                   "; break;
  }
  kit::DoorWriteLn(Black(kForeground4) + text);
}

void ShowKeywordSearchError() {
  GreyOnBlackStep();
  kit::DoorWriteLn(Black(kForeground4) + "No Match.                   ");
}

void ReportFailure(const DriverCall& d, std::uint8_t code) {
  switch (d.kind) {
    case Kind::Forward:
    case Kind::Reverse:
      // A conference without file areas says nothing at all.
      if (code != kit::kNoFileAreas) ShowListError(code);
      break;
    case Kind::NewFiles: ShowListError(code); break;
    case Kind::ByName: ShowNameSearchError(code); break;
    case Kind::ByKeyword: ShowKeywordSearchError(); break;
  }
}

// Runs one area from the access check to the page-end prompt. The order matters: the first entry
// is fetched before the node is marked and the listing screen is cleared, so an area without a
// match costs one message line, and a search over many areas stays readable.
void RunDriver(const DriverCall& d) {
  const std::uint16_t c = d.conference;
  const std::uint8_t a = d.area;
  // Only the forward listing clears this; new-file scans and both searches count as backward too.
  BackwardListing = d.kind == Kind::Forward ? 0 : 1;
  ListingConference = c;
  ListingArea = a;
  // Set ahead of the access check and the first read, so a refused or empty area counts as use of
  // the door as well.
  kit::DropFile.DoorUsedFlag = 1;
  ResetListing(c);

  if (d.kind == Kind::NewFiles || IsSearch(d.kind)) {
    GreyOnBlackStep();
    // The name comes from the selected conference record, not from the number passed in, so the
    // two must agree. Area 3 shows as the name padded to 16, then "[3] : ".
    kit::DoorWrite(Black(kFileList1) + "Scanning " + kit::PadText(kit::KitConference.ConferenceName.view(), 16) +
                   "[" + std::to_string(a) + "] : ");
  }

  // The held files are for the sysop.
  if (a == 0 && !LevelAllows(QuiverConfig.SysOpLevel)) {
    if (d.showDescription) ShowAreaDescription(c, a);
    if (IsSearch(d.kind)) GreyOnBlackStep();
    kit::DoorWriteLn(Black(kForeground4) + "No Access.");
    ListingActive = false;
    return;
  }

  std::uint8_t result = ReadEntry(d, true);
  if (result != kit::kEntryRead) {
    if (d.showDescription) ShowAreaDescription(c, a);
    ReportFailure(d, result);
    ListingActive = false;
    return;
  }

  const std::uint8_t activity = d.kind == Kind::NewFiles ? kActivityNewFilesScan : kActivityListing;
  SetNodeActivity(kit::NodeNumber, activity, "Area " + std::to_string(a));
  kit::SendColour(7, 0);
  kit::DoorClearScreen();
  // A long description stops at its own page ends, where the caller can end the listing; hence the
  // test that follows.
  ShowAreaDescription(c, a);
  if (!ListingActive) return;

  // The first entry is already in the shared buffer from the opening read. It is shown before the
  // loop, whose first step fetches the next one and would overwrite it.
  ShowFileEntry(c, a, Entry());
  if (!ListingActive) return;

  // The inner loop reads until the reader returns anything but an entry, so an error midway ends
  // the list just as its end does. The page-end prompt then decides: 1 means the reader's position
  // was moved and reading resumes from there, any other answer finishes. When ListingActive goes
  // false inside the inner loop, the function leaves without touching the command bar.
  for (;;) {
    result = ReadEntry(d, false);
    while (result == kit::kEntryRead && ListingActive) {
      ShowFileEntry(c, a, Entry());
      if (!ListingActive) break;
      result = ReadEntry(d, false);
    }
    if (!ListingActive) return;
    if (d.kind == Kind::ByKeyword) {
      // A jump here does not take the search up again.
      PageEndPrompt(c, a, true);
      break;
    }
    if (PageEndPrompt(c, a, true) != 1) break;
  }
  ClearCommandBar();
}

// The caller's current conference and its number of used file areas.
std::uint8_t CurrentConference() { return kit::DropFile.CurrentConference; }

// Selects the conference as a side effect, which the scan line relies on. The count also serves as
// the number of the last area, area 0 being extra: with 5 used areas the searches run from 0 to 5.
std::uint8_t UsedAreas(std::uint8_t conference) {
  kit::SelectConference(conference);
  return static_cast<std::uint8_t>(kit::UsedFileAreas(kit::KitConference));
}

using AreaSearch = void (*)(std::string_view text, std::uint16_t conference, std::uint8_t area, bool show);

void SearchAreas(AreaSearch search, std::string_view text, std::uint16_t conference, std::uint8_t last) {
  // The counter is an int because a byte could never exceed a last of 255 and the loop would not
  // end. ListingActive is deliberately not tested between areas: an area without a match sets it
  // false, and the search would stop there.
  for (int a = 0; a <= last; ++a) search(text, conference, static_cast<std::uint8_t>(a), false);
}

// Every conference the caller has access to, each selected in turn.
void SearchConferences(AreaSearch search, std::string_view text, char which) {
  for (int c = 1; c <= kMaxConference; ++c) {
    if (!kit::DropFile.ConferenceAllowed(c)) continue;
    // Must come before the search, as it selects the conference whose name the driver prints. The
    // last allowed conference stays selected afterwards.
    const std::uint8_t n = UsedAreas(static_cast<std::uint8_t>(c));
    switch (which) {
      case 'U': search(text, static_cast<std::uint16_t>(c), n, false); break;
      case 'H': search(text, static_cast<std::uint16_t>(c), 0, false); break;
      default: SearchAreas(search, text, static_cast<std::uint16_t>(c), n); break;
    }
  }
}

// The first word is the keyword and the rest, in capitals, selects the areas: "demo u g" looks for
// "demo" in the last area of each allowed conference. A selector that matches no branch searches
// nothing. This route searches by keyword only, never by file name.
void SearchByArgument(std::string_view argument, std::uint8_t conference, std::uint8_t n) {
  if (kit::WordCount(argument) < 2) {
    kit::DoorWriteLn(" Not enough parameters.");
    platform::Halt(0);
  }
  const std::string keyword = kit::ExtractWords(1, 1, argument);
  const std::string selector = kit::UpperCaseText(kit::ExtractWords(2, 255, argument));
  const AreaSearch search = SearchAreaByKeyword;
  if (selector == "A") {
    SearchAreas(search, keyword, conference, n);
  } else if (selector == "U") {
    search(keyword, conference, n, false);
  } else if (selector == "H") {
    search(keyword, conference, 0, false);
  } else if (selector.size() == 1 && selector[0] >= '0' && selector[0] <= '9') {
    search(keyword, conference, static_cast<std::uint8_t>(selector[0] - '0'), false);
  } else if (selector == "A G" || selector == "G") {
    SearchConferences(search, keyword, 'A');
  } else if (selector == "U G") {
    SearchConferences(search, keyword, 'U');
  } else if (selector == "H G") {
    SearchConferences(search, keyword, 'H');
  }
}

// Waits until an accepted key arrives and drops others silently. Letters come back as capitals, so
// the key list must hold capitals.
std::uint8_t ReadKeyOf(std::string_view keys, bool digits) {
  for (;;) {
    const std::uint8_t key = UpperKey(kit::DoorReadKey());
    if (digits && key >= '0' && key <= '9') return key;
    if (keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

// Written piece by piece: a text reaches the caller at most 255 characters
// at a time, and the colour codes would take the whole prompt past that.
void WritePieces(std::initializer_list<std::string> pieces) {
  for (const std::string& piece : pieces) kit::DoorWrite(piece);
}

// With n = 5 a file name search shows "Areas - (0-5), (Upload), (All), (Global), (Enter=None): ".
// The initials of the three words are the letters RunZippySearch accepts.
void WriteAreaPrompt(bool byName, std::uint8_t n) {
  const std::string& f1 = Black(kFileList1);
  const std::string& fg1 = Black(kForeground1);
  const std::string& fg3 = Black(kForeground3);
  WritePieces({f1 + (byName ? "Areas - (" : " Areas - ("), fg1 + "0", f1 + "-", fg1 + std::to_string(n), f1 + ")"});
  for (const char* word : {"Upload", "All", "Global"}) WritePieces({fg3 + ",", f1 + " (", fg1 + word, f1 + ")"});
  WritePieces({fg3 + ", ", f1 + "(", fg1 + "Enter", fg3 + "=", fg1 + "None", f1 + ")", fg1 + ": "});
}

}  // namespace

std::string NodeStatusFileName() { return kit::BbsDirectory + "node.cfg"; }

void ListArea(std::uint16_t conference, std::uint8_t area, bool showDescription) {
  RunDriver(DriverCall(Kind::Forward, conference, area, showDescription));
}

void ListAreaReverse(std::uint16_t conference, std::uint8_t area, bool showDescription) {
  RunDriver(DriverCall(Kind::Reverse, conference, area, showDescription));
}

void ScanAreaNewFiles(std::uint16_t days, std::uint16_t conference, std::uint8_t area, bool showDescription) {
  DriverCall d{Kind::NewFiles, conference, area, showDescription};
  d.days = days;
  RunDriver(d);
}

void SearchAreaByName(std::string_view pattern, std::uint16_t conference, std::uint8_t area, bool showDescription) {
  DriverCall d{Kind::ByName, conference, area, showDescription};
  d.text = pattern;
  RunDriver(d);
}

void SearchAreaByKeyword(std::string_view keyword, std::uint16_t conference, std::uint8_t area,
                         bool showDescription) {
  DriverCall d{Kind::ByKeyword, conference, area, showDescription};
  d.text = keyword;
  d.prefix = DoorColourCodes[kForeground2];
  d.suffix = Black(kFileList1);
  RunDriver(d);
}

// A code outside 1 to 5 still writes a line, with no text in it.
void ShowListError(std::uint8_t code) {
  GreyOnBlackStep();
  const char* text = "";
  switch (code) {
    case 1: text = "Incorrect use of function.                "; break;
    case 2: text = "This conference has no areas.             "; break;
    case 3: text = "DIRX.TXT file not present.                "; break;
    case 4: text = "Error while trying to reset DIRX.TXT file."; break;
    case 5: text = "No entry found.                           "; break;
    default: break;
  }
  kit::DoorWriteLn(Black(kForeground4) + text + kGreyCode);
}

void SetNodeActivity(std::uint8_t node, std::uint8_t code, std::string_view text) {
  const std::string name = NodeStatusFileName();
  if (!kit::FileExists(name)) return;
  platform::FileVar f;
  auto open = [&]() {
    // Repeated at both openings, once for the read and once for the write, since the file is
    // closed in between.
    kit::SetShareMode(true, false);
    platform::Assign(f, name);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      platform::Reset(f, sizeof(NodeStatusRecord));
      if (platform::IoResult() == 0) return true;
    }
    return false;
  };
  if (!open()) return;
  // A file that holds no record for this node has nothing to mark.
  if (platform::FileSize(f) <= node) {
    // Records count from 0, so node 3 needs a file of at least 4 records to get past this test.
    platform::Close(f);
    platform::IoResult();
    return;
  }
  NodeStatusRecord record;
  platform::Seek(f, node);
  platform::InOutCheck();
  platform::ReadRecord(f, &record);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
  // Tested after the close, so leaving here does not keep the file open.
  if (record.Activity == kActivityKeep) return;
  record.Activity = code;
  // Cut to the 20 characters the record's field holds.
  record.ActivityText = text.substr(0, 20);
  if (!open()) return;
  // The second opening starts at the first record again, so the position from the earlier read is
  // gone and must be set anew.
  platform::Seek(f, node);
  platform::InOutCheck();
  platform::WriteRecord(f, &record);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
}

std::int32_t LookupAreaDescOffset(std::uint16_t conference, std::uint8_t area) {
  return utilities::AreaDescOffset(kit::BbsDirectory, conference, area, kOpenAttempts);
}

// Returns before touching the screen when there is no description. Otherwise it prints lines until
// the next header or the end of the file, pausing whenever a page is full. The file is closed
// during each pause and reopened afterwards.
void ShowAreaDescription(std::uint16_t conference, std::uint8_t area) {
  const std::int32_t offset = LookupAreaDescOffset(conference, area);
  // A negative offset can only come from a damaged index: no description.
  if (offset <= 0) return;
  const std::string name = kit::BbsDirectory + std::string(utilities::kAreaDescTextName);
  platform::TextVar f;
  auto open = [&]() {
    kit::AssignShared(f, name, true, false);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      platform::Reset(f);
      if (platform::IoResult() == 0) return true;
    }
    return false;
  };
  if (!open()) return;
  const int P = PageCapacity();
  auto clearProgress = [] { std::memset(PageBuffer->Progress, 0, sizeof PageBuffer->Progress); };

  ClearPageBuffer();
  LinesOnPage = 0;
  EntriesOnPage = 0;
  kit::SendColour(7, 0);
  kit::DoorClearScreen();
  clearProgress();
  kit::TextFileSeek(f, offset);
  platform::InOutCheck();

  std::string line;
  for (;;) {
    if (platform::Eof(f)) break;
    // Taken before the read, so it marks the start of this line. If P is 20, the 21st line is read
    // but finds no room; after the pause the file is sought back to this position and the line is
    // read again as the first of the new page.
    const std::int32_t at = kit::TextFilePos(f);
    platform::ReadLn(f, line);
    platform::InOutCheck();
    // The next description's header ends this one.
    if (utilities::IsAreaDescHeader(line)) break;
    if (LinesOnPage < P) {
      const std::string shown = kGreyCode + line;
      // The page buffer keeps the line exactly as it was sent, colour code included.
      PageBuffer->Line[LinesOnPage] = shown;
      ++LinesOnPage;
      kit::DoorWriteLn(shown);
      continue;
    }
    // The page is full and this line did not fit: it opens the next page.
    platform::Close(f);
    platform::InOutCheck();
    DescriptionPageEnd(conference, area);
    if (!ListingActive) return;
    ClearPageBuffer();
    LinesOnPage = 0;
    kit::SendColour(7, 0);
    // The erase sequence that follows clears from the top of the screen up to the cursor. Standing
    // at the last column of row P therefore wipes the text rows and leaves the rows below them as
    // they are.
    kit::DoorGotoXY(80, static_cast<std::uint8_t>(P));
    kit::DoorWrite("\x1b[1J");
    kit::DoorGotoXY(1, 1);
    if (!open()) return;
    kit::TextFileSeek(f, at);
    platform::InOutCheck();
    clearProgress();
  }
  platform::Close(f);
  platform::InOutCheck();
}

void RunZippySearch() {
  kit::SetScanAnimation(QuiverConfig.ZippySearchAnimation != 0);
  const std::uint8_t conference = CurrentConference();
  const std::uint8_t n = UsedAreas(conference);

  const std::string& f1 = Black(kFileList1);
  const std::string& fg1 = Black(kForeground1);
  const std::string& fg3 = Black(kForeground3);
  const std::string& fg4 = Black(kForeground4);
  kit::SendColour(7, 0);
  kit::DoorWriteLn();
  kit::DoorWriteLn();
  kit::DoorWriteLn(fg4 + kTitle + " " + fg1 + "- " + fg4 + "ZippySearch");
  kit::DoorWriteLn();

  const std::string argument = kit::DropFile.DoorArgument.str();
  if (!argument.empty()) {
    SearchByArgument(argument, conference, n);
    return;
  }

  WritePieces({f1 + "Search on ", fg3 + "[", fg1 + "F", fg3 + "]", f1 + "ilename/", fg3 + "[", fg1 + "K", fg3 + "]",
               f1 + "eyword", fg3 + ": ", fg4});
  // The literal is split because F is a hexadecimal digit: joined, it would be taken into the
  // escape and neither Esc nor F would be in the list. The area prompt's key list is split before
  // A for the same reason.
  const std::uint8_t how = ReadKeyOf("\x1b" "FK", false);
  std::string text;
  if (how == kit::kKeyEsc) {
    kit::DoorWriteLn("Exiting.");
    return;
  }
  const bool byName = how == 'F';
  if (byName) {
    kit::DoorWriteLn("Filename.");
    kit::DoorWriteLn();
    kit::DoorWriteLn(f1 + "Enter filename to search for,");
    kit::DoorWrite("wildcards (*) and (?) are supported!" + fg3 + ": " + fg1);
    kit::EditLine(text, 12, true, true, '_');
  } else {
    kit::DoorWriteLn("Keyword.");
    kit::DoorWriteLn();
    kit::DoorWrite(f1 + "Search for" + fg3 + ": " + fg1);
    kit::EditLine(text, 45, true, false, '_');
  }
  // An aborted or empty entry ends the mode before the area question, so no driver runs with an
  // empty text.
  if (kit::EditorAborted || text.empty()) return;

  kit::DoorWriteLn();
  WriteAreaPrompt(byName, n);
  const std::uint8_t key = ReadKeyOf("\r\x1b" "AGU", true);
  kit::DoorWriteLn();
  kit::DoorWriteLn();
  const AreaSearch search = byName ? SearchAreaByName : SearchAreaByKeyword;
  if (key >= '0' && key <= '9') {
    const auto d = static_cast<std::uint8_t>(key - '0');
    // A digit above the last area is ignored: with n = 5, key 7 searches nothing. A single chosen
    // area passes true, so its description appears even when nothing matches; searches over
    // several areas pass false.
    if (d <= n) search(text, conference, d, true);
  } else if (key == 'A') {
    SearchAreas(search, text, conference, n);
  } else if (key == 'G') {
    SearchConferences(search, text, 'A');
  } else if (key == 'U') {
    // The last used area stands for the uploads. Enter and Esc match no branch, so the mode ends
    // without a search.
    search(text, conference, n, true);
  }
}

}  // namespace quiver
