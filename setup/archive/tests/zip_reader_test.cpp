// The ZIP reader over archives put together byte by byte: the backward
// search for the end record, the central directory walk, the entries it
// refuses, the hooks, the output files with their dates, and broken
// archives that end with the reader's status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_status.h"
#include "runtime/heap.h"
#include "path_strings.h"
#include "runtime/runtime.h"
#include "zip_archive_reader.h"
#include "zip_test_support.h"

namespace {

namespace fs = std::filesystem;
using archive::ArchiveStatus;
using ziptest::EntryLayout;
using ziptest::MakeEntry;

// What the hooks below record, and what they answer. Tests compare the list of calls as a whole,
// so order and number of calls count as much as their contents.
struct HookLog {
  std::vector<std::string> calls;
  bool filterAnswer = true;
  bool afterAnswer = true;
  // Negative means never stop; otherwise the number of the progress call that answers false.
  int stopProgressAfter = -1;
};
// Global because the hooks are plain functions; SetUp puts a fresh one in place for each test.
HookLog g_log;

bool LogFilter(const archive::ZipCentralHeader& central, std::string_view name) {
  g_log.calls.push_back("filter " + std::string(name) + " " + std::to_string(central.Method));
  return g_log.filterAnswer;
}
void LogScan(std::string_view name, const std::uint8_t* comment, std::uint16_t length) {
  g_log.calls.push_back("scan " + std::string(name) + " " +
                        (comment ? std::string(reinterpret_cast<const char*>(comment), length) : "nil") + " " +
                        std::to_string(length));
}
// Logs the method ahead of the name, the other way round from LogFilter.
void LogBefore(std::uint8_t method, std::string_view name) {
  g_log.calls.push_back("before " + std::to_string(method) + " " + std::string(name));
}
// The name arrives with the output directory in front, and the status is that of the entry, not of
// the archive.
bool LogAfter(const archive::ZipCentralHeader&, std::string_view name, std::uint16_t status) {
  g_log.calls.push_back("after " + std::string(name) + " " + std::to_string(status));
  return g_log.afterAnswer;
}
bool LogProgress(std::uint32_t done, std::uint32_t size) {
  g_log.calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(size));
  // Counts down and answers false on reaching zero: starting from 2, the first call leaves 1 and
  // goes on, the second leaves 0 and stops.
  return g_log.stopProgressAfter < 0 || --g_log.stopProgressAfter > 0;
}

// Gives each test an empty drive C: in a temporary directory with OUT as the output directory.
// Tests write ARC.ZIP, run the reader over it and then look at the status, the hook log and the
// files in OUT.
class ZipReader : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DOS_DRIVE_C", dir_.path().c_str(), 1);
    archive::PathStringsInit();
    platform::SetHeapSize(platform::kDefaultHeapBytes);
    platform::FileMode = 2;
    archive::ZipReaderInit();
    archive::ClearArchiveOption(0xFFFF);
    // Made here because without option 1 the reader does not create the output directory.
    fs::create_directory(dir_.path() / "OUT");
    archive::SetOutputDir("C:\\OUT");
    g_log = HookLog{};
  }
  // The reader keeps its options, hooks and output directory outside the fixture, so they are
  // reset for the next test. CloseZip also covers tests that leave their archive open.
  void TearDown() override {
    archive::CloseZip();
    archive::ZipReaderInit();
    archive::ClearArchiveOption(0xFFFF);
    archive::SetOutputDir("");
    // Undoes the small heap that the out-of-memory test sets.
    platform::SetHeapSize(platform::kDefaultHeapBytes);
  }

  fs::path Host(const std::string& relative) const { return dir_.path() / relative; }
  void WriteArchive(const std::string& bytes) { testing_support::WriteFileBytes(Host("ARC.ZIP"), bytes); }

  // Opens C:\ARC.ZIP, extracts what the masks select, closes it.
  std::uint16_t Extract(const std::vector<std::string>& masks = {}) {
    archive::OpenZip("C:\\ARC.ZIP");
    // An archive that did not open has nothing to extract or close.
    if (ArchiveStatus != 0) return ArchiveStatus;
    // Left empty when no masks are given, which selects every entry.
    archive::MaskList list;
    for (const auto& m : masks) EXPECT_TRUE(archive::AddMask(m, list));
    archive::ExtractMatchingZip(list);
    // Taken before CloseZip, so that the caller gets the status of the extraction itself.
    const std::uint16_t status = ArchiveStatus;
    archive::CloseZip();
    archive::FreeMaskList(list);
    return status;
  }

  // A missing file gives a marker text instead of an error, so a failed comparison shows plainly
  // that nothing was written.
  std::string Out(const std::string& relative) const {
    const fs::path p = Host("OUT/" + relative);
    return fs::exists(p) ? testing_support::ReadFileBytes(p) : std::string("<missing>");
  }
  // Lists directories too, with a slash at the end, so tests notice a directory made by mistake.
  // Sorting makes up for the iterator's unspecified order.
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(Host("OUT")))
      names.push_back(fs::relative(e.path(), Host("OUT")).generic_string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir dir_;
};

// With method 0 the packed bytes are the data itself.
EntryLayout Stored(const std::string& name, const std::string& data) { return MakeEntry(name, data, 0, data); }

// ---- the end record -------------------------------------------------------------------

TEST_F(ZipReader, EndRecordBehindAComment100BytesLongIsFoundInTheSecondWindow) {
  // The end record has 22 bytes, so with the comment it starts 122 bytes before the end, outside
  // the 64 bytes searched first.
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "hello")}, std::string(100, 'c')));
  EXPECT_EQ(Extract(), 0);
  EXPECT_EQ(Out("A.TXT"), "hello");
}

TEST_F(ZipReader, EndSignatureSearch) {
  struct Case {
    const char* label;
    std::string file;
    std::uint16_t status;
  };
  // The first window covers the last 64 bytes, from offset 136 on. A signature at 134 has two
  // bytes on each side of that border and is missed if the windows do not overlap.
  std::string straddling(200, 'x');
  straddling.replace(134, 4, "PK\x05\x06");  // 66 bytes before the end: two bytes in each window
  // Offset 150 is 50 bytes before the end, well inside the first window.
  std::string inFirst(200, 'x');
  inFirst.replace(150, 4, "PK\x05\x06");
  // Found only when the search goes all the way back to the first byte.
  std::string atStart(300, 'x');
  atStart.replace(0, 4, "PK\x05\x06");
  const Case cases[] = {
      {"30 bytes, no signature", std::string(30, 'x'), archive::kStatusNotZip},
      {"empty file", std::string(), archive::kStatusNotZip},
      {"2000 bytes, no signature", std::string(2000, 'x'), archive::kStatusNotZip},
      {"straddles two windows", straddling, 0},
      {"in the first window", inFirst, 0},
      {"at offset 0 of a longer file", atStart, 0},
      {"only three bytes of it at the end", std::string(100, 'x') + "PK\x05", archive::kStatusNotZip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteArchive(c.file);
    archive::OpenZip("C:\\ARC.ZIP");
    // Opening succeeds on the signature alone: the bytes behind it are just x, and they would
    // matter only to a walk of the directory.
    EXPECT_EQ(ArchiveStatus, c.status);
    archive::CloseZip();
  }
}

TEST_F(ZipReader, ReadOnlyArchiveCannotBeOpened) {
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "x")}));
  // Takes the write permission away; the reader opens archives for reading and writing, so reading
  // rights are not enough.
  fs::permissions(Host("ARC.ZIP"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  archive::OpenZip("C:\\ARC.ZIP");
  EXPECT_EQ(ArchiveStatus, archive::kStatusAccessDenied);
  archive::OpenZip("C:\\NONE.ZIP");
  // A missing file gives the DOS code 2, distinct from the refused access above.
  EXPECT_EQ(ArchiveStatus, 2);
}

// ---- entries ------------------------------------------------------------------------------

TEST_F(ZipReader, DirectoryEntriesAreSkippedAndPathsFollowOption1) {
  EntryLayout dirEntry = Stored("DOCS/", "");
  dirEntry.externalAttributes = 0x10;
  const std::string zip = ziptest::BuildZip({dirEntry, Stored("DOCS/A.TXT", "inside"), Stored("TOP.TXT", "top")});
  WriteArchive(zip);
  // Without option 1 the stored path is dropped: DOCS/A.TXT lands as A.TXT and the directory entry
  // leaves nothing behind.
  EXPECT_EQ(Extract(), 0);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"A.TXT", "TOP.TXT"}));
  EXPECT_EQ(Out("A.TXT"), "inside");

  fs::remove_all(Host("OUT"));  // option 1 also makes the output directory
  archive::SetArchiveOption(archive::kOptionUseDirectories);
  EXPECT_EQ(Extract(), 0);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"DOCS/", "DOCS/A.TXT", "TOP.TXT"}));
  EXPECT_EQ(Out("DOCS/A.TXT"), "inside");
}

TEST_F(ZipReader, UnsupportedAndEncryptedEntriesCreateNoFile) {
  struct Case {
    const char* name;
    std::uint16_t method, versionNeeded, flags;
    std::uint16_t status;
  };
  // Version 21 is refused while 0B14h passes, since just the low byte, 14h = 20, counts as the
  // version. Bit 0 of the flags marks an encrypted entry.
  const Case cases[] = {
      {"V21.TXT", 0, 21, 0, 19960}, {"M7.TXT", 7, 20, 0, 19960},  {"M9.TXT", 9, 20, 0, 19960},
      {"M12.TXT", 12, 20, 0, 19960}, {"ENC.TXT", 0, 20, 1, 19961}, {"V20.TXT", 0, 0x0B14, 0, 0},
  };
  std::vector<EntryLayout> entries;
  for (const Case& c : cases) {
    EntryLayout e = Stored(c.name, "data");
    e.method = c.method;
    e.versionNeeded = c.versionNeeded;
    e.flags = c.flags;
    entries.push_back(e);
  }
  WriteArchive(ziptest::BuildZip(entries));
  // The hook answers true, so each refusal is logged and the walk goes on; the archive as a whole
  // then ends with 0.
  archive::SetZipAfterEntryHook(LogAfter);
  EXPECT_EQ(Extract(), 0);
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back("after C:\\OUT\\" + std::string(c.name) + " " + std::to_string(c.status));
  EXPECT_EQ(g_log.calls, expected);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"V20.TXT"}));
}

// With no after hook to decide, the first entry that fails ends the walk and its status becomes
// the archive's. A.TXT, extracted before it, stays, and C.TXT is never reached.
TEST_F(ZipReader, WithoutAfterHookAnEntryConditionEndsTheArchive) {
  EntryLayout bad = Stored("BAD.TXT", "x");
  bad.method = 7;
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "a"), bad, Stored("C.TXT", "c")}));
  EXPECT_EQ(Extract(), 19960);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"A.TXT"}));
}

TEST_F(ZipReader, LongNameIsCutTo79AndTheRestOfTheHeaderStillRead) {
  // The digits at the end lie beyond the cut, so they would show up in the name if it were kept
  // too long.
  const std::string longName = std::string(90, 'N') + "0123456789";  // 100 characters
  EntryLayout first = Stored(longName, "first");
  // The explicit length is needed because the bytes contain zeros. Name, extra field and comment
  // must all be skipped in full, or the header of SECOND.TXT would be read from the wrong place.
  first.extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
  first.comment = "a comment";
  WriteArchive(ziptest::BuildZip({first, Stored("SECOND.TXT", "second")}));
  archive::SetZipBeforeEntryHook(LogBefore);
  archive::SetArchiveOption(archive::kOptionEntryComments | archive::kOptionKeepExtras);
  archive::OpenZip("C:\\ARC.ZIP");
  ASSERT_EQ(ArchiveStatus, 0);
  archive::MaskList none;
  archive::ExtractMatchingZip(none);
  EXPECT_EQ(ArchiveStatus, 0);
  // Option 4 is back after the walk; 8000h was cleared by the open.
  EXPECT_TRUE(archive::TestArchiveOption(archive::kOptionEntryComments));
  EXPECT_FALSE(archive::TestArchiveOption(archive::kOptionKeepExtras));
  // The output name is cut to 79 with the directory in front of it.
  const std::string cut = ("C:\\OUT\\" + longName.substr(0, 79)).substr(0, 79);
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"before 0 " + cut, "before 0 C:\\OUT\\SECOND.TXT"}));
  EXPECT_EQ(Out("SECOND.TXT"), "second");
}

TEST_F(ZipReader, MasksThatSelectNothingGive19906AfterTheScanHook) {
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "a"), Stored("B.DOC", "b")}, "the comment"));
  archive::SetZipScanHook(LogScan);
  // The scan hook runs before any mask is tried, so it is logged even though nothing matches.
  // Without the comment option it gets a null pointer and length 0.
  EXPECT_EQ(Extract({"*.EXE"}), 19906);
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"scan C:\\ARC.ZIP nil 0"}));
  g_log.calls.clear();
  // The hook stays set across the two extractions; this option makes it receive the comment, 11
  // characters long.
  archive::SetArchiveOption(archive::kOptionScanComment);
  EXPECT_EQ(Extract({"*.DOC"}), 0);
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"scan C:\\ARC.ZIP the comment 11"}));
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"B.DOC"}));
}

TEST_F(ZipReader, HooksAreCalledInOrder) {
  // Long enough for more than one progress report, while the one-byte entries give a single report
  // each.
  const std::string big = ziptest::SampleText(9000, 2);
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "a"), MakeEntry("B.TXT", big, 6, ziptest::Implode(big, false, true),
                                                                   ziptest::ImplodeFlags(false, true)),
                                  Stored("C.TXT", "c")}));
  archive::SetZipNameFilterHook(LogFilter);
  archive::SetZipScanHook(LogScan);
  archive::SetZipBeforeEntryHook(LogBefore);
  archive::SetZipAfterEntryHook(LogAfter);
  archive::SetZipProgressHook(LogProgress);
  EXPECT_EQ(Extract(), 0);
  // The scan comes once, then each entry runs through filter, before, progress and after. B.TXT
  // reports first at 8193 bytes, one past 8192, and again at its full size.
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{
                             "scan C:\\ARC.ZIP nil 0",
                             "filter C:\\OUT\\A.TXT 0", "before 0 C:\\OUT\\A.TXT", "progress 1/1", "after C:\\OUT\\A.TXT 0",
                             "filter C:\\OUT\\B.TXT 6", "before 6 C:\\OUT\\B.TXT", "progress 8193/9000",
                             "progress 9000/9000", "after C:\\OUT\\B.TXT 0",
                             "filter C:\\OUT\\C.TXT 0", "before 0 C:\\OUT\\C.TXT", "progress 1/1", "after C:\\OUT\\C.TXT 0"}));
  EXPECT_EQ(Out("B.TXT"), big);

  // A filter that answers false skips the entry without further calls.
  g_log = HookLog{};
  g_log.filterAnswer = false;
  // Clears the files of the first extraction, so that an empty OUT proves the filter kept A.TXT
  // from being written.
  fs::remove_all(Host("OUT"));
  fs::create_directory(Host("OUT"));
  // Status 0 and not 19906: the mask did match, and a refusal by the filter does not count as
  // finding nothing.
  EXPECT_EQ(Extract({"A.TXT"}), 0);
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"scan C:\\ARC.ZIP nil 0", "filter C:\\OUT\\A.TXT 0"}));
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(ZipReader, AfterHookAnsweringFalseStopsWithTheEntrysStatus) {
  EntryLayout bad = Stored("B.TXT", "b");
  // Any changed bit is enough for a mismatch; the data itself stays intact.
  bad.crc ^= 1;
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "a"), bad, Stored("C.TXT", "c")}));
  archive::SetZipAfterEntryHook(LogAfter);
  g_log.afterAnswer = false;
  EXPECT_EQ(Extract(), 0);  // the first entry's status, 0, stops the archive
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"A.TXT"}));
  g_log.calls.clear();
  // The masks leave out A.TXT, so B.TXT is now the first entry. Its mismatch is returned, and
  // C.TXT does not even reach the hook.
  EXPECT_EQ(Extract({"B.TXT", "C.TXT"}), 19962);
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"after C:\\OUT\\B.TXT 19962"}));
}

TEST_F(ZipReader, CrcMismatchKeepsTheFile) {
  EntryLayout bad = Stored("B.TXT", "contents");
  bad.crc = 0x12345678;
  WriteArchive(ziptest::BuildZip({bad}));
  // No after hook is set, so the entry's mismatch comes back as the archive's status.
  EXPECT_EQ(Extract(), 19962);
  EXPECT_EQ(Out("B.TXT"), "contents");
  // The value is the one computed from the data, not the wrong one stored in the header.
  EXPECT_EQ(archive::LastZipEntryCrc(), ziptest::Crc32("contents"));
}

TEST_F(ZipReader, OutputGetsTheEntrysDosDateAndTime) {
  EntryLayout e = Stored("DATED.TXT", "x");
  e.date = ziptest::DosDate(1994, 11, 30);
  // DOS times count in steps of two seconds, so an even second is needed for an exact comparison.
  e.time = ziptest::DosTime(23, 59, 58);
  WriteArchive(ziptest::BuildZip({e}));
  EXPECT_EQ(Extract(), 0);
  std::tm tm{};
  tm.tm_year = 94;
  // Months count from 0 here, so 10 is November; years count from 1900.
  tm.tm_mon = 10;
  tm.tm_mday = 30;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  tm.tm_isdst = -1;
  struct stat st {};
  ASSERT_EQ(stat(Host("OUT/DATED.TXT").c_str(), &st), 0);
  // mktime reads its fields as local time, so the DOS date and time must be taken as local time
  // too.
  EXPECT_EQ(st.st_mtime, mktime(&tm));
}

TEST_F(ZipReader, DecoderFailuresDeleteTheOutputFile) {
  // A deflated entry whose first block has type 3.
  EntryLayout bad = MakeEntry("BAD.TXT", "whatever", 8, std::string("\x07\x00", 2));
  // A sound entry behind the bad one shows that the decoder's failure does not spoil the next
  // entry.
  const std::string text = ziptest::SampleText(30000, 4);
  EntryLayout good = MakeEntry("GOOD.TXT", text, 1, ziptest::Shrink(text));
  WriteArchive(ziptest::BuildZip({bad, good}));
  archive::SetZipAfterEntryHook(LogAfter);
  EXPECT_EQ(Extract(), 0);
  // The failure is reported for BAD.TXT alone, and since the hook answers true the archive ends
  // with 0.
  EXPECT_EQ(g_log.calls, (std::vector<std::string>{"after C:\\OUT\\BAD.TXT 9964", "after C:\\OUT\\GOOD.TXT 0"}));
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"GOOD.TXT"}));
}

TEST_F(ZipReader, ProgressHookStopsTheEntryWith2926) {
  const std::string text = ziptest::SampleText(30000, 5);
  WriteArchive(ziptest::BuildZip({MakeEntry("T.TXT", text, 6, ziptest::Implode(text, true, false),
                                            ziptest::ImplodeFlags(true, false)),
                                  Stored("NEXT.TXT", "n")}));
  archive::SetZipProgressHook(LogProgress);
  // The first report goes on and the second stops, when part of the 30000 bytes has already been
  // decoded.
  g_log.stopProgressAfter = 2;
  EXPECT_EQ(Extract(), archive::kStatusStopped);
  // The partial T.TXT is deleted and NEXT.TXT never started: a stop ends the whole archive, not
  // just one entry.
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(ZipReader, TotalMatchingSizeCountsEveryMatchingHeader) {
  EntryLayout dirEntry = Stored("DOCS/", "");
  dirEntry.externalAttributes = 0x10;
  dirEntry.size = 7;  // directories count with whatever size they claim
  WriteArchive(ziptest::BuildZip({dirEntry, Stored("DOCS/A.TXT", std::string(1000, 'a')),
                                  Stored("B.TXT", std::string(20, 'b')), Stored("C.DOC", std::string(300, 'c'))}));
  archive::SetZipScanHook(LogScan);
  archive::OpenZip("C:\\ARC.ZIP");
  ASSERT_EQ(ArchiveStatus, 0);
  archive::MaskList all, txt, none;
  ASSERT_TRUE(archive::AddMask("*.TXT", txt));
  ASSERT_TRUE(archive::AddMask("*.EXE", none));
  // 7 + 1000 + 20 + 300 = 1327 for the empty list, which matches everything; *.TXT leaves 1000 +
  // 20 = 1020.
  EXPECT_EQ(archive::ZipTotalMatchingSize(all), 1327);
  EXPECT_EQ(archive::ZipTotalMatchingSize(txt), 1020);
  EXPECT_EQ(archive::ZipTotalMatchingSize(none), 0);
  EXPECT_EQ(ArchiveStatus, 0);  // no 19906 here
  // One scan call for each of the three size walks.
  EXPECT_EQ(g_log.calls.size(), 3u);
  // The walks leave the archive ready for the extraction.
  archive::ExtractMatchingZip(txt);
  EXPECT_EQ(ArchiveStatus, 0);
  EXPECT_EQ(OutFiles(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  archive::FreeMaskList(txt);
  archive::FreeMaskList(none);
}

TEST_F(ZipReader, KeptCommentWithOption8000) {
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "a")}, "kept"));
  archive::OpenZip("C:\\ARC.ZIP");
  ASSERT_EQ(ArchiveStatus, 0);
  // Set after the open, because opening clears this option.
  archive::SetArchiveOption(archive::kOptionKeepExtras);
  archive::MaskList all;
  // The walk over the directory is what picks up the comment; closing the archive drops it again.
  EXPECT_EQ(archive::ZipTotalMatchingSize(all), 1);
  EXPECT_EQ(archive::ZipKeptComment(), "kept");
  archive::CloseZip();
  EXPECT_EQ(archive::ZipKeptComment(), "");
}

// ---- names that would leave the output directory -------------------------------------------

TEST_F(ZipReader, StoredNamesNeverLeaveTheOutputDirectory) {
  // Parent steps with either slash, drive letters with and without a root, leading slashes, dots
  // in mid-path and a name of dots alone.
  const std::vector<std::string> names = {"../UP.TXT",      "..\\UP2.TXT",      "C:\\ROOT1.TXT", "C:ROOT2.TXT",
                                          "\\ROOT3.TXT",    "/ROOT4.TXT",       "SUB/../../UP3.TXT",
                                          "A/./../B/X.TXT", "D:\\X\\..\\Y.TXT", "...", "SUB/"};
  for (bool useDirs : {false, true}) {
    SCOPED_TRACE(useDirs);
    fs::remove_all(Host("OUT"));
    fs::create_directory(Host("OUT"));
    archive::ClearArchiveOption(0xFFFF);
    if (useDirs) archive::SetArchiveOption(archive::kOptionUseDirectories);
    std::vector<EntryLayout> entries;
    // Each file holds its own stored name, so its contents tell which entry wrote it.
    for (const auto& n : names) entries.push_back(Stored(n, n));
    WriteArchive(ziptest::BuildZip(entries));
    archive::SetZipAfterEntryHook(LogAfter);
    // The status is not checked, as some of these names may be refused; what counts is where files
    // end up.
    Extract();
    // Nothing but the archive and the output directory in the drive.
    std::vector<std::string> top;
    for (auto& e : fs::directory_iterator(dir_.path())) top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"ARC.ZIP", "OUT"}));
    for (const std::string& f : OutFiles()) EXPECT_EQ(f.find(".."), std::string::npos) << f;
  }
  // OUT still holds the second pass, the one with directories on. Dot parts are dropped, not
  // resolved: A/./../B/X.TXT gives A/B/X.TXT, where resolving would give B/X.TXT. A drive and root
  // are cut off in the same way.
  EXPECT_EQ(Out("UP.TXT"), "../UP.TXT");
  EXPECT_EQ(Out("ROOT1.TXT"), "C:\\ROOT1.TXT");
  EXPECT_EQ(Out("A/B/X.TXT"), "A/./../B/X.TXT");
  EXPECT_EQ(Out("X/Y.TXT"), "D:\\X\\..\\Y.TXT");
}

// ---- broken archives -----------------------------------------------------------------------

TEST_F(ZipReader, BadSignatureInTheDirectoryPreventsAnyExtraction) {
  std::string zip = ziptest::BuildZip({Stored("A.TXT", "a"), Stored("B.TXT", "b")});
  // Searching from the end finds the header of B.TXT, the last one in the directory.
  const std::size_t second = zip.rfind(std::string("PK\x01\x02", 4));
  zip[second + 3] = 9;
  WriteArchive(zip);
  EXPECT_EQ(Extract(), archive::kStatusBadFormat);
  // Even A.TXT, whose header is sound, is not written: the directory is walked to its end before
  // the first entry is extracted.
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(ZipReader, HeadersClaimingMoreThanTheArchiveHolds) {
  const std::string text = ziptest::SampleText(5000, 9);
  struct Case {
    const char* label;
    std::function<void(EntryLayout&)> change;
    std::function<void(std::string&)> cut;
    std::uint16_t status;
  };
  // The archive has no comment, so the end record is its last 22 bytes, and the directory offset
  // lies 16 bytes into it.
  auto centralOffsetField = [](std::string& zip) { return zip.size() - 22 + 16; };
  // Setting the offset's third byte to 7Fh points at least 8,323,072 bytes into a file of a few
  // thousand. Cutting 5 bytes leaves the signature but not the whole record. The last case claims
  // a 64-byte comment where none follows.
  const Case cases[] = {
      {"directory offset beyond the file", nullptr,
       [&](std::string& z) { z[centralOffsetField(z) + 2] = 0x7F; }, archive::kStatusReadPastEof},
      {"end record cut short", nullptr, [](std::string& z) { z.resize(z.size() - 5); }, archive::kStatusReadPastEof},
      {"comment longer than the file", nullptr, [](std::string& z) { z[z.size() - 2] = 0x40; },
       archive::kStatusReadPastEof},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EntryLayout e = Stored("A.TXT", text);
    if (c.change) c.change(e);
    std::string zip = ziptest::BuildZip({e});
    if (c.cut) c.cut(zip);
    WriteArchive(zip);
    EXPECT_EQ(Extract(), c.status);
  }
}

TEST_F(ZipReader, CompressedSizeBeyondTheArchiveEndsEveryDecoder) {
  const std::string text = ziptest::SampleText(20000, 10);
  // One entry each for shrink, reduce, implode and plain storing, all made from the same text.
  const std::vector<EntryLayout> packed = {
      MakeEntry("S.TXT", text, 1, ziptest::Shrink(text)),
      MakeEntry("R.TXT", text, 3, ziptest::Reduce(text, 2)),
      MakeEntry("I.TXT", text, 6, ziptest::Implode(text, true, true), ziptest::ImplodeFlags(true, true)),
      MakeEntry("T.TXT", text, 0, text),
  };
  for (const EntryLayout& original : packed) {
    SCOPED_TRACE(original.name);
    // The entry's data is cut in half and the directory claims the whole.
    EntryLayout e = original;
    std::string zip = ziptest::BuildZip({e});
    // The local header has 30 fixed bytes and then the name; these entries carry no extra field.
    const std::size_t dataStart = 30 + e.name.size();
    const std::size_t half = e.packed.size() / 2;
    zip = zip.substr(0, dataStart + half);
    // A central directory right after the cut data that still claims the
    // full compressed size.
    EntryLayout claim = e;
    std::string tail = ziptest::BuildZip({claim});
    // From the first central signature to the end lie the central header and the end record, both
    // still claiming the full size. The header's local offset stays valid, as the cut entry keeps
    // its place at the start.
    const std::size_t centralAt = tail.find(std::string("PK\x01\x02", 4));
    std::string central = tail.substr(centralAt);
    // Move the directory offset to where it now lies.
    const std::uint32_t offset = static_cast<std::uint32_t>(zip.size());
    // With no comment the end record is the last 22 bytes, and its directory offset, at 16, is
    // rewritten low byte first.
    const std::size_t field = central.size() - 22 + 16;
    for (int k = 0; k < 4; ++k) central[field + k] = static_cast<char>((offset >> (8 * k)) & 0xFF);
    WriteArchive(zip + central);
    const std::uint16_t status = Extract();
    // The missing half is replaced by directory bytes and then the end of the file. A decoder may
    // reject that or turn it into wrong data that fails the CRC, so either status will do.
    EXPECT_TRUE(status == 19962 || status == archive::kStatusBadFormat) << status;
  }
}

TEST_F(ZipReader, NoMemoryForTheBuffersGives8) {
  WriteArchive(ziptest::BuildZip({Stored("A.TXT", "a")}));
  archive::OpenZip("C:\\ARC.ZIP");
  ASSERT_EQ(ArchiveStatus, 0);
  archive::MaskList all;
  // Lowered after the open, so that the shortage strikes the extraction's buffers and not the
  // opening of the archive.
  platform::SetHeapSize(6000);
  archive::ExtractMatchingZip(all);
  EXPECT_EQ(ArchiveStatus, archive::kStatusNoMemory);
  // The buffers are claimed before any output, so running out of memory leaves no empty file.
  EXPECT_TRUE(OutFiles().empty());
}

}  // namespace
