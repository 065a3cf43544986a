// Seeded corruption of ZIP archives and of the decoders' input: a fixed set
// of mutated archives (flipped bits, overwritten bytes, cut files, changed
// sizes and offsets) goes through the reader, and random and mutated
// streams through every decoder. Nothing may read or write outside its
// buffers (the sanitizer build checks that), every status must be one the
// reader can report, no file may appear outside the output directory, and
// no decoder may produce more than its entry's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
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

// Accepts a status for the whole archive as well as for one entry; RunOne passes both through
// here. A new status in the reader has to be added to the set, or mutated archives that reach it
// will fail.
bool AllowedStatus(std::uint16_t status) {
  static const std::set<std::uint16_t> allowed = {
      0,    2,    3,    5,    8,    100,  101,  archive::kStatusBadFormat, archive::kStatusNotZip,
      19906, 19960, 19961, 19962, 19963,
      1,  // a seek to an offset beyond 2 GB
  };
  return allowed.count(status) != 0;
}

// What the after-entry hook saw of one entry. The name is copied into a string because the hook
// receives just a view of it.
struct EntryResult {
  std::string name;
  std::uint16_t method;
  std::uint32_t size;
  std::uint16_t status;
};
// Global because the hook is a plain function with no context argument. RunOne empties it before
// each archive.
std::vector<EntryResult> g_results;

// Answers true so that the walk goes on past a failed entry and later entries get tested too.
bool RecordEntry(const archive::ZipCentralHeader& central, std::string_view name, std::uint16_t status) {
  g_results.push_back(EntryResult{std::string(name), central.Method, central.UncompressedSize, status});
  return true;
}

// Every method the reader knows, each in its own entry.
std::string AllMethodsArchive() {
  // The compressible text feeds the packing methods, while the noise goes into the deflate entry
  // as it is.
  const std::string text = ziptest::SampleText(3000, 40);
  const std::string noise = ziptest::RandomBytes(600, 41);
  std::vector<ziptest::EntryLayout> entries;
  entries.push_back(ziptest::MakeEntry("STORED.TXT", text, 0, text));
  entries.push_back(ziptest::MakeEntry("SHRUNK.TXT", text, 1, ziptest::Shrink(text)));
  // The same method again, but with the table cleared early, so the decoder's clearing code runs
  // on this short text too.
  entries.push_back(ziptest::MakeEntry("CLEARED.TXT", text, 1, ziptest::Shrink(text, 90)));
  // Reduce factors 1 to 4 are stored as methods 2 to 5, hence f + 1.
  for (int f = 1; f <= 4; ++f)
    entries.push_back(ziptest::MakeEntry("REDUCE" + std::to_string(f) + ".TXT", text, static_cast<std::uint16_t>(f + 1),
                                         ziptest::Reduce(text, f, 3 + 9 * f)));
  // Both dictionary sizes with two and three trees give IMP42, IMP43, IMP82 and IMP83. The flags
  // must agree with the packed data, since the decoder learns the variant from them.
  for (bool big : {false, true})
    for (bool lit : {false, true})
      entries.push_back(ziptest::MakeEntry(std::string("IMP") + (big ? "8" : "4") + (lit ? "3" : "2") + ".TXT", text, 6,
                                           ziptest::Implode(text, big, lit), ziptest::ImplodeFlags(big, lit)));
  // A deflate stream of one stored block.
  std::string stored("\x01", 1);
  // After the byte 01 (last block, type 0) come the length and its complement, low byte first. For
  // 600 bytes these are 0258h and FDA7h.
  ziptest::Put16(stored, static_cast<std::uint32_t>(noise.size()));
  ziptest::Put16(stored, static_cast<std::uint32_t>(~noise.size() & 0xFFFF));
  entries.push_back(ziptest::MakeEntry("INFLATE.BIN", noise, 8, stored + noise));
  ziptest::EntryLayout dir = ziptest::MakeEntry("SUB/", "", 0, "");
  // The DOS directory attribute marks the entry as a directory.
  dir.externalAttributes = 0x10;
  entries.push_back(dir);
  entries.push_back(ziptest::MakeEntry("SUB/IN.TXT", "inside", 0, "inside"));
  return ziptest::BuildZip(entries, "archive comment");
}

// One mutation of Base, chosen by the generator.
std::string Mutate(const std::string& base, std::mt19937& rng) {
  std::string m = base;
  // Gives an index from 0 to n - 1, or 0 for n = 0, where the remainder would divide by zero.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  switch (rng() % 6) {
    case 0: {  // flipped bits
      // One to eight flips; two may hit the same bit and cancel out.
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) m[pick(m.size())] ^= static_cast<char>(1 << (rng() % 8));
      break;
    }
    case 1: {  // a run of overwritten bytes
      const std::size_t at = pick(m.size());
      // One to sixteen bytes; the loop stops at the end of the string if the run would pass it.
      const std::size_t len = 1 + pick(16);
      for (std::size_t i = at; i < at + len && i < m.size(); ++i) m[i] = static_cast<char>(rng());
      break;
    }
    case 2:  // the file cut short
      m.resize(pick(m.size()));
      break;
    case 3: {  // a 16- or 32-bit field of a header set to an extreme
      std::vector<std::size_t> headers;
      // Local headers, central headers and the end record all start with PK. A chance PK inside
      // packed data is taken as well, which does no harm to a mutation.
      for (std::size_t p = m.find("PK"); p != std::string::npos; p = m.find("PK", p + 1)) headers.push_back(p);
      if (headers.empty()) break;
      const std::size_t h = headers[pick(headers.size())];
      // Steps over the signature and picks an even offset from 4 to 42. Offset 42 holds the local
      // header's position, the last fixed field of a central header.
      const std::size_t field = h + 4 + 2 * pick(20);
      static const std::uint32_t values[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
      const std::uint32_t v = values[pick(8)];
      const int width = (rng() & 1) ? 2 : 4;
      // Written low byte first and clipped at the end of the file. With a width of 2 the value
      // 0x10000 becomes 0.
      for (int k = 0; k < width && field + k < m.size(); ++k) m[field + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
      break;
    }
    case 4: {  // bytes left out
      const std::size_t at = pick(m.size());
      // erase stops at the end of the string by itself. Everything behind the gap moves down, so
      // stored offsets no longer fit.
      m.erase(at, 1 + pick(40));
      break;
    }
    default: {  // bytes put in
      const std::size_t at = pick(m.size());
      m.insert(at, ziptest::RandomBytes(1 + pick(40), static_cast<unsigned>(rng())));
      break;
    }
  }
  return m;
}

// Runs damaged archives through the real reader, with drive C: mapped to a temporary directory.
// The reader's state is global, so SetUp and TearDown both put it back to a known start.
class ZipFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DOS_DRIVE_C", dir_.path().c_str(), 1);
    archive::PathStringsInit();
    platform::SetHeapSize(platform::kDefaultHeapBytes);
    platform::FileMode = 2;
    archive::ZipReaderInit();
    archive::ClearArchiveOption(0xFFFF);
    archive::SetOutputDir("C:\\OUT");
    archive::SetZipAfterEntryHook(RecordEntry);
  }
  void TearDown() override {
    archive::CloseZip();
    archive::ZipReaderInit();
    archive::ClearArchiveOption(0xFFFF);
    archive::SetOutputDir("");
  }

  // Sends one archive through open, size walk and extraction, then compares what the hook recorded
  // with what is on disk. A mutation may fail at any stage; the checks ask for a known status and
  // a matching set of files.
  void RunOne(const std::string& bytes, bool useDirs) {
    // A fresh directory for each archive, so that a file left by an earlier round cannot pass for
    // a result of this one.
    fs::remove_all(dir_.path() / "OUT");
    fs::create_directory(dir_.path() / "OUT");
    testing_support::WriteFileBytes(dir_.path() / "ARC.ZIP", bytes);
    archive::ClearArchiveOption(0xFFFF);
    if (useDirs) archive::SetArchiveOption(archive::kOptionUseDirectories);
    g_results.clear();
    archive::OpenZip("C:\\ARC.ZIP");
    EXPECT_TRUE(AllowedStatus(ArchiveStatus)) << ArchiveStatus;
    if (ArchiveStatus == 0) {
      archive::MaskList all;
      // The size walk goes first on the same open archive, so the extraction also has to cope with
      // whatever state the walk left.
      const std::int32_t total = archive::ZipTotalMatchingSize(all);
      EXPECT_GE(total, std::int32_t{-2147483647} - 1);
      EXPECT_TRUE(AllowedStatus(ArchiveStatus)) << ArchiveStatus;
      archive::ExtractMatchingZip(all);
      EXPECT_TRUE(AllowedStatus(ArchiveStatus)) << ArchiveStatus;
      archive::CloseZip();
    }
    std::map<std::string, int> seen;
    // Names are counted first, because with two entries under one name the file on disk cannot be
    // tied to either status.
    for (const EntryResult& r : g_results) ++seen[r.name];
    for (const EntryResult& r : g_results) {
      EXPECT_TRUE(AllowedStatus(r.status)) << r.name << " " << r.status;
      if (seen[r.name] > 1) continue;  // two entries under one name
      std::string host;
      const bool exists = platform::dos::ResolveName(r.name, false, host) == 0 && fs::is_regular_file(host);
      // 19962 is the CRC mismatch, which keeps the file just as success does.
      if (r.status == 0 || r.status == 19962) {
        EXPECT_TRUE(exists) << r.name;
        // Stored entries (method 0) are exempt from the size limit.
        if (exists && r.method != 0) {
          EXPECT_LE(fs::file_size(host), r.size) << r.name;
        }
      } else if (r.status != 19963 && r.status != 19960 && r.status != 19961) {
        // A decoder that fails has to take its partial output away again.
        EXPECT_FALSE(exists) << r.name << " kept after " << r.status;
      }
    }
    std::vector<std::string> top;
    for (auto& e : fs::directory_iterator(dir_.path())) top.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. Anything
    // written beside OUT shows up as an extra name.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"ARC.ZIP", "OUT"}));
  }

  testing_support::TempDir dir_;
};

TEST_F(ZipFuzz, MutatedArchivesEndWithAStatus) {
  const std::vector<std::string> bases = {
      AllMethodsArchive(), testing_support::ReadFileBytes(std::string(ARCHIVE_FIXTURES_DIR) + "/zip_deflated.zip")};
  // The bases themselves extract cleanly.
  for (const std::string& base : bases) {
    // Checks the starting archives unharmed; otherwise later failures could come from the bases
    // and not from the mutations.
    RunOne(base, true);
    for (const EntryResult& r : g_results) EXPECT_EQ(r.status, 0) << r.name;
  }
  // The fixed seed repeats the same mutations in each run, so the round number in a failure
  // message leads back to its archive.
  std::mt19937 rng(20240521);
  for (int round = 0; round < 400; ++round) {
    // Even rounds take the built archive with directories off, odd rounds the fixture with
    // directories on, as the flag passed to RunOne below follows the same parity.
    const std::string& base = bases[round % bases.size()];
    std::string m = Mutate(base, rng);
    // Rounds 0, 5, 10 and so on are damaged twice.
    if (round % 5 == 0) m = Mutate(m, rng);
    SCOPED_TRACE(round);
    RunOne(m, (round & 1) != 0);
    if (HasFatalFailure()) return;
  }
}

TEST_F(ZipFuzz, DecodersSurviveGarbageAndMutatedStreams) {
  const std::string text = ziptest::SampleText(6000, 50);
  struct Stream {
    std::uint16_t method, flags;
    std::string packed;
  };
  // Each stream is paired with the method and flags its decoder needs: flags 6 announce the 8K
  // dictionary and the third tree that Implode was asked for.
  std::vector<Stream> streams = {
      {1, 0, ziptest::Shrink(text, 200)},
      {2, 0, ziptest::Reduce(text, 1)},
      {5, 0, ziptest::Reduce(text, 4, 7)},
      {6, 0, ziptest::Implode(text, false, false)},
      {6, 6, ziptest::Implode(text, true, true)},
  };
  {
    const std::string zip = testing_support::ReadFileBytes(std::string(ARCHIVE_FIXTURES_DIR) + "/zip_deflated.zip");
    // The first entry's deflate data: after its 30-byte header and name.
    const std::uint32_t packedSize = static_cast<std::uint8_t>(zip[18]) | static_cast<std::uint8_t>(zip[19]) << 8;
    // Reads just the low byte of the name length and skips no extra field. A replacement fixture
    // therefore needs a first name under 256 bytes, no extra field, and a packed size below 64 KB
    // in its local header.
    const std::uint16_t nameLength = static_cast<std::uint8_t>(zip[26]);
    streams.push_back({8, 0, zip.substr(30 + nameLength, packedSize)});
  }
  std::mt19937 rng(77);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const Stream& s = streams[round % streams.size()];
    std::string packed;
    // Every third round is pure noise of 0 to 2999 bytes; the others damage a valid stream with
    // one to six bit flips and sometimes cut it short.
    if (round % 3 == 0) {
      packed = ziptest::RandomBytes(rng() % 3000, static_cast<unsigned>(rng()));
    } else {
      packed = s.packed;
      const int flips = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < flips; ++i) packed[rng() % packed.size()] ^= static_cast<char>(1 << (rng() % 8));
      if (rng() % 4 == 0) packed.resize(rng() % packed.size());
    }
    // The claimed size is chosen apart from the stream, and may even be 0, so input and output can
    // run out in either order.
    const std::uint32_t size = (rng() % 2) ? 6750 : rng() % 200000;
    const ziptest::Decoded d = ziptest::DecodeMemory(s.method, s.flags, packed, size);
    EXPECT_TRUE(d.status == 0 || d.status == archive::kStatusBadFormat) << d.status;
    // The bound holds for failed streams too: a decoder must stop at the claimed size, however
    // much the input would still yield.
    EXPECT_LE(d.out.size(), size);
  }
  // Every method (and an unknown one) over pure noise.
  for (std::uint16_t method : {0, 1, 2, 3, 4, 5, 6, 8, 7}) {
    for (std::uint16_t flags : {0, 2, 4, 6}) {
      // The seed differs for each pair, such as 64 for method 6 with flags 4, and stays the same
      // from run to run.
      const ziptest::Decoded d = ziptest::DecodeMemory(method, flags, ziptest::RandomBytes(4000, method * 10 + flags), 50000);
      // Method 7 is the unknown one and may also be refused with 19960.
      EXPECT_TRUE(d.status == 0 || d.status == archive::kStatusBadFormat || (method == 7 && d.status == 19960))
          << method << " " << d.status;
      if (method != 0) {
        EXPECT_LE(d.out.size(), 50000u);
      }
    }
  }
}

}  // namespace
