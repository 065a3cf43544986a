// The ZIP extractor qvzipx as a program: its command line, every message,
// the overwrite question and its exit codes, over archives made by zip and
// 7zz.
#ifdef QVZIPX_PATH

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "archive_test_support.h"
#include "extractor_program_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace archive_test;
using testing_support::ProgramResult;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// Compared against the whole output, so each CR LF and each run of spaces counts. The banner is
// part of the text because a run that shows the usage prints both.
const std::string kUsage =
    "QVZipX 1.00 - ZIP file extractor\r\n"
    "\r\n"
    "Usage: QVZIPX [Options] Filename[.ZIP] [files...]\r\n"
    "\r\n"
    "Parameters:\r\n"
    "  /D          create directories stored in ZIP file\r\n"
    "  /N          extract only newer files\r\n"
    "  /O          overwrite existing files\r\n"
    "  /P path     path for output files\r\n"
    "  Filename    name of ZIP file; ZIP extension assumed\r\n"
    "  files...    one or more file masks; may contain wildcards\r\n"
    "  /?          display this help screen\r\n";

// Bitwise CRC-32 as ZIP stores it: start with all ones, take eight reflected steps per byte,
// complement at the end. It supplies the "Is" value expected in the CRC error message.
std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The unsigned type keeps bytes from 0x80 up from being sign-extended, which would disturb the
  // upper 24 bits of crc.
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The high half goes first: 0x12345678 is passed on as 0x1234 and then 0x5678. The second cast
// drops the upper 16 bits.
std::string Hex8(std::uint32_t v) { return Hex4(static_cast<std::uint16_t>(v >> 16)) + Hex4(static_cast<std::uint16_t>(v)); }

class ZipExtractorTest : public ExtractorProgramTest {
 protected:
  ZipExtractorTest() : ExtractorProgramTest(QVZIPX_PATH) {}
  void SetUp() override {
    zip_ = Tool("zip");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // zip_.
    ASSERT_FALSE(zip_.empty()) << "zip is missing and could not be installed";
  }
  // zip, run in SRC; the archive lands beside SRC.
  void Zip(const std::string& archive, std::vector<std::string> args) {
    // Both inserts go to the front, so the second one ends up first: {"A.TXT"} becomes -q
    // ../ARC.ZIP A.TXT.
    args.insert(args.begin(), "../" + archive);
    args.insert(args.begin(), "-q");
    auto r = RunTool(zip_, args, dir.path() / "SRC");
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but carries
    // on.
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  void Src(const std::string& name, const std::string& bytes) { WriteFileBytes(dir.path() / "SRC" / name, bytes); }
  std::string zip_;
};

// A bad option is named before the usage text, and the exit code is 0 in each case. /DN is refused
// as a whole, so option letters cannot be joined. /O alone lacks a file name and gets the plain
// usage.
TEST_F(ZipExtractorTest, UsageAndOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string before;  // what comes before the banner and the usage text
  } cases[] = {
      {{}, ""},
      {{"/?"}, ""},
      {{"/X"}, "/X is an invalid option\r\n"},
      {{"/DN", "ARC"}, "/DN is an invalid option\r\n"},
      {{"/O"}, ""},
  };
  for (const auto& c : cases) {
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0);
    // The first case has no arguments, so args[0] may not be read for its label.
    EXPECT_EQ(r.output, c.before + kUsage) << (c.args.empty() ? "" : c.args[0]);
  }
}

// Each extracted entry prints one CR LF, which is why two entries give two. The name arc finds
// ARC.ZIP, and without /D the entry SUB/B.TXT lands as plain B.TXT.
TEST_F(ZipExtractorTest, OneLinePerEntry) {
  Src("A.TXT", TestData(20000, 1));
  Src("SUB/B.TXT", "bee");
  Zip("ARC.ZIP", {"A.TXT", "SUB/B.TXT"});
  ProgramResult r = Run({"arc"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "\r\n\r\n");
  EXPECT_TRUE(Get("A.TXT") == TestData(20000, 1));
  EXPECT_EQ(Get("B.TXT"), "bee");
  // The lower-case mask picks SUB/B.TXT alone, hence a single CR LF. With /D the stored directory
  // is made below the /P path.
  r = Run({"/D", "/P", "out", "ARC.ZIP", "sub/*.*"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "\r\n");
  EXPECT_EQ(Get("OUT/SUB/B.TXT"), "bee");
}

TEST_F(ZipExtractorTest, ArchiveResults) {
  Src("A.TXT", "a");
  Zip("GOOD.ZIP", {"A.TXT"});
  Put("BAD.ZIP", std::string(500, 'x'));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;
  } cases[] = {
      {{"NONE"}, 0, "No matching file(s) found\r\n"},
      {{"BAD"}, 1, "BAD.ZIP is not a valid ZIP file\r\n"},
      {{"GOOD", "*.DOC"}, 0, "No matching file(s) found in GOOD.ZIP\r\n"},
      {{"GOOD", "/P", "MISSING"}, 1, "\r\nPath not found\r\n"},
      {{"GOOD", "A", "B", "C", "D", "E"}, 1, "Insufficient memory\r\n"},
  };
  for (const auto& c : cases) {
    // Only the case with six arguments gets the 128-byte heap, so that its five masks exhaust it.
    // The /P case has exactly three arguments and keeps the large heap.
    ProgramResult r = Run(c.args, "", {{"DOS_HEAP_BYTES", c.args.size() > 3 ? "128" : "400000"}});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.output, c.output) << c.args[0];
  }
  // The archive is opened for reading and writing: a read-only one cannot be.
  chmod((dir.path() / "GOOD.ZIP").c_str(), 0444);
  ProgramResult r = Run({"GOOD"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "Unable to open GOOD.ZIP\r\n");
}

TEST_F(ZipExtractorTest, EntryResultsGoOn) {
  const std::string plain = TestData(3000, 2);
  Src("PLAIN.TXT", plain);
  Src("SECRET.TXT", "secret");
  Src("BUSY.TXT", "busy");
  Src("LAST.TXT", "last");
  // zip adds to an archive that exists, so three runs build one archive in a known order in which
  // SECRET.TXT alone is encrypted.
  Zip("MIX.ZIP", {"PLAIN.TXT"});
  Zip("MIX.ZIP", {"-P", "pw", "SECRET.TXT"});
  Zip("MIX.ZIP", {"BUSY.TXT", "LAST.TXT"});
  // PLAIN.TXT's CRC-32 in the central directory changed.
  std::string a = ReadFileBytes(dir.path() / "MIX.ZIP");
  // Local headers begin with PK 03 04, so this finds the first central header, which belongs to
  // PLAIN.TXT, the first entry added.
  const std::size_t central = a.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  // The CRC field lies 16 bytes into the central header, low byte first: i = 0 writes 78h and i =
  // 3 writes 12h.
  for (int i = 0; i < 4; ++i) a[central + 16 + i] = static_cast<char>((0x12345678u >> (8 * i)) & 0xFF);
  Put("MIX.ZIP", a);
  // A directory stands where BUSY.TXT would go.
  fs::create_directories(dir.path() / "BUSY.TXT");
  ProgramResult r = Run({"MIX"});
  EXPECT_EQ(r.exitCode, 0);
  // One line per entry in archive order. The last, empty line is the successful LAST.TXT, which
  // shows that three failed entries did not stop the run or change the exit code.
  EXPECT_EQ(r.output, "CRC error: Is " + Hex8(Crc32(plain)) + ", should be 12345678\r\n"
                      "Cannot extract encrypted file\r\n"
                      "Cannot create output file\r\n"
                      "\r\n");
  EXPECT_TRUE(Get("PLAIN.TXT") == plain) << "a CRC mismatch leaves the file";
  EXPECT_FALSE(Has("SECRET.TXT"));
  EXPECT_EQ(Get("LAST.TXT"), "last");

  const std::string sevenZip = Tool("7zz");
  ASSERT_FALSE(sevenZip.empty()) << "7zz is missing and could not be installed";
  auto made = RunTool(sevenZip, {"a", "-tzip", "-mm=BZip2", "../BZ.ZIP", "PLAIN.TXT"}, dir.path() / "SRC");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The archive gets a directory of its own because PLAIN.TXT from the run above still stands in
  // the main one. It would raise the overwrite question and spoil the check that no file appears.
  fs::create_directories(dir.path() / "BZ");
  fs::rename(dir.path() / "BZ.ZIP", dir.path() / "BZ" / "BZ.ZIP");
  testing_support::ProgramRun run;
  run.program = QVZIPX_PATH;
  run.args = {"BZ"};
  run.workingDir = dir.path() / "BZ";
  r = testing_support::RunProgram(run);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "Unknown compression method used\r\n");
  EXPECT_FALSE(fs::exists(dir.path() / "BZ" / "PLAIN.TXT"));
}

TEST_F(ZipExtractorTest, OverwriteQuestionAndNewer) {
  Src("A.TXT", "new a");
  Src("B.TXT", "new b");
  Zip("ARC.ZIP", {"A.TXT", "B.TXT"});
  Put("A.TXT", "old a");
  Put("B.TXT", "old b");
  // Enter takes the default N for A.TXT, and y then answers for B.TXT.
  ProgramResult r = Run({"ARC"}, "\ry");
  EXPECT_EQ(r.exitCode, 0);
  // The two backspaces return to the letter in [N], and the answer is written over it. A refused
  // entry prints no line of its own, so the extra CR LF at the end belongs to B.TXT.
  EXPECT_EQ(r.output,
            "Warning: A.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\bN\r\n"
            "Warning: B.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\bY\r\n\r\n");
  EXPECT_EQ(Get("A.TXT"), "old a");
  EXPECT_EQ(Get("B.TXT"), "new b");
  // A answers for the rest of the archive: one question, then one line for each of the two
  // entries.
  r = Run({"ARC"}, "a");
  EXPECT_EQ(r.output, "Warning: A.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\bA\r\n\r\n\r\n");
  EXPECT_EQ(Get("A.TXT"), "new a");
  Put("A.TXT", "old a");
  r = Run({"ARC"}, "q");
  EXPECT_EQ(r.exitCode, 0);
  // Q ends the run at once, without even a line end after the letter, and still with exit code 0.
  EXPECT_EQ(r.output, "Warning: A.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\bQ");
  // /N: a file on disk newer than its entry stays, an older one is replaced.
  auto stamp = [this](const char* name, int year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    // A negative value lets mktime work out whether daylight saving time applies.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    utimbuf times{t, t};
    utime((dir.path() / name).c_str(), &times);
  };
  Put("B.TXT", "old b");
  // The entries carry the time at which the test wrote their source files, so 2070 is newer than
  // both and 1990 older.
  stamp("A.TXT", 2070);
  stamp("B.TXT", 1990);
  // Both files exist, yet /N asks nothing: A.TXT is passed over silently and B.TXT is replaced,
  // giving one CR LF.
  r = Run({"/N", "ARC"});
  EXPECT_EQ(r.output, "\r\n");
  EXPECT_EQ(Get("A.TXT"), "old a");
  EXPECT_EQ(Get("B.TXT"), "new b");
}

// Keys used up at an input that can give no more: the question ends as
// with Ctrl-Break, whatever the input is.
TEST_F(ZipExtractorTest, KeysUsedUpAtTheEndOfAnyInputEndTheQuestion) {
  Src("A.TXT", "new a");
  Src("B.TXT", "new b");
  Zip("ARC.ZIP", {"A.TXT", "B.TXT"});
  Put("EMPTY", "");
  // The quotes keep a path with spaces in one piece for the shell.
  const std::string program = std::string("'") + QVZIPX_PATH + "' ARC";
  // Four kinds of exhausted input: the null device, an empty file, a pipe whose writer has gone,
  // and a closed standard input.
  for (const std::string& command : {"exec " + program + " </dev/null", "exec " + program + " <EMPTY",
                                    "true | " + program, "exec " + program + " <&-"}) {
    SCOPED_TRACE(command);
    Put("A.TXT", "old a");
    Put("B.TXT", "old b");
    testing_support::ProgramRun run;
    run.program = "/bin/sh";
    run.args = {"-c", command};
    run.workingDir = dir.path();
    // The single key answers the question for A.TXT; the one for B.TXT finds none left.
    run.env = {{"DOS_KEYS", "n"}};
    // A program that kept waiting for a key would run into this limit instead of hanging the test.
    run.timeoutSeconds = 20;
    ProgramResult r = testing_support::RunProgram(run);
    EXPECT_EQ(r.exitCode, 0);
    // The second question ends after its backspaces with no letter and no line end, which sets it
    // apart from an answered N or Q.
    EXPECT_EQ(r.output,
              "Warning: A.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\bN\r\n"
              "Warning: B.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\b");
    EXPECT_EQ(Get("A.TXT"), "old a");
    EXPECT_EQ(Get("B.TXT"), "old b");
  }
}

}  // namespace

#endif  // QVZIPX_PATH
