// The sysop's file tools in-process on the sample BBS, driven by the keys
// the sysop types: the frame's menu and selections, DELETE, COMMENT,
// REMOVE COMMENT, COPY and MOVE, and what each leaves in the lists and on
// disk, byte for byte.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy_move_tools.h"
#include "dos/dos_files.h"
#include "file_tools.h"
#include "list_edit_tools.h"
#include "sysop_tools_fixture.h"
#include "tag_database.h"

namespace {

using door_test::kGamesList;
using door_test::kMainHoldList;
using door_test::kOdditiesList;
using door_test::kUploadsList;
using door_test::kUtilsBak;
using door_test::kUtilsList;
using door_test::kUtilsNew;

// The sample's UTILS list entries as a rewrite writes them (a blank between
// the words, separator lines gone), built from the list's own format.
const char* const kPkz = "PKZ204G.EXE F 930201\n PKZIP v2.04g - the standard DOS archiver.\n"
                         " Compress, extract and test ZIP archives.\n";
// These constants are in the order the entries stand in the list, and the expected lists below
// rely on it: a rewrite drops or edits entries but does not reorder them.
const char* const kArj = "ARJ241A.EXE F 940607\n ARJ v2.41a archiver by Robert Jung.\n";
const char* const k4dos = "4DOS60.ZIP P 960315 412k\n 4DOS v6.0 - COMMAND.COM replacement with\n"
                          " aliases, history, file descriptions and a\n batch language.\n"
                          ">Registered copies from the sysop.\n";
const char* const kList = "LIST90H.ZIP F 951120\n Vernon Buerg's LIST v9.0h, the file viewer.\n";
const char* const kQemm = "QEMM83.ZIP P 960402 NUKED\n QEMM 8.03 memory manager update patch.\n"
                          "^Nuked by Sam Sysop: incomplete archive.\n";
const char* const kReadme = "README F 960101\n Read me first: the rules for uploads here.\n";
const char* const kScan = "SCAN252.ZIP F 960530\n McAfee VirusScan v2.5.2 - virus scanner.\n";
const char* const kTde = "TDE41.ZIP F 960610 Setup\n";

// Joins whole entries into one expected list with plain "\n" line ends, so the result is compared
// with Text() and not with the raw bytes of drive_.Get(), where lines end in "\r\n".
std::string Utils(const std::vector<const char*>& entries) {
  std::string s;
  for (const char* e : entries) s += e;
  return s;
}

class SysOpTools : public door_test::SysOpToolsCall {
 protected:
  // original_ is read after the base class has built the sample, and holds the raw bytes.
  // Comparing against it therefore proves that a list was not rewritten at all, since even a
  // rewrite that keeps all the entries changes blanks and separator lines.
  void SetUp() override {
    SysOpToolsCall::SetUp();
    original_ = drive_.Get(kUtilsList);
  }
  // Writes the records back to back with no header, as the flag database of node 1. It replaces an
  // earlier database, so one call must pass all the records a test needs.
  void FlagDb(const std::vector<quiver::FlagRecord>& records) const {
    std::string bytes;
    for (const quiver::FlagRecord& r : records) bytes += door_test::Bytes(&r, sizeof r);
    drive_.Put("BBS/FLAGDB.1", bytes);
  }
  static quiver::FlagRecord Flag(const std::string& name, std::uint16_t conference, std::uint16_t area) {
    // Value initialisation zeroes the size, which these tests do not set. The name is stored in
    // the case given, so a test can pass "readme" to check that case does not matter.
    quiver::FlagRecord r{};
    r.Name = name;
    r.Conference = conference;
    r.Area = area;
    r.Free = 1;
    return r;
  }
  // A new sample BBS for the next case of a table.
  void Fresh() {
    // Calls the fixture's own hooks by hand, in this order, so that they stay paired with the
    // SetUp before the test and the TearDown after it. Both directories go in between; otherwise a
    // backup left by one case could satisfy or break the checks of the next. SetUp also reads
    // original_ again.
    TearDown();
    std::filesystem::remove_all(drive_.Host("BBS"));
    std::filesystem::remove_all(drive_.Host("QUIVER"));
    SetUp();
  }
  std::string original_;
};

// ---- the frame -----------------------------------------------------------------

TEST_F(SysOpTools, MenuStartsOnTheThirdChoiceAndWrapsAround) {
  struct Case {
    std::vector<int> arrows;  // +1 Down, -1 Up
    std::string digits;
    std::uint8_t mode;
  };
  // The third choice gives mode 0, the first mode 1 and the second mode 2. Down from the third
  // wraps to the first, so {+1} expects 1; one Up expects 2, and three Ups come round to 0. In
  // "2x9" only the 2 counts: the letter and the digit beyond the menu leave the selection alone.
  const Case cases[] = {{{}, "", 0}, {{+1}, "", 1}, {{-1, -1, -1}, "", 0}, {{-1}, "", 2}, {{}, "1", 1},
                        {{}, "2x9", 2}};
  for (const Case& c : cases) {
    for (int a : c.arrows) a > 0 ? Down() : Up();
    // Enter accepts the mode, Esc leaves the mask question before a file is picked, and the Space
    // is for the end screen. DeleteMode keeps its value between cases, so the expected 0 of the
    // third case also shows that the menu starts on the third choice and not on the last one used.
    Keys(c.digits + "\r\x1b ");
    quiver::RunDeleteTool(1, 1);
    EXPECT_EQ(c.mode, quiver::DeleteMode) << c.digits;
    EXPECT_FALSE(kit::PipeCodesOn);
  }
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
}

TEST_F(SysOpTools, EscAtTheMenuEndsWithoutTheEndScreen) {
  // Esc is the only key fed, with no Space after it, because no pause is expected here.
  Keys("\x1b");
  quiver::RunDeleteTool(1, 1);
  EXPECT_FALSE(kit::PipeCodesOn);
  EXPECT_NE(std::string::npos, Shown().find("Quiver v1.20 - Sysop Tools [DELETE]")) << Shown();
  EXPECT_NE(std::string::npos, Shown().find(">[03]< Delete Files and Descriptions")) << Shown();
  EXPECT_EQ(std::string::npos, Shown().find("(Pause)")) << Shown();
}

TEST_F(SysOpTools, AMaskThatMatchesNothingGoesToTheEndScreen) {
  // The first Enter takes the preselected third choice, which would delete both file and entry.
  // With no match there is no question per file, so the next key needed is the Space for the end
  // screen. Neither a backup nor the work file QVTRACK.1 may be left.
  Keys("\rNOSUCH.*\r ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_NE(std::string::npos, Shown().find("(Pause)...Press Space to Resume.")) << Shown();
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
  EXPECT_FALSE(drive_.Has(kUtilsBak));
  EXPECT_FALSE(drive_.Has("BBS/QVTRACK.1"));
}

// ---- DELETE ----------------------------------------------------------------------

TEST_F(SysOpTools, DeleteInEachMode) {
  struct Case {
    const char* key;
    bool fileStays, entryStays;
  };
  // Choice 1 deletes the file alone, choice 2 the list entry alone, choice 3 both.
  const Case cases[] = {{"1", false, true}, {"2", true, false}, {"3", false, false}};
  for (const Case& c : cases) {
    Fresh();
    // The keys are the mode and Enter, the mask and Enter, Enter to take the one match, and Space
    // to leave the end screen. Most tests below follow this pattern.
    Keys(std::string(c.key) + "\rREADME\r\r ");
    quiver::RunDeleteTool(1, 1);
    EXPECT_EQ(c.fileStays, drive_.Has("BBS/CONF1/UTILS/README")) << c.key;
    if (c.entryStays) {
      EXPECT_EQ(original_, drive_.Get(kUtilsList)) << c.key;
      EXPECT_FALSE(drive_.Has(kUtilsBak)) << c.key;
    } else {
      // Only README was deleted, yet the other entries are compared in their rewritten form,
      // because a rewrite puts out the whole list anew. The backup, in contrast, must equal the
      // old list byte for byte.
      EXPECT_EQ(Utils({kPkz, kArj, k4dos, kList, kQemm, kScan, kTde}), Text(kUtilsList)) << c.key;
      EXPECT_EQ(original_, drive_.Get(kUtilsBak)) << c.key;
    }
    EXPECT_FALSE(drive_.Has(kUtilsNew));
    EXPECT_FALSE(drive_.Has("BBS/QVTRACK.1"));
  }
}

TEST_F(SysOpTools, SpeedModeTakesEveryLaterMatchAndEscTheRestNot) {
  // *.ZIP matches five entries, the first being 4DOS60.ZIP. S at that first question takes it and
  // the four after it without asking again, which leaves the two EXE files and README.
  Keys("2\r*.ZIP\rS ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_EQ(Utils({kPkz, kArj, kReadme}), Text(kUtilsList));
  Fresh();
  // Enter takes 4DOS60.ZIP and Esc answers the question for LIST90H.ZIP. The abort does not undo
  // what was already taken: 4DOS60.ZIP is gone from the list, while the other four ZIP entries
  // stay.
  Keys("2\r*.ZIP\r\r\x1b ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_EQ(Utils({kPkz, kArj, kList, kQemm, kReadme, kScan, kTde}), Text(kUtilsList));
  EXPECT_NE(std::string::npos, Shown().find("ABORT")) << Shown();
}

TEST_F(SysOpTools, DeleteFromTheFlagDatabase) {
  FlagDb({Flag("readme", 1, 1), Flag("ARJ241A.EXE", 1, 1)});
  // After the mode, one Enter accepts the default Yes of the flag question, and one Enter follows
  // for each of the two records. No mask is typed, as the records supply the names. The lower-case
  // "readme" still has to find README.
  Keys("3\r\r\r\r ");
  quiver::RunDeleteTool(1, 2);  // the records name their own area
  EXPECT_EQ(Utils({kPkz, k4dos, kList, kQemm, kScan, kTde}), Text(kUtilsList));
  EXPECT_FALSE(drive_.Has("BBS/CONF1/UTILS/README"));
  EXPECT_FALSE(drive_.Has("BBS/CONF1/UTILS/ARJ241A.EXE"));
  EXPECT_NE(std::string::npos, Shown().find("Use flag database? [Y/n]: Yes.")) << Shown();
}

TEST_F(SysOpTools, FlagsFromMixedAreasAreRefused) {
  FlagDb({Flag("README", 1, 1), Flag("DOOM19S.ZIP", 1, 2)});
  // The y accepts the database, and the refusal comes before any file is asked about, so just the
  // Space for the end screen remains.
  Keys("3\ry ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_NE(std::string::npos, Shown().find("All files in the flag database must be from the same area."))
      << Shown();
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
}

TEST_F(SysOpTools, AFlagDatabaseCutShortCountsItsWholeRecords) {
  FlagDb({Flag("README", 1, 1)});
  // The file is now one whole record plus 7 bytes, too few for a second one. The tail must be
  // ignored without making the whole database unusable.
  drive_.Put("BBS/FLAGDB.1", drive_.Get("BBS/FLAGDB.1") + std::string(7, 'X'));
  Keys("3\r\r\r ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_EQ(Utils({kPkz, kArj, k4dos, kList, kQemm, kScan, kTde}), Text(kUtilsList));
}

TEST_F(SysOpTools, EscAtTheFlagQuestionEndsTheCommand) {
  FlagDb({Flag("README", 1, 1)});
  // No Space is fed: Esc at this question ends the command without the end screen, just as Esc at
  // the menu does.
  Keys("3\r\x1b");
  quiver::RunDeleteTool(1, 1);
  EXPECT_NE(std::string::npos, Shown().find("Use flag database? [Y/n]: Exit.")) << Shown();
  EXPECT_EQ(std::string::npos, Shown().find("(Pause)")) << Shown();
  EXPECT_FALSE(kit::PipeCodesOn);
}

// ---- the list rewrite's safety -------------------------------------------------------

TEST_F(SysOpTools, AListHeldOpenByAnotherNodeIsNotReplaced) {
  // Another process opens the list and keeps it open until told to go.
  int ready[2], release[2];
  // The two pipes put the processes in step. ready tells the parent that the list is open, so the
  // tool cannot run too early; release keeps the child, and with it the open handle, alive until
  // the tool has finished.
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(release));
  const pid_t other = fork();
  if (other == 0) {
    platform::dos::Handle held = 0;
    const int opened = platform::dos::Open("C:\\BBS\\CONF1\\UTILS\\DIR1.TXT", platform::dos::kDenyNone, held);
    char c = opened == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit ends the child at once, without going back into the test runner or running the
    // fixture's teardown on files the parent still uses. Ending the process also closes the
    // handle.
    _exit(0);
  }
  char answer = 0;
  // Blocks until the child has tried to open the list. An 'n' stops the test here, since without
  // the held handle the checks below would prove nothing.
  ASSERT_EQ(1, read(ready[0], &answer, 1));
  ASSERT_EQ('y', answer);
  Keys("2\rREADME\r\r ");
  quiver::RunDeleteTool(1, 1);
  (void)!write(release[1], "x", 1);
  // Waiting for the child to end makes sure its handle is gone before the second run, which must
  // succeed. Without it that run could still meet the open list.
  waitpid(other, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
  EXPECT_FALSE(drive_.Has(kUtilsNew));
  EXPECT_NE(std::string::npos, Shown().find("ERROR!")) << Shown();
  // Once the other node lets go, the same command does the job.
  Keys("2\rREADME\r\r ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_EQ(Utils({kPkz, kArj, k4dos, kList, kQemm, kScan, kTde}), Text(kUtilsList));
}

TEST_F(SysOpTools, AStaleNewListIsWrittenOver) {
  // The list itself is still in place, so the half-written new list has no value and must not be
  // taken for the current one. The next test has the opposite case, where the list is missing.
  drive_.Put(kUtilsNew, "HALF.ZIP F 9601");
  Keys("2\rREADME\r\r ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_EQ(Utils({kPkz, kArj, k4dos, kList, kQemm, kScan, kTde}), Text(kUtilsList));
  EXPECT_FALSE(drive_.Has(kUtilsNew));
}

TEST_F(SysOpTools, AWholeNewListBesideItsBackupBecomesTheListAgain) {
  // What a run stopped between deleting the list and renaming leaves.
  drive_.Put(kUtilsBak, original_);
  PutText(kUtilsNew, Utils({kPkz, kArj, k4dos, kList, kQemm, kReadme, kScan, kTde}));
  std::filesystem::remove(drive_.Host(kUtilsList));
  // Deleting ARJ241A.EXE works only if the list was first recovered from the new file. The
  // expected result lacks that one entry and keeps README and the rest, so nothing was lost on the
  // way.
  Keys("2\rARJ241A.EXE\r\r ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_EQ(Utils({kPkz, k4dos, kList, kQemm, kReadme, kScan, kTde}), Text(kUtilsList));
  EXPECT_FALSE(drive_.Has(kUtilsNew));
}

TEST_F(SysOpTools, AFailedBackupLeavesTheListAsItWas) {
  drive_.Put(kUtilsBak, "an old backup");
  // permissions() replaces the whole mode by default, so the old backup ends up readable but not
  // writable, and the new one cannot be written over it. The rewrite must then stop before it
  // touches the list.
  std::filesystem::permissions(drive_.Host(kUtilsBak), std::filesystem::perms::owner_read);
  Keys("2\rREADME\r\r ");
  quiver::RunDeleteTool(1, 1);
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
  EXPECT_NE(std::string::npos, Shown().find("Making a backup..ERROR!")) << Shown();
  EXPECT_FALSE(drive_.Has(kUtilsNew));
}

TEST_F(SysOpTools, AnEmptyListAnswersError) {
  drive_.Put(kUtilsList, "");
  // Calls the rewrite directly, without a tool or keys, to see its return value. A list without a
  // single entry counts as a failure and stays empty.
  EXPECT_FALSE(quiver::RewriteFileList(1, 1, [](kit::FileListEntry&) { return true; }));
  EXPECT_EQ("", drive_.Get(kUtilsList));
  EXPECT_NE(std::string::npos, Shown().find("ERROR!")) << Shown();
}

// ---- COMMENT and REMOVE COMMENT ---------------------------------------------------------

TEST_F(SysOpTools, CommentsFollowTheDescriptionAndTheBackupHoldsTheListBeforeTheCommand) {
  // Two comments in one command: PKZ204G.EXE, then ARJ241A.EXE.
  Keys("*.EXE\r\rFirst\rSecond\x1bS\r\x1bs ");
  quiver::RunCommentTool(1, 1);
  const std::string pkz = std::string(kPkz) + ">First\n>Second\n";
  const std::string arj = std::string(kArj) + ">\n";
  EXPECT_EQ(Utils({pkz.c_str(), arj.c_str(), k4dos, kList, kQemm, kReadme, kScan, kTde}), Text(kUtilsList));
  // Both comments change the list, but the backup must show it before the first change. A backup
  // made anew for the second comment would already contain ">First".
  EXPECT_EQ(original_, drive_.Get(kUtilsBak));
}

TEST_F(SysOpTools, AbortedCommentLeavesTheListUntouched) {
  // The literal is split after \x1b because A is a hexadecimal digit: written together, the
  // compiler would read \x1bA as one escape. \x1bS needs no split, as S is not such a digit.
  Keys("README\r\rText\x1b" "A ");
  quiver::RunCommentTool(1, 1);
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
}

TEST_F(SysOpTools, ACommentFillsAnEntryOnlyUpToSixtyLines) {
  // PASCAL60.ZIP of conference 2, area 2 holds 60 lines: nothing is added.
  const std::string before = Text(kOdditiesList);
  Keys("PASCAL60.ZIP\r\rOne\x1bS ");
  quiver::RunCommentTool(2, 2);
  const std::string after = Text(kOdditiesList);
  // The entry was found and its list rewritten, without the comment.
  EXPECT_NE(std::string::npos, Shown().find("Start your comment")) << Shown();
  EXPECT_TRUE(drive_.Has("BBS/CONF2/ODDITIES/DIR2.BAK"));
  EXPECT_EQ(std::string::npos, after.find(">One"));
  // Its 60 lines stand as they were.
  const std::string last = " Turbo Pascal 6.0 manual, chapter 60 of 60 - the last line an entry can hold.\n";
  const std::size_t first = before.find(" Turbo Pascal 6.0 manual, chapter 1 of 60");
  ASSERT_NE(std::string::npos, first);
  // Compares the stretch from the start of chapter 1 to the end of the chapter 60 line, and leaves
  // out the rest of the list, where the rewrite may change blanks and separators.
  EXPECT_NE(std::string::npos, after.find(before.substr(first, before.find(last) + last.size() - first)));
}

TEST_F(SysOpTools, RemoveCommentInEachMode) {
  struct Case {
    const char* key;
    std::vector<const char*> entries;
  };
  const std::string fourNoSysOp = "4DOS60.ZIP P 960315 412k\n 4DOS v6.0 - COMMAND.COM replacement with\n"
                                  " aliases, history, file descriptions and a\n batch language.\n";
  const std::string fourNoSize = "4DOS60.ZIP P 960315\n 4DOS v6.0 - COMMAND.COM replacement with\n"
                                 " aliases, history, file descriptions and a\n batch language.\n"
                                 ">Registered copies from the sysop.\n";
  const std::string fourBare = "4DOS60.ZIP P 960315\n 4DOS v6.0 - COMMAND.COM replacement with\n"
                               " aliases, history, file descriptions and a\n batch language.\n";
  const std::string qemmBare = "QEMM83.ZIP P 960402\n QEMM 8.03 memory manager update patch.\n";
  // Choice 1 removes the ">" lines, choice 2 the "^" lines and the words after the date in the
  // heading, choice 3 both. So 4DOS60.ZIP keeps "412k" under 1 and its ">" line under 2.
  // QEMM83.ZIP is untouched by 1, since it has only NUKED and a "^" line.
  const Case cases[] = {
      {"1", {kPkz, kArj, fourNoSysOp.c_str(), kList, kQemm, kReadme, kScan, kTde}},
      {"2", {kPkz, kArj, fourNoSize.c_str(), kList, qemmBare.c_str(), kReadme, kScan, "TDE41.ZIP F 960610\n"}},
      {"3", {kPkz, kArj, fourBare.c_str(), kList, qemmBare.c_str(), kReadme, kScan, "TDE41.ZIP F 960610\n"}},
  };
  for (const Case& c : cases) {
    Fresh();
    Keys(std::string(c.key) + "\r*.ZIP\rS ");
    quiver::RunRemoveCommentTool(1, 1);
    EXPECT_EQ(Utils(c.entries), Text(kUtilsList)) << c.key;
  }
}

TEST_F(SysOpTools, RemoveCommentSkipsAnEntryWithNothingToRemove) {
  // QEMM83.ZIP does have a "^" line and a word after its date, but choice 1 looks for ">" lines
  // only. The entry is skipped without a question, so no Enter follows the mask.
  Keys("1\rQEMM83.ZIP\r ");
  quiver::RunRemoveCommentTool(1, 1);
  EXPECT_NE(std::string::npos, Shown().find("This file has no comment, skipping.")) << Shown();
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
}

TEST_F(SysOpTools, StrippedLinesPackUpwards) {
  kit::FileListEntry e{};
  const char* lines[] = {">a", ">b", ">c", ">d", " kept one", "^nuke", " kept two"};
  // Six of the seven lines are placed so that packing has to cross a gap of four at the start and
  // of one further down. " kept one" moves from index 4 to 0 and " kept two" from 6 to 1. The
  // slots they leave must be cleared, or the entry would show them twice.
  for (int i = 0; i < 7; ++i) e.Description[i] = lines[i];
  e.SizeComment = "NUKED";
  // RemoveMode is a global which the tool's menu normally sets. 0 is the third choice, so ">"
  // lines, "^" lines and the size comment all go.
  quiver::RemoveMode = 0;
  quiver::StripComments(e);
  EXPECT_EQ(" kept one", e.Description[0].str());
  EXPECT_EQ(" kept two", e.Description[1].str());
  EXPECT_TRUE(e.Description[2].empty());
  EXPECT_TRUE(e.SizeComment.empty());
}

// ---- COPY and MOVE ---------------------------------------------------------------------

TEST_F(SysOpTools, CopyToAListWhoseLastLineHasNoLineEnd) {
  const std::string target = drive_.Get(kOdditiesList);
  ASSERT_NE('\n', target.back());
  // Conference 2 (the number field holds 1: Backspace, then 2), area 2.
  Keys("\r\b2\r2README\r\r ");
  quiver::RunCopyTool(1, 1);
  EXPECT_EQ(drive_.Get("BBS/CONF1/UTILS/README"), drive_.Get("BBS/CONF2/ODDITIES/README"));
  // Because the last line is open, a line end is written before the new entry; otherwise its
  // heading would run on from the old text. The old bytes stay as they were: an append does not
  // reformat the target list.
  EXPECT_EQ(target + "\r\nREADME F 960101\r\n Read me first: the rules for uploads here.\r\n",
            drive_.Get(kOdditiesList));
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
  EXPECT_NE(std::string::npos, Shown().find("Copying from Main, area 1.")) << Shown();
  EXPECT_NE(std::string::npos, Shown().find("Appending DIRX...OK!")) << Shown();
}

TEST_F(SysOpTools, CopyModes) {
  struct Case {
    const char* key;
    bool fileCopied, entryAppended;
  };
  const Case cases[] = {{"1", true, false}, {"2", false, true}, {"3", true, true}};
  for (const Case& c : cases) {
    Fresh();
    const std::string hold = drive_.Get(kMainHoldList);
    // The second Enter accepts conference 1 as offered. The area is a single key without Enter,
    // here 0, and the mask follows directly.
    Keys(std::string(c.key) + "\r\r0ARJ241A.EXE\r\r ");
    quiver::RunCopyTool(1, 1);
    EXPECT_EQ(c.fileCopied, drive_.Has("BBS/CONF1/UPLOADS/HOLD/ARJ241A.EXE")) << c.key;
    const std::string appended = "ARJ241A.EXE F 940607\r\n ARJ v2.41a archiver by Robert Jung.\r\n";
    EXPECT_EQ(c.entryAppended ? hold + appended : hold, drive_.Get(kMainHoldList)) << c.key;
    EXPECT_EQ(original_, drive_.Get(kUtilsList)) << c.key;
  }
}

TEST_F(SysOpTools, CopyMakesAListWhereTheTargetHasNone) {
  // Without a list to append to, the tool has to create one. S then adds the second match too, so
  // the new list must take further entries after the first.
  std::filesystem::remove(drive_.Host(kUploadsList));
  Keys("2\r\r3*.EXE\rS ");
  quiver::RunCopyTool(1, 1);
  EXPECT_EQ(Utils({kPkz, kArj}), Text(kUploadsList));
  EXPECT_FALSE(drive_.Has("BBS/CONF1/UPLOADS/DIR3.NEW"));
}

TEST_F(SysOpTools, MoveTakesFileAndEntry) {
  // Both are read before the move, since afterwards the source file is gone and the target list
  // has changed.
  const std::string file = drive_.Get("BBS/CONF1/UTILS/README");
  const std::string uploads = drive_.Get(kUploadsList);
  Keys("\r\r3README\r\r ");
  quiver::RunMoveTool(1, 1);
  EXPECT_FALSE(drive_.Has("BBS/CONF1/UTILS/README"));
  EXPECT_EQ(file, drive_.Get("BBS/CONF1/UPLOADS/README"));
  EXPECT_EQ(Utils({kPkz, kArj, k4dos, kList, kQemm, kScan, kTde}), Text(kUtilsList));
  EXPECT_EQ(original_, drive_.Get(kUtilsBak));
  // The list's end-of-file mark goes; the entry follows its last line.
  ASSERT_EQ('\x1a', uploads.back());
  // The last line of this list already ends properly before the mark, so no extra line end comes
  // between it and the new heading, unlike in the copy to an open last line.
  EXPECT_EQ(uploads.substr(0, uploads.size() - 1) +
                "README F 960101\r\n Read me first: the rules for uploads here.\r\n",
            drive_.Get(kUploadsList));
  EXPECT_NE(std::string::npos, Shown().find("Moving 1 file(s)...OK!")) << Shown();
}

TEST_F(SysOpTools, MoveFilesOnlyLeavesBothLists) {
  const std::string uploads = drive_.Get(kUploadsList);
  Keys("1\r\r3README\r\r ");
  quiver::RunMoveTool(1, 1);
  EXPECT_TRUE(drive_.Has("BBS/CONF1/UPLOADS/README"));
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
  EXPECT_EQ(uploads, drive_.Get(kUploadsList));
}

TEST_F(SysOpTools, DestinationsThatAreRefused) {
  struct Case {
    std::string keys;
    bool access3;
    const char* text;
  };
  // The first two cases give a number that is too large and an empty field. The last accepts
  // conference 1 and picks area 1, the very area the tool was started in. All five stop before the
  // mask question, so the keys end with the Space for the end screen.
  const Case cases[] = {
      {"\r\b300\r ", true, "* No Change *"},
      {"\r\b\r ", true, "* No Change *"},
      {"\r\b3\r ", false, "* No Access *"},
      {"\r\b9\r ", true, "* Conference has no name *"},
      {"\r\r1 ", true, "Target area and source area are the same."},
  };
  for (const Case& c : cases) {
    Fresh();
    kit::DropFile.SetConferenceAllowed(3, c.access3);
    // Conference 9 is allowed so that its missing name is the reason for the refusal, not missing
    // access. Both rights are set after Fresh(), which sets up the call again.
    kit::DropFile.SetConferenceAllowed(9, true);
    Keys(c.keys);
    quiver::RunCopyTool(1, 1);
    EXPECT_NE(std::string::npos, Shown().find(c.text)) << c.keys << "\n" << Shown();
    EXPECT_NE(std::string::npos, Shown().find("(Pause)")) << c.keys;
  }
}

TEST_F(SysOpTools, AnAreaKeyAboveTheTargetsAreasIsIgnored) {
  // Main has areas 0 to 3: 7 and 4 are passed over, 2 is taken.
  Keys("2\r\r742README\r\r ");
  quiver::RunCopyTool(1, 1);
  EXPECT_NE(std::string::npos, Text(kGamesList).find("README F 960101\n"));
}

TEST_F(SysOpTools, AReadOnlyTargetListTakesNoEntryAndMoveKeepsTheSource) {
  std::filesystem::permissions(drive_.Host(kUploadsList), std::filesystem::perms::owner_read);
  const std::string uploads = drive_.Get(kUploadsList);
  Keys("2\r\r3README\r\r ");
  // The mode is descriptions only. The entry may leave the source list only once it stands in the
  // target list; here the append fails, so removing it would lose it altogether.
  quiver::RunMoveTool(1, 1);
  EXPECT_NE(std::string::npos, Shown().find("Appending DIRX...ERROR1!")) << Shown();
  EXPECT_EQ(uploads, drive_.Get(kUploadsList));
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
}

TEST_F(SysOpTools, OverLongLinesAndLongDescriptionsKeepEveryEntry) {
  std::string sixtyOne;
  for (int i = 1; i <= 61; ++i) sixtyOne += " line " + std::to_string(i) + "\n";
  const std::string longLine = " " + std::string(300, 'w') + "\n";
  // The over-long line and the entry of 61 lines stand before C.ZIP, the one to be deleted. If the
  // reader lost its place in either, it would miss C.ZIP or damage D.ZIP behind it.
  PutText(kUtilsList, "A.ZIP F 960101\n" + longLine + "B.ZIP F 960102\n" + sixtyOne + "C.ZIP F 960103\n c\n" +
                          "D.ZIP F 960104\n d\n");
  Keys("2\rC.ZIP\r\r ");
  quiver::RunDeleteTool(1, 1);
  const std::string after = Text(kUtilsList);
  // A line is kept to the 255 characters a list line holds, an entry to
  // its 60 lines; no entry is lost.
  EXPECT_EQ(0u, after.find("A.ZIP F 960101\n " + std::string(254, 'w') + "\nB.ZIP F 960102\n line 1\n")) << after;
  EXPECT_NE(std::string::npos, after.find(" line 60\nD.ZIP F 960104\n d\n")) << after;
  EXPECT_EQ(std::string::npos, after.find("C.ZIP"));
}

TEST_F(SysOpTools, ATargetAreaMissingOnDisk) {
  std::filesystem::remove_all(drive_.Host("BBS/CONF1/UPLOADS"));
  // Choice 3 moves files and entries, and here both halves fail. The source file and its entry
  // must survive, as there is no copy of either elsewhere.
  Keys("3\r\r3README\r\r ");
  quiver::RunMoveTool(1, 1);
  EXPECT_NE(std::string::npos, Shown().find("1 ERROR(s)!")) << Shown();
  EXPECT_NE(std::string::npos, Shown().find("Appending DIRX...ERROR!")) << Shown();
  EXPECT_TRUE(drive_.Has("BBS/CONF1/UTILS/README"));
  EXPECT_EQ(original_, drive_.Get(kUtilsList));
}

}  // namespace
