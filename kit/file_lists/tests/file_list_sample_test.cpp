// The file-list reader, its searches and the animation on the sample BBS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "file_lists/tests/file_list_test_support.h"
#include "run_program.h"
#include "runtime/runtime.h"
#include "file_lists/scan_animation.h"

namespace {

using file_list_test::EntryView;
using file_list_test::ReadBackward;
using file_list_test::ReadForward;

// A generator program builds one sample BBS in a temporary directory, which all the tests of the
// suite read as drive C. Before a test the drive, the BBS directory, the clock and the animation
// are set, since they are global to the process. Lists then go through the readers and searches,
// and the results are compared with known names, between the two directions, or with a separate
// look at the raw text. Without the generator the tests are skipped.
class FileListSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef MAKE_SAMPLE_BBS_PATH
    // Built once for the whole suite, because the generator writes thousands of entries. The
    // pointer stays null when no generator path is compiled in, and SetUp takes that as the sign
    // to skip.
    dir_ = new testing_support::TempDir;
    testing_support::ProgramRun run;
    run.program = MAKE_SAMPLE_BBS_PATH;
    run.args = {dir_->path().string()};
    run.mergeStderr = true;
    const auto result = testing_support::RunProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.output;
#endif
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "the sample generator is not built";
    setenv("DOS_DRIVE_C", dir_->path().c_str(), 1);
    kit::SetReaderBbsDirectory("C:\\BBS");
    kit::ResetScanAnimation();
    // The clock is fixed at noon on 15 June 1996 (months count from 0), because the search for new
    // files counts its days back from it and the sample's dates do not move.
    std::tm tm{};
    tm.tm_year = 96;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    platform::SetClock(static_cast<long long>(timegm(&tm)));
  }
  // This also runs after a skipped SetUp, so it may not rely on a sample directory or a loaded
  // animation.
  void TearDown() override {
    platform::SetClock(-1);
    kit::FreeScanAnimation();
    unsetenv("DOS_DRIVE_C");
  }

  // The header lines of a list's raw text, found independently of the
  // reader: the lines that start with none of ' ', '>', '^', '.'.
  static std::vector<std::string> RawHeaders(const std::string& hostList) {
    std::vector<std::string> names;
    std::istringstream lines(testing_support::ReadFileBytes(hostList));
    std::string line;
    while (std::getline(lines, line)) {
      // The line is split at the line feed, so the carriage return has to go, or a blank line
      // would pass for a header.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ' ' || line[0] == '>' || line[0] == '^' || line[0] == '.' || line[0] == '\x1a')
        continue;
      // A line without a space is taken whole, since the search then gives the largest length.
      // Names are not cut here as the reader cuts them, so the sample's must fit the record.
      names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
  }
  static std::string Host(const std::string& dosName) {
    // The first three characters, the drive and its backslash, are dropped, because the temporary
    // directory stands for the root of C.
    std::string rest = dosName.substr(3);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return (dir_->path() / rest).string();
  }

  static testing_support::TempDir* dir_;
};

testing_support::TempDir* FileListSample::dir_ = nullptr;

// A name without an extension gets no point, so README compares equal to the word in the list.
std::string FullName(const EntryView& v) { return v.ext.empty() ? v.name : v.name + "." + v.ext; }

TEST_F(FileListSample, EveryListReadsAlikeForwardAndBackward) {
  struct Area {
    int conf, area;
  };
  const Area areas[] = {{1, 1}, {1, 2}, {1, 3}, {1, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 0}};
  for (const Area& a : areas) {
    // The reason for stopping is kept, because an error would also end the loop, and two lists
    // broken off alike would still compare equal.
    std::uint8_t endForward = 0, endBackward = 0;
    const auto forward = ReadForward(a.conf, a.area, 60, &endForward);
    const auto backward = ReadBackward(a.conf, a.area, &endBackward);
    EXPECT_EQ(endForward, kit::kEndOfList);
    EXPECT_EQ(endBackward, kit::kEndOfList);
    // The sizes must be equal before the loop below uses one index for both results.
    ASSERT_EQ(forward.size(), backward.size()) << a.conf << "/" << a.area;
    for (std::size_t i = 0; i < forward.size(); ++i) ASSERT_EQ(forward[i], backward[i]) << a.conf << "/" << a.area;
    // The same names as a plain look at the text gives.
    std::vector<std::string> names;
    for (const auto& v : forward) names.push_back(FullName(v));
    // The reader and this look at the text share no parsing code, so an entry that both directions
    // lose would be noticed.
    EXPECT_EQ(names, RawHeaders(Host(kit::FileListName(a.conf, a.area)))) << a.conf << "/" << a.area;
  }
  EXPECT_EQ(kit::CountFileAreas(3), 0);
  auto e = std::make_unique<kit::FileListEntry>();
  EXPECT_EQ(kit::GetFileEntry(3, 1, *e, true), kit::kNoFileAreas);
}

TEST_F(FileListSample, TheGeneratedUploadArea) {
  const auto entries = ReadForward(2, 3);
  ASSERT_EQ(entries.size(), 3002u);
  EXPECT_EQ(FullName(entries.front()), "PRG00001.ZIP");
  EXPECT_EQ(FullName(entries[entries.size() - 2]), "CRC16.PAS");
  int missing = 0, comments = 0, nukes = 0;
  std::string lastDate;
  for (const auto& v : entries) {
    missing += v.exists ? 0 : 1;
    for (const auto& l : v.lines) {
      // The first character tells the kind of line: '>' a comment, '^' a nuke. Each comparison
      // adds 1 or 0.
      comments += l[0] == '>';
      nukes += l[0] == '^';
    }
    // Dates are written year, month, day with fixed widths, so comparing them as text gives their
    // order.
    EXPECT_GE(v.date, lastDate) << v;  // in date order
    lastDate = v.date;
    EXPECT_TRUE(v.pay == false) << v;  // every file of the conference is free
  }
  // The limits are loose; they make sure that the sample holds enough of these cases for the other
  // tests to mean something.
  EXPECT_GT(missing, 10);
  EXPECT_GT(comments, 10);
  EXPECT_GT(nukes, 5);
}

TEST_F(FileListSample, TheAwkwardCasesHaveAnAreaOfTheirOwn) {
  std::vector<std::string> names;
  for (const auto& v : ReadForward(2, 1)) names.push_back(FullName(v));
  EXPECT_EQ(names, (std::vector<std::string>{"TVISION.ZIP", "SWAG9605.ZIP", "ASYNC12.ZIP", "FOSSIL.DOC"}));
  const auto entries = ReadForward(2, 2);
  names.clear();
  for (const auto& v : entries) names.push_back(FullName(v));
  EXPECT_EQ(names, (std::vector<std::string>{"LONGDESC.TXT", "PASCAL60.ZIP", "GAPPED.TXT", "NUKEME.ZIP", "SEPARATE.PAS",
                                             "GONE.ZIP", "LASTLINE.PAS"}));
  // A line wider than the screen, cut when read backward.
  EXPECT_EQ(entries[0].lines[0].size(), 136u);
  // The same line has 136 characters forward, and the backward reader keeps its first 60.
  EXPECT_EQ(ReadBackward(2, 2)[0].lines[0].size(), 60u);
  EXPECT_EQ(entries[1].lines.size(), 60u);
  EXPECT_EQ(entries[1].comment, "Manual");
  EXPECT_EQ(entries[2].lines, (std::vector<std::string>{" A description with a blank line inside it:",
                                                        " the reader passes the blank line over."}));
  EXPECT_EQ(entries[3].lines.size(), 4u);
  EXPECT_FALSE(entries[3].exists);
  EXPECT_FALSE(entries[5].exists);
  EXPECT_TRUE(entries[6].exists);
  EXPECT_EQ(entries[6].lines, std::vector<std::string>{" The list's last line has no line end."});
  const std::string raw = testing_support::ReadFileBytes(Host(kit::FileListName(2, 2)));
  // Checks the sample itself: with a line end here, the test of the last line above would prove
  // nothing.
  EXPECT_NE(raw.substr(raw.size() - 2), "\r\n");
}

TEST_F(FileListSample, MainAreas) {
  const auto utilities = ReadForward(1, 1);
  ASSERT_EQ(utilities.size(), 8u);
  EXPECT_EQ(FullName(utilities[5]), "README");
  EXPECT_TRUE(utilities[5].exists);
  // README has no extension, so the look-up must also find a file by its bare name.
  EXPECT_EQ(utilities[5].size, 1200);
  EXPECT_EQ(FullName(utilities[4]), "QEMM83.ZIP");
  EXPECT_FALSE(utilities[4].exists);
  EXPECT_TRUE(utilities[4].pay);
  EXPECT_EQ(utilities[7].comment, "Setup");
  EXPECT_EQ(utilities[7].lines, std::vector<std::string>{" No description found."});
  // The held files of Main lie under its third area, the uploads.
  EXPECT_EQ(kit::AreaDirectory(1, 0), "C:\\BBS\\CONF1\\UPLOADS\\HOLD\\");
  // Games' list is kept in the conference directory.
  EXPECT_EQ(kit::FileListName(1, 2), "C:\\BBS\\CONF1\\DIR2.TXT");
  // No line of Main's lists is wider than the screen.
  for (int area : {0, 1, 2, 3})
    for (const auto& v : ReadForward(1, area))
      for (const auto& l : v.lines) EXPECT_LE(l.size(), 46u) << v;
}

TEST_F(FileListSample, Searches) {
  auto e = std::make_unique<kit::FileListEntry>();
  // New files of the last 5 days in Main's uploads, newest first.
  std::vector<std::string> found;
  // The first call passes true to start the search, and the later ones false to go on from the
  // entry, which must stay the same object.
  for (auto r = kit::FindNewFileEntry(1, 3, *e, 5, true, true); r == kit::kEntryRead;
       r = kit::FindNewFileEntry(1, 3, *e, 5, false, true))
    found.push_back(kit::EntryFullName(*e));
  EXPECT_EQ(found, (std::vector<std::string>{"MODEMFAQ.TXT", "DIRSORT.ZIP"}));

  found.clear();
  for (auto r = kit::FindFileEntry(1, 1, *e, "*.ZIP", true); r == kit::kEntryRead;
       r = kit::FindFileEntry(1, 1, *e, "*.ZIP", false))
    found.push_back(kit::EntryFullName(*e));
  EXPECT_EQ(found, (std::vector<std::string>{"4DOS60.ZIP", "LIST90H.ZIP", "QEMM83.ZIP", "SCAN252.ZIP", "TDE41.ZIP"}));

  // A keyword over the generated area finds exactly the entries whose text
  // holds it.
  int hits = 0;
  // The keyword is given in lower case and matches regardless of case. The two brackets are put
  // around each hit in the description.
  for (auto r = kit::SearchFileEntries(2, 3, *e, "zmodem", "[", "]", true); r == kit::kEntryRead;
       r = kit::SearchFileEntries(2, 3, *e, "zmodem", "[", "]", false)) {
    ++hits;
    bool marked = false;
    // Hits appear in upper case between the marks. An entry whose name alone holds the word has no
    // marked line, so the name is checked as well.
    for (int i = 0; i < kit::DescriptionLineCount(*e); ++i)
      marked |= e->Description[i].str().find("[ZMODEM]") != std::string::npos;
    EXPECT_TRUE(marked || kit::EntryFullName(*e).find("ZMODEM") != std::string::npos);
  }
  int expected = 0;
  for (const auto& v : ReadForward(2, 3)) {
    bool has = FullName(v).find("ZMODEM") != std::string::npos;
    // The expected number comes from plain reading and a search in upper-cased text, so both
    // missed and surplus hits would show.
    for (const auto& l : v.lines) has |= kit::UpperCaseIntlText(l).find("ZMODEM") != std::string::npos;
    expected += has;
  }
  EXPECT_GT(expected, 100);
  EXPECT_EQ(hits, expected);
}

TEST_F(FileListSample, Animations) {
  std::vector<std::string> out;
  // The hook is a plain function pointer, so the lambda cannot capture the vector and reaches it
  // through this static pointer instead.
  static std::vector<std::string>* sink = nullptr;
  sink = &out;
  kit::SetOutputHook([](std::string_view t) { sink->emplace_back(t); });
  kit::LoadScanAnimation("C:\\QUIVER\\SCAN.QVS");
  EXPECT_EQ(kit::ScanFrameCount(), 4);
  EXPECT_EQ(kit::ScanCursorBack(), 1);
  // Loading again replaces the first animation: the count is 6, not 4 + 6, and the cursor-back
  // count is new too.
  kit::LoadScanAnimation("C:\\QUIVER\\DOTS.QVS");
  EXPECT_EQ(kit::ScanFrameCount(), 6);
  EXPECT_EQ(kit::ScanCursorBack(), 6);
  kit::SetScanAnimation(true);
  ReadForward(2, 3);
  // At one frame every 30 lines, more than 200 frames mean that over 6000 lines were counted.
  ASSERT_GT(out.size(), 200u);
  // The frame is six characters wide and the cursor goes back six, so the next frame lands exactly
  // on it.
  EXPECT_EQ(out[0], "o.....\x1b[6D");
  EXPECT_EQ(out[1], ".o....\x1b[6D");
}

}  // namespace
