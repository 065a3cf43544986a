// LZH archives made by real archivers (jlha) and by the tests' own -lh1-
// encoder, extracted by qvlzhx and by lhasa: the same files, byte for
// byte, with the same dates and times.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "archive_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace archive_test;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// 2001-02-03 04:05:06 local time: DOS keeps even seconds.
std::time_t SourceTime(int offsetMinutes) {
  // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 give February 2001. mktime carries
  // minutes above 59 into the hour, so larger offsets would also be valid.
  std::tm tm{};
  tm.tm_year = 101;
  tm.tm_mon = 1;
  tm.tm_mday = 3;
  tm.tm_hour = 4;
  tm.tm_min = 5 + offsetMinutes;
  tm.tm_sec = 6;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void WriteSource(const fs::path& root, const std::string& name, const std::string& bytes, int minutes) {
  WriteFileBytes(root / name, bytes);
  // The time is set after the contents, since writing the file would replace it. Both access and
  // modification time get the same value.
  utimbuf times{SourceTime(minutes), SourceTime(minutes)};
  utime((root / name).c_str(), &times);
}

struct SourceFile {
  std::string name;
  std::string bytes;
};

std::vector<SourceFile> SourceSet() {
  // The sizes cover an empty file, a single byte and one of more than 65535 bytes, which a 16-bit
  // count could not hold. The file names are unique even without their directories, which the flat
  // extraction depends on.
  return {
      {"empty.dat", ""},
      {"one.txt", "x"},
      {"readme.txt", TestData(700, 1)},
      {"sub/text.txt", TestData(70000, 2)},
      {"sub/noise.bin", TestData(30000, 3, false)},
      {"sub/deep/zeros.bin", std::string(50000, '\0')},
      {"sub/deep/mixed.dat", TestData(20000, 4) + TestData(3000, 5, false) + TestData(40000, 4)},
  };
}

class LzhPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
    // usable path in lhasa_.
    lhasa_ = Tool("lhasa");
    ASSERT_FALSE(lhasa_.empty()) << "lhasa is missing and could not be installed";
  }

  // Extracts ARC with lhasa into REF and with qvlzhx into OUT, and compares.
  void CompareExtraction(const fs::path& dir, const std::string& archive, bool dirs = true) {
    fs::create_directories(dir / "REF");
    // The peer runs inside REF, hence the "../" before the archive. The added "i" makes it ignore
    // stored directories, as qvlzhx does without /D.
    auto peer = RunTool(lhasa_, {dirs ? "xf" : "xfi", "../" + archive}, dir / "REF");
    // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
    ASSERT_EQ(peer.exitCode, 0) << peer.output;
    // /O keeps the run from stopping at an overwrite question.
    std::vector<std::string> args = {"/O", "/P", "OUT", archive};
    if (dirs)
      args.insert(args.begin(), "/D");  // makes OUT as well
    else
      fs::create_directories(dir / "OUT");
    auto ours = RunTool(QVLZHX_PATH, args, dir);
    ASSERT_EQ(ours.exitCode, 0) << ours.output;
    // A CRC error in an entry still ends with exit code 0, so the output has to be searched for it
    // separately.
    EXPECT_EQ(ours.output.find("error"), std::string::npos) << ours.output;
    ExpectSameTree(dir / "OUT", dir / "REF");
  }

  std::string lhasa_;
};

TEST_F(LzhPeerTest, JlhaArchivesOfEveryLevelAndMethod) {
  const std::string jlha = Jlha();
  ASSERT_FALSE(jlha.empty()) << "jlha (and its Java runtime) is missing and could not be installed";
  TempDir tmp;
  std::vector<std::string> names;
  int minute = 0;
  for (const auto& f : SourceSet()) {
    // Each file is three minutes later than the one before, from 3 to 21, so a time given to the
    // wrong file shows up as a difference.
    WriteSource(tmp.path() / "SRC", f.name, f.bytes, minute += 3);
    names.push_back(f.name);
  }
  // a0/a1: -lh5- (stored where it does not pay), header levels 0 and 1;
  // az0/az1: everything -lh0-.
  for (const std::string command : {"a0", "a1", "az0", "az1"}) {
    SCOPED_TRACE(command);
    const std::string archive = "T" + command + ".LZH";
    std::vector<std::string> args = {command, "../" + archive};
    args.insert(args.end(), names.begin(), names.end());
    // The archiver runs inside SRC so that the names are stored relative to it, such as
    // "sub/text.txt".
    auto made = RunTool(jlha, args, tmp.path() / "SRC");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Each command gets a directory of its own, and so does its flat extraction, because OUT and
    // REF must hold the result of one run only.
    const fs::path dir = tmp.path() / command;
    fs::create_directories(dir);
    fs::copy_file(tmp.path() / archive, dir / archive);
    CompareExtraction(dir, archive);
    const fs::path flat = tmp.path() / (command + "flat");
    fs::create_directories(flat);
    fs::copy_file(tmp.path() / archive, flat / archive);
    CompareExtraction(flat, archive, false);
  }
  // The -lh5- archive really holds -lh5- entries (and the stored one -lh0-).
  const std::string a0 = testing_support::ReadFileBytes(tmp.path() / "Ta0.LZH");
  // The method is stored as plain text in each header, so searching the bytes of the archive is
  // enough to show which methods were used. Without this the comparison could pass on stored
  // entries alone.
  EXPECT_NE(a0.find("-lh5-"), std::string::npos);
  const std::string az0 = testing_support::ReadFileBytes(tmp.path() / "Taz0.LZH");
  EXPECT_EQ(az0.find("-lh5-"), std::string::npos);
}

TEST_F(LzhPeerTest, Lh1ArchivesOfTheTestEncoder) {
  TempDir tmp;
  // Large enough that the adaptive tree is rebuilt many times.
  std::vector<LzhEntrySpec> entries = {
      Lh1Entry("BIG.TXT", TestData(300000, 7)),
      Lh1Entry("NOISE.BIN", TestData(20000, 8, false)),
      Lh1Entry("ONE.TXT", "A"),
      Lh1Entry("EMPTY.DAT", ""),
      Lh1Entry("SUB\\SPACES.TXT", std::string(100, ' ') + "then text" + std::string(70, ' '), 0, true),
      Lh1Entry("RUNS.BIN", std::string(9000, 'r') + std::string(9000, '\0')),
  };
  // 0x6000 is 12:00:00 in DOS form. The lowest bits count units of two seconds, so steps of 2 put
  // the entries four seconds apart, up to 12:00:20 for the sixth.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].time = static_cast<std::uint16_t>(0x6000 + i * 2);
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    // The same entries are written again with the other header level, so only the header form
    // differs between the rounds.
    for (auto& e : entries) e.level = level;
    const fs::path dir = tmp.path() / ("L" + std::to_string(level));
    fs::create_directories(dir);
    WriteFileBytes(dir / "LH1.LZH", LzhArchive(entries));
    CompareExtraction(dir, "LH1.LZH");
    // The peer agrees with the encoder's input, so the stream is sound.
    auto tree = ReadTree(dir / "REF");
    EXPECT_EQ(tree["BIG.TXT"].bytes, TestData(300000, 7));
    EXPECT_EQ(tree["SUB/SPACES.TXT"].bytes.substr(0, 100), std::string(100, ' '));
  }
}

TEST_F(LzhPeerTest, ArchiveBehindAProgram) {
  TempDir tmp;
  const std::string archive = LzhArchive({Lh1Entry("A.TXT", TestData(5000, 9)), Stored("B.TXT", "bee")});
  WriteFileBytes(tmp.path() / "PLAIN.LZH", archive);
  // The 1500 bytes in front stand for a program, so the first header is not at the start of the
  // file. qvlzhx has to search for it, while the peer gets the plain archive.
  WriteFileBytes(tmp.path() / "SFX.EXE", std::string(1500, 'M') + archive);
  // Without /D the output directory has to exist beforehand.
  fs::create_directories(tmp.path() / "OUT");
  auto ours = RunTool(QVLZHX_PATH, {"/P", "OUT", "SFX.EXE"}, tmp.path());
  ASSERT_EQ(ours.exitCode, 0) << ours.output;
  fs::create_directories(tmp.path() / "REF");
  auto peer = RunTool(lhasa_, {"xf", "../PLAIN.LZH"}, tmp.path() / "REF");
  ASSERT_EQ(peer.exitCode, 0) << peer.output;
  ExpectSameTree(tmp.path() / "OUT", tmp.path() / "REF");
}

}  // namespace
