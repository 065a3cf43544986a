// The area descriptions that Quiver shows at the top of a file area's
// listing: one text file QVADI.DAT in the BBS directory holding every
// description under a header line that names its conference and area, and
// an index QVADI.IDX of where each description's text begins. The importer
// writes both; the door only reads them.
//
// A header line is "@INDEX@", the conference right-aligned in 3 characters
// (columns 8 to 10) and the area as one digit (column 11). A description's
// text runs from the line after its header to the first line that holds
// "@INDEX@" anywhere, or to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utilities {

inline constexpr std::string_view kAreaDescTextName = "QVADI.DAT";
inline constexpr std::string_view kAreaDescIndexName = "QVADI.IDX";
inline constexpr std::string_view kAreaDescMarker = "@INDEX@";
constexpr int kAreaDescConferences = 200;
constexpr int kAreaDescAreas = 10;  // areas 0 to 9

#pragma pack(push, 1)
// Record c - 1 of QVADI.IDX for conference c: for each area 0 to 9 the byte
// offset in QVADI.DAT of the first line after its header; 0 = no
// description.
struct AreaDescIndexRecord {
  std::int32_t Offset[kAreaDescAreas];
};
#pragma pack(pop)
static_assert(sizeof(AreaDescIndexRecord) == 40);
static_assert(offsetof(AreaDescIndexRecord, Offset) == 0);

// The header line of conference c (1 to 200), area a (0 to 9).
std::string AreaDescHeaderLine(int conference, int area);
// A line that ends a description (and starts the next): it holds "@INDEX@".
bool IsAreaDescHeader(std::string_view line);
// The conference (columns 8 to 10, leading blanks allowed) and area (column
// 11) of a header line; false when they do not convert.
bool ParseAreaDescHeader(std::string_view line, int& conference, int& area);

// Record c - 1 of BbsDir + QVADI.IDX, shared others-may-read, with up to
// Attempts opens; false, and Record unchanged, when the index cannot be
// opened or holds no such record.
bool ReadAreaDescIndexRecord(std::string_view bbsDir, int conference, AreaDescIndexRecord& record, int attempts);
// The offset of conference c, area a; 0 when there is none or the index
// cannot be read.
std::int32_t AreaDescOffset(std::string_view bbsDir, int conference, int area, int attempts);
// The lines of the description of conference c, area a, as they stand in
// QVADI.DAT (colour codes and all); none when the area has no description,
// when a file cannot be opened, or when the offset lies beyond the text.
std::vector<std::string> ReadAreaDescription(std::string_view bbsDir, int conference, int area, int attempts);

}  // namespace utilities
