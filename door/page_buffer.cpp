/*
 * Turns file-list entries into pages of at most 50 lines that can be drawn again later.
 * ShowFileEntry drives the work: it checks whether the entry fits, runs the page-end prompt when
 * it does not, and writes header, file line and description lines to the caller while storing the
 * same text in PageBuffer. LinesOnPage at 0 is the signal for a new page, on which ShowEntryHeader
 * clears screen and buffer. ResetListing has to run before the first entry, because its zero
 * counters make the list of shown files and the page history start afresh.
 */
#include "page_buffer.h"

#include <array>
#include <cstring>

#include "call/bbs_records.h"
#include "call/caller_routines.h"
#include "common/core_utilities.h"
#include "door_config.h"
#include "call/door_startup.h"
#include "file_lists/file_list_reader.h"
#include "page_end_loop.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "tag_database.h"
#include "screen/text_output.h"
#include "console/text_screen.h"
#include "common/utility.h"

namespace quiver {

PageRecord* PageBuffer = nullptr;
std::uint8_t LinesOnPage = 0;
std::uint8_t EntriesOnPage = 0;
std::uint16_t SavedPages = 0;
std::uint16_t CurrentPage = 0;
std::uint16_t ListedCount = 0;
std::string LastListedName;
bool ListingActive = false;
std::string NrField;
std::uint8_t EntryLines = 0;
std::uint8_t EntryLinesShown = 0;

namespace {

constexpr int kHistoryOpenAttempts = 51;
const std::string kEraseToCursor = "\x1b[1J";

const std::string& Black(int colour) { return BlackColourCodes[colour]; }
const std::string& OnBackground(int colour) { return DoorColourCodes[colour]; }

bool UseNewPage() { return QuiverConfig.UseNewPage == 1; }
bool UseLine() { return QuiverConfig.UseLine == 1; }

std::string EntryName(const kit::FileListEntry& e) {
  std::string name = e.FileName.str();
  if (!e.FileExt.empty()) name += "." + e.FileExt.str();
  return name;
}

std::string FirstDescription(const kit::FileListEntry& e) {
  std::string d = e.Description[0].str();
  if (!d.empty() && (d[0] == '>' || d[0] == '^')) d[0] = ' ';
  return d;
}

// Keeps Text as the next line of the page.
void StoreLine(const std::string& text) {
  if (LinesOnPage >= kPageLines) return;
  PageBuffer->Line[LinesOnPage] = text;
  ++LinesOnPage;
}

int RunPageEnd(std::uint16_t conference, std::uint8_t area) { return PageEndPrompt(conference, area, false); }

// The number of consecutive non-empty description lines, 1 to 60.
std::uint8_t DescriptionLines(const kit::FileListEntry& e) {
  int n = 0;
  while (n < kit::kMaxDescriptionLines && !e.Description[n].empty()) ++n;
  return static_cast<std::uint8_t>(n < 1 ? 1 : n);
}

// Recounts LinesOnPage from the buffer, since the count is not part of a saved page. Empty lines
// are left out, so the result is a number of lines and not a position, unlike LastUsedLine.
void CountPageLines() {
  int P = PageCapacity();
  int n = 0;
  for (int i = 0; i < P; ++i)
    if (!PageBuffer->Line[i].empty()) ++n;
  LinesOnPage = static_cast<std::uint8_t>(n);
}

// Erases from the top of the screen to the end of the last page row; the rows below it, where the
// command bar stands, are left alone.
void ClearToPageTop() {
  kit::DoorGotoXY(80, PageCapacity());
  kit::DoorWrite(kEraseToCursor);
  kit::DoorGotoXY(1, 1);
}

// The 43/50-line step: a caller with a long screen gets one locally too.
void MatchLocalScreenLines() {
  if (kit::DropFile.ScreenLines > 25 && platform::screen::Rows() <= 25) kit::Set43Or50Lines();
}

// The two digits at From of a list date (YYMMDD); "" when it is shorter.
std::string DatePart(const std::string& date, std::size_t from) {
  return from < date.size() ? date.substr(from, 2) : std::string();
}

void WriteHeaderLine(std::uint8_t area, const kit::FileListEntry& e) {
  const std::string date = e.FileDate.str();
  const long age = kit::DaysFromToday(static_cast<std::uint8_t>(kit::TextToInt(DatePart(date, 4))),
                                      static_cast<std::uint8_t>(kit::TextToInt(DatePart(date, 2))),
                                      static_cast<std::uint16_t>(1900 + kit::TextToInt(DatePart(date, 0))));
  std::string a = "( " + std::to_string(age) + " " + (age == 1 ? "day old )" : "days old )");
  std::string b = Black(kForeground2) + " " + kit::KitConference.ConferenceName.str() +
                  (area == 0 ? std::string(" [HOLD] ") : " [" + std::to_string(area) + "] ") +
                  Black(kForeground1);
  // The number and age are laid over the left end of this centred title. The width of 87 includes
  // two colour codes of four characters that take up no column, so with the closing bracket the
  // line fills 80 columns.
  std::string c = kit::CenterText(b, 87, '-');
  std::string l = "[-#" + kit::IntToText(ListedCount, 4) + "--" + a;
  std::string line = Black(kForeground1) + l;
  if (l.size() >= 1 && l.size() <= 87 && c.size() >= l.size()) line += c.substr(l.size() - 1, 87 - l.size());
  line += "]";
  const std::size_t fg1 = Black(kForeground1).size();
  if (line.size() >= fg1 + 3) line.insert(fg1 + 3, Black(kFileList4));
  std::size_t after = fg1 + 3 + Black(kFileList4).size() + 4;
  if (line.size() >= after) line.insert(after, Black(kForeground1));
  kit::DoorWrite(line);
  StoreLine(line);
}

}  // namespace

std::uint8_t ScreenLines() { return static_cast<std::uint8_t>(kit::DropFile.ScreenLines > 255 ? 255 : kit::DropFile.ScreenLines); }

// Two rows are kept for the command bar: 25 screen lines give 23, 60 give 50 (the buffer's limit),
// and 2 or fewer still give 1.
std::uint8_t PageCapacity() {
  int p = static_cast<int>(kit::DropFile.ScreenLines) - 2;
  if (p > kPageLines) p = kPageLines;
  if (p < 1) p = 1;
  return static_cast<std::uint8_t>(p);
}

std::string ListedFilesName() { return kit::BbsDirectory + "QUIVERFB." + std::to_string(kit::NodeNumber); }
std::string PageHistoryName() { return kit::BbsDirectory + "QVSCR." + std::to_string(kit::NodeNumber); }

std::string RightAlign9(std::string_view text) {
  std::string s(text);
  if (s.size() < 9) s.insert(0, 9 - s.size(), ' ');
  return s;
}

std::string SizeColumn(int slot) {
  const auto& comment = PageBuffer->SlotComment[slot - 1];
  if (!comment.empty()) return RightAlign9(comment.view());
  return RightAlign9(std::to_string(PageBuffer->SlotSize[slot - 1]));
}

void GreyOnBlackStep() {
  if (kit::AnsiOn) return;
  kit::AnsiOn = true;
  kit::SendColour(7, 0);
  kit::AnsiOn = false;
}

std::size_t VisibleLength(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (kit::IsXColourCode(text, i)) {
      i += 4;
    } else {
      ++n;
      ++i;
    }
  }
  return n;
}

// Empties lines and slots but carries Progress over, because the command bar reads its percentage
// from this buffer and a new value arrives only when a file line is formatted.
void ClearPageBuffer() {
  std::uint8_t progress[6];
  std::memcpy(progress, PageBuffer->Progress, sizeof progress);
  std::memset(static_cast<void*>(PageBuffer), 0, sizeof(PageRecord));
  std::memcpy(PageBuffer->Progress, progress, sizeof progress);
}

void ResetListing(std::uint16_t conference) {
  ClearPageBuffer();
  LinesOnPage = 0;
  EntriesOnPage = 0;
  SavedPages = 0;
  CurrentPage = 0;
  ListedCount = 0;
  LastListedName.clear();
  ListingActive = true;
  NrField.clear();
  EntryLines = 0;
  EntryLinesShown = 0;
  kit::SelectConference(static_cast<std::uint8_t>(conference));
  kit::SendColour(7, 0);
}

// With UseNewPage the remaining lines of the entry must fit: 20 lines used and 4 to come on a page
// of 23 count as full. An empty page is never full in this mode, or an entry longer than a page
// could not be shown at all. The header line is not counted here; ShowFileEntry adds it.
bool IsPageFull() {
  int L = LinesOnPage, P = PageCapacity(), D = EntryLines, k = EntryLinesShown;
  if (UseNewPage()) return L > 0 && L + D - k > P;
  return L >= P;
}

// The visible columns are fixed: 12 for the name, 13 up to the date and 8 for the date, so
// descriptions begin in column 34 whether the file is tagged, untagged or missing. Must run before
// StoreLine, because the slot remembers LinesOnPage as the index of the line about to be stored.
std::string FormatFileLine(const kit::FileListEntry& e, bool withFirstDescription, int slot,
                           std::uint16_t conference, std::uint8_t area) {
  std::string name = EntryName(e);
  std::string line = Black(kFileList1) + name;
  for (std::size_t v = VisibleLength(name); v < 12; ++v) line += ' ';
  std::string comment = e.SizeComment.str();
  if (e.FileExists) {
    line += Black(kForeground2) + " " + Black(kFileList2) + (e.PayFile ? "P " : "F ");
    if (IsFileTagged(name.substr(0, 12), conference, area))
      line += " " + OnBackground(kForeground2) + "<TAGGED>" + Black(kFileList4) + " ";
    else if (!comment.empty())
      line += Black(kFileList3) + RightAlign9(comment) + Black(kFileList4) + " ";
    else
      line += Black(kFileList3) + RightAlign9(std::to_string(e.FileSize)) + Black(kFileList4) + " ";
  } else {
    std::string text = comment.empty() ? QuiverConfig.MissingString.str() : comment;
    std::string column = text.size() < 10 ? std::string(10 - text.size(), ' ') + text : text;
    line += Black(kForeground2) + "  " + Black(kFileList3) + column + " ";
  }
  const std::string date = e.FileDate.str();
  // List dates are YYMMDD and are shown day first: 981224 becomes 24-12-98.
  line += Black(kFileList4) + DatePart(date, 4) + "-" + DatePart(date, 2) + "-" + DatePart(date, 0);
  if (withFirstDescription) {
    line += Black(kFileList1) + FirstDescription(e);
    // A caller that passes false has to count the first description line itself.
    EntryLinesShown = 1;
  }
  if (slot >= 1 && slot <= kPageSlots) {
    int s = slot - 1;
    PageBuffer->SlotName[s] = name.substr(0, 12);
    PageBuffer->SlotConference[s] = conference;
    PageBuffer->SlotArea[s] = area;
    // Size and comment are kept so that SizeColumn can restore the column when a tag is removed.
    PageBuffer->SlotSize[s] = e.FileSize;
    PageBuffer->SlotComment[s] = comment.substr(0, 8);
    PageBuffer->SlotFree[s] = e.PayFile ? 0 : 1;
    PageBuffer->SlotLine[s] = LinesOnPage;
    PageBuffer->SlotPresent[s] = e.FileExists ? 1 : 0;
  }
  std::memcpy(PageBuffer->Progress, &e.Progress, sizeof PageBuffer->Progress);
  return line;
}

// Shows the line at index EntryLinesShown and advances it. Both prefixes take 33 columns (the
// sysop label is 25 characters plus 8 blanks), which aligns the text with the first description; a
// leading marker becomes a blank.
void ShowDescriptionLine(const kit::FileListEntry& e) {
  if (EntryLinesShown >= kit::kMaxDescriptionLines) return;
  std::string text = e.Description[EntryLinesShown].str();
  std::string line;
  if (!text.empty() && text[0] == '>') {
    text[0] = ' ';
    line = "- QUIVER SYSOP COMMENT - " + std::string(8, ' ') + Black(kFileList1) + text;
  } else {
    if (!text.empty() && text[0] == '^') text[0] = ' ';
    line = std::string(33, ' ') + Black(kFileList1) + text;
  }
  ++EntryLinesShown;
  kit::DoorWriteLn(line);
  StoreLine(line);
  GreyOnBlackStep();
}

// The record goes to index ListedCount before ShowEntryHeader raises the count, so running number
// n is record n-1. A count of 0 recreates the file, later calls open the existing one.
void AppendListedFile(std::uint16_t conference, std::uint8_t area, const kit::FileListEntry& e) {
  ListedFileRecord r{};
  r.Name = EntryName(e).substr(0, 12);
  r.Conference = conference;
  r.Size = e.FileSize;
  r.Area = area;
  r.Free = e.PayFile ? 0 : 1;
  r.Present = e.FileExists ? 1 : 0;
  platform::FileVar f;
  platform::Assign(f, ListedFilesName());
  for (int attempt = 0; attempt < kHistoryOpenAttempts; ++attempt) {
    if (ListedCount == 0)
      platform::Rewrite(f, sizeof r);
    else
      platform::Reset(f, sizeof r);
    if (platform::IoResult() == 0) break;
  }
  // A list that would not open fails on the write below: a run-time error.
  platform::Seek(f, ListedCount);
  platform::InOutCheck();
  platform::WriteRecord(f, &r);
  platform::InOutCheck();
  platform::Close(f);
  platform::InOutCheck();
}

// Counts the entry in EntriesOnPage, which later serves as its slot number. When the entry does
// not fit, it returns without listing the file; ShowFileEntry calls again after the page end, and
// the fresh page sets the slot number back to 1.
void ShowEntryHeader(std::uint16_t conference, std::uint8_t area, const kit::FileListEntry& e) {
  if (LinesOnPage == 0) {
    kit::SendColour(7, 0);
    ClearToPageTop();
    ClearPageBuffer();
    EntriesOnPage = 1;
  } else {
    ++EntriesOnPage;
  }
  const int L = LinesOnPage, P = PageCapacity(), D = EntryLines, k = EntryLinesShown;
  bool noRoom = UseNewPage() ? (L > 0 && L + 1 + D - k > P) : (L + 1 == P);
  if (noRoom) return;
  AppendListedFile(conference, area, e);
  std::string upper = kit::UpperCaseText(e.FileName.str() + e.FileExt.str());
  // A continuation page repeats the header under the same number: the name equals LastListedName,
  // so the count stays, and the extra record just written lies beyond it until the next file
  // overwrites it.
  if (upper != LastListedName) {
    ++ListedCount;
    LastListedName = upper;
  }
  if (UseLine()) WriteHeaderLine(area, e);
}

void ShowFileEntry(std::uint16_t conference, std::uint8_t area, const kit::FileListEntry& e) {
  const int P = PageCapacity();
  EntryLines = DescriptionLines(e);
  EntryLinesShown = 0;
  // The prompt returns 1 after a jump, and a cleared ListingActive means the caller ended the
  // listing; either way the rest of the entry is dropped.
  auto stop = [&]() { return RunPageEnd(conference, area) == 1 || !ListingActive; };
  auto fileLineWithDescription = [&](int k) {
    std::string text = e.Description[k - 1].str();
    if (!text.empty() && (text[0] == '>' || text[0] == '^')) text[0] = ' ';
    std::string line = FormatFileLine(e, false, EntriesOnPage, conference, area) + Black(kFileList1) + text;
    kit::DoorWriteLn(line);
    StoreLine(line);
    GreyOnBlackStep();
  };
  auto moreDescriptions = [&]() {
    while (LinesOnPage < P && EntryLinesShown < EntryLines) ShowDescriptionLine(e);
  };

  // 1. Room for the entry, or a new page first.
  if (!IsPageFull()) {
    // The 1 is the header line: with 20 of 23 lines used and 3 to come, IsPageFull says no, but
    // 20+1+3 exceeds 23 and the page ends first. Without UseNewPage two free lines are enough, for
    // the header and the file line.
    bool pageEnd = UseNewPage() ? (LinesOnPage > 0 && LinesOnPage + 1 + EntryLines - EntryLinesShown > P)
                                : (LinesOnPage + 1 >= P);
    if (pageEnd && stop()) return;
  }
  // 2. The header, and without Use New Page the file line at once.
  ShowEntryHeader(conference, area, e);
  if (!UseNewPage() && LinesOnPage < P) {
    std::string line = FormatFileLine(e, true, EntriesOnPage, conference, area);
    kit::DoorWriteLn(line);
    StoreLine(line);
    GreyOnBlackStep();
    moreDescriptions();
  }
  // 3. The file line when it is still to come. An entry longer than a page
  // that has just begun a page stays on it: ending the page here would show
  // the caller a page holding nothing but its header.
  if (EntryLinesShown == EntryLines) return;
  if (LinesOnPage >= P || (IsPageFull() && EntriesOnPage > 1)) {
    if (stop()) return;
  }
  if (LinesOnPage == 0) ShowEntryHeader(conference, area, e);
  if (EntryLinesShown == 0) {
    EntryLinesShown = 1;
    fileLineWithDescription(1);
    moreDescriptions();
  }
  // 4. Continuation pages: the file line again with the next description line.
  while (EntryLinesShown < EntryLines) {
    // Example with header lines, 23 lines per page and 40 description lines: the first page holds
    // the header, the file line and descriptions 1 to 22, the second the header, the file line
    // with description 23, and then 24 to 40.
    if (LinesOnPage >= P || IsPageFull()) {
      if (stop()) return;
    }
    // Makes ShowEntryHeader begin the page anew even if step 3 has already drawn a header on it,
    // so the repeated file line gets slot 1.
    ClearPageBuffer();
    LinesOnPage = 0;
    EntriesOnPage = 0;
    if (!IsPageFull()) ShowEntryHeader(conference, area, e);
    ++EntryLinesShown;
    fileLineWithDescription(EntryLinesShown);
    moreDescriptions();
  }
}

// Tags may have changed since the page was stored, so the mark of each present file is compared
// with the tag database and corrected in the buffer before the lines are written. Missing files
// carry no mark and are passed over.
void RedrawPage(bool clearFirst) {
  const int P = PageCapacity();
  if (clearFirst) {
    MatchLocalScreenLines();
    kit::SendColour(7, 0);
    ClearToPageTop();
  }
  for (int k = 1; k <= P && k <= kPageSlots; ++k) {
    int s = k - 1;
    if (PageBuffer->SlotName[s].empty() || !PageBuffer->SlotPresent[s]) continue;
    int lineIndex = PageBuffer->SlotLine[s];
    if (lineIndex >= kPageLines) continue;
    std::string line = PageBuffer->Line[lineIndex].str();
    if (line.size() < 40) continue;  // not a file line of the fixed layout
    // The tag column starts at offset 27, behind 4+12+4+1+4+2 characters of codes, name and
    // status. Both forms take 13 characters there: a blank, a code and "<TAGGED>", or a code and
    // nine columns of size. Swapping them therefore moves nothing behind them, and the word TAGGED
    // begins at 33.
    bool marked = line.compare(33, 6, "TAGGED") == 0;
    bool tagged = IsFileTagged(PageBuffer->SlotName[s].str(), PageBuffer->SlotConference[s],
                               PageBuffer->SlotArea[s]);
    if (tagged && !marked) {
      line.replace(27, 13, " " + OnBackground(kForeground2) + "<TAGGED>");
    } else if (!tagged && marked) {
      line.replace(27, 13, Black(kFileList3) + SizeColumn(k));
    }
    PageBuffer->Line[lineIndex] = line;
  }
  CountPageLines();
  for (int i = 0; i < P; ++i) {
    std::string line = PageBuffer->Line[i].str();
    if (line.empty()) continue;
    // A '[' right behind the four-character colour code marks a header line, which fills the row
    // and so gets no line end, as when it was first written.
    if (line.size() >= 5 && line[4] == '[')
      kit::DoorWrite(line);
    else
      kit::DoorWriteLn(line);
  }
}

// Page SavedPages + 1 goes to record SavedPages, and the first save recreates the file. The count
// rises even if the file did not open, which keeps it in step with CurrentPage, raised by the
// page-end loops just before.
void SavePageToHistory() {
  platform::FileVar f;
  platform::Assign(f, PageHistoryName());
  bool open = false;
  for (int attempt = 0; attempt < kHistoryOpenAttempts && !open; ++attempt) {
    if (SavedPages == 0)
      platform::Rewrite(f, sizeof(PageRecord));
    else
      platform::Reset(f, sizeof(PageRecord));
    open = platform::IoResult() == 0;
  }
  if (open) {
    if (SavedPages > 0) platform::Seek(f, SavedPages);
    platform::InOutCheck();
    platform::WriteRecord(f, PageBuffer);
    platform::InOutCheck();
    platform::Close(f);
    platform::InOutCheck();
  }
  ++SavedPages;
  CountPageLines();
}

// Pages are numbered from 1, and 0 is read as 1. The buffer's present page is overwritten, so it
// must have been saved first; if the file does not open, the buffer stays as it was.
void LoadPageFromHistory(std::uint16_t n) {
  platform::FileVar f;
  platform::Assign(f, PageHistoryName());
  bool open = false;
  for (int attempt = 0; attempt < kHistoryOpenAttempts && !open; ++attempt) {
    platform::Reset(f, sizeof(PageRecord));
    open = platform::IoResult() == 0;
  }
  if (open) {
    platform::Seek(f, n >= 1 ? n - 1 : 0);
    platform::InOutCheck();
    platform::ReadRecord(f, PageBuffer);
    platform::InOutCheck();
    platform::Close(f);
    platform::InOutCheck();
  }
  CountPageLines();
}

// The position counts from 1 and includes empty lines further up; 0 means an empty page.
int LastUsedLine() {
  for (int i = kPageLines; i >= 1; --i)
    if (!PageBuffer->Line[i - 1].empty()) return i;
  return 0;
}

bool PageHasFiles() {
  for (int k = 0; k < PageCapacity() && k < kPageSlots; ++k)
    if (!PageBuffer->SlotName[k].empty()) return true;
  return false;
}

int UsedSlots() {
  int n = 0;
  while (n < PageCapacity() && n < kPageSlots && !PageBuffer->SlotName[n].empty()) ++n;
  return n;
}

}  // namespace quiver
