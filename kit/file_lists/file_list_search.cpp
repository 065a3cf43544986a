/*
 * Turns the one-entry-at-a-time reader into three filtered searches that share one loop. Each
 * gives the loop a read step and a test that answers 1 to accept the entry, 0 to read on or -1 to
 * stop with the end-of-list result. The entry carries the reading position, so a search goes on
 * when the same entry is passed again with First off.
 */
#include "file_lists/file_list_search.h"

#include <cstdlib>

#include "common/case_map.h"
#include "common/core_utilities.h"
#include "common/utility.h"

namespace kit {

namespace {

// One loop for every search: the reader is called with the caller's First,
// then with First off, until an entry passes or the reader answers anything
// but 0.
template <typename Read, typename Passes>
std::uint8_t Search(bool first, Read read, Passes passes) {
  for (;;) {
    const std::uint8_t result = read(first);
    if (result != kEntryRead) return result;
    switch (passes()) {
      case 1: return kEntryRead;
      case -1: return kEndOfList;
      default: break;
    }
    // Left on, it would make the reader start over at the same entry on every pass.
    first = false;
  }
}

bool TwoDigits(std::string_view s, std::size_t at, int& value) {
  if (at + 2 > s.size()) return false;
  const char a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  return true;
}

}  // namespace

// Maps character by character, so the length stays the same and an offset found in the result also
// fits the original text.
std::string UpperCaseIntlText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

// 970315 gives year 97, month 3 and day 15. Only the digits are checked here, and characters after
// the sixth are ignored.
std::uint16_t ListDateDayNumber(std::string_view yymmdd) {
  int year = 0, month = 0, day = 0;
  if (!TwoDigits(yymmdd, 0, year) || !TwoDigits(yymmdd, 2, month) || !TwoDigits(yymmdd, 4, day))
    return kNoDayNumber;
  return DateToDayNumber(static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                         static_cast<std::uint16_t>(year));
}

std::string EntryFullName(const FileListEntry& entry) {
  std::string name = entry.FileName.str();
  if (!entry.FileExt.empty()) {
    name += '.';
    name.append(entry.FileExt.view());
  }
  // A 10-character name with the extension ZIP makes 14 characters; the cut to 12 leaves one
  // letter of the extension.
  if (name.size() > 12) name.resize(12);
  return name;
}

std::uint8_t FindNewFileEntry(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, std::uint16_t days,
                              bool first, bool stopAtOld) {
  const std::uint16_t today = TodayDayNumber();
  return Search(
      first, [&](bool f) { return GetFileEntryBackward(conf, area, entry, f); },
      [&]() {
        const std::uint16_t date = ListDateDayNumber(entry.FileDate.view());
        // The difference is taken as int, so a date ahead of today goes negative instead of
        // wrapping: 5 days ahead passes when days is 7.
        const bool passes = date != kNoDayNumber && today != kNoDayNumber &&
                            std::abs(static_cast<int>(today) - static_cast<int>(date)) <= days;
        if (passes) return 1;
        return stopAtOld ? -1 : 0;
      });
}

std::uint8_t FindFileEntry(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, std::string_view pattern,
                           bool first) {
  const std::string upperPattern = UpperCaseIntlText(pattern);
  return Search(
      first, [&](bool f) { return GetFileEntry(conf, area, entry, f); },
      [&]() { return WildcardMatch(upperPattern, UpperCaseIntlText(EntryFullName(entry))) ? 1 : 0; });
}

std::uint8_t SearchFileEntries(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, std::string_view text,
                               std::string_view prefix, std::string_view suffix, bool first) {
  const std::string upperText = UpperCaseIntlText(text);
  std::string mark(prefix);
  mark.append(upperText).append(suffix);
  return Search(
      first, [&](bool f) { return GetFileEntry(conf, area, entry, f); },
      [&]() {
        // An empty text is found nowhere.
        if (upperText.empty()) return 0;
        // A hit in the name does not end the work, since the description lines still have to be
        // marked.
        bool found = UpperCaseIntlText(EntryFullName(entry)).find(upperText) != std::string::npos;
        for (auto& line : entry.Description) {
          if (line.empty()) continue;
          const std::string original = line.str();
          const std::size_t at = UpperCaseIntlText(original).find(upperText);
          if (at == std::string::npos) continue;
          found = true;
          std::string marked = original.substr(0, at);
          // With text zip, prefix [ and suffix ], the line "A zip tool" has its hit at 2 and
          // becomes "A [ZIP] tool".
          marked.append(mark).append(std::string_view(original).substr(at + upperText.size()));
          line.assign(marked);
        }
        return found ? 1 : 0;
      });
}

}  // namespace kit
