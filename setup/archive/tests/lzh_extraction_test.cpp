// One LZH entry at a time: the -lh0-, -lh1- and -lh5- paths, their
// statuses and what they leave on disk.
#include "lzh_extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive_test_support.h"
#include "dos_drive.h"
#include "runtime/heap.h"
#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive {
namespace {

using namespace archive_test;

// Made with jlha (a0 and a1, the files dated 2003-04-05 06:07:08) from
// TEXT.TXT = TestData(40000, 11), NOISE.BIN = TestData(3000, 12, false)
// (stored as -lh0-: it does not compress) and SUB/SMALL.TXT =
// TestData(900, 13).
std::string Fixture(const std::string& name) {
  return testing_support::ReadFileBytes(std::string(ARCHIVE_FIXTURES_DIR) + "/" + name);
}

int g_progressCalls = 0;
int g_stopAt = 0;
// Answers false at call number g_stopAt. The count is raised first and so starts at 1, which means
// that a g_stopAt of 0 stops nothing.
bool CountProgress(std::uint32_t, std::uint32_t) { return ++g_progressCalls != g_stopAt; }

std::vector<std::uint16_t> g_statuses;
// Answers true whatever the status, so that the entries after a failed one are still tried and
// recorded.
bool Collect(const LzhHeaderRecord&, std::string_view, std::uint16_t status) {
  g_statuses.push_back(status);
  return true;
}

// The reader, the options and the status are global, so they are set up afresh around each test.
// Extract does the common work: it writes the bytes to the drive, opens them as an archive and
// extracts every entry.
class LzhExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathStringsInit();
    LzhReaderInit();
    ArchiveOptions = 0;
    ArchiveStatus = 0;
    OutputDir = "";
    g_progressCalls = 0;
    g_stopAt = 0;
    g_statuses.clear();
  }
  void TearDown() override {
    // The drive is a member and goes away only after TearDown, so the archive is closed while its
    // file still exists.
    CloseLzhArchive();
    LzhReaderInit();
    ArchiveOptions = 0;
  }
  // Returns the status of opening if that fails, otherwise that of the whole run. A bad CRC or an
  // unknown method in one entry does not show here, only in the after-entry hook.
  std::uint16_t Extract(const std::string& bytes) {
    // A test may call this several times, and the archive of the last call is the file about to be
    // written again.
    CloseLzhArchive();
    drive.Put("T.LZH", bytes);
    OpenLzhArchive("T.LZH");
    if (ArchiveStatus != 0) return ArchiveStatus;
    // An empty list selects every entry.
    MaskList all;
    LzhExtractMatching(all);
    return ArchiveStatus;
  }
  testing_support::DosDriveC drive;
};

TEST_F(LzhExtractionTest, JlhaLh5Archives) {
  for (const char* fixture : {"lh5_level0.lzh", "lh5_level1.lzh"}) {
    SCOPED_TRACE(fixture);
    // Keeps the stored directory, so that SMALL.TXT lands in SUB.
    SetArchiveOption(1);
    SetLzhProgressHook(CountProgress);
    // Set back for the second archive, whose calls are counted on their own.
    g_progressCalls = 0;
    ASSERT_EQ(Extract(Fixture(fixture)), 0);
    EXPECT_TRUE(drive.Get("TEXT.TXT") == TestData(40000, 11));
    EXPECT_TRUE(drive.Get("NOISE.BIN") == TestData(3000, 12, false));
    EXPECT_TRUE(drive.Get("SUB/SMALL.TXT") == TestData(900, 13));
    // -lh5-: after every 8192 bytes and at the end (4 + 1 for TEXT.TXT, 1
    // for SMALL.TXT); -lh0-: one per 4096-byte block (1 for NOISE.BIN).
    EXPECT_EQ(g_progressCalls, 4 + 1 + 1 + 1);
    struct stat st {};
    stat(drive.Host("TEXT.TXT").c_str(), &st);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    // Years count from 1900 here, so 103 is 2003.
    EXPECT_EQ(tm.tm_year, 103);
    EXPECT_EQ(tm.tm_hour, 6);
    // DOS times step by two seconds, so the even 8 comes through unchanged.
    EXPECT_EQ(tm.tm_sec, 8);
  }
}

TEST_F(LzhExtractionTest, EmptyStoredEntry) {
  LzhEntrySpec e = Stored("EMPTY.DAT", "");
  e.date = platform::dos::PackDate(1999, 12, 31);
  e.time = platform::dos::PackTime(23, 58, 0);
  ASSERT_EQ(Extract(LzhArchive({e})), 0);
  EXPECT_TRUE(drive.Has("EMPTY.DAT"));
  EXPECT_EQ(drive.Get("EMPTY.DAT"), "");
  EXPECT_EQ(LzhEntryCrc(), 0);
  platform::dos::SearchRec rec;
  // Looks the file up again through the DOS layer, which returns date and time in the packed form
  // of the header.
  ASSERT_EQ(platform::dos::FindFirst("EMPTY.DAT", 0, rec), 0);
  EXPECT_EQ(rec.date, e.date);
  EXPECT_EQ(rec.time, e.time);
}

TEST_F(LzhExtractionTest, Lh1CopiesFromTheInitialSpaces) {
  const std::string data = std::string(60, ' ') + "x";
  // With the flag set the encoder may point into the spaces before the data, so the text comes out
  // right only if the decoder's ring starts filled with spaces.
  LzhEntrySpec e = Lh1Entry("S.TXT", data, 0, true);
  EXPECT_LT(e.packed.size(), 8u) << "the spaces come as one match";
  ASSERT_EQ(Extract(LzhArchive({e})), 0);
  EXPECT_EQ(drive.Get("S.TXT"), data);
}

TEST_F(LzhExtractionTest, Lh1LastMatchRunsPastTheSize) {
  const std::string data(61, 'a');  // a literal, then one match of 60
  LzhEntrySpec e = Lh1Entry("M.TXT", data);
  // After the literal 1 byte of 2 is done, so one more symbol is decoded; it is the match, and the
  // output comes to 61 bytes.
  e.original = 2;
  ASSERT_EQ(Extract(LzhArchive({e})), 0);
  EXPECT_EQ(drive.Get("M.TXT"), data) << "the whole match is written";
}

TEST_F(LzhExtractionTest, Methods) {
  SetLzhAfterEntryHook(Collect);
  std::vector<LzhEntrySpec> entries;
  for (const char* m : {"-lz5-", "-lh2-", "-lh3-", "-lh4-", "-lh6-", "-lhd-"}) {
    // The fourth character of the method makes the names differ: M5.DAT, M2.DAT and so on to
    // Md.DAT.
    LzhEntrySpec e = Stored(std::string("M") + m[3] + ".DAT", "data");
    e.method = m;
    entries.push_back(e);
  }
  ASSERT_EQ(Extract(LzhArchive(entries)), 0);
  // The run as a whole ends with 0 while each entry has its own status; only -lz5- gets 9960
  // without the 10000 added.
  EXPECT_EQ(g_statuses, (std::vector<std::uint16_t>{9960, 19960, 19960, 19960, 19960, 19960}));
  for (const auto& e : entries) EXPECT_FALSE(drive.Has(e.name)) << e.name;
}

TEST_F(LzhExtractionTest, CrcMismatchLeavesTheFile) {
  SetLzhAfterEntryHook(Collect);
  LzhEntrySpec lh0 = Stored("A.TXT", "stored");
  lh0.crc ^= 0x1111;
  LzhEntrySpec lh1 = Lh1Entry("B.TXT", TestData(5000, 1));
  lh1.crc ^= 0x2222;
  std::string lh5 = Fixture("lh5_level0.lzh");
  // A reader would stop at this byte and never reach the two entries appended below.
  lh5.pop_back();  // the end byte
  // TEXT.TXT's stored CRC (after its 8-character name at offset 22).
  lh5[30] = static_cast<char>(lh5[30] ^ 0x40);
  unsigned sum = 0;
  // The checksum covers the 0x1E bytes after the first two. It is made right again so that the
  // header is accepted and the wrong CRC is what the test meets.
  for (int i = 2; i < 2 + 0x1E; ++i) sum += static_cast<unsigned char>(lh5[i]);
  lh5[1] = static_cast<char>(sum & 0xFF);
  ASSERT_EQ(Extract(lh5 + LzhArchive({lh0, lh1})), 0);
  // Three entries from the fixture and then the two made here, so the changed ones are 0, 3 and 4.
  ASSERT_EQ(g_statuses.size(), 5u);
  EXPECT_EQ(g_statuses[0], 9962) << "the -lh5- path";
  EXPECT_EQ(g_statuses[3], 19962);
  EXPECT_EQ(g_statuses[4], 19962);
  // This is the CRC computed from the output, not the altered one in the header.
  EXPECT_EQ(LzhEntryCrc(), Crc16(TestData(5000, 1)));
  EXPECT_TRUE(drive.Get("TEXT.TXT") == TestData(40000, 11));
  EXPECT_EQ(drive.Get("A.TXT"), "stored");
  EXPECT_TRUE(drive.Has("B.TXT"));
}

TEST_F(LzhExtractionTest, CorruptLh5TablesLeaveThePartialFile) {
  std::string a = Fixture("lh5_level0.lzh");
  // Two bytes for size and checksum, then 0x1E bytes of header, so the data starts at 32.
  const std::size_t data = 2 + 0x1E;  // TEXT.TXT's compressed data
  // The pre-code count (5 bits after the 16-bit block size) above its 19.
  a[data + 2] = static_cast<char>(0xFF);
  // The 0xFF puts 31 into the five-bit count.
  EXPECT_EQ(Extract(a), 9964);
  EXPECT_TRUE(drive.Has("TEXT.TXT"));
  EXPECT_FALSE(drive.Has("NOISE.BIN")) << "the archive ends at the error";
}

TEST_F(LzhExtractionTest, ProgressHookStops) {
  SetLzhProgressHook(CountProgress);
  g_stopAt = 1;
  // The file would take three blocks of at most 4096 bytes; the hook refuses to go on at its first
  // call.
  EXPECT_EQ(Extract(LzhArchive({Stored("BIG.DAT", std::string(10000, 'b'))})), 2926);
  EXPECT_EQ(g_progressCalls, 1);
  EXPECT_FALSE(drive.Has("BIG.DAT")) << "the -lh0- path deletes its file";

  // The count must start again, or it would already be past g_stopAt and the hook would not stop
  // this run.
  g_progressCalls = 0;
  EXPECT_EQ(Extract(Fixture("lh5_level1.lzh")), 2926);
  EXPECT_TRUE(drive.Has("TEXT.TXT")) << "the -lh5- path leaves it";
}

TEST_F(LzhExtractionTest, TruncatedArchives) {
  const std::string full = Fixture("lh5_level0.lzh");
  // Cut inside the first entry's data: the -lh5- input ends early.
  EXPECT_EQ(Extract(full.substr(0, 2000)), 9964);
  // Stored data cut short: a read past the end.
  const std::string stored = LzhArchive({Stored("S.DAT", std::string(9000, 's'))}, false);
  // The header takes 29 bytes, which leaves 4971 of the 9000: one full block of 4096 is read, and
  // the second comes up short.
  EXPECT_EQ(Extract(stored.substr(0, 5000)), 100);
  EXPECT_FALSE(drive.Has("S.DAT"));
  // -lh1- data cut short.
  const std::string lh1 = LzhArchive({Lh1Entry("L.DAT", TestData(20000, 3))}, false);
  EXPECT_EQ(Extract(lh1.substr(0, lh1.size() / 2)), 9964);
}

TEST_F(LzhExtractionTest, ASizeFarAboveTheDataStops) {
  // The header claims 2 GB from a few hundred bytes: the decoders stop when
  // their input is used up instead of writing filler.
  std::string a = Fixture("lh5_level0.lzh");
  for (int i = 0; i < 4; ++i) a[2 + 11 + i] = static_cast<char>(i == 3 ? 0x7F : 0xFF);
  unsigned sum = 0;
  for (int i = 2; i < 2 + 0x1E; ++i) sum += static_cast<unsigned char>(a[i]);
  a[1] = static_cast<char>(sum & 0xFF);
  EXPECT_EQ(Extract(a), 9964);
  // The -lh5- path leaves its partial file, so its length can be bounded; the -lh1- path below
  // leaves none.
  EXPECT_LT(std::filesystem::file_size(drive.Host("TEXT.TXT")), 1000000u);

  LzhEntrySpec e = Lh1Entry("L.DAT", TestData(3000, 3));
  e.original = 0x7FFFFFFF;
  EXPECT_EQ(Extract(LzhArchive({e})), 9964);
  EXPECT_FALSE(drive.Has("L.DAT"));
}

TEST_F(LzhExtractionTest, NoMemoryForTheBuffers) {
  const std::string a = LzhArchive({Stored("A.DAT", "a")});
  drive.Put("T.LZH", a);
  OpenLzhArchive("T.LZH");
  ASSERT_EQ(ArchiveStatus, 0);
  // Shrunk only after the archive is open, so that the failure comes from the extraction.
  platform::SetHeapSize(6000);
  MaskList all;
  LzhExtractMatching(all);
  EXPECT_EQ(ArchiveStatus, 8);
  platform::SetHeapSize(platform::kDefaultHeapBytes);
  LzhDecodeState state;
  // The heap has its default size again, yet with true the call still fails and puts 8 into the
  // state's own Status.
  EXPECT_FALSE(AllocLh5Tables(state, true));
  EXPECT_EQ(state.Status, 8);
}

// One state record taken through entry after entry, the first of which
// breaks off inside a -lh5- block: nothing of it reaches the next ones.
TEST_F(LzhExtractionTest, OneStateServesEntryAfterEntry) {
  std::string broken = Fixture("lh5_level0.lzh");
  broken[2 + 0x1E + 2] = static_cast<char>(0xFF);  // TEXT.TXT's pre-code count
  drive.Put("BROKEN.LZH", broken);
  // The first part has no end byte, so the fixture's three entries follow its two and all five are
  // read as one archive.
  drive.Put("GOOD.LZH", LzhArchive({Lh1Entry("L.TXT", TestData(9000, 4)), Stored("S.TXT", "stored")}, false) +
                            Fixture("lh5_level1.lzh"));
  LzhDecodeState state;
  platform::FileVar file;
  // Reads the headers through the reader and opens the same file a second time for the data. The
  // state keeps a pointer to that second file, so it must stay open until the entries are
  // extracted.
  auto entries = [&](const char* name) {
    OpenLzhArchive(name);
    EXPECT_EQ(ArchiveStatus, 0);
    platform::Assign(file, name);
    // A record size of 1 makes positions in the file count in bytes.
    platform::Reset(file, 1);
    EXPECT_EQ(platform::IoResult(), 0);
    state.Archive = &file;
    std::vector<LzhEntryNode> nodes;
    LzhEntryNode node{};
    while (ReadLzhHeader(node.Header, node.DataOffset)) nodes.push_back(node);
    return nodes;
  };
  const std::vector<LzhEntryNode> first = entries("BROKEN.LZH");
  ASSERT_FALSE(first.empty());
  ExtractLh5Entry(state, first[0], "BROKEN.TXT");
  EXPECT_EQ(ArchiveStatus, 9964);
  // The same file variable is assigned to the next archive, so it is closed first.
  platform::Close(file);

  const std::vector<LzhEntryNode> nodes = entries("GOOD.LZH");
  ASSERT_EQ(nodes.size(), 5u);
  const std::string expected[] = {TestData(9000, 4), "stored", TestData(40000, 11), TestData(3000, 12, false),
                                  TestData(900, 13)};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string out = "OUT" + std::to_string(i) + ".DAT";
    // The -lh5- entries have a function of their own; -lh0- and -lh1- share the other one.
    if (nodes[i].Header.Method[3] == '5')
      ExtractLh5Entry(state, nodes[i], out);
    else
      ExtractLzhEntry(state, nodes[i], out);
    EXPECT_EQ(ArchiveStatus, 0) << i;
    // Equal for each entry only if the CRC starts again at zero, though the state is the same
    // throughout. The + passes a plain value in place of a reference to the field.
    EXPECT_EQ(state.Crc, +nodes[i].Header.Crc) << i;
    EXPECT_TRUE(drive.Get(out) == expected[i]) << i;
  }
  platform::Close(file);
}

TEST(LzhCrc, IsCrc16Arc) {
  // 0xBB3D is the well-known check value of CRC-16/ARC for these nine digits.
  EXPECT_EQ(LzhCrcUpdate(0, "123456789", 9), 0xBB3D);
  EXPECT_EQ(LzhCrcTable[1], 0xC0C1);
}

}  // namespace
}  // namespace archive
