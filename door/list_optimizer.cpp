/*
 * Puts an area's file list in date order. The first half is a general sort engine: SortElements
 * calls a feed that adds elements, sorts them, then calls an output routine that takes them back
 * in order. The second half feeds it short keys of name, date and header position instead of whole
 * entries, and then reads each entry again at its position to write the new list. Both halves keep
 * their state in globals, so one sort runs at a time and elements exist only until the output
 * routine returns.
 */
#include "list_optimizer.h"

#include <cstring>
#include <utility>
#include <vector>

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_tools.h"
#include "runtime/heap.h"
#include "runtime/pascal_string.h"
#include "runtime/runtime.h"
#include "screen/sysop_console.h"
#include "screen/text_output.h"

namespace quiver {


std::uint16_t SortedCount = 0;

namespace {

// A slot is four bytes, as on the PC: the element itself, or for an element
// on the heap the number (from 1) of its block in the host's table of
// blocks, since a host address does not fit in four bytes.
using Slot = std::uint32_t;

// At most 65535 elements are sorted, whose log2 is just under 16, so 20 pairs suffice.
constexpr int kStackPairs = 20;
// The longest Pascal string: a length byte and 255 characters.
constexpr std::uint32_t kStringPivot = 256;

struct SortEngine {
  // Zero means Pascal strings, each sized by its own length byte.
  std::uint16_t elementSize = 0;
  bool onHeap = false;
  std::uint32_t last = 0;  // the last allowed index
  std::uint32_t count = 0;
  std::uint32_t output = 0;
  std::uint8_t status = kSortNotSorted;
  std::uint32_t pageCount = 0;
  Slot** pages = nullptr;  // the table of the pages' addresses
  std::uint8_t* pivot = nullptr;
  std::uint32_t pivotSize = 0;
  // Points at the caller's function object, which has to live until the sort ends.
  const SortLess* less = nullptr;
  std::uint64_t comparisons = 0;
};

SortEngine g_sort;
std::vector<void*> g_blocks;
// Not reset between sorts, so the pivots differ from run to run, and with them possibly the order
// of equal elements.
std::uint32_t g_randSeed = 0;

// The run time's generator: a number from 0 to Range - 1 (0 for 0).
std::uint32_t Random(std::uint32_t range) {
  g_randSeed = g_randSeed * 134775813u + 1u;
  // Scales the seed into the range by keeping the upper half of the product. Seed 134775814 with
  // range 100 gives 13477581400, which holds 2^32 three times, so the result is 3.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g_randSeed) * range) >> 32);
}

// As a heap error function, a result of 1 makes GetMem return null instead of ending the program,
// which is what the null checks below rely on.
int ReturnNothing(std::uint32_t) { return 1; }

// Makes no range check; callers stay below the element count, or at it when adding.
Slot& SlotAt(std::uint32_t k) { return g_sort.pages[k / kSortPageSlots][k % kSortPageSlots]; }

void* Block(Slot s) { return s ? g_blocks[s - 1] : nullptr; }

// For small elements the pointer leads into the slot itself, so what it points at changes when
// slots are swapped.
const void* ElementAt(std::uint32_t k) {
  Slot& s = SlotAt(k);
  return g_sort.onHeap ? Block(s) : static_cast<const void*>(&s);
}

// The string "ABC" takes 4 bytes: the length byte 3 plus one.
std::uint32_t SizeOf(const void* element) {
  if (g_sort.elementSize == 0) return static_cast<std::uint32_t>(*static_cast<const std::uint8_t*>(element)) + 1;
  return g_sort.elementSize;
}

bool Less(const void* a, const void* b) {
  ++g_sort.comparisons;
  return (*g_sort.less)(a, b);
}

// Also clears up after a half-finished Allocate, skipping whatever is still null. Blocks go before
// the pages that number them, and pages before their table. A string's size is read from its block
// just before the block is freed.
void FreeAll() {
  if (g_sort.pages) {
    for (std::uint32_t p = g_sort.pageCount; p-- > 0;) {
      Slot* page = g_sort.pages[p];
      if (!page) continue;
      if (g_sort.onHeap)
        for (std::uint32_t k = 0; k < kSortPageSlots; ++k)
          if (page[k]) platform::FreeMem(Block(page[k]), SizeOf(Block(page[k])));
      platform::FreeMem(page, kSortPageSlots * sizeof(Slot));
    }
    platform::FreeMem(g_sort.pages, g_sort.pageCount * sizeof(Slot*));
  }
  if (g_sort.pivot) platform::FreeMem(g_sort.pivot, g_sort.pivotSize);
  g_sort.pages = nullptr;
  g_sort.pivot = nullptr;
  g_blocks.clear();
}

bool Allocate(std::uint32_t maximum) {
  g_sort.pivotSize = g_sort.elementSize == 0 ? kStringPivot : g_sort.elementSize;
  g_sort.pivot = static_cast<std::uint8_t*>(platform::GetMem(g_sort.pivotSize));
  if (!g_sort.pivot) return false;
  // Rounds up, so one element more than a page holds gets a second page.
  g_sort.pageCount = (maximum + kSortPageSlots - 1) / kSortPageSlots;
  g_sort.pages = static_cast<Slot**>(platform::GetMem(g_sort.pageCount * sizeof(Slot*)));
  if (!g_sort.pages) return false;
  // Nulled before any page is requested, so that FreeAll can tell which ones exist if a request
  // fails halfway.
  for (std::uint32_t p = 0; p < g_sort.pageCount; ++p) g_sort.pages[p] = nullptr;
  for (std::uint32_t p = 0; p < g_sort.pageCount; ++p) {
    g_sort.pages[p] = static_cast<Slot*>(platform::GetMem(kSortPageSlots * sizeof(Slot)));
    if (!g_sort.pages[p]) return false;
    // A zero slot means no block, which FreeAll depends on for the unused ones.
    std::memset(g_sort.pages[p], 0, kSortPageSlots * sizeof(Slot));
  }
  return true;
}

void QuickSort() {
  std::pair<std::int32_t, std::int32_t> stack[kStackPairs];
  int top = 0;
  stack[top++] = {0, static_cast<std::int32_t>(g_sort.count) - 1};
  while (top > 0) {
    auto [low, high] = stack[--top];
    do {
      // The pivot comes from low to high - 1. For a single element the range is 0 and Random
      // returns 0, which picks that element.
      const void* chosen = ElementAt(static_cast<std::uint32_t>(low) + Random(static_cast<std::uint32_t>(high - low)));
      // The pivot is copied because the swaps below move elements while it is still being
      // compared.
      std::memcpy(g_sort.pivot, chosen, SizeOf(chosen));
      const void* pivot = g_sort.pivot;
      std::int32_t i = low, j = high;
      // Both scans stop at an element equal to the pivot, so they cannot run off the ends. With 5
      // 2 9 1 and pivot 5, the 5 and 1 are swapped, i stops at 2 and j at 1, leaving the parts 0
      // to 1 and 2 to 3. Equal elements may change places.
      do {
        while (Less(ElementAt(static_cast<std::uint32_t>(i)), pivot)) ++i;
        while (Less(pivot, ElementAt(static_cast<std::uint32_t>(j)))) --j;
        if (i <= j) {
          if (i != j) std::swap(SlotAt(static_cast<std::uint32_t>(i)), SlotAt(static_cast<std::uint32_t>(j)));
          if (i < 65535) ++i;
          // At index 0, j stays put; i has then already moved past it, so the loop still ends.
          if (j > 0) --j;
        }
      } while (i <= j);
      // The larger part waits on the stack; the smaller is sorted at once,
      // so the stack holds at most log2 of the count.
      if (j - low < high - i) {
        if (i < high) stack[top++] = {i, high};
        high = j;
      } else {
        if (low < j) stack[top++] = {low, j};
        low = i;
      }
    } while (low < high);
  }
}

}  // namespace

// A feed that returns false calls off the sort, and output hears kSortNotSorted. Output may take
// elements only when its status is kSortDone.
std::uint8_t SortElements(std::uint16_t maximum, std::uint16_t elementSize, const SortFeed& feed,
                          const SortLess& less, const SortOutput& output) {
  // Wipes the shared engine, so a sort must not be started from the callbacks of another.
  g_sort = SortEngine{};
  g_blocks.clear();
  SortedCount = 0;
  const platform::HeapErrorFunction savedHook = platform::HeapError;
  // In force while the engine allocates and put back before output runs, so the caller's own code
  // has its usual heap handling there.
  platform::HeapError = ReturnNothing;
  const std::uint32_t most = maximum == 0 ? 65535 : maximum;
  g_sort.elementSize = elementSize;
  // Elements of one to four bytes fit in the slot itself; strings and larger ones need a block.
  g_sort.onHeap = elementSize == 0 || elementSize > 4;
  g_sort.last = most - 1;
  g_sort.less = &less;
  if (!Allocate(most)) {
    FreeAll();
    platform::HeapError = savedHook;
    return g_sort.status = kSortOutOfMemory;
  }
  g_sort.status = kSortNotSorted;
  if (!feed()) {
    FreeAll();
    platform::HeapError = savedHook;
    output(kSortNotSorted);
    return g_sort.status = kSortNotSorted;
  }
  // Checked apart from the feed's result, since a feed may ignore a failed AddSortElement and
  // still return true.
  if (g_sort.status == kSortOutOfMemory || g_sort.status == kSortTooManyElements) {
    const std::uint8_t status = g_sort.status;
    platform::HeapError = savedHook;
    output(status);
    FreeAll();
    return status;
  }
  g_sort.status = kSortDone;
  // Set before output is called, because TakeSortElement uses it as its end. The count is at most
  // 65535, so it fits.
  SortedCount = static_cast<std::uint16_t>(g_sort.count);
  if (g_sort.count > 0) QuickSort();
  g_sort.output = 0;
  platform::HeapError = savedHook;
  output(kSortDone);
  FreeAll();
  return kSortDone;
}

bool AddSortElement(const void* element) {
  // With a maximum of 3, last is 2; the fourth call finds a count of 3 and is refused.
  if (g_sort.count > g_sort.last) {
    g_sort.status = kSortTooManyElements;
    return false;
  }
  Slot& slot = SlotAt(g_sort.count);
  if (g_sort.onHeap) {
    const std::uint32_t size = SizeOf(element);
    void* block = platform::GetMem(size);
    if (!block) {
      g_sort.status = kSortOutOfMemory;
      return false;
    }
    std::memcpy(block, element, size);
    g_blocks.push_back(block);
    // The size after the push is the block's number counted from 1, which leaves 0 free to mean
    // none.
    slot = static_cast<Slot>(g_blocks.size());
  } else {
    // An element shorter than four bytes leaves the other bytes zero.
    slot = 0;
    std::memcpy(&slot, element, g_sort.elementSize);
  }
  ++g_sort.count;
  return true;
}

// The target needs room for the largest element, 256 bytes for strings. Each call moves on by one,
// and false means that none are left.
bool TakeSortElement(void* element) {
  if (g_sort.output >= SortedCount) return false;
  const void* from = ElementAt(g_sort.output++);
  std::memcpy(element, from, g_sort.onHeap ? SizeOf(from) : g_sort.elementSize);
  return true;
}

std::uint64_t SortComparisons() { return g_sort.comparisons; }

// ---- the optimizer ----------------------------------------------------------------

namespace {

constexpr char kFilled = '\xDB';
constexpr char kEmpty = '\xB1';

// The sort callbacks get no context, so OptimizeArea leaves the area and the entry buffer here for
// them.
std::uint8_t g_conference = 0, g_area = 0;
kit::FileListEntry* g_entry = nullptr;
// Tells a failed read from a list already in order, as the feed returns false for both.
bool g_readFailed = false;

struct KeyParts {
  std::string name, date;
  std::int32_t position = -1;
};

// Keys are built with single blanks; a date word that is empty stays
// empty.
KeyParts SplitKey(std::string_view key) {
  // "GAME.ZIP 940312 1200" splits into the name, the date 940312 and position 1200. With an empty
  // date two blanks meet, and the second still marks where the position starts. A key without two
  // blanks keeps position -1.
  KeyParts k;
  const std::size_t first = key.find(' ');
  if (first == std::string_view::npos) return k;
  const std::size_t second = key.find(' ', first + 1);
  if (second == std::string_view::npos) return k;
  k.name = std::string(key.substr(0, first));
  k.date = std::string(key.substr(first + 1, second - first - 1));
  const std::string pos(key.substr(second + 1));
  k.position = pos.empty() ? -1 : kit::TextToLong(pos);
  return k;
}

// Returns a view into the key, without a copy for each comparison; the key must outlive it.
std::string_view DateWord(std::string_view key) {
  const std::size_t first = key.find(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t second = key.find(' ', first + 1);
  return key.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

// Digits beyond the end count as 0, so an entry without a date sorts ahead of the dated ones.
int TwoDigitsAt(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  return kit::TextToInt(s.substr(at, 2));
}

void Progress(double percent) {
  kit::DoorWrite("@X0F");
  kit::DrawProgressBar(percent / 100.0, 20, kFilled, kEmpty);
  // The cursor goes back 27 columns: 20 for the bar, 2 for "][", 3 for the number and 2 for "%]".
  // The next call then draws over the same place. A change to any width changes this number.
  kit::DoorWrite("@X07][" + kit::RealToText(percent, 3, 0) + "%]\x1b[27D");
}

std::string KeyOf(const kit::FileListEntry& e) {
  return OptimizerKey(kit::EntryFullName(e), e.FileDate.str(), e.HeaderPos);
}

}  // namespace

std::string OptimizerKey(const std::string& name, const std::string& date, std::int32_t headerPos) {
  return name + " " + date + " " + std::to_string(headerPos);
}

// Compares year, month and day as YYMMDD: 940312 comes before 940401 because month 3 is below 4.
// Equal dates give false both ways, which the scans of QuickSort need in order to stop at the
// pivot.
bool OptimizerDateLess(const void* a, const void* b) {
  const auto* pa = static_cast<const platform::PString<255>*>(a);
  const auto* pb = static_cast<const platform::PString<255>*>(b);
  const std::string_view da = DateWord(pa->view()), db = DateWord(pb->view());
  const int ya = 1900 + TwoDigitsAt(da, 0), yb = 1900 + TwoDigitsAt(db, 0);
  if (ya != yb) return ya < yb;
  const int ma = TwoDigitsAt(da, 2), mb = TwoDigitsAt(db, 2);
  if (ma != mb) return ma < mb;
  return TwoDigitsAt(da, 4) < TwoDigitsAt(db, 4);
}

void OptimizeArea(std::uint8_t conference, std::uint8_t area) {
  if (!kit::AllocChecked(g_entry, sizeof(kit::FileListEntry))) {
    kit::DoorWriteLn("Optimize: Out of Memory.");
    return;
  }
  g_conference = conference;
  g_area = area;
  // A list left as its whole .NEW by a run that was stopped is a list again.
  RecoverFileList(ListBaseName(conference, area));
  // A trial read, so that an area without a readable first entry is left before anything is shown.
  // The feed starts again from the first entry.
  if (kit::GetFileEntry(conference, area, *g_entry, true) != kit::kEntryRead) {
    kit::FreeChecked(g_entry, sizeof(kit::FileListEntry));
    return;
  }
  kit::SelectConference(conference);
  kit::DoorWriteLn("Working in " + kit::KitConference.ConferenceName.str() + ", area " + std::to_string(area));
  // The element size 0 selects Pascal strings, which the keys are.
  SortElements(kOptimizerMostEntries, 0, FeedOptimizer, OptimizerDateLess, ReportOptimizeResult);
  kit::FreeChecked(g_entry, sizeof(kit::FileListEntry));
}

bool FeedOptimizer() {
  g_readFailed = false;
  kit::DoorWrite("DIRX Content Analysis   [@X0F");
  std::uint8_t result = kit::GetFileEntry(g_conference, g_area, *g_entry, true);
  if (result != kit::kEntryRead) {
    g_readFailed = true;
    kit::DoorWriteLn();
    return false;
  }
  Progress(g_entry->Progress.Value());
  platform::PString<255> key, previous;
  key.assign(KeyOf(*g_entry));
  AddSortElement(&key);
  bool outOfOrder = false;
  for (;;) {
    result = kit::GetFileEntry(g_conference, g_area, *g_entry, false);
    if (result != kit::kEntryRead) break;
    // Comparing neighbours is enough: if no key is earlier than the one before it, the whole list
    // is in order. Dates 940101, 940301, 940201 set the flag at the third.
    previous = key;
    key.assign(KeyOf(*g_entry));
    if (OptimizerDateLess(&key, &previous)) outOfOrder = true;
    AddSortElement(&key);
    Progress(g_entry->Progress.Value());
  }
  kit::DoorWriteLn();
  // A list that could not be read to its end is not rewritten from its part.
  if (result != kit::kEndOfList) {
    g_readFailed = true;
    return false;
  }
  // False for an ordered list, so it is neither sorted nor rewritten.
  return outOfOrder;
}

void ReportOptimizeResult(std::uint8_t status) {
  switch (status) {
    case kSortNotSorted:
      if (g_readFailed)
        kit::DoorWriteLn("ERROR!");
      else
        kit::DoorWriteLn("This area does not require optimization.\r\n");
      break;
    case kSortDone:
      kit::DoorWriteLn("Optimizing Complete.");
      if (SortedCount != 1)
        WriteOptimizedList();
      else
        kit::DoorWriteLn("This area does not require optimization.\r\n");
      break;
    case kSortOutOfMemory:
      kit::DoorWriteLn("Optimize: Out of Memory.");
      break;
    default:
      kit::DoorWriteLn("Optimize: Too many elements.");
      break;
  }
}

// The entries are read from the current list while the new one is written, so the old list must
// stay in place until ReplaceFileList.
void WriteOptimizedList() {
  kit::SelectConference(g_conference);
  const std::string base = ListBaseName(g_conference, g_area);
  // Without a backup the old list is not given up.
  if (!CopyListBackup(base)) return;
  kit::DoorWrite("Writing Optimized DIRX  [@X0F");
  kit::DrawProgressBar(0, 20, kFilled, kEmpty);
  kit::DoorWrite("@X07][" + kit::RealToText(0, 3, 0) + "%]\x1b[27D");
  platform::TextVar list;
  if (!CreateNewList(list, base)) {
    kit::DoorWriteLn("ERROR!");
    return;
  }
  bool ok = true;
  platform::PString<255> element;
  for (std::uint32_t k = 1; ok && TakeSortElement(&element); ++k) {
    const KeyParts key = SplitKey(element.view());
    // Jumps to the entry's recorded place, so the next read returns this entry and not the one
    // that follows in the file.
    kit::SetResumePosition(key.position, *g_entry, false);
    // Every key names an entry that the feed has just read there.
    if (key.position < 0 || kit::GetFileEntry(g_conference, g_area, *g_entry, false) != kit::kEntryRead ||
        g_entry->HeaderPos != key.position) {
      ok = false;
      break;
    }
    // Twelve characters hold a full 8.3 name. The result is a line such as "GAME.ZIP F 940312",
    // with the size comment after it if there is one.
    std::string header = key.name.substr(0, 12) + " " + (g_entry->PayFile ? "P" : "F") + " " + g_entry->FileDate.str();
    if (!g_entry->SizeComment.empty()) header += " " + g_entry->SizeComment.str();
    platform::WriteLn(list, header);
    // An entry with nothing but the no-description text is written without description lines, so
    // that the text does not become a real description in the list.
    const bool placeholder = g_entry->Description[0].view() == kit::kNoDescriptionText && g_entry->Description[1].empty();
    for (int i = 0; i < kit::kMaxDescriptionLines && !placeholder && !g_entry->Description[i].empty(); ++i)
      platform::WriteLn(list, g_entry->Description[i].view());
    // The third of 12 entries gives 0.25, drawn as a quarter of the bar and as 25%.
    const double part = SortedCount ? static_cast<double>(k) / SortedCount : 1.0;
    kit::DoorWrite("@X0F");
    kit::DrawProgressBar(part, 20, kFilled, kEmpty);
    kit::DoorWrite("@X07][" + kit::RealToText(part * 100.0, 3, 0) + "%]\x1b[27D");
  }
  platform::Close(list);
  // Checked after Close, which writes out the last buffered text and can fail too. IoResult stands
  // first so that it is called, and the error cleared, even when ok is already false.
  ok = platform::IoResult() == 0 && ok;
  if (!ok) {
    // Pascal file routines do nothing while an error is pending, so the first Close may have been
    // passed over; with the error cleared it is tried again before the erase.
    platform::Close(list);
    platform::IoResult();
    platform::Erase(base + ".NEW");
    platform::IoResult();
    kit::DoorWriteLn("ERROR!");
    return;
  }
  // The old list is given up only here, once the new one is completely written and closed.
  if (!ReplaceFileList(base)) {
    kit::DoorWriteLn("ERROR!");
    return;
  }
  kit::DoorWriteLn();
  kit::DoorWriteLn();
}

void OptimizeAllConferences() {
  if (!kit::NodeConfigLoaded) {
    kit::DoorWriteLn("BAYLINE.CFX not found.");
    platform::Halt(0);
  }
  kit::FindUser(kit::NodeConfig.SysOpName());
  if (kit::FoundUser.UserName.empty()) {
    kit::DoorWriteLn("Unable to find the sysop in the userbase.");
    platform::Halt(0);
  }
  // A copy, because FoundUser is shared and another lookup would replace it.
  const kit::UserRecord sysop = kit::FoundUser;
  kit::AnsiOn = true;
  kit::HideCursor();
  for (int c = 1; c <= kit::kMaxConferences; ++c) {
    if (!sysop.ConferenceAllowed(c)) continue;
    bool skip = false;
    // The program's parameters are conference numbers to leave out: "2 5" skips conferences 2 and
    // 5. They are compared as text, so "02" does not match.
    for (int p = 1; p <= platform::ParamCount() && !skip; ++p) skip = platform::ParamStr(p) == std::to_string(c);
    if (skip) {
      kit::DoorWrite("Skipping conference " + std::to_string(c) + ".\n\r");
      continue;
    }
    // Area 0 is the HOLD area. Numbers without a readable list end at the trial read in
    // OptimizeArea.
    for (int a = 0; a <= 9; ++a) OptimizeArea(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
  }
  kit::ShowCursor();
}

}  // namespace quiver
