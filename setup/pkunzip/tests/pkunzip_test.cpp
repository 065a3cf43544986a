// PKUNZIP against Debian's unzip on the same archives, made by zip: the
// trees they unpack, file for file and byte for byte, and the failures
// both report.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "../../archive/tests/zip_test_support.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// Runs a command line through sh, so that quotes and && work in it. The generous time limit covers
// zip and unzip, and standard error joins the output for the failure messages.
ProgramResult Shell(const fs::path& dir, const std::string& command) {
  ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", command};
  run.workingDir = dir;
  run.mergeStderr = true;
  run.timeoutSeconds = 120;
  return testing_support::RunProgram(run);
}

// Every file below Dir with its bytes, by its path from Dir.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // A missing directory counts as an empty tree, since the directory iterator would throw on it.
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFileBytes(e.path());
  return files;
}

// A fixed seed gives the same bytes on each run, so the archives hold the same data. The unsigned
// product wraps by definition, and each byte is bits 16 to 23 of the new seed: seed 7 becomes
// 3429651764, whose byte there is 108.
std::string Noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// Each test gets a fresh folder with the source tree in src and two archives of it beside src. The
// folder serves as drive C: for PKUNZIP and as the working directory for both programs, so C:\T
// and T are the same place.
class Pkunzip : public ::testing::Test {
 protected:
  void SetUp() override {
    // The set mixes a name without a point, a long run of one letter that packs well, an empty
    // file, nested directories and noise that hardly packs.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"README", "no point in this name\r\n"},
        {"SETUP.TXT", std::string(20000, 's') + "end\r\n"},
        {"EMPTY.DAT", ""},
        {"DOCU/STRUCTS.TXT", "records\r\n"},
        {"DOCU/BIN/NOISE.BIN", Noise(70000, 7)},
        {"NODE0/LANGUAGE.001", "English\r\n"},
    };
    for (const auto& [name, bytes] : files) {
      fs::create_directories((dir_.path() / "src" / name).parent_path());
      WriteFileBytes(dir_.path() / "src" / name, bytes);
    }
    // The archives go to the parent folder, so that zip does not pack them into themselves. The
    // second is made with -0, which stores the data uncompressed and so takes the other extraction
    // path.
    ASSERT_EQ(Shell(dir_.path() / "src", "zip -qr ../DIST.ZIP . && zip -qr0 ../STORED.ZIP .").exitCode, 0);
  }
  // PKUNZIP with its own drive C: (the test's folder) and its arguments.
  ProgramResult Ours(std::vector<std::string> args) {
    ProgramRun run;
    run.program = PKUNZIP_PATH;
    run.args = std::move(args);
    run.workingDir = dir_.path();
    run.env = {{"DOS_DRIVE_C", dir_.path().string()}, {"DOS_SCREEN", "headless"}, {"DOS_KEYBOARD", "headless"}};
    run.mergeStderr = true;
    return testing_support::RunProgram(run);
  }
  testing_support::TempDir dir_;
};

TEST_F(Pkunzip, UnpacksAsUnzipDoes) {
  struct Case {
    const char* archive;
    bool directories;       // -d, else unzip -j
    std::vector<std::string> ourMasks;
    // unzip matches a pattern against the whole stored path, and its * also crosses a '/'. That is
    // why LANGUAGE.* needs a leading * here to reach NODE0/LANGUAGE.001, while the DOS mask goes
    // without.
    std::vector<std::string> unzipPatterns;
  } const cases[] = {
      {"DIST.ZIP", true, {"*.*"}, {}},
      {"STORED.ZIP", true, {"*.*"}, {}},
      {"DIST.ZIP", true, {}, {}},
      {"DIST.ZIP", false, {"*.*"}, {}},
      {"DIST.ZIP", true, {"*.TXT"}, {"*.TXT"}},
      {"DIST.ZIP", true, {"README", "*.BIN"}, {"README", "*.BIN"}},
      {"DIST.ZIP", true, {"LANGUAGE.*"}, {"*LANGUAGE.*"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new pair of directories for each case, OURS0 and THEIRS0 first, keeps files of an earlier
    // case out of the comparison.
    const std::string ours = "OURS" + std::to_string(n), theirs = "THEIRS" + std::to_string(n);
    ++n;
    std::vector<std::string> args = {"-o"};
    if (c.directories) args.push_back("-d");
    args.push_back(c.archive);
    args.push_back("C:\\" + ours);
    for (const auto& m : c.ourMasks) args.push_back(m);
    const ProgramResult r = Ours(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string command = std::string("unzip -qo ") + (c.directories ? "" : "-j ") + c.archive + " -d " + theirs;
    // The single quotes keep the shell from expanding the pattern before unzip sees it.
    for (const auto& p : c.unzipPatterns) command += " '" + p + "'";
    ASSERT_EQ(Shell(dir_.path(), command).exitCode, 0) << command;
    const auto expected = Tree(dir_.path() / theirs);
    // Two empty trees would compare equal, so the reference must hold something for the next check
    // to mean anything.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Tree(dir_.path() / ours), expected) << c.archive << " " << n;
  }
}

TEST_F(Pkunzip, ExistingFilesAndNewerOnly) {
  fs::create_directories(dir_.path() / "T");
  // The text differs from the archive's README, so the content alone tells later whether the file
  // was replaced.
  WriteFileBytes(dir_.path() / "T/README", "kept\r\n");
  // Neither -o nor -n: an existing file stays.
  EXPECT_EQ(Ours({"DIST.ZIP", "C:\\T\\", "README", "EMPTY.DAT"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "T/README"), "kept\r\n");
  // Skipping README must not end the run: the missing EMPTY.DAT is still unpacked.
  EXPECT_TRUE(fs::exists(dir_.path() / "T/EMPTY.DAT"));
  // -n: the entry is older than the file (made an hour newer than now).
  fs::last_write_time(dir_.path() / "T/README", fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(Ours({"-n", "DIST.ZIP", "C:\\T", "README"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "T/README"), "kept\r\n");
  // An older file is replaced, as unzip -u does.
  fs::last_write_time(dir_.path() / "T/README", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
  EXPECT_EQ(Ours({"-n", "DIST.ZIP", "C:\\T", "README"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "T/README"), "no point in this name\r\n");
  // The rewritten file is dated now, not 20 years back, so its replacement below rests on -o and
  // not on its age.
  WriteFileBytes(dir_.path() / "T/README", "kept\r\n");
  EXPECT_EQ(Ours({"-o", "DIST.ZIP", "C:\\T", "README"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "T/README"), "no point in this name\r\n");
}

TEST_F(Pkunzip, FailuresEndAboveZeroAsUnzipsDo) {
  const std::string whole = ReadFileBytes(dir_.path() / "DIST.ZIP");
  // A ZIP archive keeps its central directory at the end, so the first half alone has lost it.
  WriteFileBytes(dir_.path() / "SHORT.ZIP", whole.substr(0, whole.size() / 2));
  WriteFileBytes(dir_.path() / "TEXT.ZIP", std::string(3000, 't'));
  std::string crc = whole;
  // A byte of the noise file's data changed: its CRC no longer holds.
  const std::size_t at = whole.find("NOISE.BIN") + 9 + 200;
  // XOR with a nonzero value is sure to change the byte, and the length stays the same, so the
  // archive's offsets still hold.
  crc[at] = static_cast<char>(crc[at] ^ 0x55);
  WriteFileBytes(dir_.path() / "CRC.ZIP", crc);
  struct Case {
    std::vector<std::string> args;
    int code;
    // The matching call for unzip. It uses -Y for the unknown option because unzip has an -x of
    // its own, which excludes files.
    const char* unzipArgs;
  } const cases[] = {
      {{"-o", "NONE.ZIP", "C:\\F"}, 9, "NONE.ZIP -d F"},
      {{"-o", "SHORT.ZIP", "C:\\F"}, 3, "SHORT.ZIP -d F"},
      {{"-o", "TEXT.ZIP", "C:\\F"}, 3, "TEXT.ZIP -d F"},
      {{"-o", "-d", "CRC.ZIP", "C:\\F"}, 1, "CRC.ZIP -d F"},
      {{"-o", "DIST.ZIP", "C:\\F", "*.XYZ"}, 11, "DIST.ZIP '*.XYZ' -d F"},
      {{"-x", "DIST.ZIP", "C:\\F"}, 10, "-Y DIST.ZIP -d F"},
      {{}, 10, ""},
  };
  // PKUNZIP must give the exact code, while unzip only has to fail as well, since its codes are
  // its own.
  for (const auto& c : cases) {
    const ProgramResult r = Ours(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.unzipArgs << "\n" << r.output;
    EXPECT_NE(Shell(dir_.path(), std::string("unzip -qo ") + c.unzipArgs).exitCode, 0) << c.unzipArgs;
  }
  // Nothing of the broken archives was written outside their target.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_TRUE(e.path().extension() == ".ZIP" || e.path().filename() == "src" || e.path().filename() == "F")
        << e.path();
}

TEST_F(Pkunzip, NoEntryWritesOutsideTheTarget) {
  std::vector<ziptest::EntryLayout> entries;
  // Four names that lead elsewhere, by a parent directory, the root, a drive letter and a climb
  // out of SUB, and one plain name that must still be unpacked.
  for (const char* name : {"../EVIL.TXT", "/ROOT.TXT", "C:\\DRIVE.TXT", "SUB/../../UP.TXT", "SUB/OK.TXT"})
    entries.push_back(ziptest::MakeEntry(name, "payload\r\n", 0, "payload\r\n"));
  WriteFileBytes(dir_.path() / "EVIL.ZIP", ziptest::BuildZip(entries));
  // The target lies two levels down, so a climb of one level would land in T, still within the
  // folder that Tree walks, and be noticed.
  fs::create_directories(dir_.path() / "T/IN");
  for (const char* flags : {"-o", "-od"}) {
    const ProgramResult r = Ours({flags, "EVIL.ZIP", "C:\\T\\IN"});
    // An entry that cannot be extracted may give 1; a higher code would mean that the run itself
    // failed.
    EXPECT_LE(r.exitCode, 1) << r.output;
    for (const auto& [name, bytes] : Tree(dir_.path()))
      EXPECT_TRUE(name.rfind("T/IN/", 0) == 0 || name.rfind("src/", 0) == 0 ||
                  (name.size() > 4 && name.substr(name.size() - 4) == ".ZIP"))
          << flags << " wrote " << name;
  }
  EXPECT_EQ(ReadFileBytes(dir_.path() / "T/IN/SUB/OK.TXT"), "payload\r\n");
}

}  // namespace
