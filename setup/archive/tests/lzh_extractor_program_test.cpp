// The LZH extractor qvlzhx as a program: its command line, every message,
// the overwrite question with its keys (typed through DOS_KEYS), and its
// exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>

#include "archive_test_support.h"
#include "dos/dos_files.h"
#include "extractor_program_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace archive_test;
using testing_support::ProgramResult;

// Tests compare the program's whole output, so most expectations are this banner followed by the
// text of the case. Line ends are CR LF throughout, and the empty line at its end is part of the
// banner.
const std::string kBanner = "QVVudA 1.00 - LZH file extractor\r\n\r\n";
const std::string kUsage =
    "Usage: VUDA [Options] Filename[.LZH] [files...]\r\n"
    "\r\n"
    "Parameters:\r\n"
    "  /D          create directories stored in LZH file\r\n"
    "  /N          extract only newer files\r\n"
    "  /O          overwrite existing files\r\n"
    "  /P path     path for output files\r\n"
    "  Filename    name of LZH file; LZH extension assumed\r\n"
    "  files...    one or more file masks; may contain wildcards\r\n"
    "  /?          display this help screen\r\n";

// Hands the program's path to the base fixture. The tests then put archives into the temporary
// directory with Put, start the program with Run, and look at its exit code, its exact output and
// the files it left, through Get and Has.
class LzhExtractorTest : public ExtractorProgramTest {
 protected:
  LzhExtractorTest() : ExtractorProgramTest(QVLZHX_PATH) {}
};

TEST_F(LzhExtractorTest, UsageAndOptions) {
  // Options are taken one per argument, in either case, after a slash or a dash, so "/DN" is
  // refused as a whole instead of being read as /D and /N. The message repeats the option as typed
  // ("/x" stays lower case). Usage ends with exit code 0 even after an invalid option.
  struct Case {
    std::vector<std::string> args;
    std::string before;  // what comes between the banner and the usage text
  } cases[] = {
      {{}, ""},
      {{"/?"}, ""},
      {{"-?", "ARC"}, ""},
      {{"/X"}, "/X is an invalid option\r\n"},
      {{"/DN", "ARC"}, "/DN is an invalid option\r\n"},
      {{"-", "ARC"}, "- is an invalid option\r\n"},
      {{"/d", "/x"}, "/x is an invalid option\r\n"},
      {{"/D", "/O", "/N"}, ""},  // options but no archive
  };
  for (const auto& c : cases) {
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0);
    // The first case has no arguments, so args[0] may not be read for its failure message.
    EXPECT_EQ(r.output, kBanner + c.before + kUsage) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST_F(LzhExtractorTest, ExtractsWithItsLines) {
  // One dot stands for each block of up to 4096 bytes written: 5000 bytes make two (4096 + 904),
  // "notes" makes one and the empty file none. The -lh1- entry gets the wording Melting and
  // Melted. Without /D the SUB directory is dropped and NOTES.TXT lands beside the others.
  Put("ARC.LZH", LzhArchive({Stored("README.TXT", std::string(5000, 'r')), Lh1Entry("SUB\\NOTES.TXT", "notes"),
                             Stored("EMPTY.DAT", "")}));
  ProgramResult r = Run({"arc"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, kBanner +
                          "Searching ARC.LZH\r\n"
                          "Extracting: README.TXT  ..Extracted \r\n"
                          "   Melting: NOTES.TXT  .   Melted \r\n"
                          "Extracting: EMPTY.DAT  Extracted \r\n");
  EXPECT_EQ(Get("README.TXT"), std::string(5000, 'r'));
  EXPECT_EQ(Get("NOTES.TXT"), "notes");
  EXPECT_TRUE(Has("EMPTY.DAT"));
}

TEST_F(LzhExtractorTest, MasksDirectoriesAndOutputPath) {
  Put("ARC.LZH", LzhArchive({Stored("A.TXT", "a"), Stored("DOC\\B.TXT", "b"), Stored("C.DOC", "c")}));
  // Options may come before or after the archive name, and the first plain argument is the archive
  // while later ones are masks. /D also creates the missing output path. The mask has no
  // directory, so it matches DOC\B.TXT as well as A.TXT, regardless of case.
  ProgramResult r = Run({"/D", "ARC.LZH", "/P", "out\\put", "*.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Get("OUT/PUT/A.TXT"), "a");
  EXPECT_EQ(Get("OUT/PUT/DOC/B.TXT"), "b");
  EXPECT_FALSE(Has("OUT/PUT/C.DOC"));
  // /P as the last argument: the current directory.
  r = Run({"ARC", "C.DOC", "/P"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Get("C.DOC"), "c");
  // A mask with a directory selects only that directory.
  r = Run({"ARC", "/O", "DOC\\*.*"});
  // The line shows the name without its stored directory, since /D is not given. A.TXT and C.DOC
  // are absent because they are not stored under DOC.
  EXPECT_EQ(r.output, kBanner + "Searching ARC.LZH\r\nExtracting: B.TXT  .Extracted \r\n");
}

TEST_F(LzhExtractorTest, EveryMatchingArchiveInTurn) {
  Put("ARC1.LZH", LzhArchive({Stored("ONE.TXT", "1")}));
  Put("ARC2.LZH", LzhArchive({Stored("TWO.TXT", "2")}));
  Put("ARC3.LZH", LzhArchive({Stored("THREE.TXT", "3")}));
  // The archive name may hold wildcards too. ONE.TXT does not match T*.*, which gives the first
  // archive its "No matching" line, and the run still ends with 0.
  ProgramResult r = Run({"ARC*", "T*.*"});
  EXPECT_EQ(r.exitCode, 0);
  // Directory order is the host's; every archive is there once, with an
  // empty line between two of them and the one without a match said so.
  for (const char* part : {"Searching ARC1.LZH\r\nNo matching file(s) found in ARC1.LZH\r\n",
                           "Searching ARC2.LZH\r\nExtracting: TWO.TXT  .Extracted \r\n",
                           "Searching ARC3.LZH\r\nExtracting: THREE.TXT  .Extracted \r\n"})
    EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
  EXPECT_EQ(r.output.find(kBanner), 0u);
  std::size_t blank = 0;
  // The banner ends in an empty line, so the first "Searching" counts as well: 1 for the banner
  // and 2 between three archives make 3.
  for (std::size_t p = r.output.find("\r\n\r\nSearching"); p != std::string::npos; p = r.output.find("\r\n\r\nSearching", p + 1))
    ++blank;
  EXPECT_EQ(blank, 3u) << "after the banner and before the second and third archive";
}

TEST_F(LzhExtractorTest, ArchiveResults) {
  // Empty bytes mean that the archive is not created at all. An archive or entry that is merely
  // not found gives exit code 0; a damaged archive, a read error or a missing output directory
  // gives 1.
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> extra;
    int exitCode;
    std::string output;  // after the banner
  } cases[] = {
      {"NONE.LZH", "", {}, 0, "No matching file(s) found\r\n"},
      {"BAD.LZH", std::string(3000, 'x'), {}, 1, "BAD.LZH is not a valid LZH file\r\n"},
      {"NOMATCH.LZH", LzhArchive({Stored("A.TXT", "a")}), {"*.DOC"}, 0,
       "Searching NOMATCH.LZH\r\nNo matching file(s) found in NOMATCH.LZH\r\n"},
      {"FORMAT.LZH", [] {
         LzhEntrySpec e = Stored("A.TXT", "a");
         // The file is still recognised as an LZH archive, so "Searching" is printed. The wrong
         // checksum shows up when the headers are read, before an "Extracting" line.
         e.badChecksum = true;
         return LzhArchive({e});
       }(), {}, 1, "Searching FORMAT.LZH\r\nBad LZH file format\r\n"},
      {"SHORT.LZH", LzhArchive({Stored("S.DAT", std::string(9000, 's'))}, false).substr(0, 5000), {}, 1,
       "Searching SHORT.LZH\r\nExtracting: S.DAT  .\r\nI/O error 100\r\n"},
      {"NODIR.LZH", LzhArchive({Stored("A.TXT", "a")}), {"/P", "MISSING"}, 1,
       "Searching NODIR.LZH\r\nExtracting: A.TXT  \r\nPath not found\r\n"},
  };
  for (const auto& c : cases) {
    // SHORT.LZH is cut at 5000 bytes. Its header takes 24 + 5 = 29, which leaves 4971 bytes of
    // data: the first block of 4096 succeeds and prints a dot, and the second finds only 875 bytes
    // and ends in the I/O error.
    if (!c.bytes.empty()) Put(c.name, c.bytes);
    std::vector<std::string> args = {c.name};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(r.output, kBanner + c.output) << c.name;
  }
}

TEST_F(LzhExtractorTest, AnArchiveThatCannotBeOpenedEndsTheRun) {
  Put("A1.LZH", LzhArchive({Stored("X.TXT", "x")}));
  Put("A2.LZH", LzhArchive({Stored("Y.TXT", "y")}));
  // Maps C: to the test directory for the DOS calls made in this process. It must be set before
  // Open and is removed again below so that later tests do not inherit it.
  setenv("DOS_DRIVE_C", dir.path().c_str(), 1);
  platform::dos::Handle h = 0;
  // Held open by another program that lets nobody else in.
  ASSERT_EQ(platform::dos::Open("C:\\A1.LZH", std::uint8_t{platform::dos::kReadAccess} | std::uint8_t{platform::dos::kDenyAll}, h), 0);
  // The handle has to stay open until the program has finished, because the sharing refusal lasts
  // only as long as the handle does.
  ProgramResult r = Run({"A?.LZH"});
  EXPECT_EQ(platform::dos::Close(h), platform::dos::kOk);
  unsetenv("DOS_DRIVE_C");
  EXPECT_EQ(r.exitCode, 1);
  // The order of the two archives is the host's. If A1 comes first, the run ends there and A2 is
  // not mentioned; its find then gives npos, the largest value, so this comparison still holds. If
  // A2 comes first, it is extracted and the failure follows after an empty line.
  if (r.output.find("A1.LZH") < r.output.find("A2.LZH"))
    EXPECT_EQ(r.output, kBanner + "Unable to open A1.LZH\r\n");
  else
    EXPECT_NE(r.output.find("\r\n\r\nUnable to open A1.LZH\r\n"), std::string::npos) << r.output;
}

TEST_F(LzhExtractorTest, EntryResultsGoOn) {
  LzhEntrySpec bad = Stored("BAD.TXT", "bad");
  // A stored CRC that differs from that of the data. The file is kept all the same, and the
  // message gives the computed value first and the stored one second.
  bad.crc = 0x1234;
  LzhEntrySpec odd = Stored("ODD.TXT", "odd");
  odd.method = "-lh7-";
  // Each entry reports its own trouble and the next one is tried, so the exit code stays 0.
  // "..\UP.TXT" loses its directory and is written here as UP.TXT. "SUB\" has nothing left after
  // its directory, so no file can be created and the name in its line is blank.
  Put("MIX.LZH", LzhArchive({bad, odd, Stored("..\\UP.TXT", "up"), Stored("SUB\\", ""), Stored("OK.TXT", "ok")}));
  ProgramResult r = Run({"MIX"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, kBanner +
                          "Searching MIX.LZH\r\n"
                          "Extracting: BAD.TXT  .CRC error: Is " + Hex4(Crc16("bad")) + ", should be 1234\r\n"
                          ": ODD.TXT  Unknown compression method used\r\n"
                          "Extracting: UP.TXT  .Extracted \r\n"
                          "Extracting:   Cannot create output file\r\n"
                          "Extracting: OK.TXT  .Extracted \r\n");
  EXPECT_EQ(Get("BAD.TXT"), "bad");
  EXPECT_FALSE(Has("ODD.TXT"));
  EXPECT_EQ(Get("UP.TXT"), "up");
  EXPECT_EQ(Get("OK.TXT"), "ok");
}

TEST_F(LzhExtractorTest, DiskFull) {
  Put("BIG.LZH", LzhArchive({Stored("BIG.DAT", std::string(10000, 'b'))}));
  // A file-size limit that stops the first 4096-byte block part way.
  testing_support::ProgramRun run;
  run.program = "/bin/sh";
  // The limit counts units of 512 bytes, so 5 allows 2560, less than one block. Ignoring XFSZ is
  // inherited across exec; without it the signal would kill the program before it could report the
  // failed write.
  run.args = {"-c", std::string("trap '' XFSZ; ulimit -f 5; exec ") + QVLZHX_PATH + " BIG"};
  run.workingDir = dir.path();
  ProgramResult r = testing_support::RunProgram(run);
  EXPECT_EQ(r.exitCode, 1);
  // No dot is printed because the first block was never completed, and the partly written file is
  // deleted.
  EXPECT_EQ(r.output, kBanner + "Searching BIG.LZH\r\nExtracting: BIG.DAT  \r\nDisk full\r\n");
  EXPECT_FALSE(Has("BIG.DAT"));
}

TEST_F(LzhExtractorTest, InsufficientMemory) {
  // Where the message appears tells which stage ran out: before "Searching" while the masks are
  // being stored, or after the entry's name when its buffers are requested.
  Put("ARC.LZH", LzhArchive({Stored("A.TXT", "a")}));
  // Room for a mask or two, not for more.
  ProgramResult r = Run({"ARC", "A", "B", "C", "D", "E"}, "", {{"DOS_HEAP_BYTES", "128"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, kBanner + "Insufficient memory\r\n");
  // Room for the masks and the list, not for the buffers of an entry.
  r = Run({"ARC"}, "", {{"DOS_HEAP_BYTES", "4096"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, kBanner + "Searching ARC.LZH\r\nExtracting: A.TXT  \r\nInsufficient memory\r\n");
}

// ---- the overwrite question ------------------------------------------------------

std::string Question(const std::string& name, char answer) {
  // The prompt offers N in brackets, then two backspaces move the cursor from behind the "]" back
  // onto the N, so the answer is printed over the default. Answers appear in upper case whichever
  // way they were typed.
  return "Warning: " + name + " exists. Overwrite it? (Y/N/A/Q) [N]\b\b" + std::string(1, answer) + "\r\n";
}

TEST_F(LzhExtractorTest, OverwriteQuestion) {
  Put("ARC.LZH", LzhArchive({Stored("A.TXT", "new a"), Stored("B.TXT", "new b"), Stored("C.TXT", "new c")}));
  // Every case needs the old contents back, since an earlier one may have overwritten them, and
  // the question is asked only for files that exist.
  auto reset = [this] {
    Put("A.TXT", "old a");
    Put("B.TXT", "old b");
    Put("C.TXT", "old c");
  };
  // In "xy1nY" the x and the 1 are passed over, leaving Y, N and Y for the three files. In "na"
  // the A answers for B.TXT and for all that follow, so C.TXT has no question. Q ends the run at
  // once with exit code 0, without a line end after it.
  struct Case {
    std::string keys;
    std::vector<std::string> questions;  // what the run asks and answers, in order
    const char* a;
    const char* b;
    const char* c;
    int exitCode;
  } cases[] = {
      // Enter keeps (the default N); other keys are ignored.
      {"\r\r\r", {Question("A.TXT", 'N'), Question("B.TXT", 'N'), Question("C.TXT", 'N')}, "old a", "old b", "old c", 0},
      {"xy1nY", {Question("A.TXT", 'Y'), Question("B.TXT", 'N'), Question("C.TXT", 'Y')}, "new a", "old b", "new c", 0},
      {"na", {Question("A.TXT", 'N'), Question("B.TXT", 'A')}, "old a", "new b", "new c", 0},
      {"yq", {Question("A.TXT", 'Y'), "Warning: B.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\bQ"}, "new a", "old b",
       "old c", 0},
      {"\\x03", {"Warning: A.TXT exists. Overwrite it? (Y/N/A/Q) [N]\b\b"}, "old a", "old b", "old c", 0},
  };
  for (const auto& c : cases) {
    reset();
    ProgramResult r = Run({"ARC"}, c.keys);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.keys;
    std::size_t at = 0;
    for (const auto& q : c.questions) {
      // Each search starts at the previous match, which checks the order of the questions as well
      // as their presence. After a miss the position is npos, so the remaining questions fail too.
      at = r.output.find(q, at);
      EXPECT_NE(at, std::string::npos) << c.keys << ": " << q << "\n" << r.output;
    }
    // Only these two runs stop at the question itself; in the others a line end or extraction
    // lines follow the last answer.
    if (c.keys == "yq" || c.keys == "\\x03") {
      EXPECT_EQ(r.output.substr(r.output.size() - c.questions.back().size()), c.questions.back()) << "the end";
    }
    EXPECT_EQ(Get("A.TXT"), c.a) << c.keys;
    EXPECT_EQ(Get("B.TXT"), c.b) << c.keys;
    EXPECT_EQ(Get("C.TXT"), c.c) << c.keys;
  }
  // The lines of an answered question.
  reset();
  ProgramResult r = Run({"ARC", "A.TXT"}, "y");
  EXPECT_EQ(r.output, kBanner + "Searching ARC.LZH\r\n" + Question("A.TXT", 'Y') + "Extracting: A.TXT  .Extracted \r\n");
  reset();
  r = Run({"ARC", "A.TXT"}, "n");
  // A refused file gets no "Extracting" line, and it still counts as a match, so "No matching
  // file(s)" is not printed either.
  EXPECT_EQ(r.output, kBanner + "Searching ARC.LZH\r\n" + Question("A.TXT", 'N'));
  // No keys left to answer with: as Ctrl-Break.
  reset();
  r = Run({"ARC"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Get("A.TXT"), "old a");
}

TEST_F(LzhExtractorTest, AllHoldsForOneArchiveOnly) {
  Put("ARC1.LZH", LzhArchive({Stored("A.TXT", "new a"), Stored("B.TXT", "new b")}));
  Put("ARC2.LZH", LzhArchive({Stored("C.TXT", "new c")}));
  Put("A.TXT", "old");
  Put("B.TXT", "old");
  Put("C.TXT", "old");
  // The first archive found gets A; the question comes back in the other.
  ProgramResult r = Run({"ARC?"}, "an");
  EXPECT_EQ(r.exitCode, 0);
  // If ARC1 comes first, "a" covers A.TXT and B.TXT and "n" refuses C.TXT. If ARC2 comes first,
  // "a" goes to C.TXT and "n" to A.TXT; the keys then run out at B.TXT, so only the question for
  // A.TXT is looked for.
  const bool oneFirst = r.output.find("ARC1") < r.output.find("ARC2");
  if (oneFirst) {
    EXPECT_EQ(Get("A.TXT"), "new a");
    EXPECT_EQ(Get("B.TXT"), "new b");
    EXPECT_EQ(Get("C.TXT"), "old");
    EXPECT_NE(r.output.find(Question("C.TXT", 'N')), std::string::npos) << r.output;
  } else {
    EXPECT_EQ(Get("C.TXT"), "new c");
    EXPECT_NE(r.output.find(Question("A.TXT", 'N')), std::string::npos) << r.output;
  }
}

TEST_F(LzhExtractorTest, NewerOnlyAndOverwriteAll) {
  const std::uint16_t date = platform::dos::PackDate(2000, 6, 15);
  LzhEntrySpec older = Stored("OLDER.TXT", "archive");
  older.date = date;
  older.time = platform::dos::PackTime(10, 0, 0);
  // The copies keep the date and the data of the first entry. The three differ in name and hour
  // only: 10, 12 and 14 o'clock, against 12 o'clock on disk.
  LzhEntrySpec same = older;
  same.name = "SAME.TXT";
  same.time = platform::dos::PackTime(12, 0, 0);
  LzhEntrySpec newer = older;
  newer.name = "NEWER.TXT";
  newer.time = platform::dos::PackTime(14, 0, 0);
  Put("ARC.LZH", LzhArchive({older, same, newer, Stored("FRESH.TXT", "archive")}));
  auto reset = [this] {
    // The tm fields count years from 1900 and months from 0, so 100 and 5 mean June 2000. A
    // negative tm_isdst lets mktime work out daylight saving, which keeps the hour at 12 local
    // time.
    std::tm tm{};
    tm.tm_year = 100;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    for (const char* n : {"OLDER.TXT", "SAME.TXT", "NEWER.TXT"}) {
      // The file is written before its time is set, because writing would change the time again.
      Put(n, "disk");
      utimbuf times{t, t};
      utime((dir.path() / n).c_str(), &times);
    }
    // An earlier run has extracted it, and it must be absent to show that /N also takes files that
    // do not exist yet.
    fs::remove(dir.path() / "FRESH.TXT");
  };
  reset();
  ProgramResult r = Run({"/N", "ARC"});
  EXPECT_EQ(r.exitCode, 0);
  // An equal time is not newer, so SAME.TXT is left alone. NEWER.TXT exists and is replaced
  // without a question.
  EXPECT_EQ(r.output, kBanner + "Searching ARC.LZH\r\nExtracting: NEWER.TXT  .Extracted \r\nExtracting: FRESH.TXT  .Extracted \r\n");
  EXPECT_EQ(Get("OLDER.TXT"), "disk");
  EXPECT_EQ(Get("SAME.TXT"), "disk");
  EXPECT_EQ(Get("NEWER.TXT"), "archive");
  reset();
  r = Run({"/N", "/O", "ARC"});
  // Given together, /O takes precedence: even the older entry replaces the file on disk.
  for (const char* n : {"OLDER.TXT", "SAME.TXT", "NEWER.TXT", "FRESH.TXT"}) EXPECT_EQ(Get(n), "archive") << n;
  reset();
  r = Run({"/O", "ARC"});
  EXPECT_EQ(r.output.find("Warning"), std::string::npos);
  EXPECT_EQ(Get("OLDER.TXT"), "archive");
}

// ---- names that would leave the output directory ----------------------------------

TEST_F(LzhExtractorTest, EntriesNeverLeaveTheOutputDirectory) {
  LzhEntrySpec viaDir = Stored("EVIL5.TXT", "5", 1);
  // Extended header 0x02 carries the directory, with 0xFF in place of each backslash, so this one
  // spells "..\..\".
  viaDir.ext = {{0x02, std::string("..\xFF..\xFF", 6)}};
  LzhEntrySpec viaDir2 = Stored("EVIL6.TXT", "6", 1);
  // The literal is split because the E of EVIL would otherwise be read as a further hex digit of
  // the escape. The leading 0xFF makes the directory start at the root.
  viaDir2.ext = {{0x02, std::string("\xFF" "EVIL\xFF", 6)}};
  // The archive sits one level down in WORK, so that a file going up one directory would still
  // land inside the tree searched below.
  Put("WORK/EVIL.LZH", LzhArchive({Stored("..\\..\\EVIL1.TXT", "1"), Stored("C:\\EVIL2.TXT", "2"),
                                   Stored("\\EVIL3.TXT", "3"), Stored("SUB/../../EVIL4.TXT", "4"), viaDir, viaDir2,
                                   Stored("..", "7"), Stored("C:..", "8")}));
  for (bool dirs : {true, false}) {
    SCOPED_TRACE(dirs);
    // Starting with an empty OUT keeps the count to this round and avoids overwrite questions, for
    // which there are no keys. OUT is made here because the round without /D would otherwise fail
    // with "Path not found".
    fs::remove_all(dir.path() / "WORK/OUT");
    fs::create_directories(dir.path() / "WORK/OUT");
    testing_support::ProgramRun run;
    run.program = QVLZHX_PATH;
    run.args = {"/P", "OUT", "EVIL"};
    if (dirs) run.args.insert(run.args.begin(), "/D");
    run.workingDir = dir.path() / "WORK";
    // With C: mapped to WORK, a file written to the root of C: would appear beside OUT and be
    // noticed by the search.
    run.env = {{"DOS_DRIVE_C", (dir.path() / "WORK").string()}, {"DOS_KEYS", ""}};
    ProgramResult r = testing_support::RunProgram(run);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Nothing beside the archive and the output directory, anywhere above.
    std::vector<std::string> outside;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string rel = fs::relative(e.path(), dir.path()).generic_string();
      // rfind from position 0 tests for a prefix, which accepts OUT and everything below it.
      if (rel != "WORK" && rel != "WORK/EVIL.LZH" && rel.rfind("WORK/OUT", 0) != 0) outside.push_back(rel);
    }
    // The text after << is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(outside.empty()) << outside.front();
    // Of the eight entries, ".." and "C:.." leave no usable file name and are reported as not
    // creatable; the other six are written.
    EXPECT_EQ(ReadTree(dir.path() / "WORK/OUT").size(), 6u) << r.output;
    EXPECT_NE(r.output.find("Cannot create output file"), std::string::npos) << r.output;
  }
  // This is the tree of the last round, without /D, so EVIL1.TXT lies directly in OUT.
  auto tree = ReadTree(dir.path() / "WORK/OUT");
  EXPECT_EQ(tree.count("EVIL1.TXT"), 1u);
}

}  // namespace
