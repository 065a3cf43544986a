// The searches over the file-list reader: new files not older than a number
// of days (reading backward, newest first), file names by wildcard, and a
// text in names and description lines with every hit marked. Each returns
// the reader's results: 0 an entry passed, 1 to 4 the reader's failures, 5
// the end of the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_lists/file_list_reader.h"

namespace kit {

// The next entry, reading backward, whose date lies at most Days days from
// today (either way). With StopAtOld the first older entry ends the search
// with 5, since a list stands in date order; otherwise older entries are
// passed over. An entry whose date does not convert does not pass.
std::uint8_t FindNewFileEntry(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, std::uint16_t days,
                              bool first, bool stopAtOld);
// The next entry, reading forward, whose NAME.EXT matches Pattern ('*' and
// '?'), both upper-cased.
std::uint8_t FindFileEntry(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, std::string_view pattern,
                           bool first);
// The next entry, reading forward, whose NAME.EXT or any description line
// holds Text (without regard to case). In every description line that holds
// it, its first occurrence becomes Prefix + Text in upper case + Suffix, so
// that the hit stands out; the name is left as it is.
std::uint8_t SearchFileEntries(std::uint8_t conf, std::uint8_t area, FileListEntry& entry, std::string_view text,
                               std::string_view prefix, std::string_view suffix, bool first);

// The day number of a list date YYMMDD (year 1900 + YY, as the kit's
// century rule reads two-digit years); kNoDayNumber when it does not
// convert.
std::uint16_t ListDateDayNumber(std::string_view yymmdd);
// NAME.EXT, or NAME without an extension.
std::string EntryFullName(const FileListEntry& entry);
// Upper case with the country's case map for the PC's accented letters.
std::string UpperCaseIntlText(std::string_view s);

}  // namespace kit
