#include "list_optimizer.h"

#include "call/caller_routines.h"
#include "call/door_startup.h"
#include "common/core_utilities.h"
#include "common/utility.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_tools.h"
#include "runtime/pascal_string.h"
#include "runtime/runtime.h"
#include "screen/sysop_console.h"
#include "screen/text_output.h"
#include "sort_engine.h"

namespace quiver {

namespace {

constexpr char kFilled = '\xDB';
constexpr char kEmpty = '\xB1';

std::uint8_t g_conference = 0, g_area = 0;
kit::FileListEntry* g_entry = nullptr;
bool g_readFailed = false;

struct KeyParts {
  std::string name, date;
  std::int32_t position = -1;
};

// Keys are built with single blanks; a date word that is empty stays
// empty.
KeyParts SplitKey(std::string_view key) {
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

std::string_view DateWord(std::string_view key) {
  const std::size_t first = key.find(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t second = key.find(' ', first + 1);
  return key.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

int TwoDigitsAt(std::string_view s, std::size_t at) {
  if (at >= s.size()) return 0;
  return kit::TextToInt(s.substr(at, 2));
}

void Progress(double percent) {
  kit::DoorWrite("@X0F");
  kit::DrawProgressBar(percent / 100.0, 20, kFilled, kEmpty);
  kit::DoorWrite("@X07][" + kit::RealToText(percent, 3, 0) + "%]\x1b[27D");
}

std::string KeyOf(const kit::FileListEntry& e) {
  return OptimizerKey(kit::EntryFullName(e), e.FileDate.str(), e.HeaderPos);
}

}  // namespace

std::string OptimizerKey(const std::string& name, const std::string& date, std::int32_t headerPos) {
  return name + " " + date + " " + std::to_string(headerPos);
}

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
  if (kit::GetFileEntry(conference, area, *g_entry, true) != kit::kEntryRead) {
    kit::FreeChecked(g_entry, sizeof(kit::FileListEntry));
    return;
  }
  kit::SelectConference(conference);
  kit::DoorWriteLn("Working in " + kit::KitConference.ConferenceName.str() + ", area " + std::to_string(area));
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
    kit::SetResumePosition(key.position, *g_entry, false);
    // Every key names an entry that the feed has just read there.
    if (key.position < 0 || kit::GetFileEntry(g_conference, g_area, *g_entry, false) != kit::kEntryRead ||
        g_entry->HeaderPos != key.position) {
      ok = false;
      break;
    }
    std::string header = key.name.substr(0, 12) + " " + (g_entry->PayFile ? "P" : "F") + " " + g_entry->FileDate.str();
    if (!g_entry->SizeComment.empty()) header += " " + g_entry->SizeComment.str();
    platform::WriteLn(list, header);
    const bool placeholder = g_entry->Description[0].view() == kit::kNoDescriptionText && g_entry->Description[1].empty();
    for (int i = 0; i < kit::kMaxDescriptionLines && !placeholder && !g_entry->Description[i].empty(); ++i)
      platform::WriteLn(list, g_entry->Description[i].view());
    const double part = SortedCount ? static_cast<double>(k) / SortedCount : 1.0;
    kit::DoorWrite("@X0F");
    kit::DrawProgressBar(part, 20, kFilled, kEmpty);
    kit::DoorWrite("@X07][" + kit::RealToText(part * 100.0, 3, 0) + "%]\x1b[27D");
  }
  platform::Close(list);
  ok = platform::IoResult() == 0 && ok;
  if (!ok) {
    platform::Close(list);
    platform::IoResult();
    platform::Erase(base + ".NEW");
    platform::IoResult();
    kit::DoorWriteLn("ERROR!");
    return;
  }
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
  const kit::UserRecord sysop = kit::FoundUser;
  kit::AnsiOn = true;
  kit::HideCursor();
  for (int c = 1; c <= kit::kMaxConferences; ++c) {
    if (!sysop.ConferenceAllowed(c)) continue;
    bool skip = false;
    for (int p = 1; p <= platform::ParamCount() && !skip; ++p) skip = platform::ParamStr(p) == std::to_string(c);
    if (skip) {
      kit::DoorWrite("Skipping conference " + std::to_string(c) + ".\n\r");
      continue;
    }
    for (int a = 0; a <= 9; ++a) OptimizeArea(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
  }
  kit::ShowCursor();
}

}  // namespace quiver
