// The file-list optimizer: in-process over lists built for its edge cases,
// and the optimizer program qvoptim on the sample BBS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "list_optimizer.h"
#include "run_program.h"
#include "runtime/heap.h"
#include "sysop_tools_fixture.h"

namespace fs = std::filesystem;

namespace {

using door_test::kGamesList;
using door_test::kOdditiesList;
using door_test::kSourceList;
using door_test::kUtilsBak;
using door_test::kUtilsList;

// The sample's UTILS list in date order, as the optimizer writes it.
const char* const kUtilsSorted =
    "PKZ204G.EXE F 930201\n PKZIP v2.04g - the standard DOS archiver.\n"
    " Compress, extract and test ZIP archives.\n"
    "ARJ241A.EXE F 940607\n ARJ v2.41a archiver by Robert Jung.\n"
    "LIST90H.ZIP F 951120\n Vernon Buerg's LIST v9.0h, the file viewer.\n"
    "README F 960101\n Read me first: the rules for uploads here.\n"
    "4DOS60.ZIP P 960315 412k\n 4DOS v6.0 - COMMAND.COM replacement with\n"
    " aliases, history, file descriptions and a\n batch language.\n"
    ">Registered copies from the sysop.\n"
    "QEMM83.ZIP P 960402 NUKED\n QEMM 8.03 memory manager update patch.\n"
    "^Nuked by Sam Sysop: incomplete archive.\n"
    "SCAN252.ZIP F 960530\n McAfee VirusScan v2.5.2 - virus scanner.\n"
    "TDE41.ZIP F 960610 Setup\n";

// Checks the list sort two ways: tests on this fixture call quiver::OptimizeArea in-process and
// look at the list, its backup and the text shown, while the OptimizerProgram tests start the
// built program on a sample BBS in a temporary directory and read its screen dump. Each test
// prepares a list or the whole BBS, takes the old bytes where a backup or an untouched list has to
// match them, runs the sort, then compares. Raw bytes are compared where nothing may change, and
// text with plain line ends where the expected order is spelled out. The two halves share
// kUtilsSorted as the expected result for the sample's UTILS list.
class Optimizer : public door_test::SysOpToolsCall {};

TEST_F(Optimizer, SortsByDateWithABackupBesideTheList) {
  // The bytes have to be taken before the call, because the list is replaced; the backup is then
  // held to them byte for byte.
  const std::string original = drive_.Get(kUtilsList);
  quiver::OptimizeArea(1, 1);
  EXPECT_EQ(kUtilsSorted, Text(kUtilsList));
  EXPECT_EQ(original, drive_.Get(kUtilsBak));
  EXPECT_NE(std::string::npos, Shown().find("Optimizing Complete.")) << Shown();
  EXPECT_NE(std::string::npos, Shown().find("Making a backup..OK!")) << Shown();
}

TEST_F(Optimizer, AListKeptInTheConferenceDirectory) {
  // Area 2 of conference 1 has its list in the conference's own directory, so the backup belongs
  // in BBS/CONF1 under the list's name, DIR2, and not in a directory of the area.
  quiver::OptimizeArea(1, 2);
  EXPECT_TRUE(drive_.Has("BBS/CONF1/DIR2.BAK"));
  const std::string games = Text(kGamesList);
  // Positions in the text stand for the order of entries: 910601 has to come before 930115, and
  // 950801 before 960612.
  EXPECT_LT(games.find("KEEN1.ZIP P 910601"), games.find("WOLF3D14.ZIP F 930115"));
  EXPECT_LT(games.find("SCORCH15.ZIP F 950801"), games.find("TETRIS.ZIP F 960612"));
}

TEST_F(Optimizer, ListsThatNeedNoWork) {
  struct Case {
    const char* text;
  };
  // Equal dates count as in order: 950101, 950101, 960101 never steps back, so the first list is
  // left alone. A single entry has nothing to be compared with.
  const Case cases[] = {
      {"A.ZIP F 950101\n one\nB.ZIP F 950101\n two\nC.ZIP F 960101\n three\n"},
      {"ONLY.ZIP F 960101\n the one entry\n"},
  };
  for (const Case& c : cases) {
    PutText(kUtilsList, c.text);
    // The list is read back from the drive instead of being compared with c.text, so the check
    // covers the bytes as they were stored. A missing backup shows that no rewrite was begun.
    const std::string before = drive_.Get(kUtilsList);
    quiver::OptimizeArea(1, 1);
    EXPECT_EQ(before, drive_.Get(kUtilsList));
    EXPECT_FALSE(drive_.Has(kUtilsBak));
    EXPECT_NE(std::string::npos, Shown().find("This area does not require optimization.")) << Shown();
  }
}

TEST_F(Optimizer, YearsCountFromNineteenHundredAndSixtyLinesStay) {
  std::string sixty;
  // The leading space makes each of these a description line of the entry above it, so all sixty
  // have to travel with LONG.ZIP.
  for (int i = 1; i <= 60; ++i) sixty += " line " + std::to_string(i) + "\n";
  // The dates run 99, 50, 00, the exact reverse of the wanted order. Year 00 is 1900 here; read as
  // 2000 it would leave ZERO.ZIP last instead of first.
  PutText(kUtilsList, "NINETY9.ZIP F 991231\n end of 99\nLONG.ZIP F 500101\n" + sixty + "ZERO.ZIP F 000101\n year 00\n");
  quiver::OptimizeArea(1, 1);
  EXPECT_EQ("ZERO.ZIP F 000101\n year 00\nLONG.ZIP F 500101\n" + sixty + "NINETY9.ZIP F 991231\n end of 99\n",
            Text(kUtilsList));
}

TEST_F(Optimizer, EntriesWithoutADateAreKept) {
  PutText(kUtilsList, "B.ZIP F 960101\n b\nNODATE.ZIP\n no date at all\nA.ZIP F 950101\n a\n");
  quiver::OptimizeArea(1, 1);
  const std::string after = Text(kUtilsList);
  // The undated entry only has to survive, wherever it lands; the dated ones around it must still
  // come out in order, 950101 before 960101.
  for (const char* name : {"A.ZIP", "B.ZIP", "NODATE.ZIP"}) EXPECT_NE(std::string::npos, after.find(name)) << after;
  EXPECT_LT(after.find("A.ZIP"), after.find("B.ZIP"));
}

TEST_F(Optimizer, TooManyEntriesOrTooLittleHeapLeaveTheList) {
  std::string many;
  // Odd numbers get 960101 and even ones 960202, so the list is out of order by its third entry
  // (F2001 0101, F2000 0202, F1999 0101). It therefore can't be passed over as already sorted, and
  // the count of 2001 is what stops the run.
  for (int i = 2001; i >= 1; --i) many += "F" + std::to_string(i) + ".ZIP F 96" + (i % 2 ? "0101" : "0202") + "\n x\n";
  PutText(kUtilsList, many);
  const std::string before = drive_.Get(kUtilsList);
  quiver::OptimizeArea(1, 1);
  EXPECT_NE(std::string::npos, Shown().find("Optimize: Too many elements.")) << Shown();
  EXPECT_EQ(before, drive_.Get(kUtilsList));

  // The same list is tried again with 60000 bytes of heap. The default size goes back before the
  // checks, so that later tests in this process don't inherit the small heap.
  platform::SetHeapSize(60000);
  quiver::OptimizeArea(1, 1);
  platform::SetHeapSize(platform::kDefaultHeapBytes);
  EXPECT_EQ(before, drive_.Get(kUtilsList));
  EXPECT_FALSE(drive_.Has(kUtilsBak));
}

TEST_F(Optimizer, AMissingListIsPassedOverWithoutAWord) {
  fs::remove(drive_.Host(kUtilsList));
  quiver::OptimizeArea(1, 1);
  // "Working in" begins the line that announces an area, so its absence shows that the missing
  // file is noticed before anything is printed.
  EXPECT_EQ(std::string::npos, Shown().find("Working in")) << Shown();
}

// ---- the program ---------------------------------------------------------------

class OptimizerProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path()).exitCode);
    // Run passes no node number, and the program then looks for the files ending in 0, so node 1's
    // files are copied to those names. copy_file throws when the target exists, so a second SetUp
    // in one test needs the BBS directory removed first.
    fs::copy_file(Host("BBS/BAYLINE.CF1"), Host("BBS/BAYLINE.CF0"));
    fs::copy_file(Host("BBS/HCNDOOR.DA1"), Host("BBS/HCNDOOR.DA0"));
  }
  fs::path Host(const std::string& rel) const { return dir_.path() / rel; }
  std::string Get(const std::string& rel) const { return testing_support::ReadFileBytes(Host(rel)); }
  // Runs the program to its end with the temporary directory as drive C and returns its exit code.
  // The screen dump is read only after the exit, and screen_ then holds the text of this run
  // alone.
  int Run(const std::vector<std::string>& args) {
    testing_support::ProgramRun run;
    run.program = QVOPTIM_PATH;
    run.args = args;
    run.workingDir = dir_.path();
    run.env = {{"DOS_DRIVE_C", dir_.path().string()}, {"HALCYON", "C:\\BBS"}, {"DOS_KEYBOARD", "headless"},
               {"DOS_SCREEN", "headless"}, {"DOS_SCREEN_DUMP", (dir_.path() / "screen.txt").string()}};
    run.timeoutSeconds = 120;
    const int code = testing_support::RunProgram(run).exitCode;
    screen_ = Get("screen.txt");
    return code;
  }
  testing_support::TempDir dir_;
  std::string screen_;
};

TEST_F(OptimizerProgram, SortsTheSampleAndASecondRunChangesNothing) {
  // The awkward cases come in date order; an entry dated after them put
  // first makes the program sort them too.
  testing_support::WriteFileBytes(Host(kOdditiesList),
                                  "LATEST.TXT F 960601\r\n Dated after the rest.\r\n" + Get(kOdditiesList));
  const std::string source = Get(kSourceList);
  const std::string oddities = Get(kOdditiesList);
  EXPECT_EQ(0, Run({}));
  EXPECT_EQ(kUtilsSorted, door_test::Lf(Get(kUtilsList)));
  EXPECT_EQ(source, Get("BBS/CONF2/SOURCE/DIR1.BAK"));
  EXPECT_EQ(oddities, Get("BBS/CONF2/ODDITIES/DIR2.BAK"));
  // FOSSIL.DOC of 1992 comes first; PASCAL60.ZIP keeps its 60 lines, the
  // list's last line (it had no line end) stays whole, the newest goes last.
  const std::string sorted = Get(kSourceList);
  EXPECT_EQ(0u, door_test::Lf(sorted).find("FOSSIL.DOC F 920101\n"));
  const std::string odd = Get(kOdditiesList);
  const std::string oddLf = door_test::Lf(odd);
  EXPECT_NE(std::string::npos,
            oddLf.find(" Turbo Pascal 6.0 manual, chapter 59 of 60\n"
                       " Turbo Pascal 6.0 manual, chapter 60 of 60 - the last line an entry can hold.\n"))
      << oddLf;
  EXPECT_NE(std::string::npos, oddLf.find("LASTLINE.PAS F 960525\n The list's last line has no line end.\n"
                                          "LATEST.TXT F 960601\n Dated after the rest.\n"))
      << oddLf;
  EXPECT_NE(std::string::npos, screen_.find("Working in Programming, area 2")) << screen_;

  // These are the lists as the first run left them. Deleting the backup makes its absence after
  // the second run proof that the list was not rewritten.
  const std::string utils = Get(kUtilsList);
  fs::remove(Host(kUtilsBak));
  EXPECT_EQ(0, Run({}));
  EXPECT_EQ(utils, Get(kUtilsList));
  EXPECT_EQ(sorted, Get(kSourceList));
  EXPECT_EQ(odd, Get(kOdditiesList));
  EXPECT_FALSE(fs::exists(Host(kUtilsBak)));
  EXPECT_EQ(std::string::npos, screen_.find("Optimizing Complete.")) << screen_;
  EXPECT_NE(std::string::npos, screen_.find("This area does not require optimization.")) << screen_;
}

TEST_F(OptimizerProgram, SkipsTheConferencesNamedExactly) {
  const std::string utils = Get(kUtilsList);
  const std::string source = Get(kSourceList);
  // The arguments name conferences to skip, and they are matched as text: "02" does not equal "2",
  // so conference 2 is still sorted while 1 and 3 are left out.
  EXPECT_EQ(0, Run({"1", "02", "3"}));
  EXPECT_EQ(utils, Get(kUtilsList));
  EXPECT_NE(source, Get(kSourceList));  // "02" names no conference
  EXPECT_NE(std::string::npos, screen_.find("Skipping conference 3.")) << screen_;
}

TEST_F(OptimizerProgram, EndsForAMissingNodeConfigurationOrSysOp) {
  fs::remove(Host("BBS/BAYLINE.CF0"));
  EXPECT_EQ(0, Run({}));
  EXPECT_NE(std::string::npos, screen_.find("BAYLINE.CFX not found.")) << screen_;
  // The configuration is put back so that the next run gets past the first check and fails at the
  // sysop's name instead. Both failures still end with exit code 0.
  fs::copy_file(Host("BBS/BAYLINE.CF1"), Host("BBS/BAYLINE.CF0"));
  std::string users = Get("BBS/USERS.DAT");
  users[1] = 'X';  // the name's first character: "Xam Sysop"
  testing_support::WriteFileBytes(Host("BBS/USERS.DAT"), users);
  EXPECT_EQ(0, Run({}));
  EXPECT_NE(std::string::npos, screen_.find("Unable to find the sysop in the userbase.")) << screen_;
}

TEST_F(OptimizerProgram, AStoppedRunIsFinishedByTheNextOne) {
  // The program ended dead at points spread over its run: every list is
  // whole afterwards and the next run leaves each sorted.
  for (int n : {400, 700, 800, 850, 900, 950}) {
    // Each round needs an unsorted BBS without leftovers of the round before, so both directories
    // go before SetUp writes them again.
    fs::remove_all(Host("BBS"));
    fs::remove_all(Host("QUIVER"));
    SetUp();
    testing_support::ProgramRun run;
    run.program = QVOPTIM_PATH;
    // Skipping conferences 2 and 3 keeps the run, and so the points where it dies, within
    // conference 1.
    run.args = {"2", "3"};
    run.env = {{"DOS_DRIVE_C", dir_.path().string()}, {"HALCYON", "C:\\BBS"}, {"DOS_KEYBOARD", "headless"},
               {"DOS_SCREEN", "headless"}, {"DOS_FAIL_AFTER_CALLS", std::to_string(n)}};
    testing_support::RunProgram(run);
    // The list may be absent under its own name only while the finished DIR1.NEW and the backup
    // both exist, as then nothing is lost and the next run can complete the exchange.
    const bool listThere = fs::exists(Host(kUtilsList)) ||
                           (fs::exists(Host("BBS/CONF1/UTILS/DIR1.NEW")) && fs::exists(Host(kUtilsBak)));
    EXPECT_TRUE(listThere) << n;
    EXPECT_EQ(0, Run({"2", "3"}));
    EXPECT_EQ(kUtilsSorted, door_test::Lf(Get(kUtilsList))) << n;
  }
}

}  // namespace
