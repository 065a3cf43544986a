// qvadi on the sample BBS: imports, deletions and the index rebuilt after
// them, checked byte for byte against QVADI.DAT and an index worked out
// here from its headers; the viewer's pages on a real terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// The index of a QVADI.DAT by its headers: a line holding "@INDEX@", the
// conference in columns 8 to 10, the area in 11; the offset is that of the
// next line; the later of two blocks wins; conferences beyond 1 to 200
// have no record.
std::string IndexOf(const std::string& dat) {
  // 200 conferences of 10 areas with 4 bytes each make 8000. An entry stays zero when no header
  // names its area.
  std::string idx(8000, '\0');
  std::size_t at = 0;
  while (at < dat.size()) {
    // A last line without CR LF runs to the end of the data; next is then the size, which ends the
    // loop.
    std::size_t end = dat.find("\r\n", at);
    const std::size_t next = end == std::string::npos ? dat.size() : end + 2;
    const std::string line = dat.substr(at, (end == std::string::npos ? dat.size() : end) - at);
    // The length test comes before the columns are read: "@INDEX@" alone has 7 characters and no
    // area digit at position 10.
    if (line.find("@INDEX@") != std::string::npos && line.size() >= 11) {
      // atoi skips leading blanks, so "  2" gives 2, while " xx" gives 0 and fails the range test
      // below.
      const int c = std::atoi(line.substr(7, 3).c_str());
      const int a = line[10] - '0';
      // The offset is stored low byte first. Conference 2, area 0 starts at byte 40; an offset of
      // 13 is stored there as 13, 0, 0, 0.
      if (c >= 1 && c <= 200 && a >= 0 && a <= 9)
        for (int k = 0; k < 4; ++k)
          idx[(c - 1) * 40 + a * 4 + k] = static_cast<char>((static_cast<std::uint32_t>(next) >> (8 * k)) & 0xFF);
    }
    at = next;
  }
  return idx;
}

// Reads back what IndexOf stores, from the high byte down. The cast to unsigned char keeps bytes
// above 127 from sign-extending into the bits already gathered. Neither c nor a is checked, so c
// must be 1 to 200, a 0 to 9, and idx full-sized.
std::int32_t Entry(const std::string& idx, int c, int a) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(idx[(c - 1) * 40 + a * 4 + k]);
  return static_cast<std::int32_t>(v);
}

// Each test gets a sample BBS of its own in a temporary directory, so it may rewrite or remove the
// files freely. dat_ keeps QVADI.DAT as generated, the baseline for what a run added, dropped or
// left alone.
class Qvadi : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef MAKE_SAMPLE_BBS_PATH
    GTEST_SKIP() << "the sample generator is not built";
#else
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-made
    // BBS.
    ASSERT_EQ(testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path()).exitCode, 0);
    dat_ = ReadFileBytes(Dat());
#endif
  }
  fs::path Dat() const { return dir_.path() / "BBS" / "QVADI.DAT"; }
  fs::path Idx() const { return dir_.path() / "BBS" / "QVADI.IDX"; }
  struct Result {
    int exitCode;
    std::string screen;
  };
  // Runs the program to its end with scripted keys, then reads the screen it dumped. Runs within
  // one test share the directory, so a second run starts from the files the first one left.
  Result Run(const std::string& keys, const std::string& halcyon = "C:\\BBS") {
    testing_support::ProgramRun run;
    run.program = QVADI_PATH;
    run.workingDir = dir_.path();
    const auto dump = dir_.path() / "screen.txt";
    run.env = {{"DOS_DRIVE_C", dir_.path().string()}, {"HALCYON", halcyon}, {"DOS_SCREEN", "headless"},
               {"DOS_SCREEN_DUMP", dump.string()},    {"DOS_KEYS", keys}};
    const auto r = testing_support::RunProgram(run);
    return {r.exitCode, ReadFileBytes(dump)};
  }
  testing_support::TempDir dir_;
  std::string dat_;
};

TEST_F(Qvadi, ImportAppendsTheFileAndRebuildsTheIndex) {
  // Colour codes, an empty line and bytes above 127 are included because the import must copy the
  // text unchanged.
  const std::string text = "|15New|07 conference two, area 0\r\n\r\n@X1Ethird line \xB0\xB1\r\n";
  WriteFileBytes(dir_.path() / "DESC.TXT", text);
  // Conference 2 (over the field's 1), area 0, the name typed in lower case.
  const auto r = Run("3\b2\r0desc.txt\r4");
  EXPECT_EQ(r.exitCode, 0);
  const std::string dat = ReadFileBytes(Dat());
  EXPECT_EQ(dat, dat_ + "@INDEX@  20\r\n" + text);
  const std::string idx = ReadFileBytes(Idx());
  EXPECT_EQ(idx, IndexOf(dat));
  // The header is 11 characters plus CR LF, so the text begins 13 bytes after the old end of the
  // file.
  EXPECT_EQ(Entry(idx, 2, 0), static_cast<std::int32_t>(dat_.size() + 13));
  EXPECT_NE(r.screen.find("Appending...OK!\nAdding...OK!\nBuilding an INDEX...OK!"), std::string::npos) << r.screen;
}

TEST_F(Qvadi, TheFirstImportCreatesBothFiles) {
  fs::remove(Dat());
  fs::remove(Idx());
  WriteFileBytes(dir_.path() / "EMPTY.TXT", "");
  // Without a backspace the field's conference 1 is accepted; the next key picks area 1.
  Run("3\r1EMPTY.TXT\r4");
  const std::string dat = ReadFileBytes(Dat());
  EXPECT_EQ(dat, "@INDEX@  11\r\n\r\n");  // an empty file adds one empty line
  std::string idx(8000, '\0');
  // Conference 1, area 1 is at (1-1)*40 + 1*4 = 4. The offset 13 fits the low byte, so the other
  // three stay zero.
  idx[4] = 13;
  EXPECT_EQ(ReadFileBytes(Idx()), idx);
}

TEST_F(Qvadi, RefusalsLeaveBothFilesAlone) {
  const std::string idx = ReadFileBytes(Idx());
  struct Case {
    const char* keys;
    const char* answer;
  } const cases[] = {
      {"3\r1\r4", "That area already has a description."},
      {"3\b3\r0NOFILE.TXT\r4", " * File not found *"},
      {"3\b0\r4", "* Abort *"},
      {"3\b201\r4", "* Abort *"},
      {"3\b\r4", "* Abort *"},
      {"3\\E4", "* Abort *"},
      {"3\b5\r4", " * Conference has no name *"},
      {"3\r\\E3\b5\r4", " * Conference has no name *"},  // not the conference asked for before
      {"3\r94\\E4", "* Abort *"},  // 9 is beyond the three areas: ignored
      {"2\b3\r0\r4", "That area has no description."},
      {"1\b3\r0\r4", "That area has no description."},
  };
  // The cases share one BBS, so both files are compared after each run; a change is then reported
  // with the keys that caused it.
  for (const auto& c : cases) {
    const auto r = Run(c.keys);
    EXPECT_EQ(r.exitCode, 0) << c.keys;
    EXPECT_NE(r.screen.find(c.answer), std::string::npos) << c.keys << "\n" << r.screen;
    // Reaching the exit text shows that the final 4 was taken by the menu and not swallowed by an
    // earlier prompt.
    EXPECT_NE(r.screen.find("Exiting..."), std::string::npos) << c.keys;
    EXPECT_EQ(ReadFileBytes(Dat()), dat_) << c.keys;
    EXPECT_EQ(ReadFileBytes(Idx()), idx) << c.keys;
  }
}

TEST_F(Qvadi, DeleteDropsTheAreasBlocksThroughQvadiNew) {
  // Conference 1, area 3 has two blocks; both go, with the lines before
  // the first header.
  const auto r = Run("2\r3\r4");
  EXPECT_NE(r.screen.find("Deleting...\nOK!\nBuilding an INDEX...OK!"), std::string::npos) << r.screen;
  std::string expected;
  std::istringstream in(dat_);
  std::string line;
  // inBlock starts false, which drops the lines before the first header; keep is then decided anew
  // at each header.
  bool inBlock = false, keep = false;
  while (std::getline(in, line)) {
    if (line.find("@INDEX@") != std::string::npos) {
      inBlock = true;
      // rfind from position 0 is a prefix test: "  13" is conference 1, area 3, so both of its
      // blocks are dropped.
      keep = line.rfind("@INDEX@  13", 0) != 0;
    }
    // getline removes just the LF. The CR stays in the line, so adding LF restores the original CR
    // LF.
    if (inBlock && keep) expected += line + "\n";
  }
  const std::string dat = ReadFileBytes(Dat());
  EXPECT_EQ(dat, expected);
  const std::string idx = ReadFileBytes(Idx());
  EXPECT_EQ(idx, IndexOf(dat));
  EXPECT_EQ(Entry(idx, 1, 3), 0);
  // Another area must keep an entry, which shows the rebuild did not simply clear the index.
  EXPECT_NE(Entry(idx, 2, 1), 0);
  EXPECT_FALSE(fs::exists(dir_.path() / "BBS" / "QVADI.NEW"));
}

TEST_F(Qvadi, DeletingTheOnlyBlockLeavesNothing) {
  WriteFileBytes(Dat(), "@INDEX@  12\r\nonly\r\n");
  // The sample's index would not match the replaced data, so one is worked out for the single
  // block.
  WriteFileBytes(Idx(), IndexOf(ReadFileBytes(Dat())));
  Run("2\r2\r4");
  EXPECT_EQ(ReadFileBytes(Dat()), "");
  EXPECT_EQ(ReadFileBytes(Idx()), std::string(8000, '\0'));
  // This run starts from the emptied state, which must be reported as no description file at all.
  const auto r = Run("2\r4");
  EXPECT_NE(r.screen.find("QVADI.DAT not present."), std::string::npos) << r.screen;
}

TEST_F(Qvadi, AFailedDeleteLosesNothing) {
  // A directory under the work file's name makes opening it for writing fail, whatever the user's
  // permissions.
  fs::create_directories(dir_.path() / "BBS" / "QVADI.NEW");
  const std::string idx = ReadFileBytes(Idx());
  const auto r = Run("2\r1\r4");
  EXPECT_NE(r.screen.find("ERROR! QVADI.NEW cannot be written; QVADI.DAT is unchanged."), std::string::npos)
      << r.screen;
  EXPECT_EQ(ReadFileBytes(Dat()), dat_);
  EXPECT_EQ(ReadFileBytes(Idx()), idx);
}

TEST_F(Qvadi, HeadersOutOfRangeStayOutOfTheIndex) {
  // Unchecked, these would write outside the 8000 bytes: conference 0, area 5 at -20, and
  // conference 201, area 4 at 8016. The last two headers have no usable number and no columns at
  // all.
  const std::string dat = dat_ + "@INDEX@  05\r\nconference 0\r\n@INDEX@2014\r\nconference 201\r\n" +
                          "@INDEX@9999\r\nconference 999\r\n@INDEX@ xx1\r\nno number\r\n@INDEX@\r\nshort\r\n";
  WriteFileBytes(Dat(), dat);
  WriteFileBytes(dir_.path() / "D.TXT", "text\r\n");
  Run("3\b3\r0D.TXT\r4");
  const std::string after = ReadFileBytes(Dat());
  EXPECT_EQ(after, dat + "@INDEX@  30\r\ntext\r\n");
  const std::string idx = ReadFileBytes(Idx());
  // A wrong size stops the test here, before the contents are compared.
  ASSERT_EQ(idx.size(), 8000u);
  EXPECT_EQ(idx, IndexOf(after));
}

TEST_F(Qvadi, WithoutHalcyon) {
  const auto r = Run("4", "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.screen.find("QVADI 1.20 - Quiver Area Description Importer\nHALCYON variable not set."),
            std::string::npos)
      << r.screen;
}

// The viewer on a real terminal: the 30 lines of conference 2, area 1 in
// a page of 24 and one of 6, each followed by the pause prompt.
TEST_F(Qvadi, ViewerPagesOnATerminal) {
  testing_support::TmuxSession tmux(dir_.path());
  if (!tmux.Available()) GTEST_SKIP() << "tmux is not installed";
  // env -u removes inherited settings that could replace the real screen or keyboard. The closing
  // sleep keeps the pane open after the program ends, so its status can still be read.
  const std::string script = "cd " + testing_support::ShellQuoted(dir_.path().string()) +
                             " && env -u DOS_KEYBOARD -u DOS_KEYS -u DOS_SCREEN -u DOS_SCREEN_DUMP DOS_DRIVE_C=" +
                             testing_support::ShellQuoted(dir_.path().string()) + " HALCYON='C:\\BBS' " +
                             testing_support::ShellQuoted(QVADI_PATH) + "; echo status=$?; exec sleep 600";
  ASSERT_TRUE(tmux.Start(script));
  ASSERT_TRUE(tmux.WaitFor("Make your move [1,2,3,4,Esc]:"));
  const std::string menu = tmux.Pane();
  EXPECT_NE(menu.find("QVADI 1.20 - Quiver Area Description Importer\n\n[MAiN MENU]\n 1. View a description"),
            std::string::npos)
      << menu;
  tmux.SendKeys({"1"});
  ASSERT_TRUE(tmux.WaitFor("Conerence   : 1__"));
  // The field opens holding 1, so it is erased before 2 is typed. Waiting for each prompt first
  // keeps keys from arriving early.
  tmux.SendKeys({"BSpace", "2", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("Area [0..3] :"));
  tmux.SendKeys({"1"});
  ASSERT_TRUE(tmux.WaitFor("(Pause)...Press SPACE to resume"));
  std::string pane = tmux.Pane();
  EXPECT_NE(pane.find("line 24 of a description longer than a page.\n(Pause)...Press SPACE to resume"),
            std::string::npos)
      << pane;
  EXPECT_EQ(pane.find("line 25 of"), std::string::npos) << pane;
  tmux.SendKeys({"Space"});
  ASSERT_TRUE(tmux.WaitFor("line 30 of"));
  ASSERT_TRUE(tmux.WaitFor("(Pause)...Press SPACE to resume"));
  pane = tmux.Pane();
  EXPECT_NE(pane.find("line 30 of a description longer than a page.\n(Pause)...Press SPACE to resume"),
            std::string::npos)
      << pane;
  tmux.SendKeys({"Space"});
  ASSERT_TRUE(tmux.WaitFor("[MAiN MENU]"));
  tmux.SendKeys({"4"});
  ASSERT_TRUE(tmux.WaitFor("status=0"));
}

}  // namespace
