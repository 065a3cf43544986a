// The ZIP reader against real extractors: archives made by Info-ZIP's zip
// (stored, deflated at several levels, with directories) and archives made
// by the tests' own compressors (shrunk, imploded with 4K and 8K
// dictionaries and two or three trees) are extracted by the reader and by
// unzip, 7zz and bsdtar wherever they support the method; every file must
// be equal byte for byte and carry the same date and time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive_status.h"
#include "runtime/heap.h"
#include "path_strings.h"
#include "runtime/runtime.h"
#include "zip_archive_reader.h"
#include "zip_test_support.h"

namespace {

namespace fs = std::filesystem;
using archive::ArchiveStatus;

struct TreeFile {
  std::string bytes;
  std::time_t mtime = 0;
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Every file below Root by its upper-cased relative name.
std::map<std::string, TreeFile> ReadTree(const fs::path& root) {
  std::map<std::string, TreeFile> files;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    stat(e.path().c_str(), &st);
    files[Upper(fs::relative(e.path(), root).generic_string())] =
        TreeFile{testing_support::ReadFileBytes(e.path()), st.st_mtime};
  }
  return files;
}

void ExpectSameTree(const std::map<std::string, TreeFile>& ours, const std::map<std::string, TreeFile>& theirs) {
  std::vector<std::string> ourNames, theirNames;
  for (auto& [n, f] : ours) ourNames.push_back(n);
  for (auto& [n, f] : theirs) theirNames.push_back(n);
  ASSERT_EQ(ourNames, theirNames);
  for (auto& [name, f] : ours) {
    const TreeFile& t = theirs.at(name);
    EXPECT_EQ(f.bytes.size(), t.bytes.size()) << name;
    EXPECT_TRUE(f.bytes == t.bytes) << name;
    EXPECT_EQ(f.mtime, t.mtime) << name;
  }
}

class ZipPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DOS_DRIVE_C", dir_.path().c_str(), 1);
    archive::PathStringsInit();
    platform::SetHeapSize(platform::kDefaultHeapBytes);
    platform::FileMode = 2;
    archive::ZipReaderInit();
    archive::ClearArchiveOption(0xFFFF);
  }
  void TearDown() override {
    archive::CloseZip();
    archive::ClearArchiveOption(0xFFFF);
    archive::SetOutputDir("");
  }

  // Our extraction of the archive (stored directories kept) into OUT.
  std::map<std::string, TreeFile> Ours(const std::string& zipBytes) {
    testing_support::WriteFileBytes(dir_.path() / "ARC.ZIP", zipBytes);
    fs::remove_all(dir_.path() / "OUT");
    archive::SetOutputDir("C:\\OUT");
    archive::SetArchiveOption(archive::kOptionUseDirectories);
    archive::OpenZip("C:\\ARC.ZIP");
    EXPECT_EQ(ArchiveStatus, 0);
    archive::MaskList all;
    archive::ExtractMatchingZip(all);
    EXPECT_EQ(ArchiveStatus, 0);
    archive::CloseZip();
    return ReadTree(dir_.path() / "OUT");
  }

  std::map<std::string, TreeFile> Theirs(const std::string& peer, const std::string& zipBytes) {
    const fs::path zipPath = dir_.path() / "peer.zip";
    testing_support::WriteFileBytes(zipPath, zipBytes);
    const fs::path out = dir_.path() / ("peer-" + peer);
    fs::remove_all(out);
    EXPECT_EQ(ziptest::RunPeer(peer, zipPath, out), 0) << peer;
    return ReadTree(out);
  }

  void CompareWith(const std::vector<std::string>& peers, const std::string& zipBytes) {
    const auto ours = Ours(zipBytes);
    EXPECT_FALSE(ours.empty());
    for (const std::string& peer : peers) {
      SCOPED_TRACE(peer);
      if (!ziptest::HavePeer(peer)) {
        ADD_FAILURE() << peer << " is not installed (scripts/install-deps installs it)";
        continue;
      }
      ExpectSameTree(ours, Theirs(peer, zipBytes));
    }
  }

  testing_support::TempDir dir_;
};

// ---- archives made by zip ---------------------------------------------------------------

void SetTime(const fs::path& p, int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  struct utimbuf times {};
  times.actime = times.modtime = mktime(&tm);
  utime(p.c_str(), &times);
}

TEST_F(ZipPeers, ArchivesMadeByZip) {
  if (!ziptest::HavePeer("zip")) GTEST_FAIL() << "zip is not installed (scripts/install-deps installs it)";
  const fs::path src = dir_.path() / "src";
  fs::create_directories(src / "docs" / "sub");
  testing_support::WriteFileBytes(src / "readme.txt", ziptest::SampleText(200000, 1));
  testing_support::WriteFileBytes(src / "noise.bin", ziptest::RandomBytes(70000, 2));  // stored blocks
  testing_support::WriteFileBytes(src / "small.txt", "A short line, a fixed block.\r\n");
  testing_support::WriteFileBytes(src / "empty.dat", "");
  testing_support::WriteFileBytes(src / "docs" / "manual.doc",
                                  ziptest::SampleText(900000, 3) + ziptest::RandomBytes(40000, 4) +
                                      std::string(300000, ' '));
  testing_support::WriteFileBytes(src / "docs" / "sub" / "deep.txt", ziptest::SampleText(3000, 5));
  int n = 0;
  for (auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) SetTime(e.path(), 1996 + n, 1 + n, 3 + 2 * n, 1 + n, 2 * n, 2 * (n + 1)), ++n;

  for (const char* level : {"-0", "-1", "-6", "-9"}) {
    SCOPED_TRACE(level);
    fs::remove(dir_.path() / "made.zip");
    testing_support::ProgramRun run;
    run.program = ziptest::PeerPath("zip");
    // -X: no extra time fields, so that every extractor uses the DOS time.
    run.args = {"-q", "-r", "-X", level, (dir_.path() / "made.zip").string(), "."};
    run.workingDir = src;
    ASSERT_EQ(testing_support::RunProgram(run).exitCode, 0);
    CompareWith({"unzip", "7zz", "bsdtar"}, testing_support::ReadFileBytes(dir_.path() / "made.zip"));
  }
}

// ---- archives made by the tests' compressors -----------------------------------------------

std::vector<std::pair<std::string, std::string>> Contents() {
  return {
      {"TEXT.TXT", ziptest::SampleText(150000, 11)},
      {"NOISE.BIN", ziptest::RandomBytes(20000, 12)},
      {"RUNS.DAT", std::string(20000, 'r') + std::string(7000, '\0') + ziptest::SampleText(5000, 13)},
      {"TINY.TXT", "x"},
  };
}

ziptest::EntryLayout Dated(ziptest::EntryLayout e, int k) {
  e.date = ziptest::DosDate(1990 + k, 1 + k % 12, 1 + (7 * k) % 28);
  e.time = ziptest::DosTime((5 * k) % 24, (13 * k) % 60, (2 * k) % 60);
  return e;
}

TEST_F(ZipPeers, ShrunkEntries) {
  std::vector<ziptest::EntryLayout> entries;
  int k = 0;
  for (const auto& [name, data] : Contents()) entries.push_back(Dated(ziptest::MakeEntry(name, data, 1, ziptest::Shrink(data)), k++));
  // A table filled several times over, and clears sent long before it is
  // full (once, while every code in use lies below the last one assigned).
  const std::string big = ziptest::SampleText(500000, 14) + ziptest::RandomBytes(20000, 15);
  const std::string text = ziptest::SampleText(60000, 16);
  entries.push_back(Dated(ziptest::MakeEntry("BIG.TXT", big, 1, ziptest::Shrink(big)), k++));
  entries.push_back(Dated(ziptest::MakeEntry("EARLY.TXT", text, 1, ziptest::Shrink(text, 700)), k++));
  CompareWith({"unzip", "7zz"}, ziptest::BuildZip(entries));
}

// Clears sent while the codes freed by the previous clear are still being
// filled again: every leaf is freed, also those above the last code
// assigned. unzip looks only at the codes up to the last one it assigned
// and cannot follow such a stream; 7zz frees every leaf as we do.
TEST_F(ZipPeers, ShrunkEntryWithFrequentClears) {
  const std::string big = ziptest::SampleText(500000, 14) + ziptest::RandomBytes(20000, 15);
  CompareWith({"7zz"}, ziptest::BuildZip({Dated(ziptest::MakeEntry("CLEARS.TXT", big, 1, ziptest::Shrink(big, 333)), 3)}));
}

TEST_F(ZipPeers, ImplodedEntries) {
  std::vector<ziptest::EntryLayout> entries;
  int k = 0;
  for (bool big : {false, true})
    for (bool literalTree : {false, true})
      for (const auto& [name, data] : Contents()) {
        const std::string dir = std::string(big ? "D8K" : "D4K") + (literalTree ? "T3/" : "T2/");
        entries.push_back(Dated(ziptest::MakeEntry(dir + name, data, 6, ziptest::Implode(data, big, literalTree),
                                                   ziptest::ImplodeFlags(big, literalTree)),
                                k++));
      }
  CompareWith({"unzip", "7zz"}, ziptest::BuildZip(entries));
}

// No packaged extractor expands the reduce methods (unzip is built without
// them, 7zz and bsdtar lack them): the reader's result is compared with the
// data the entries were made from.
TEST_F(ZipPeers, ReducedEntriesHaveNoPeer) {
  std::vector<ziptest::EntryLayout> entries;
  std::map<std::string, std::string> expected;
  int k = 0;
  for (int factor = 1; factor <= 4; ++factor)
    for (const auto& [name, data] : Contents()) {
      const std::string path = "F" + std::to_string(factor) + "/" + name;
      entries.push_back(Dated(ziptest::MakeEntry(path, data, static_cast<std::uint16_t>(factor + 1),
                                                 ziptest::Reduce(data, factor)),
                              k++));
      expected[path] = data;
    }
  const auto ours = Ours(ziptest::BuildZip(entries));
  ASSERT_EQ(ours.size(), expected.size());
  for (const auto& [path, data] : expected) EXPECT_TRUE(ours.at(path).bytes == data) << path;
}

}  // namespace
