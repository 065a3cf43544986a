// The LZH reader over archives put together from the format's offsets.
#include "lzh_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "archive_test_support.h"
#include "dos_drive.h"
#include "lzh_extraction.h"
#include "path_strings.h"

namespace archive {
namespace {

using archive_test::LzhArchive;
using archive_test::LzhEntrySpec;
using archive_test::Stored;

// The hooks are plain functions without data of their own, so they record their calls in this
// global list. Tests compare it as a whole, which checks order, arguments and the absence of
// further calls.
std::vector<std::string> g_events;

void ScanHook(std::string_view name) { g_events.push_back("scan " + std::string(name)); }
void BeforeHook(char method, std::string_view name) {
  // The method arrives as one character, the digit of the method name: "-lh0-" is logged as
  // "before 0 A.TXT".
  g_events.push_back(std::string("before ") + method + " " + std::string(name));
}
// The reply of AfterHook: true goes on to the next entry, false ends the archive.
bool g_afterAnswer = true;
bool AfterHook(const LzhHeaderRecord&, std::string_view name, std::uint16_t status) {
  g_events.push_back("after " + std::string(name) + " " + std::to_string(status));
  return g_afterAnswer;
}
// A false answer leaves the entry out, and neither the before nor the after hook is called for it.
bool SkipB(const LzhHeaderRecord& h, std::string_view) { return h.Name.view() != "B.TXT"; }

class LzhReaderTest : public ::testing::Test {
 protected:
  // The reader keeps its options, status, output directory and hooks in globals, so each test
  // starts by setting them back. Several tests compare the full event list and would fail if a
  // hook from an earlier test were still set.
  void SetUp() override {
    PathStringsInit();
    LzhReaderInit();
    ArchiveOptions = 0;
    ArchiveStatus = 0;
    OutputDir = "";
    MaskUpCase = RunTimeUpCase;
    g_events.clear();
    g_afterAnswer = true;
  }
  void TearDown() override {
    // The archive is closed here, before the members are destroyed and the drive that holds the
    // file goes away.
    CloseLzhArchive();
    FreeMaskList(masks);
    LzhReaderInit();
    ArchiveOptions = 0;
    OutputDir = "";
  }
  void Open(const std::string& bytes) {
    drive.Put("TEST.LZH", bytes);
    OpenLzhArchive("test.lzh");
  }
  testing_support::DosDriveC drive;
  MaskList masks;
};

TEST_F(LzhReaderTest, FindsTheFirstHeaderBehindAProgram) {
  std::string program(1000, 'P');
  Open(program + LzhArchive({Stored("A.TXT", "hello")}));
  ASSERT_EQ(ArchiveStatus, 0);
  EXPECT_EQ(LzhArchiveName(), "TEST.LZH");
  LzhHeaderRecord h;
  std::uint32_t data = 0;
  RewindLzhArchive();
  ASSERT_TRUE(ReadLzhHeader(h, data));
  EXPECT_EQ(h.Name.str(), "A.TXT");
  // 1000 bytes of program, 24 of fixed header fields and 5 for the name put the data at offset
  // 1029.
  EXPECT_EQ(data, 1000u + 24 + 5);
  // The unary plus passes gtest a plain value instead of a reference to the record's field.
  EXPECT_EQ(+h.OriginalSize, 5u);
  // The end of the archive and a damaged header both return false; only ArchiveStatus tells them
  // apart.
  EXPECT_FALSE(ReadLzhHeader(h, data));
  EXPECT_EQ(ArchiveStatus, 0) << "a header-size byte of 0 ends the archive";
}

TEST_F(LzhReaderTest, NotAnArchive) {
  // In turn: no header at all, a method text without a header around it, an empty file, and a
  // valid archive that begins only at offset 2048, too far in for the search to find it.
  for (const std::string& bytes : {std::string(3000, 'x'), std::string("-lh0-"), std::string(),
                                   std::string(2048, 'x') + LzhArchive({Stored("A", "a")})}) {
    CloseLzhArchive();
    Open(bytes);
    EXPECT_EQ(ArchiveStatus, 9965) << bytes.size();
  }
  CloseLzhArchive();
  OpenLzhArchive("MISSING.LZH");
  // A missing file gives the DOS code for "file not found", distinct from the 9965 of a file that
  // holds no archive.
  EXPECT_EQ(ArchiveStatus, 2);
}

TEST_F(LzhReaderTest, LevelOneDirectoryHeader) {
  LzhEntrySpec e = Stored("A.TXT", "data", 1);
  // Each extended header takes its data plus 3 bytes, one for the type and two for the size of the
  // next: 5, 7, 7 and 5 here. The type 0x54 has no field in the record, but its 7 bytes still have
  // to be stepped over.
  e.ext = {{0x00, std::string("\x12\x34", 2)}, {0x02, std::string("DOC\xFF", 4)}, {0x54, "XXXX"},
           {0x40, std::string("\x20\x00", 2)}};
  Open(LzhArchive({e}));
  ASSERT_EQ(ArchiveStatus, 0);
  LzhHeaderRecord h;
  std::uint32_t data = 0;
  ASSERT_TRUE(ReadLzhHeader(h, data));
  EXPECT_EQ(h.Name.str(), "DOC\\A.TXT");
  EXPECT_EQ(+h.DirExtSize, 7);
  EXPECT_EQ(+h.CrcExtSize, 5);
  EXPECT_EQ(+h.AttrExtSize, 5);
  EXPECT_EQ(+h.NextSize, 0);
  EXPECT_EQ(h.OsId, 'M');
  EXPECT_EQ(h.Level, 1);
  // The data follows the last extended header.
  EXPECT_EQ(data, 27u + 5 + 5 + 7 + 7 + 5);
  // Option 1 recreates stored directories below the output directory, and makes OUT itself. The
  // mask is compared with the joined name DOC\A.TXT.
  SetArchiveOption(1);
  ASSERT_TRUE(AddMask("DOC\\*.TXT", masks));
  SetOutputDir("OUT");
  LzhExtractMatching(masks);
  EXPECT_EQ(ArchiveStatus, 0);
  EXPECT_EQ(drive.Get("OUT/DOC/A.TXT"), "data");
}

TEST_F(LzhReaderTest, BadChecksumExtractsNothing) {
  LzhEntrySpec bad = Stored("B.TXT", "bbb");
  bad.badChecksum = true;
  Open(LzhArchive({Stored("A.TXT", "aaa"), bad}));
  // Opening looks no further than the first header, so the damage in the second is not known yet.
  ASSERT_EQ(ArchiveStatus, 0);
  LzhExtractMatching(masks);
  EXPECT_EQ(ArchiveStatus, 9964);
  // All headers are checked before the first entry is written, which is why the sound A.TXT is not
  // extracted either.
  EXPECT_FALSE(drive.Has("A.TXT"));
}

TEST_F(LzhReaderTest, HeaderErrors) {
  std::string cases[] = {
      // a method field without its closing '-' in the second header
      [] {
        LzhEntrySpec b = Stored("B.TXT", "bbb");
        b.method = "-lh0x";
        return LzhArchive({Stored("A.TXT", "aaa"), b});
      }(),
      // level 2 (a 16-bit header size) fails the checksum
      [] {
        std::string a = LzhArchive({Stored("A.TXT", "aaa")});
        // Offset 20 is the level byte. The checksum is left as it was and no longer fits the
        // changed header.
        a[20] = 2;
        return a;
      }(),
      // an extended header shorter than its own fields
      [] {
        LzhEntrySpec e = Stored("A.TXT", "aaa", 1);
        e.ext = {{0x00, ""}};
        std::string a = LzhArchive({e});
        // Offset 30 follows the 22 fixed bytes, the 5 of the name, the CRC and the system byte.
        // With empty data the size there is 3, the least possible; 2 is too small for the type and
        // the next size.
        a[22 + 5 + 3] = 2;  // the first extended header's size
        // The byte went from 3 to 2, so the checksum drops by 1 as well. Otherwise the checksum
        // would fail first and the size would not be tested.
        a[1] = static_cast<char>(a[1] - 1);
        return a;
      }(),
  };
  for (const std::string& bytes : cases) {
    CloseLzhArchive();
    Open(bytes);
    ASSERT_EQ(ArchiveStatus, 0);
    LzhExtractMatching(masks);
    EXPECT_EQ(ArchiveStatus, 9964);
  }
}

TEST_F(LzhReaderTest, NoMatchStillScans) {
  Open(LzhArchive({Stored("A.TXT", "a")}));
  SetLzhScanHook(ScanHook);
  ASSERT_TRUE(AddMask("*.DOC", masks));
  LzhExtractMatching(masks);
  EXPECT_EQ(ArchiveStatus, 19906);
  // The scan hook reports the archive once, before it is known whether anything matches.
  EXPECT_EQ(g_events, std::vector<std::string>{"scan TEST.LZH"});
}

TEST_F(LzhReaderTest, StoredDirectoriesAndOptionOne) {
  // The second name starts with a backslash, which is dropped so that it joins the same OUT\SUB as
  // the first.
  Open(LzhArchive({Stored("SUB\\A.TXT", "one"), Stored("\\SUB\\B.TXT", "two")}));
  SetOutputDir("OUT");
  SetArchiveOption(1);
  LzhExtractMatching(masks);
  EXPECT_EQ(ArchiveStatus, 0);
  EXPECT_EQ(drive.Get("OUT/SUB/A.TXT"), "one");
  EXPECT_EQ(drive.Get("OUT/SUB/B.TXT"), "two");
  ClearArchiveOption(1);
  // The same open archive can be extracted again. OUT exists from the first pass, and now the
  // files go directly into it.
  LzhExtractMatching(masks);
  EXPECT_EQ(drive.Get("OUT/A.TXT"), "one");
  EXPECT_EQ(drive.Get("OUT/B.TXT"), "two");
}

TEST_F(LzhReaderTest, HooksInOrderAndTheAfterHookStops) {
  Open(LzhArchive({Stored("A.TXT", "a"), Stored("B.TXT", "b"), Stored("C.TXT", "c")}));
  SetLzhScanHook(ScanHook);
  SetLzhBeforeEntryHook(BeforeHook);
  SetLzhAfterEntryHook(AfterHook);
  SetLzhNameFilterHook(SkipB);
  LzhExtractMatching(masks);
  EXPECT_EQ(ArchiveStatus, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"scan TEST.LZH", "before 0 A.TXT", "after A.TXT 0", "before 0 C.TXT",
                                                "after C.TXT 0"}));
  EXPECT_FALSE(drive.Has("B.TXT"));

  // An answer false stops the archive with the entry's status.
  g_events.clear();
  SetLzhNameFilterHook(nullptr);
  g_afterAnswer = false;
  LzhExtractMatching(masks);
  EXPECT_EQ(g_events, (std::vector<std::string>{"scan TEST.LZH", "before 0 A.TXT", "after A.TXT 0"}));
}

TEST_F(LzhReaderTest, EntryConditionsGoOnWithTheAfterHook) {
  LzhEntrySpec bad = Stored("B.TXT", "bbb");
  // Flipping one bit makes the stored CRC wrong whatever the right value is.
  bad.crc ^= 1;
  LzhEntrySpec lh2 = Stored("C.TXT", "ccc");
  lh2.method = "-lh2-";
  Open(LzhArchive({Stored("A.TXT", "a"), bad, lh2, Stored("..", "x"), Stored("D.TXT", "d")}));
  SetLzhAfterEntryHook(AfterHook);
  LzhExtractMatching(masks);
  // The hook answered true to each condition, so none of them remains as the status of the
  // archive: 19962 for the CRC, 19960 for the method and 19963 for a file that cannot be created.
  EXPECT_EQ(ArchiveStatus, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"after A.TXT 0", "after B.TXT 19962", "after C.TXT 19960",
                                                "after .. 19963", "after D.TXT 0"}));
  EXPECT_EQ(drive.Get("B.TXT"), "bbb") << "a CRC mismatch leaves the file";
  EXPECT_FALSE(drive.Has("C.TXT")) << "an unknown method deletes it";
  EXPECT_EQ(drive.Get("D.TXT"), "d");

  // Without an after hook the first condition ends the archive.
  SetLzhAfterEntryHook(nullptr);
  LzhExtractMatching(masks);
  EXPECT_EQ(ArchiveStatus, 19962);
}

TEST_F(LzhReaderTest, TotalSizeOfMatchingEntries) {
  Open(LzhArchive({Stored("A.TXT", "12345"), Stored("B.DOC", "123"), Stored("C.TXT", "1234567")}));
  SetLzhScanHook(ScanHook);
  // With no masks every entry counts: 5 + 3 + 7 = 15. With *.TXT the 3 bytes of B.DOC drop out,
  // leaving 12.
  EXPECT_EQ(LzhTotalMatchingSize(masks), 15);
  ASSERT_TRUE(AddMask("*.TXT", masks));
  EXPECT_EQ(LzhTotalMatchingSize(masks), 12);
  // Each of the two walks calls the scan hook once.
  EXPECT_EQ(g_events.size(), 2u);
  // The walk can be repeated and followed by an extraction.
  LzhExtractMatching(masks);
  EXPECT_EQ(ArchiveStatus, 0);
  EXPECT_TRUE(drive.Has("C.TXT"));
  EXPECT_FALSE(drive.Has("B.DOC"));
}

TEST_F(LzhReaderTest, ACompressedSizeThatWrapsEndsTheWalk) {
  LzhEntrySpec e = Stored("A.TXT", "abc");
  std::string a = LzhArchive({e});
  // A compressed size that would bring the walk back to this header.
  const std::uint32_t size = 0xFFFFFFFFu - 26;
  // The compressed size is stored at offset 7 with its lowest byte first.
  for (int i = 0; i < 4; ++i) a[7 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  unsigned sum = 0;
  // The checksum is the low byte of the sum over everything after the first two bytes, here
  // offsets 2 to 28. It has to be right again, or the header would be refused for its checksum
  // with the same status 9964 and the wrap would not be tested.
  for (std::size_t i = 2; i < 24 + 5; ++i) sum += static_cast<unsigned char>(a[i]);
  a[1] = static_cast<char>(sum & 0xFF);
  Open(a);
  EXPECT_EQ(LzhTotalMatchingSize(masks), 0);
  EXPECT_EQ(ArchiveStatus, 9964);
}

}  // namespace
}  // namespace archive
