/*
 * Finds a file area's description in two steps: the fixed-size index record of the conference
 * gives a byte offset, and the text file is read from there up to the next header line. Failures
 * come back as false, 0 or an empty list. The header functions build and take apart the marker
 * lines that separate the descriptions.
 */
#include "area_description_files.h"

#include "file_lists/file_list_reader.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "common/utility.h"

namespace utilities {

namespace {

std::string InBbsDir(std::string_view bbsDir, std::string_view name) {
  std::string path(bbsDir);
  // A bare drive such as C: gets no backslash, which would turn its current directory into the
  // root; an empty directory leaves the name alone.
  if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
  return path + std::string(name);
}

}  // namespace

std::string AreaDescHeaderLine(int conference, int area) {
  // Conference 7, area 3 gives "@INDEX@  73", 11 characters.
  std::string number = std::to_string(conference);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return std::string(kAreaDescMarker) + number + std::to_string(area);
}

bool IsAreaDescHeader(std::string_view line) { return line.find(kAreaDescMarker) != std::string_view::npos; }

bool ParseAreaDescHeader(std::string_view line, int& conference, int& area) {
  // Works by position alone and does not look for the marker: indexes 7 to 9 hold the conference,
  // index 10 the area.
  if (line.size() < 11) return false;
  const std::string_view digits = line.substr(7, 3);
  int value = 0;
  bool any = false;
  for (char c : digits) {
    // Blanks pass only before the first digit: "  7" gives 7, "1 2" is refused, and three blanks
    // leave any false.
    if (c == ' ' && !any) continue;
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    any = true;
  }
  const char a = line[10];
  if (!any || a < '0' || a > '9') return false;
  conference = value;
  area = a - '0';
  return true;
}

bool ReadAreaDescIndexRecord(std::string_view bbsDir, int conference, AreaDescIndexRecord& record, int attempts) {
  if (conference < 1 || conference > kAreaDescConferences) return false;
  platform::FileVar f;
  platform::Assign(f, InBbsDir(bbsDir, kAreaDescIndexName));
  kit::SetShareMode(true, false);
  bool opened = false;
  for (int attempt = 0; attempt < attempts && !opened; ++attempt) {
    platform::Reset(f, sizeof(AreaDescIndexRecord));
    opened = platform::IoResult() == 0;
  }
  if (!opened) return false;
  bool read = false;
  // The file was opened with 40-byte records, so size and position count conferences, not bytes.
  if (conference - 1 < platform::FileSize(f)) {
    platform::Seek(f, conference - 1);
    platform::ReadRecord(f, &record);
    platform::InOutCheck();
    read = true;
  }
  platform::Close(f);
  platform::IoResult();
  return read;
}

std::int32_t AreaDescOffset(std::string_view bbsDir, int conference, int area, int attempts) {
  if (area < 0 || area >= kAreaDescAreas) return 0;
  AreaDescIndexRecord record{};
  if (!ReadAreaDescIndexRecord(bbsDir, conference, record, attempts)) return 0;
  return record.Offset[area];
}

std::vector<std::string> ReadAreaDescription(std::string_view bbsDir, int conference, int area, int attempts) {
  std::vector<std::string> lines;
  const std::int32_t offset = AreaDescOffset(bbsDir, conference, area, attempts);
  if (offset <= 0) return lines;
  platform::TextVar f;
  kit::AssignShared(f, InBbsDir(bbsDir, kAreaDescTextName), true, false);
  bool opened = false;
  for (int attempt = 0; attempt < attempts && !opened; ++attempt) {
    platform::Reset(f);
    opened = platform::IoResult() == 0;
  }
  if (!opened) return lines;
  kit::TextFileSeek(f, offset);
  platform::InOutCheck();
  std::string line;
  while (!platform::Eof(f)) {
    platform::ReadLn(f, line);
    platform::InOutCheck();
    // The offset points past the description's own header, so the first marker met belongs to the
    // next one.
    if (IsAreaDescHeader(line)) break;
    lines.push_back(line);
  }
  platform::Close(f);
  platform::IoResult();
  return lines;
}

}  // namespace utilities
