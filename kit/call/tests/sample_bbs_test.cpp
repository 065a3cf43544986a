// The sample BBS, read back through the BBS's raw offsets.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// at() throws past the end, so a file that is too short fails the test instead of yielding stray
// bytes; the cast keeps values above 127 from turning negative.
unsigned Byte(const std::string& b, std::size_t at) { return static_cast<unsigned char>(b.at(at)); }
// Low byte first, as DOS stores words: the bytes 2D 00 read as 45.
unsigned Word(const std::string& b, std::size_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }
// A length byte, then that many characters; the fill left in the field behind them is not
// returned.
std::string Str(const std::string& b, std::size_t at) { return b.substr(at + 1, Byte(b, at)); }

// Each test gets a newly generated BBS in its own temporary directory, so no test depends on files
// another one left.
class SampleBbs : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef MAKE_SAMPLE_BBS_PATH
    GTEST_SKIP() << "the sample generator is not built";
#else
    const auto result = testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path());
    // A fatal failure in SetUp keeps the test body from running, so a failed generator is reported
    // once with its output and not as a row of missing files.
    ASSERT_EQ(result.exitCode, 0) << result.output;
#endif
  }

  // A name on drive C: on this machine.
  fs::path Host(const std::string& dosName) const {
    // Without a colon rfind gives npos, and npos + 1 wraps to 0, so a name without a drive is kept
    // whole.
    std::string rest = dosName.substr(dosName.rfind(':') + 1);
    for (char& c : rest)
      if (c == '\\') c = '/';
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    // The leading slashes had to go: joining with an absolute path would discard dir_ and point at
    // the real root.
    return dir_.path() / rest;
  }
  std::string Read(const std::string& dosName) const { return testing_support::ReadFileBytes(Host(dosName)); }

  testing_support::TempDir dir_;
};

// The first words of a list's header lines.
std::vector<std::string> ListedFiles(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    // Only a line that starts in column one with a name counts; indented and marked lines and the
    // DOS end-of-file character 1A hex are passed over.
    if (line.empty() || line[0] == ' ' || line[0] == '>' || line[0] == '^' || line[0] == '.' || line[0] == '\x1a')
      continue;
    names.push_back(line.substr(0, line.find(' ')));
  }
  return names;
}

TEST_F(SampleBbs, DropFileIsALocalCallOfAUser) {
  const std::string drop = Read("C:\\BBS\\HCNDOOR.DA1");
  // Fatal, because the offsets below mean something only in a record of exactly this length.
  ASSERT_EQ(drop.size(), 1704u);
  EXPECT_EQ(Byte(drop, 1383), 1u);  // local
  EXPECT_EQ(Byte(drop, 1319), 1u);  // ANSI
  EXPECT_EQ(Byte(drop, 1306), 1u);  // COM1
  EXPECT_EQ(Byte(drop, 1384), 0u);  // UART driver
  EXPECT_EQ(Word(drop, 1317), 45u);
  EXPECT_EQ(Byte(drop, 1315), 1u);
  EXPECT_EQ(Byte(drop, 1316), 1u);
  EXPECT_EQ(Str(drop, 1322), "S A");
  for (std::size_t c = 1; c <= 3; ++c) EXPECT_NE(Byte(drop, 938 + c), 0u) << c;
  const std::string last = Str(drop, 103);
  ASSERT_EQ(last.size(), 8u);
  EXPECT_EQ(last[2], '-');
  EXPECT_EQ(last[5], '-');

  const std::string users = Read("C:\\BBS\\USERS.DAT");
  ASSERT_EQ(users.size() % 1781, 0u);
  const std::size_t count = users.size() / 1781;
  EXPECT_GE(count, 5u);
  // Record numbers count from 1: record 1 starts at byte 0, record 3 at 3562. The two assertions
  // that follow keep (number - 1) from wrapping at 0 and the offset inside the file.
  const unsigned number = Word(drop, 1320);
  ASSERT_GE(number, 1u);
  ASSERT_LE(number, count);
  EXPECT_EQ(Str(users, (number - 1) * 1781), Str(drop, 0));
  EXPECT_FALSE(Str(drop, 0).empty());
  // One free record between used ones.
  bool freeInMiddle = false;
  // The first and last records are left out, since a free one there would not lie between others;
  // r + 1 < count also holds up for a count of 0, where count - 1 would wrap.
  for (std::size_t r = 1; r + 1 < count; ++r) freeInMiddle |= Str(users, r * 1781).empty();
  EXPECT_TRUE(freeInMiddle);

  EXPECT_EQ(Read("C:\\BBS\\BBS.DAT").size(), 139u);
}

// Node 2 is the same caller on a remote call: not local, COM2, 38400 bps;
// every other byte as on node 1, and a node configuration of its own.
TEST_F(SampleBbs, NodeTwoIsTheSameCallerRemote) {
  const std::string local = Read("C:\\BBS\\HCNDOOR.DA1");
  const std::string remote = Read("C:\\BBS\\HCNDOOR.DA2");
  ASSERT_EQ(remote.size(), 1704u);
  // Equal lengths let the loop below index both files with one counter.
  ASSERT_EQ(local.size(), 1704u);
  EXPECT_EQ(Byte(remote, 1383), 0u);  // remote
  EXPECT_EQ(Byte(remote, 1384), 0u);  // UART driver
  EXPECT_EQ(Byte(remote, 1306), 2u);  // COM2
  EXPECT_EQ(Word(remote, 1307) | Word(remote, 1309) << 16, 38400u);
  EXPECT_EQ(Byte(remote, 1316), 2u);  // node 2
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < local.size(); ++i)
    if (local[i] != remote[i]) differ.push_back(i);
  // The speed takes the four bytes from 1307, but only 1308 differs: 38400 is 9600 hex, stored as
  // 00 96 00 00, and node 1's speed shares the other three bytes.
  EXPECT_EQ(differ, (std::vector<std::size_t>{1306, 1308, 1316, 1383}));
  EXPECT_EQ(Read("C:\\BBS\\BAYLINE.CF2"), Read("C:\\BBS\\BAYLINE.CF1"));
}

TEST_F(SampleBbs, NodeConfigurationNamesTheTextDirectory) {
  const std::string node = Read("C:\\BBS\\BAYLINE.CF1");
  ASSERT_EQ(node.size(), 15211u);
  EXPECT_FALSE(Str(node, 501).empty());
  EXPECT_FALSE(Str(node, 532).empty());
  const std::string text = Str(node, 1798);
  // File names are appended to this text directly, so its closing backslash matters.
  ASSERT_EQ(text, "C:\\BBS\\TEXT\\");
  EXPECT_TRUE(fs::is_regular_file(Host(text + "WELCOME.ANS")));
  EXPECT_TRUE(fs::is_regular_file(Host(text + "WELCOME.ASC")));
  for (std::size_t at : {1920u, 1931u, 1942u, 1953u, 3662u, 3673u}) EXPECT_EQ(Str(node, at).substr(0, 2), "\x1b[") << at;
  EXPECT_EQ(Byte(node, 5053), 0u);
  EXPECT_EQ(Word(node, 5054), 0u);
}

TEST_F(SampleBbs, FileListsAndTheirFilesLieWhereTheConferenceSays) {
  const std::string conf = Read("C:\\BBS\\CONFER.CFG");
  ASSERT_EQ(conf.size(), 3u * 718);
  EXPECT_EQ(Str(conf, 0), "Main");
  // The third record starts at 2 * 718 = 1436, which puts this byte at 2126.
  EXPECT_EQ(Byte(conf, 2 * 718 + 690), 0u);  // the third has no file areas

  const std::vector<int> expectedAreas = {3, 3, 0};
  std::size_t present = 0, missing = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::size_t rec = c * 718;
    const std::string confDir = Str(conf, rec + 17);
    ASSERT_EQ(confDir.back(), '\\');
    // Area directories sit in slots of 67 bytes from offset 84, so three areas use 84, 151 and
    // 218. The first empty slot ends the count, and nine is the limit.
    int areas = 0;
    while (areas < 9 && !Str(conf, rec + 84 + 67 * areas).empty()) ++areas;
    EXPECT_EQ(areas, expectedAreas[c]) << c;
    // Without areas there is no last slot to read; the index areas - 1 would be -1.
    if (areas == 0) continue;
    EXPECT_NE(Byte(conf, rec + 690), 0u) << c;
    const std::string lastArea = Str(conf, rec + 84 + 67 * (areas - 1));
    // List 0 describes the HOLD directory below the last area; lists 1 to areas belong to the area
    // slots, which count from 0, hence k - 1.
    for (int k = 0; k <= areas; ++k) {
      const std::string filesDir = k == 0 ? lastArea + "HOLD\\" : Str(conf, rec + 84 + 67 * (k - 1));
      const bool inConfDir = k != 0 && Byte(conf, rec + 692 + k) != 0;
      const std::string listName = (inConfDir ? confDir : filesDir) + "DIR" + std::to_string(k) + ".TXT";
      ASSERT_TRUE(fs::is_regular_file(Host(listName))) << listName;
      if (inConfDir) {
        // The list may exist in one place only; a second copy beside the files would hide a wrong
        // choice of directory.
        EXPECT_FALSE(fs::exists(Host(filesDir + "DIR" + std::to_string(k) + ".TXT")));
      }
      const auto names = ListedFiles(Read(listName));
      EXPECT_FALSE(names.empty()) << listName;
      for (const std::string& name : names) {
        // A listed name without a file is counted and not failed, because the sample holds such
        // entries on purpose, as the totals after the loops require.
        if (fs::is_regular_file(Host(filesDir + name))) {
          ++present;
          EXPECT_GT(fs::file_size(Host(filesDir + name)), 0u) << name;
        } else {
          ++missing;
        }
      }
    }
  }
  // These totals also show that the loops really visited entries.
  EXPECT_GT(present, 10u);
  EXPECT_GT(missing, 0u);

  // Main's first list: a file without extension on disk, a nuked one not.
  const std::string area1 = Str(conf, 84);
  const auto names = ListedFiles(Read(area1 + "DIR1.TXT"));
  const std::set<std::string> listed(names.begin(), names.end());
  EXPECT_TRUE(listed.count("README"));
  EXPECT_TRUE(fs::is_regular_file(Host(area1 + "README")));
  EXPECT_TRUE(listed.count("QEMM83.ZIP"));
  EXPECT_FALSE(fs::exists(Host(area1 + "QEMM83.ZIP")));
}

}  // namespace
