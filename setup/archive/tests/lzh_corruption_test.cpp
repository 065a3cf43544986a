// Damaged LZH archives: a fixed, seeded set of mutations of real archives
// (bytes of the compressed data changed, header fields changed with the
// checksum made right again, bytes changed anywhere, archives cut short)
// goes through the reader and the decoders. Every one must end with a
// status, write nothing outside the output directory and nothing beyond a
// bound. Under the sanitizer build any read or write past a buffer fails
// the run.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "archive_test_support.h"
#include "dos_drive.h"
#include "lzh_reader.h"
#include "path_strings.h"

namespace archive {
namespace {

using namespace archive_test;
namespace fs = std::filesystem;

class Random {
 public:
  explicit Random(std::uint32_t seed) : x_(seed ? seed : 1) {}
  std::uint32_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  std::uint32_t Below(std::uint32_t n) { return n ? Next() % n : 0; }

 private:
  std::uint32_t x_;
};

struct HeaderSpan {
  std::size_t start, size;  // the base header (size from offset 0)
};

// The base headers of a sound archive, walked as the format lays them out.
std::vector<HeaderSpan> Headers(const std::string& a) {
  std::vector<HeaderSpan> spans;
  std::size_t pos = 0;
  while (pos + 22 <= a.size() && a[pos] != 0) {
    const auto at = [&a](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(a[i])); };
    const std::size_t headerSize = at(pos);
    const std::uint32_t packed = at(pos + 7) | at(pos + 8) << 8 | at(pos + 9) << 16 | at(pos + 10) << 24;
    spans.push_back({pos, headerSize + 2});
    pos += headerSize + 2 + packed;
  }
  return spans;
}

void FixChecksum(std::string& a, const HeaderSpan& h) {
  if (h.start + h.size > a.size()) return;
  unsigned sum = 0;
  for (std::size_t i = h.start + 2; i < h.start + h.size; ++i) sum += static_cast<unsigned char>(a[i]);
  a[h.start + 1] = static_cast<char>(sum & 0xFF);
}

std::string Mutate(const std::string& base, Random& rnd) {
  std::string a = base;
  const auto headers = Headers(base);
  const HeaderSpan& h = headers[rnd.Below(static_cast<std::uint32_t>(headers.size()))];
  switch (rnd.Below(5)) {
    case 0: {  // the compressed data of one entry
      const std::size_t begin = h.start + h.size;
      const std::size_t end = std::min(a.size(), begin + 4000);
      if (end <= begin) break;
      for (std::uint32_t n = 1 + rnd.Below(6); n > 0; --n) a[begin + rnd.Below(static_cast<std::uint32_t>(end - begin))] ^= static_cast<char>(1 + rnd.Below(255));
      break;
    }
    case 1: {  // a header field, the checksum made right
      static const int offsets[] = {0, 5, 7, 8, 9, 10, 11, 12, 13, 14, 19, 20, 21};
      const int off = offsets[rnd.Below(sizeof offsets / sizeof *offsets)];
      const std::uint32_t pick = rnd.Below(4);
      a[h.start + off] = static_cast<char>(pick == 0 ? 0xFF : pick == 1 ? 0 : rnd.Below(256));
      if (rnd.Below(3) == 0) a[h.start + h.size - 1 - rnd.Below(5)] = static_cast<char>(rnd.Below(256));
      FixChecksum(a, h);
      break;
    }
    case 2:  // anywhere
      for (std::uint32_t n = 1 + rnd.Below(4); n > 0; --n) a[rnd.Below(static_cast<std::uint32_t>(a.size()))] ^= static_cast<char>(1 << rnd.Below(8));
      break;
    case 3:  // cut short
      a.resize(rnd.Below(static_cast<std::uint32_t>(a.size())));
      break;
    default: {  // the name: a directory that climbs, or garbage
      static const char* names[] = {"..\\..\\X", "C:\\..\\X", "\\..\\X", "A\\..\\..\\X", "..", "\xFF\xFF", ""};
      std::string name = names[rnd.Below(7)];
      const std::size_t nameAt = h.start + 22;
      const std::size_t oldLength = static_cast<unsigned char>(a[h.start + 21]);
      a.replace(nameAt, oldLength, name);
      a[h.start + 21] = static_cast<char>(name.size());
      a[h.start] = static_cast<char>(static_cast<unsigned char>(a[h.start]) - oldLength + name.size());
      FixChecksum(a, {h.start, h.size - oldLength + name.size()});
      break;
    }
  }
  return a;
}

std::map<std::uint16_t, int> g_entryStatuses;
bool GoOn(const LzhHeaderRecord&, std::string_view, std::uint16_t status) {
  ++g_entryStatuses[status];
  return status != 9964;
}

TEST(LzhCorruption, SeededMutationsEndWithAStatus) {
  PathStringsInit();
  testing_support::DosDriveC drive;
  std::string lh0 = LzhArchive({Stored("SUB\\A.TXT", TestData(6000, 21), 1), Stored("B.BIN", TestData(3000, 22, false))});
  std::vector<std::string> bases = {
      testing_support::ReadFileBytes(std::string(ARCHIVE_FIXTURES_DIR) + "/lh5_level0.lzh"),
      testing_support::ReadFileBytes(std::string(ARCHIVE_FIXTURES_DIR) + "/lh5_level1.lzh"),
      LzhArchive({Lh1Entry("L1.TXT", TestData(9000, 23)), Lh1Entry("SUB\\L2.TXT", TestData(2000, 24), 1)}),
      lh0,
  };
  std::map<std::uint16_t, int> statuses;
  Random rnd(20240229);
  const int kPerBase = 200;
  for (std::size_t b = 0; b < bases.size(); ++b) {
    for (int i = 0; i < kPerBase; ++i) {
      const std::string mutant = Mutate(bases[b], rnd);
      fs::remove_all(drive.Host("OUT"));
      drive.Put("ARC.LZH", mutant);
      LzhReaderInit();
      ArchiveOptions = 0;
      SetArchiveOption(kOptionUseDirectories);
      SetOutputDir("OUT");
      SetLzhAfterEntryHook(GoOn);
      OpenLzhArchive("ARC.LZH");
      if (ArchiveStatus == 0) {
        MaskList all;
        LzhTotalMatchingSize(all);
        ArchiveStatus = 0;
        LzhExtractMatching(all);
      }
      ++statuses[ArchiveStatus];
      CloseLzhArchive();
      // Only the archive and the output directory, and no more output than
      // a bound far above the sound archives' own.
      std::uintmax_t written = 0;
      for (const auto& e : fs::recursive_directory_iterator(drive.path())) {
        const std::string rel = fs::relative(e.path(), drive.path()).generic_string();
        ASSERT_TRUE(rel == "ARC.LZH" || rel.rfind("OUT", 0) == 0) << "base " << b << " mutant " << i << ": " << rel;
        if (e.is_regular_file() && rel != "ARC.LZH") written += e.file_size();
      }
      ASSERT_LT(written, 64u << 20) << "base " << b << " mutant " << i;
    }
  }
  LzhReaderInit();
  ArchiveOptions = 0;
  OutputDir = "";
  // The mutations reach the decoders, not only the header checks.
  for (std::uint16_t s : {0, 9964}) EXPECT_GT(statuses[s], 0) << s;
  for (std::uint16_t s : {0, 9964, 9962, 19962, 19963, 19960}) EXPECT_GT(g_entryStatuses[s], 0) << s;
  std::string seen;
  for (auto& [s, n] : statuses) seen += std::to_string(s) + ":" + std::to_string(n) + " ";
  seen += "/ entries ";
  for (auto& [s, n] : g_entryStatuses) seen += std::to_string(s) + ":" + std::to_string(n) + " ";
  RecordProperty("statuses", seen);
}

}  // namespace
}  // namespace archive
