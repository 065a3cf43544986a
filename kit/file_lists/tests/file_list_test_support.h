// Fixtures for the tests of the file-list reader: a BBS on drive C: of a
// temporary directory, with a CONFER.CFG built byte by byte at the BBS's
// offsets and lists written as raw text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "file_lists/file_list_reader.h"
#include "run_program.h"
#include "file_lists/scan_animation.h"

namespace file_list_test {

namespace fs = std::filesystem;

constexpr std::size_t kConferenceSize = 718;

// One conference of CONFER.CFG: name at 0, the conference directory at 17,
// area k's directory at 17 + 67k, AllFree at 689, HasFileAreas at 690, the
// list-in-conference-directory flag of area k at 692 + k.
struct ConferenceSpec {
  std::string name;
  std::string dir;
  std::vector<std::string> areas;  // area 1 first
  std::vector<int> listsInConferenceDir;
  bool allFree = false;
  bool hasFileAreas = true;
};

inline ConferenceSpec Conf(std::string name, std::string dir, std::vector<std::string> areas,
                           std::vector<int> listsInConferenceDir = {}, bool allFree = false,
                           bool hasFileAreas = true) {
  return ConferenceSpec{std::move(name), std::move(dir), std::move(areas), std::move(listsInConferenceDir),
                        allFree, hasFileAreas};
}

inline std::string ConferenceBytes(const ConferenceSpec& c) {
  std::string rec(kConferenceSize, '\0');
  auto put = [&](std::size_t at, const std::string& s) {
    rec[at] = static_cast<char>(s.size());
    rec.replace(at + 1, s.size(), s);
  };
  put(0, c.name);
  put(17, c.dir);
  for (std::size_t k = 0; k < c.areas.size(); ++k) put(17 + 67 * (k + 1), c.areas[k]);
  rec[689] = c.allFree ? 1 : 0;
  rec[690] = c.hasFileAreas ? 1 : 0;
  for (int k : c.listsInConferenceDir) rec[692 + k] = 1;
  return rec;
}

// A drive C: in a temporary directory with C:\BBS as the reader's BBS.
class ReaderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DOS_DRIVE_C", dir_.path().c_str(), 1);
    kit::SetReaderBbsDirectory("C:\\BBS");
    kit::ResetScanAnimation();
    kit::ReaderStats() = {};
    fs::create_directories(Host("C:\\BBS"));
  }
  void TearDown() override {
    kit::ResetScanAnimation();
    unsetenv("DOS_DRIVE_C");
  }

  fs::path Host(const std::string& dosName) const {
    std::string rest = dosName.substr(dosName.find(':') + 1);
    for (char& c : rest)
      if (c == '\\') c = '/';
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return dir_.path() / rest;
  }
  void Write(const std::string& dosName, const std::string& bytes) const {
    fs::create_directories(Host(dosName).parent_path());
    testing_support::WriteFileBytes(Host(dosName), bytes);
  }
  void WriteConferences(const std::vector<ConferenceSpec>& conferences) const {
    std::string bytes;
    for (const auto& c : conferences) bytes += ConferenceBytes(c);
    Write("C:\\BBS\\CONFER.CFG", bytes);
  }
  // Every file under the drive with its bytes, to show that reading
  // changed nothing.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file()) files[e.path().string()] = testing_support::ReadFileBytes(e.path());
    return files;
  }
  // One conference "Test" with area 1 in C:\FILES\ and the given list.
  void OneList(const std::string& list, bool allFree = false) const {
    WriteConferences({Conf("Test", "C:\\CONF\\", {"C:\\FILES\\"}, {}, allFree)});
    Write("C:\\FILES\\DIR1.TXT", list);
  }

  testing_support::TempDir dir_;
};

// What an entry says, for comparisons between the two directions.
struct EntryView {
  std::string name, ext, date, comment;
  bool pay = false, exists = false;
  std::int32_t size = 0;
  std::vector<std::string> lines;
  std::int32_t headerPos = 0;

  bool operator==(const EntryView&) const = default;
};

inline EntryView View(const kit::FileListEntry& e, std::size_t cut = 255) {
  EntryView v{e.FileName.str(), e.FileExt.str(), e.FileDate.str(), e.SizeComment.str(),
              e.PayFile,        e.FileExists,    e.FileSize,       {},
              e.HeaderPos};
  for (int i = 0; i < kit::DescriptionLineCount(e); ++i) v.lines.push_back(e.Description[i].str().substr(0, cut));
  return v;
}

inline std::ostream& operator<<(std::ostream& os, const EntryView& v) {
  os << v.name << "." << v.ext << " " << (v.pay ? "P" : "F") << " " << v.date << " [" << v.comment << "] "
     << v.size << (v.exists ? "" : " missing") << " @" << v.headerPos;
  for (const auto& l : v.lines) os << "\n    |" << l << "|";
  return os;
}

// Every entry of a list, forward, with descriptions cut to Cut characters.
inline std::vector<EntryView> ReadForward(int conf, int area, std::size_t cut = 255, std::uint8_t* last = nullptr) {
  std::vector<EntryView> out;
  auto entry = std::make_unique<kit::FileListEntry>();
  std::uint8_t r = kit::GetFileEntry(conf, area, *entry, true);
  while (r == kit::kEntryRead) {
    out.push_back(View(*entry, cut));
    r = kit::GetFileEntry(conf, area, *entry, false);
  }
  if (last) *last = r;
  return out;
}

// Every entry reading backward, put back into list order.
inline std::vector<EntryView> ReadBackward(int conf, int area, std::uint8_t* last = nullptr) {
  std::vector<EntryView> out;
  auto entry = std::make_unique<kit::FileListEntry>();
  std::uint8_t r = kit::GetFileEntryBackward(conf, area, *entry, true);
  while (r == kit::kEntryRead) {
    out.push_back(View(*entry));
    r = kit::GetFileEntryBackward(conf, area, *entry, false);
  }
  std::reverse(out.begin(), out.end());
  if (last) *last = r;
  return out;
}

}  // namespace file_list_test
