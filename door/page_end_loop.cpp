/*
 * Holds the caller at the end of a page and turns keys into paging, tagging, jumping or leaving.
 * PageEndPrompt and DescriptionPageEnd raise CurrentPage and save the page, so that page numbers
 * match the history, then draw a bar and read keys. Going back hands control to BrowsePagesBack,
 * which shows saved pages and returns at the newest one or with the listing ended. Outcomes travel
 * mainly through shared state: LinesOnPage at 0 makes the next entry begin a page, a false
 * ListingActive stops the listing, and NrField keeps typed numbers between pages.
 */
#include "page_end_loop.h"

#include <array>
#include <cstring>
#include <vector>

#include "call/caller_routines.h"
#include "common/case_map.h"
#include "door_config.h"
#include "door_entry.h"
#include "call/door_startup.h"
#include "file_lists/file_list_reader.h"
#include "screen/key_wait.h"
#include "mode_dispatch.h"
#include "page_buffer.h"
#include "runtime/runtime.h"
#include "tag_database.h"
#include "screen/text_output.h"
#include "common/utility.h"

namespace quiver {

// Together with LastPage this hides the bar's down arrow on the final page only; paging back from
// there brings the arrow back.
std::uint8_t ListingEnded = 0;
std::uint16_t LastPage = 0;
// Zero for a list read forward. JumpToFile refuses a different end of the range for each
// direction.
std::uint8_t BackwardListing = 0;
// While one of these hooks is null, its key does nothing.
LoopCommand ChatCommand = nullptr;
LoopCommand DosJumpCommand = nullptr;
LoopCommand InfoCommand = nullptr;
LoopCommand ConfigCommand = nullptr;
SysOpMenuHook SysOpMenuCommand = nullptr;

namespace {

constexpr std::size_t kNrFieldWidth = 23;
// Nine digits keep every typed number within 32 bits.
constexpr std::size_t kLongestNumber = 9;
const char kBox = '\xC4';

const std::string& Fg(int colour) { return DoorColourCodes[colour]; }

std::string Item(const std::string& letter, const std::string& rest) {
  return Fg(kForeground3) + "[" + letter + Fg(kForeground3) + "]" + Fg(kForeground1) + rest;
}
std::string Separator() { return Fg(kFileList4) + ","; }
std::string Available(char letter) { return Fg(kForeground2) + letter; }
std::string NotAvailable(char letter) { return Fg(kForeground1) + letter; }

std::string Underscored(const std::string& field) {
  return field + std::string(field.size() < kNrFieldWidth ? kNrFieldWidth - field.size() : 0, '_');
}

std::uint8_t BarLine() { return static_cast<std::uint8_t>(ScreenLines() - 1); }
std::uint8_t LastLine() { return ScreenLines(); }

bool SysOpMenuAllowed() { return LevelAllows(QuiverConfig.SysOpMenuLevel); }

// The bar is written piece by piece: the colour codes of a whole line would
// expand beyond what one write may hold.
void Put(const std::string& piece) { kit::DoorWrite(piece); }

// The first line of both bars, from the title to the progress; the main
// bar's up arrow, Jump and progress differ from the description bar's.
void WriteFirstBarLine(bool description) {
  // The row comes to 79 columns, and the blank before "Nr(s)" fills the 80th, so the text runs on
  // into the second row without a cursor move. A caption of another length would shift the whole
  // second row, which is also why an unavailable arrow is replaced by a blank.
  Put(Fg(kForeground4) + "QV v" + "1.20" + (description ? ": " : ":"));
  if (!description) Put(CommandLetterColour(24));
  Put(Item(Available('Q'), "uit,"));
  Put(Item(Available('N'), "o,"));
  Put(Item(CommandLetterColour('T'), "ag") + Separator());
  Put(Item(CurrentPage > 1 ? Available('B') : NotAvailable('b'), "ack") + Separator());
  Put(Item(NotAvailable('d'), "L") + Separator());
  Put(Item(CommandLetterColour('G'), "etDir") + Separator());
  Put(Item(description ? NotAvailable('j') : Available('J'), "ump") + Separator());
  Put(Item(Available('C'), "onfig") + Separator());
  Put(Item(SysOpMenuAllowed() ? Available('S') : NotAvailable('s'), "ysOp "));
  if (description) {
    Put(Fg(kForeground3) + "[" + Fg(kForeground2) + "  0%" + Fg(kForeground3) + "]");
  } else {
    // Progress is six raw bytes in the page record, hence the copy into a Real48. The fraction is
    // cut off, so 99.9 shows as 99.
    kit::Real48 progress;
    std::memcpy(&progress, PageBuffer->Progress, sizeof progress);
    Put(Fg(kForeground3) + "[" + Fg(kForeground2) + kit::IntToText(static_cast<std::int32_t>(progress.Value()), 3) +
        "%" + Fg(kForeground3) + "]");
  }
}

void WriteSecondBarLine(bool description) {
  // EditNumberField addresses this row of the list's bar by column: the field at 11, the letter R
  // at 43 and the tag count at 70. Changing a width here means changing those numbers too.
  Put(Fg(kForeground4) + " Nr(s)" + std::string(3, kBox) + (description ? ": " : ":"));
  if (!description) Put(CommandLetterColour(25));
  Put(Fg(kForeground1) + Underscored(NrField) + " ");
  Put(Item(CommandLetterColour('V'), "iew") + (description ? "" : Separator()));
  Put(Item(CommandLetterColour('R'), "eset") + Separator());
  Put(Fg(kForeground1) + "g" + Item(Available('L'), "obal") + Separator());
  if (description)
    Put(Fg(kForeground1) + "[I]nfo" + Separator());
  else
    Put(Item(CommandLetterColour('I'), "nfo") + Separator());
  Put(Fg(kForeground3) + "[" + Fg(kForeground2) + "?" + Fg(kForeground3) + "] ");
  Put(Fg(kForeground2) + kit::IntToText(TaggedCount, 3) + Fg(kForeground3) + " Tagged" + "\x1b[0K");
}

void DrawBar(bool description) {
  GreyOnBlackStep();
  const int n = LastUsedLine();
  if (n < PageCapacity()) {
    kit::DoorGotoXY(1, static_cast<std::uint8_t>(n + 1));
    kit::DoorWrite("@X07" + std::string(20, ' '));
  }
  kit::DoorGotoXY(1, BarLine());
  WriteFirstBarLine(description);
  WriteSecondBarLine(description);
  // The list's bar ends in column 79 and leaves the cursor in 80. Going back 69 less the field's
  // length puts it right behind the typed numbers, in column 11 for an empty field.
  kit::DoorWrite("\x1b[" + std::to_string(69 - NrField.size()) + "D");
}

// Whether the last number of the field would grow to ten digits.
bool LastNumberFull(const std::string& field) {
  // Measured from the last blank: "12 123456789" is full, while a field that ends in a blank
  // counts 0 and can take a new number.
  std::size_t blank = field.find_last_of(' ');
  std::size_t start = blank == std::string::npos ? 0 : blank + 1;
  return field.size() - start >= kLongestNumber;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

std::uint8_t UpperKey(std::uint8_t key) {
  return key < 128 ? static_cast<std::uint8_t>(kit::UpCaseChar(static_cast<char>(key))) : key;
}

// Enter is left out because the loops give it a second meaning: with an empty field it goes on to
// the next page.
bool IsNumberFieldKey(std::uint8_t key) { return key == ' ' || key == kit::kKeyBackspace || (key >= '0' && key <= '9'); }

// CurrentPage has to be set before the call, because the bar's arrows and its Back letter depend
// on it. The redraw also brings the tag marks of the loaded page up to date.
void ShowPage(std::uint16_t page) {
  LoadPageFromHistory(page);
  RedrawPage(true);
  DrawListCommandBar();
}

// Does not return, so the 'Q' cases that call it need no break.
[[noreturn]] void QuitDoor() {
  ClearCommandBar();
  ListingActive = false;
  platform::Halt(0);
}

void EndListing() {
  ClearCommandBar();
  ListingActive = false;
}

// Alt-J and F1 count only from the local keyboard; from the caller they are
// ignored. True when the key was one of them.
bool LocalOnlyKey(std::uint8_t key) {
  if (key == kit::kKeyAltJ) {
    if (!kit::RemoteKey && DosJumpCommand) DosJumpCommand();
    return true;
  }
  if (key == kit::kKeyF1) {
    if (!kit::RemoteKey && ChatCommand) ChatCommand();
    return true;
  }
  return false;
}

// The commands every loop of the bar answers alike; Bar redraws that loop's
// bar after a command, and the page is drawn again after the information
// screens when the loop asks for it. False for any other key.
bool SharedCommand(std::uint8_t key, std::uint16_t conference, std::uint8_t area, void (*bar)(),
                   bool redrawAfterInfo) {
  switch (key) {
    case '?':
      if (InfoCommand) {
        InfoCommand();
        if (redrawAfterInfo) RedrawPage(true);
        bar();
      }
      return true;
    case 'C':
      if (ConfigCommand) {
        ConfigCommand();
        bar();
      }
      return true;
    case 'S':
      // Without the required level the key still counts as handled and is simply ignored.
      if (SysOpMenuAllowed() && SysOpMenuCommand) {
        SysOpMenuCommand(conference, area);
        bar();
      }
      return true;
    case 'R':
      if (TaggedCount > 0) ResetTags();
      return true;
    case 'L':
      TagAllInArea(conference, area);
      bar();
      return true;
    default:
      if (!IsNumberFieldKey(key)) return false;
      EditNumberField(key, conference, area);
      return true;
  }
}

}  // namespace

// The colour tells whether a command can be used now. Codes 24 and 25 stand for the up and down
// arrows.
std::string CommandLetterColour(std::uint8_t key) {
  switch (key) {
    case 24: return CurrentPage > 1 ? Fg(kForeground2) + "\x18" : " ";
    case 25: return (ListingEnded && CurrentPage == LastPage) ? " " : Fg(kForeground2) + "\x19";
    case 'T': return PageHasFiles() ? Available('T') : NotAvailable('t');
    case 'B': return CurrentPage > 1 ? Available('B') : Fg(kForeground3) + "b";
    case 'R': return TaggedCount > 0 ? Available('R') : NotAvailable('r');
    case 'D': return NotAvailable('d');
    case 'G': return NotAvailable('g');
    case 'I': return NotAvailable('i');
    case 'V': return NotAvailable('v');
    default: return std::string(1, static_cast<char>(key));
  }
}

void DrawListCommandBar() { DrawBar(false); }
void DrawDescriptionBar() { DrawBar(true); }

void DrawNrField() {
  kit::DoorGotoXY(1, LastLine());
  kit::DoorWrite(Fg(kForeground4) + "Nr(s)" + std::string(3, kBox) + ": " + Fg(kForeground1) + Underscored(NrField));
  // The test is needed because terminals take a cursor-left of 0 as 1.
  if (NrField.size() < kNrFieldWidth) kit::DoorWrite("\x1b[" + std::to_string(kNrFieldWidth - NrField.size()) + "D");
}

// Typed keys are echoed at the cursor, which therefore has to stand right behind the field when
// this is called. Enter toggles the tag of each number in the field.
void EditNumberField(std::uint8_t key, std::uint16_t conference, std::uint8_t area) {
  if (key == ' ' || (key >= '0' && key <= '9')) {
    if (NrField.size() >= kNrFieldWidth) return;
    if (key == ' ' && !NrField.empty() && NrField.back() == ' ') return;
    if (key != ' ' && LastNumberFull(NrField)) return;
    NrField += static_cast<char>(key);
    kit::DoorWrite(Fg(kForeground1) + static_cast<char>(key));
    return;
  }
  if (key == kit::kKeyBackspace) {
    if (NrField.empty()) return;
    NrField.pop_back();
    kit::DoorWrite(Fg(kForeground1) + "\b_\x1b[1D");
    return;
  }
  if (key != kit::kKeyEnter) return;
  std::vector<std::string> kept;
  for (const auto& word : Words(NrField)) {
    std::int32_t n = kit::TextToLong(word);
    // The range is checked before the cast, since 65537 cut to 16 bits would pass as file 1.
    bool toggled = n >= 1 && n <= ListedCount &&
                   ToggleTagByNumber(static_cast<std::uint16_t>(n), conference, area);
    // Toggled numbers leave the field and the others stay for the caller to correct: with 5 files
    // listed, "2 9 4" becomes "9" if 2 and 4 toggle.
    if (!toggled) kept.push_back(word);
  }
  std::string field;
  for (const auto& w : kept) field += (field.empty() ? "" : " ") + w;
  if (field == NrField) return;
  NrField = field;
  kit::DoorGotoXY(11, LastLine());
  kit::DoorWrite(Fg(kForeground1) + Underscored(NrField) + " ");
  kit::DoorGotoXY(43, LastLine());
  kit::DoorWrite(CommandLetterColour('R'));
  kit::DoorGotoXY(70, LastLine());
  kit::DoorWrite(Fg(kForeground2) + kit::IntToText(TaggedCount, 3));
  // The tag count ends in column 72 and leaves the cursor in 73; going back 62 less the field's
  // length returns it to the end of the field.
  kit::DoorWrite("\x1b[" + std::to_string(62 - NrField.size()) + "D");
}

bool JumpToFile() {
  const std::int32_t listSize = ListEntry ? ListEntry->ListSize : 0;
  const std::string size = std::to_string(listSize);
  // 18 less the digits makes the question end in column 33, like the Nr(s) field it covers: a list
  // size of 52340 leaves 13 underscores.
  const int blanks = 18 - static_cast<int>(size.size());
  kit::DoorGotoXY(1, LastLine());
  kit::DoorWrite(Fg(kForeground4) + "Jump to" + kBox + ": " + Fg(kForeground3) + "[" + Fg(kForeground2) + "0" +
                 Fg(kForeground3) + "-" + Fg(kForeground2) + size + Fg(kForeground3) + "] " + Fg(kForeground1) +
                 std::string(blanks > 0 ? blanks : 0, '_') + "\x1b[" + std::to_string(blanks) + "D");
  std::string text;
  InputNumberField(text, 9, true, '_');
  // The field holds digits and '-'; a '-' anywhere but first is no number.
  const bool number = !text.empty() && text.find('-', 1) == std::string::npos && text != "-";
  const std::int32_t n = kit::TextToLong(text);
  if (!number || n < 0 || n > listSize) {
    DrawNrField();
    return false;
  }
  // Reading forward, the list's end is refused as a target; reading backward, position 0 is. With
  // no ListEntry the size is 0, so 0 is the only number left, and both branches refuse it before
  // the pointer is dereferenced.
  if (BackwardListing == 0) {
    if (n == listSize) {
      DrawNrField();
      return false;
    }
    kit::SetResumePosition(n, *ListEntry, n != 0);
  } else {
    if (n == 0) {
      DrawNrField();
      return false;
    }
    kit::SetResumePosition(n, *ListEntry, n != listSize);
  }
  ClearCommandBar();
  return true;
}

// Shows saved pages until the newest is on screen again: with 5 pages saved, B shows page 4, and
// Enter then shows page 5 and returns. Unless the listing was ended, CurrentPage equals SavedPages
// on return, so the waiting prompt finds its own page in the buffer.
void BrowsePagesBack(std::uint16_t conference, std::uint8_t area) {
  if (CurrentPage > 1) --CurrentPage;
  ShowPage(CurrentPage);
  for (;;) {
    std::uint8_t key = UpperKey(kit::DoorReadKey());
    if (LocalOnlyKey(key)) continue;
    bool step3 = false;
    switch (key) {
      case kit::kKeyHome:
        if (CurrentPage > 1) {
          CurrentPage = 1;
          ShowPage(CurrentPage);
        }
        break;
      case kit::kKeyUp:
      case kit::kKeyPgUp:
      case 'B':
        if (CurrentPage > 1) {
          --CurrentPage;
          ShowPage(CurrentPage);
        }
        break;
      case kit::kKeyEnd:
        CurrentPage = SavedPages;
        step3 = true;
        break;
      case kit::kKeyDown:
      case kit::kKeyPgDn:
        ++CurrentPage;
        step3 = true;
        break;
      case kit::kKeyEnter:
        if (NrField.empty()) {
          ++CurrentPage;
          step3 = true;
        } else {
          EditNumberField(key, conference, area);
        }
        break;
      case 'T':
        if (PageHasFiles()) {
          if (RunTaggingMode() == 1) {
            DrawListCommandBar();
          } else {
            ++CurrentPage;
            step3 = true;
          }
        }
        break;
      case 'J':
        if (JumpToFile()) step3 = true;
        break;
      case kit::kKeyEsc:
      case 'N':
        EndListing();
        return;
      case 'Q':
        QuitDoor();
      default:
        SharedCommand(key, conference, area, DrawListCommandBar, false);
        break;
    }
    if (!step3) continue;
    // Forward steps are limited to the newest saved page; reaching it ends the browsing.
    if (CurrentPage > SavedPages) CurrentPage = SavedPages;
    ShowPage(CurrentPage);
    if (CurrentPage == SavedPages) return;
  }
}

// Returns 1 only after a jump. 0 covers both going on and ending the listing, which callers tell
// apart by ListingActive.
int PageEndPrompt(std::uint16_t conference, std::uint8_t area, bool atEnd) {
  ListingEnded = atEnd ? 1 : 0;
  ++CurrentPage;
  LastPage = atEnd ? CurrentPage : 0;
  SavePageToHistory();
  DrawListCommandBar();
  int result = 0;
  for (bool reading = true; reading;) {
    std::uint8_t key = UpperKey(kit::DoorReadKey());
    if (LocalOnlyKey(key)) continue;
    switch (key) {
      case kit::kKeyEnter:
        if (NrField.empty())
          reading = false;
        else
          EditNumberField(key, conference, area);
        break;
      case kit::kKeyEsc:
      case 'N':
        EndListing();
        return 0;
      case 'Q':
        QuitDoor();
      case 'T':
        if (PageHasFiles()) {
          if (RunTaggingMode() == 1)
            DrawListCommandBar();
          else
            reading = false;
        }
        break;
      case kit::kKeyHome:
      case kit::kKeyUp:
      case kit::kKeyPgUp:
      case 'B':
        if (CurrentPage > 1) {
          // BrowsePagesBack steps back once unless it is already on page 1, so setting 1 here
          // makes it open on the first page.
          if (key == kit::kKeyHome) CurrentPage = 1;
          BrowsePagesBack(conference, area);
          if (!ListingActive) return 0;
        }
        break;
      case kit::kKeyDown:
      case kit::kKeyPgDn:
        if (!atEnd) reading = false;
        break;
      case 'J':
        if (JumpToFile()) {
          // After a jump from the final page more entries follow, so the test below the loop must
          // reset LinesOnPage as well.
          atEnd = false;
          result = 1;
          reading = false;
        }
        break;
      default:
        SharedCommand(key, conference, area, DrawListCommandBar, true);
        break;
    }
  }
  // Has to come after the keys are done, because ClearCommandBar and the bar still need the page
  // as it stands. On the final page the count is kept.
  if (!atEnd) LinesOnPage = 0;
  return result;
}

// Works like PageEndPrompt with the description bar, but offers neither a jump nor the tagging
// mode and gives no result: LinesOnPage at 0 means going on, a false ListingActive means the end.
void DescriptionPageEnd(std::uint16_t conference, std::uint8_t area) {
  ListingEnded = 0;
  ++CurrentPage;
  SavePageToHistory();
  DrawDescriptionBar();
  for (;;) {
    std::uint8_t key = UpperKey(kit::DoorReadKey());
    if (LocalOnlyKey(key)) continue;
    switch (key) {
      case kit::kKeyEnter:
        // Numbers typed at an earlier list bar may still be waiting, although this bar takes no
        // digits itself.
        if (!NrField.empty()) {
          EditNumberField(key, conference, area);
          break;
        }
        LinesOnPage = 0;
        return;
      case kit::kKeyEsc:
      case 'N':
        EndListing();
        return;
      case 'Q':
        QuitDoor();
      case kit::kKeyHome:
      case kit::kKeyUp:
      case kit::kKeyPgUp:
      case 'B':
        if (CurrentPage > 1) {
          if (key == kit::kKeyHome) CurrentPage = 1;
          BrowsePagesBack(conference, area);
          if (!ListingActive) return;
          DrawDescriptionBar();  // browsing left the list's bar on screen
        }
        break;
      case 'D':
      case 'G':
      case 'I':
        break;
      case kit::kKeyDown:
      case kit::kKeyPgDn:
        LinesOnPage = 0;
        return;
      default:
        // Of the number field's keys only Enter belongs to this bar.
        if (!IsNumberFieldKey(key) && SharedCommand(key, conference, area, DrawDescriptionBar, true) &&
            key == 'R')
          DrawDescriptionBar();  // a reset redraws the list's bar
        break;
    }
  }
}

// Has to run while LinesOnPage still holds the page's count, since at 0 nothing is erased. ANSI is
// raised for the moment so that the erase also goes out for callers without it, and is then
// restored. The cursor ends up below the page's last line, where later output continues.
void ClearCommandBar() {
  const bool ansi = kit::AnsiOn;
  kit::AnsiOn = true;
  if (LinesOnPage > 0) {
    kit::DoorGotoXY(1, BarLine());
    kit::SendColour(7, 0);
    kit::DoorWrite("\x1b[0J");
    int last = LastUsedLine();
    if (last > 0) kit::DoorGotoXY(1, static_cast<std::uint8_t>(last + 1));
  }
  kit::AnsiOn = ansi;
}

}  // namespace quiver
