// The extraction front end on archives made by real archivers (jlha for
// LZH, zip for ZIP) on a test's drive C:, and the kit installer run as a
// program, its screen read back from a dump and from a real terminal.
#include "extraction_front_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_status.h"
#include "console/text_screen.h"
#include "dos_drive.h"
#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// Runs a shell command line in Dir (the archivers are found on PATH).
bool Shell(const fs::path& dir, const std::string& command) {
  // Standard error joins the output, so the failure message below also shows what the archiver
  // complained of. An archiver missing from PATH makes the shell end with a non-zero code and
  // fails the same way.
  testing_support::ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", command};
  run.workingDir = dir;
  run.mergeStderr = true;
  run.timeoutSeconds = 120;
  const auto r = testing_support::RunProgram(run);
  EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
  return r.exitCode == 0;
}

// The distribution's files: one below a stored directory.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"README.TXT", "Read me first.\r\n"},
    {"DOCS/MANUAL.TXT", std::string(30000, 'm') + "the end\r\n"},
    {"EMPTY.DAT", ""},
};

// DOCS is not there before its file is, so each file's directory is made first; for a file at the
// top that is Dir itself, and making it again is no error.
void WriteSource(const fs::path& dir) {
  for (const auto& [name, bytes] : kFiles) {
    fs::create_directories((dir / name).parent_path());
    WriteFileBytes(dir / name, bytes);
  }
}

// Each test gets a new object and so a drive of its own, but the screen and ExtractionFlavour
// belong to the whole process. SetUp clears the one; TearDown sets the other back to LZH, even
// after a failed ASSERT, because the LZH tests do not set it themselves.
class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::screen::Reset();
    WriteSource(drive_.Host("SRC"));
  }
  void TearDown() override { setup::ExtractionFlavour = setup::ArchiveFlavour::kLzh; }
  bool MakeLzh(const std::string& name) {
    // The archive goes one level up, beside SRC, so the tests can name it without a directory and
    // the zip of "." below does not take in its own output.
    return Shell(drive_.Host("SRC"), "jlha a1 ../" + name + " README.TXT DOCS/MANUAL.TXT EMPTY.DAT >/dev/null");
  }
  bool MakeZip(const std::string& name) { return Shell(drive_.Host("SRC"), "zip -qr ../" + name + " ."); }
  // A failed ASSERT leaves only this function; the calling test goes on.
  void ExpectTree(const std::string& dir) {
    for (const auto& [name, bytes] : kFiles) {
      ASSERT_TRUE(drive_.Has(dir + "/" + name)) << name;
      EXPECT_EQ(drive_.Get(dir + "/" + name), bytes) << name;
    }
  }
  // The tests count lines from 1, the screen counts rows from 0: Line(10) is row 9.
  static std::string Line(int line) { return platform::screen::RowText(line - 1); }
  testing_support::DosDriveC drive_;
};

TEST_F(FrontEnd, LzhArchiveUnpacksWithItsDirectories) {
  ASSERT_TRUE(MakeLzh("INSTALL.QV0"));
  fs::create_directories(drive_.Host("QUIVER"));
  EXPECT_EQ(setup::ExtractArchives("INSTALL.QV0", "*.*", "C:\\QUIVER"), setup::kExtractDone);
  ExpectTree("QUIVER");
  // The finished window.
  EXPECT_NE(Line(7).find("Installing, Please Wait..."), std::string::npos);
  EXPECT_EQ(Line(10).substr(4, 71), std::string(71, '\xDB'));
  // The label "Total Progress --: " starts in column 49 and is 19 characters long, so its value
  // starts in column 68, offset 67.
  EXPECT_EQ(Line(20).substr(67, 4), "100%");
  EXPECT_NE(Line(18).find("Searching INSTALL.QV0"), std::string::npos) << Line(18);
  EXPECT_NE(Line(20).find("Extracting"), std::string::npos) << Line(20);  // the last entry, empty, is stored
}

TEST_F(FrontEnd, ArchiveNamesAndMasks) {
  ASSERT_TRUE(MakeLzh("DIST.ZEP"));
  ASSERT_TRUE(MakeLzh("DIST2.ZEP"));
  WriteFileBytes(drive_.Host("NOTLZH.QV0"), std::string(500, 'x'));
  fs::create_directories(drive_.Host("T"));
  // No extension: .ZEP; a wildcard takes every archive.
  EXPECT_EQ(setup::ExtractArchives("DIST", "README.TXT", "C:\\T\\A"), setup::kExtractDone);
  EXPECT_EQ(drive_.Get("T/A/README.TXT"), "Read me first.\r\n");
  EXPECT_FALSE(drive_.Has("T/A/EMPTY.DAT"));
  // Both archives hold the same files, so the second one meets those the first has just written;
  // the run must still count as done.
  EXPECT_EQ(setup::ExtractArchives("DIST*", "*.*", "C:\\T\\B"), setup::kExtractDone);
  ExpectTree("T/B");
  struct Case {
    const char* archive;
    const char* mask;
    const char* target;
    std::uint8_t result;
  } const cases[] = {
      {"NONE.QV0", "*.*", "C:\\T\\C", setup::kExtractNoArchive},
      {"NOTLZH.QV0", "*.*", "C:\\T\\C", setup::kExtractNotLzh},
      {"DIST.ZEP", "*.XYZ", "C:\\T\\C", setup::kExtractNoMatch},
      // The reader goes on after an entry it cannot write, but the run
      // does not count as done.
      // A drive that does not exist: its directory cannot be made (DOS
      // answers "path not found" there).
      {"DIST.ZEP", "*.*", "Q:\\NOWHERE", setup::kExtractPathNotFound},
      {"DIST.ZEP", "*.*", "C:\\SRC\\README.TXT\\X", setup::kExtractPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(setup::ExtractArchives(c.archive, c.mask, c.target), c.result) << c.archive;
  // A missing archive, an invalid one and a mask without a match must all fail without leaving the
  // target directory behind.
  EXPECT_FALSE(drive_.Has("T/C"));
  EXPECT_EQ(setup::ExtractResultText(setup::kExtractNotLzh), "Not a valid LZH file");
  EXPECT_EQ(setup::ExtractResultText(setup::kExtractNoMatch), "No matching file(s) found");
  EXPECT_EQ(setup::ExtractResultText(200), "IO Error");
}

TEST_F(FrontEnd, ZipFlavour) {
  ASSERT_TRUE(MakeZip("INSTALL.ZP0"));
  setup::ExtractionFlavour = setup::ArchiveFlavour::kZip;
  EXPECT_EQ(setup::ExtractArchives("INSTALL.ZP0", "*.*", "C:\\KIT"), setup::kExtractDone);
  ExpectTree("KIT");
  EXPECT_NE(Line(3).find("Installing, Please Wait..."), std::string::npos);
  EXPECT_NE(Line(14).find("Searching INSTALL.ZP0"), std::string::npos) << Line(14);
  EXPECT_NE(Line(16).find("Inflating"), std::string::npos) << Line(16);
  WriteFileBytes(drive_.Host("BROKEN.ZP0"), "PK not really");
  EXPECT_EQ(setup::ExtractArchives("BROKEN.ZP0", "*.*", "C:\\KIT2"), setup::kExtractCannotOpen);
}

class KitInstaller : public FrontEnd {
 protected:
  // The installer is a process of its own, so the tests judge it by its exit code, the files on
  // the drive and the screen dump, not by this process's screen. Keys are passed as escapes: "\\r"
  // reaches the program as a backslash and an r, and a typed backslash has to be doubled.
  testing_support::ProgramResult Run(const std::string& keys, const std::string& halcyon) {
    testing_support::ProgramRun run;
    run.program = ZP_INST_PATH;
    run.workingDir = drive_.path();
    run.env = {{"DOS_DRIVE_C", drive_.path().string()},
               {"HALCYON", halcyon},
               {"DOS_SCREEN", "headless"},
               {"DOS_SCREEN_DUMP", (drive_.path() / "screen.txt").string()},
               {"DOS_KEYS", keys}};
    return testing_support::RunProgram(run);
  }
};

TEST_F(KitInstaller, UnpacksBelowTheBbs) {
  ASSERT_TRUE(MakeZip("INSTALL.ZP0"));
  fs::create_directories(drive_.Host("BBS"));
  EXPECT_EQ(Run("\\r", "c:\\bbs").exitCode, 0);
  ExpectTree("BBS/ZEPHYR");
  // The screen as it was found.
  const std::string screen = ReadFileBytes(drive_.path() / "screen.txt");
  EXPECT_EQ(screen.find_first_not_of('\n'), std::string::npos) << screen;
}

TEST_F(KitInstaller, AnEditedPathAndTheDefault) {
  ASSERT_TRUE(MakeZip("INSTALL.ZP0"));
  // The field holds C:\TP\Zephyr\ without HALCYON; typed over from Home.
  EXPECT_EQ(Run("\\e[Hd:\\\\kit\\r", "").exitCode, 0);
  // The typed path led to drive D:, yet the exit code was 0. It does not tell whether anything was
  // unpacked, so the drive is looked at as well.
  EXPECT_FALSE(drive_.Has("TP"));
  fs::create_directories(drive_.Host("TP"));
  EXPECT_EQ(Run("\\r", "").exitCode, 0);
  ExpectTree("TP/ZEPHYR");
}

TEST_F(KitInstaller, EscAndAnEmptyPathUnpackNothing) {
  ASSERT_TRUE(MakeZip("INSTALL.ZP0"));
  for (const char* keys : {"\\E", "\\e[H\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\e[3~\\r"}) {
    EXPECT_EQ(Run(keys, "C:\\BBS").exitCode, 0) << keys;
    EXPECT_FALSE(drive_.Has("BBS")) << keys;
    EXPECT_FALSE(drive_.Has("TP")) << keys;
  }
}

TEST_F(KitInstaller, OnATerminal) {
  ASSERT_TRUE(MakeZip("INSTALL.ZP0"));
  testing_support::TmuxSession tmux(drive_.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  // The DOS_ variables that would replace the keyboard or screen are removed, so the program uses
  // the real terminal. The echo gives the test an exit code to wait for, and the sleep keeps the
  // pane open to be read afterwards.
  const std::string script = "cd " + testing_support::ShellQuoted(drive_.path().string()) +
                             " && env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN -u DOS_SCREEN_DUMP DOS_DRIVE_C=" +
                             testing_support::ShellQuoted(drive_.path().string()) + " HALCYON='C:\\BBS' " +
                             testing_support::ShellQuoted(ZP_INST_PATH) + "; echo status=$?; exec sleep 600";
  ASSERT_TRUE(tmux.Start(script));
  // Keys are sent only once the field is showing with its proposed path.
  ASSERT_TRUE(tmux.WaitFor("PATH FOR Zephyr----: C:\\BBS\\Zephyr\\"));
  const std::string title = tmux.Pane();
  EXPECT_NE(title.find("███"), std::string::npos) << title;
  EXPECT_NE(title.find("C:\\BBS\\Zephyr\\▒▒▒▒"), std::string::npos) << title;
  // Seven backspaces take off "Zephyr\" and leave C:\BBS\, so the path becomes C:\BBS\kit, found
  // below as BBS/KIT. BBS is not made beforehand here, so both levels come from the installer.
  tmux.SendKeys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "k", "i", "t", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("status=0"));
  ExpectTree("BBS/KIT");
  const std::string after = tmux.Pane();
  EXPECT_EQ(after.find("PATH FOR"), std::string::npos) << after;
}

}  // namespace
