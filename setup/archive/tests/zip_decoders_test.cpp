// The ZIP decoders on their own, in memory: every method and option
// round-trips data made by the compressors of the tests, the buffer and
// block sizes are those of the format, and broken data ends with the
// decoder's status instead of a stray read or write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive_status.h"
#include "runtime/heap.h"
#include "path_strings.h"
#include "zip_decoders.h"
#include "zip_test_support.h"

namespace {

using archive::kStatusBadFormat;
using archive::kStatusNoMemory;
using archive::kStatusStopped;
using ziptest::Decoded;
using ziptest::DecodeMemory;
using ziptest::Lit;
using ziptest::Match;

class ZipDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    archive::PathStringsInit();
    platform::SetHeapSize(platform::kDefaultHeapBytes);
  }
  void TearDown() override { platform::SetHeapSize(platform::kDefaultHeapBytes); }
};

void ExpectRoundTrip(const Decoded& d, const std::string& data) {
  EXPECT_EQ(d.status, 0);
  ASSERT_EQ(d.out.size(), data.size());
  EXPECT_TRUE(d.out == data);
  EXPECT_EQ(d.crc, ziptest::Crc32(data));
}

// ---- CRC-32 -------------------------------------------------------------------------

TEST_F(ZipDecoders, Crc32IsTheZipFormats) {
  const std::string check = "123456789";
  EXPECT_EQ(~archive::ZipCrc32Update(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  const std::string data = ziptest::RandomBytes(5000, 7);
  EXPECT_EQ(~archive::ZipCrc32Update(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
            ziptest::Crc32(data));
}

// ---- stored --------------------------------------------------------------------------

std::vector<std::pair<std::uint32_t, std::uint32_t>> g_progress;
bool RecordProgress(std::uint32_t done, std::uint32_t size) {
  g_progress.emplace_back(done, size);
  return true;
}
int g_stopAfter = 0;
bool StopProgress(std::uint32_t, std::uint32_t) { return --g_stopAfter > 0; }

TEST_F(ZipDecoders, StoredEntryIsCopiedInBlocksAsRead) {
  const std::string data = ziptest::RandomBytes(10000, 1);
  g_progress.clear();
  const Decoded d = DecodeMemory(0, 0, data, 10000, RecordProgress);
  ExpectRoundTrip(d, data);
  EXPECT_EQ(d.writes, (std::vector<std::uint32_t>{4096, 4096, 1808}));
  EXPECT_EQ(g_progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4096, 10000}, {8192, 10000}, {10000, 10000}}));
}

TEST_F(ZipDecoders, CompressedOutputIsWrittenInBlocksOf8193) {
  const std::string data = ziptest::SampleText(20000, 3);
  g_progress.clear();
  const Decoded d = DecodeMemory(6, ziptest::ImplodeFlags(true, true), ziptest::Implode(data, true, true), 20000,
                                 RecordProgress);
  ExpectRoundTrip(d, data);
  EXPECT_EQ(d.writes, (std::vector<std::uint32_t>{8193, 8193, 3614}));
  ASSERT_EQ(g_progress.size(), 3u);
  EXPECT_EQ(g_progress[0].first, 8193u);
  EXPECT_EQ(g_progress[2].first, 20000u);
}

// ---- round trips of every method ---------------------------------------------------------

struct Sample {
  const char* label;
  std::string data;
};

std::vector<Sample> Samples() {
  return {
      {"empty", ""},
      {"one byte", "Z"},
      {"text", ziptest::SampleText(60000, 11)},
      {"random", ziptest::RandomBytes(12000, 12)},
      {"runs", std::string(30000, 'a') + std::string(5000, '\x90') + std::string(3000, '\0')},
  };
}

TEST_F(ZipDecoders, UnshrinkRoundTrips) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.label);
    ExpectRoundTrip(DecodeMemory(1, 0, ziptest::Shrink(sample.data), static_cast<std::uint32_t>(sample.data.size())),
                    sample.data);
  }
}

TEST_F(ZipDecoders, UnshrinkFollowsPartialClearsAndCodeSizes) {
  // A long text fills the table several times; clears every 700 codes
  // leave holes that later codes fill from 257 up.
  const std::string data = ziptest::SampleText(400000, 21) + ziptest::RandomBytes(30000, 22);
  for (int clearEvery : {0, 700}) {
    SCOPED_TRACE(clearEvery);
    ExpectRoundTrip(DecodeMemory(1, 0, ziptest::Shrink(data, clearEvery), static_cast<std::uint32_t>(data.size())), data);
  }
}

TEST_F(ZipDecoders, ExpandReducedRoundTripsWithEveryFactor) {
  for (int factor = 1; factor <= 4; ++factor)
    for (int followers : {32, 5, 1})
      for (const Sample& sample : Samples()) {
        SCOPED_TRACE(std::string(sample.label) + " factor " + std::to_string(factor) + " followers " +
                     std::to_string(followers));
        ExpectRoundTrip(DecodeMemory(static_cast<std::uint16_t>(factor + 1), 0,
                                     ziptest::Reduce(sample.data, factor, followers),
                                     static_cast<std::uint32_t>(sample.data.size())),
                        sample.data);
      }
}

TEST_F(ZipDecoders, ExplodeRoundTripsWithBothDictionariesAndTreeCounts) {
  for (bool big : {false, true})
    for (bool literalTree : {false, true})
      for (const Sample& sample : Samples()) {
        SCOPED_TRACE(std::string(sample.label) + (big ? " 8K" : " 4K") + (literalTree ? " 3 trees" : " 2 trees"));
        ExpectRoundTrip(DecodeMemory(6, ziptest::ImplodeFlags(big, literalTree),
                                     ziptest::Implode(sample.data, big, literalTree),
                                     static_cast<std::uint32_t>(sample.data.size())),
                        sample.data);
      }
}

// No peer expands reduced data, so one stream is put together bit by bit
// from the format's description, apart from the tests' compressor.
TEST_F(ZipDecoders, ReducedStreamAssembledByHand) {
  ziptest::BitWriter w;
  // Follower sets from 255 down to 0: only 'A' has followers, B and C.
  for (int j = 255; j >= 0; --j) {
    if (j == 'A') {
      w.Put(2, 6);
      w.Put('B', 8);
      w.Put('C', 8);
    } else {
      w.Put(0, 6);
    }
  }
  w.Put('A', 8);  // after 0: an empty set, eight bits
  w.Put(0, 1);    // after A: follower index 0 in one bit
  w.Put(0, 1);
  w.Put('A', 8);  // after B: empty set
  w.Put(0, 1);    // after A: index 1
  w.Put(1, 1);
  w.Put(144, 8);  // the escape, then 0: the byte 144 itself
  w.Put(0, 8);
  w.Put(144, 8);  // a copy of 5 (2 + 3) from 5 (4 + 1) back
  w.Put(2, 8);
  w.Put(4, 8);
  w.Put(144, 8);  // factor 2: length bits all set, extended by 10; from 2 back
  w.Put(63, 8);
  w.Put(10, 8);
  w.Put(1, 8);
  std::string expected = "ABAC\x90" "ABAC\x90";
  for (int i = 0; i < 3 + 63 + 10; ++i) expected.push_back(expected[expected.size() - 2]);
  ExpectRoundTrip(DecodeMemory(3, 0, w.Finish(), static_cast<std::uint32_t>(expected.size())), expected);
}

// ---- the dictionary's reach --------------------------------------------------------------

TEST_F(ZipDecoders, ReducedFactor4CopiesFrom4096Back) {
  std::vector<ziptest::Token> tokens;
  const std::string block = ziptest::RandomBytes(4096, 31);
  for (char c : block) tokens.push_back(Lit(static_cast<std::uint8_t>(c)));
  tokens.push_back(Match(4096, ziptest::ReduceMaxLength(4)));
  const std::string data = ziptest::ExpandTokens(tokens);
  ASSERT_EQ(data.substr(4096), block.substr(0, ziptest::ReduceMaxLength(4)));
  ExpectRoundTrip(DecodeMemory(5, 0, ziptest::ReduceTokens(tokens, 4), static_cast<std::uint32_t>(data.size())), data);
}

TEST_F(ZipDecoders, ExplodedEightKReachesTheOldestByteOfTheBuffer) {
  for (bool literalTree : {false, true}) {
    std::vector<ziptest::Token> tokens;
    // Past the first buffer's end, so that the copy reads across its wrap.
    const std::string block = ziptest::RandomBytes(12000, 32);
    for (char c : block) tokens.push_back(Lit(static_cast<std::uint8_t>(c)));
    tokens.push_back(Match(8192, 40));
    tokens.push_back(Match(8192, ziptest::ImplodeMinMatch(literalTree) + 63 + 255));
    const std::string data = ziptest::ExpandTokens(tokens);
    ASSERT_EQ(data.substr(12000, 40), block.substr(12000 - 8192, 40));
    ExpectRoundTrip(DecodeMemory(6, ziptest::ImplodeFlags(true, literalTree), ziptest::ImplodeTokens(tokens, true, literalTree),
                                 static_cast<std::uint32_t>(data.size())),
                    data);
  }
}

TEST_F(ZipDecoders, CopiesFromBeforeTheStartGiveZeros) {
  const std::vector<ziptest::Token> tokens = {Lit('A'), Lit('B'), Match(300, 10), Lit('C'), Match(5, 7)};
  const std::string data = ziptest::ExpandTokens(tokens);
  EXPECT_EQ(data.substr(0, 13), std::string("AB") + std::string(10, '\0') + "C");
  ExpectRoundTrip(DecodeMemory(3, 0, ziptest::ReduceTokens(tokens, 2), static_cast<std::uint32_t>(data.size())), data);
  ExpectRoundTrip(DecodeMemory(6, ziptest::ImplodeFlags(false, true), ziptest::ImplodeTokens(tokens, false, true),
                               static_cast<std::uint32_t>(data.size())),
                  data);
}

// ---- deflate ---------------------------------------------------------------------------

// A fixed-code deflate block, written by hand from the format's tables.
class FixedBlock {
 public:
  explicit FixedBlock(bool last = true) : FixedBlock(own_, last) {}
  // A block that goes on in the bit stream of W.
  FixedBlock(ziptest::BitWriter& w, bool last) : w_(w) {
    w_.Put(last ? 1 : 0, 1);
    w_.Put(1, 2);
  }
  FixedBlock& Symbol(int sym) {
    if (sym < 144)
      w_.PutMsbFirst(0x30 + sym, 8);
    else if (sym < 256)
      w_.PutMsbFirst(0x190 + sym - 144, 9);
    else if (sym < 280)
      w_.PutMsbFirst(sym - 256, 7);
    else
      w_.PutMsbFirst(0xC0 + sym - 280, 8);
    return *this;
  }
  // Any copy: length 3 to 258, distance 1 to 32768, with their extra bits.
  FixedBlock& Match(int length, int distance) {
    static const int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int distBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                     193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int li = 28;
    while (lengthBase[li] > length) --li;
    Symbol(257 + li);
    const int lengthExtra = li < 8 || li == 28 ? 0 : (li - 4) / 4;
    w_.Put(static_cast<std::uint32_t>(length - lengthBase[li]), lengthExtra);
    int di = 29;
    while (distBase[di] > distance) --di;
    w_.PutMsbFirst(static_cast<std::uint32_t>(di), 5);
    w_.Put(static_cast<std::uint32_t>(distance - distBase[di]), di < 4 ? 0 : (di - 2) / 2);
    return *this;
  }
  FixedBlock& Literals(const std::string& s) {
    for (unsigned char c : s) Symbol(c);
    return *this;
  }
  // A copy of Length (3 to 10) from Distance (1 to 4) back.
  FixedBlock& Copy(int length, int distanceCode) {
    Symbol(257 + length - 3);
    w_.PutMsbFirst(distanceCode, 5);
    return *this;
  }
  std::string End() {
    Symbol(256);
    return w_.Finish();
  }
  std::string Unfinished() { return w_.Finish(); }
  void EndOfBlock() { Symbol(256); }
  ziptest::BitWriter& writer() { return w_; }

 private:
  ziptest::BitWriter own_;
  ziptest::BitWriter& w_;
};

std::string StoredBlock(const std::string& data, bool last, std::uint16_t checkXor = 0) {
  ziptest::BitWriter w;
  w.Put(last ? 1 : 0, 1);
  w.Put(0, 2);
  std::string s = w.Finish();  // the rest of the byte is the alignment
  const std::uint16_t len = static_cast<std::uint16_t>(data.size());
  const std::uint16_t check = static_cast<std::uint16_t>(~len ^ checkXor);
  ziptest::Put16(s, len);
  ziptest::Put16(s, check);
  return s + data;
}

TEST_F(ZipDecoders, InflateBlocksOfEveryType) {
  ziptest::BitWriter w;
  FixedBlock(w, false).Literals("ABC").Copy(6, 1).EndOfBlock();  // distance 2: "BCBCBC"
  // A stored block: its header right after the last code, then the rest
  // of the byte skipped.
  w.Put(0, 1);
  w.Put(0, 2);
  w.Align();
  const std::string inner = "-stored-";
  for (std::uint8_t b : {std::uint8_t(inner.size()), std::uint8_t(0), std::uint8_t(~inner.size()), std::uint8_t(0xFF)})
    w.PutByte(b);
  for (char c : inner) w.PutByte(static_cast<std::uint8_t>(c));
  FixedBlock(w, true).Literals("!").EndOfBlock();
  const std::string data = "ABCBCBCBC-stored-!";
  ExpectRoundTrip(DecodeMemory(8, 0, w.Finish(), static_cast<std::uint32_t>(data.size())), data);
}

TEST_F(ZipDecoders, InflateReachesTheWholeWindow) {
  const std::string start = ziptest::RandomBytes(40000, 14);
  FixedBlock b;
  b.Literals(start);
  std::vector<ziptest::Token> tokens;
  for (char c : start) tokens.push_back(Lit(static_cast<std::uint8_t>(c)));
  // The oldest byte of the window, a copy that overlaps itself, and copies
  // whose source or target runs across the end of the window.
  const std::pair<int, int> copies[] = {{258, 32768}, {258, 32767}, {3, 1}, {200, 1}, {258, 7000},
                                        {100, 32768}, {258, 24577}, {17, 32000}};
  for (auto [length, distance] : copies) {
    b.Match(length, distance);
    tokens.push_back(Match(static_cast<std::uint32_t>(distance), static_cast<std::uint32_t>(length)));
  }
  const std::string data = ziptest::ExpandTokens(tokens);
  ExpectRoundTrip(DecodeMemory(8, 0, b.End(), static_cast<std::uint32_t>(data.size())), data);
}

TEST_F(ZipDecoders, InflateCopiesFromBeforeTheStartAsZeros) {
  const std::string packed = FixedBlock().Literals("X").Copy(4, 3).End();  // distance 4
  ExpectRoundTrip(DecodeMemory(8, 0, packed, 5), std::string("X\0\0\0X", 5));
}

TEST_F(ZipDecoders, UndecodableDeflateBlocksGive9964) {
  ziptest::BitWriter type3;
  type3.Put(1, 1);
  type3.Put(3, 2);
  auto dynamicHeader = [](int hlit, int hdist, int hclen, const std::vector<int>& codeLengths) {
    ziptest::BitWriter w;
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(hlit, 5);
    w.Put(hdist, 5);
    w.Put(hclen, 4);
    for (int l : codeLengths) w.Put(l, 3);
    return w;
  };
  // Code-length code: symbols 0..15 cannot all have... use 18 (order index
  // 2) and 0 (index 3) with one bit each: a complete code of two symbols.
  auto twoSymbolCode = [&](int hlit, int hdist) { return dynamicHeader(hlit, hdist, 0, {0, 0, 1, 1}); };
  struct Case {
    const char* label;
    std::string packed;
  };
  std::vector<Case> cases;
  cases.push_back({"block type 3", type3.Finish()});
  cases.push_back({"stored length check", StoredBlock("abc", true, 1)});
  cases.push_back({"287 literal/length codes", twoSymbolCode(30, 0).Finish() + std::string(8, '\0')});
  cases.push_back({"31 distance codes", twoSymbolCode(0, 30).Finish() + std::string(8, '\0')});
  {
    // Only symbol 18 has a code: incomplete.
    ziptest::BitWriter w = dynamicHeader(0, 0, 0, {0, 0, 1, 0});
    cases.push_back({"incomplete code-length code", w.Finish() + std::string(8, '\0')});
  }
  {
    // 18 (code 1) repeating zeros 138 times, three times: past 258 lengths.
    ziptest::BitWriter w = twoSymbolCode(0, 0);
    for (int i = 0; i < 3; ++i) {
      w.Put(1, 1);
      w.Put(127, 7);
    }
    cases.push_back({"repeat past the lengths", w.Finish()});
  }
  {
    // Code-length code with 16 (order index 0) and 0: 16 first has nothing to repeat.
    ziptest::BitWriter w = dynamicHeader(0, 0, 0, {1, 0, 0, 1});
    w.Put(1, 1);
    w.Put(0, 2);
    cases.push_back({"repeat of no length", w.Finish() + std::string(8, '\0')});
  }
  {
    // Every literal/length code zero: no end-of-block code.
    ziptest::BitWriter w = twoSymbolCode(0, 0);
    for (int i = 0; i < 2; ++i) {
      w.Put(1, 1);
      w.Put(127, 7);  // 138 zeros, 276 in all
    }
    cases.push_back({"no end-of-block code", w.Finish()});
  }
  {
    FixedBlock b;
    b.Literals("ab").Symbol(257);
    b.writer().PutMsbFirst(30, 5);
    cases.push_back({"distance code 30", b.End()});
  }
  {
    FixedBlock b;
    b.Literals("ab").Symbol(286);
    cases.push_back({"length code 286", b.End()});
  }
  cases.push_back({"more than the entry's size", FixedBlock().Literals("0123456789").End()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = DecodeMemory(8, 0, c.packed, 5);
    EXPECT_EQ(d.status, kStatusBadFormat);
    EXPECT_LE(d.out.size(), 5u);
  }
}

TEST_F(ZipDecoders, InputEndingInsideABlockStopsTheDecoder) {
  struct Case {
    const char* label;
    std::string packed;
  };
  const std::string whole = FixedBlock().Literals(ziptest::SampleText(3000, 8)).End();
  const Case cases[] = {
      {"no end-of-block code", FixedBlock().Literals("abc").Unfinished()},
      {"no last block", FixedBlock(false).Literals("abc").End()},
      {"stored block cut short", StoredBlock("abcdefgh", true).substr(0, 8)},
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"nothing at all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = DecodeMemory(8, 0, c.packed, 3000);
    EXPECT_EQ(d.status, 0);  // the reader's CRC check then fails the entry
    EXPECT_LT(d.out.size(), 3000u);
  }
}

TEST_F(ZipDecoders, ProgressHookAnsweringFalseStopsWith2926) {
  const std::string text = ziptest::SampleText(40000, 9);
  const std::string packed = FixedBlock().Literals(text).End();
  g_stopAfter = 2;
  const Decoded d = DecodeMemory(8, 0, packed, 40000, StopProgress);
  EXPECT_EQ(d.status, kStatusStopped);
  EXPECT_EQ(d.writes, (std::vector<std::uint32_t>{8193, 8193}));
  for (std::uint16_t method : {0, 1, 6}) {
    SCOPED_TRACE(method);
    const std::string p = method == 0 ? text : method == 1 ? ziptest::Shrink(text) : ziptest::Implode(text, false, false);
    g_stopAfter = 1;
    const Decoded e = DecodeMemory(method, 0, p, 40000, StopProgress);
    EXPECT_EQ(e.status, kStatusStopped);
    EXPECT_EQ(e.writes.size(), 1u);
  }
}

TEST_F(ZipDecoders, WriteErrorsStopEveryDecoder) {
  const std::string text = ziptest::SampleText(40000, 10);
  const std::vector<std::pair<std::uint16_t, std::string>> packed = {
      {0, text}, {1, ziptest::Shrink(text)}, {4, ziptest::Reduce(text, 3)},
      {6, ziptest::Implode(text, true, true)}, {8, FixedBlock().Literals(text).End()}};
  for (const auto& [method, p] : packed) {
    SCOPED_TRACE(method);
    const Decoded d = DecodeMemory(method, method == 6 ? ziptest::ImplodeFlags(true, true) : 0, p, 40000, nullptr, 1);
    EXPECT_EQ(d.status, 101);
    EXPECT_EQ(d.writes.size(), 1u);
  }
}

// ---- broken legacy streams --------------------------------------------------------------

TEST_F(ZipDecoders, BrokenShrinkReduceAndImplodeDataGive9964) {
  struct Case {
    const char* label;
    std::uint16_t method, flags;
    std::string packed;
  };
  std::vector<Case> cases;
  {
    ziptest::BitWriter w;  // code size raised past 13 bits
    w.Put('A', 9);
    for (int size = 9; size <= 13; ++size) {
      w.Put(256, size);
      w.Put(1, size);
    }
    w.Put('B', 14);
    cases.push_back({"shrink code size 14", 1, 0, w.Finish()});
  }
  {
    ziptest::BitWriter w;  // the first code is no byte
    w.Put(300, 9);
    w.Put('A', 9);
    cases.push_back({"shrink first code 300", 1, 0, w.Finish()});
  }
  {
    // A B 257: then a partial clear frees 257 and 258, the previous code
    // 257 among them; C makes 257 its own prefix, and 257 loops.
    ziptest::BitWriter w;
    w.Put('A', 9);
    w.Put('B', 9);
    w.Put(257, 9);
    w.Put(256, 9);
    w.Put(2, 9);
    w.Put('C', 9);
    w.Put(257, 9);
    cases.push_back({"shrink code that loops", 1, 0, w.Finish()});
  }
  {
    ziptest::BitWriter w;  // follower set of 33
    w.Put(33, 6);
    for (int i = 0; i < 40; ++i) w.Put(i, 8);
    cases.push_back({"reduce follower set of 33", 3, 0, w.Finish()});
  }
  {
    // Literal tree of 272 values: 17 bytes of 16 values each.
    std::string p(1, static_cast<char>(16));
    p += std::string(17, static_cast<char>(0xF7));
    p += std::string(100, '\0');
    cases.push_back({"implode tree too long", 6, 4, p});
  }
  {
    // Length tree of 16 values only.
    std::string p = std::string(1, '\0') + std::string(1, static_cast<char>(0xF5)) + std::string(100, '\0');
    cases.push_back({"implode tree too short", 6, 0, p});
  }
  {
    // Lengths of 6 bits (complete); distances all 16 bits, which leaves
    // every code beginning with a 1 bit unused.
    std::string p = std::string(1, '\3') + std::string(4, static_cast<char>(0xF5));
    p += std::string(1, '\3') + std::string(4, static_cast<char>(0xFF));
    ziptest::BitWriter w;
    w.Put(0, 1);
    w.Put(0, 6);
    w.Put(0xFFFF, 16);
    cases.push_back({"implode code of no value", 6, 0, p + w.Finish() + std::string(4, '\xFF')});
  }
  {
    // More output than the entry's size.
    cases.push_back({"shrink longer than its entry", 1, 0, ziptest::Shrink(std::string(100, 'q'))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = DecodeMemory(c.method, c.flags, c.packed, 50);
    EXPECT_EQ(d.status, kStatusBadFormat);
    EXPECT_LE(d.out.size(), 50u);
  }
}

TEST_F(ZipDecoders, ShrinkEndsAtTheEndOfItsInputAndTheOthersAtTheSize) {
  const std::string text = ziptest::SampleText(5000, 11);
  // Reduce and implode stop at the size even when more data follows.
  const Decoded r = DecodeMemory(2, 0, ziptest::Reduce(text, 1) + "garbage", 4000);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == text.substr(0, 4000));
  const Decoded i = DecodeMemory(6, 0, ziptest::Implode(text, false, false) + "garbage", 4000);
  EXPECT_EQ(i.status, 0);
  EXPECT_TRUE(i.out == text.substr(0, 4000));
  // Cut short, every decoder stops at the end of its input.
  for (const auto& [method, p] : std::vector<std::pair<std::uint16_t, std::string>>{
           {1, ziptest::Shrink(text)}, {2, ziptest::Reduce(text, 1)}, {6, ziptest::Implode(text, false, false)}}) {
    SCOPED_TRACE(method);
    const Decoded d = DecodeMemory(method, 0, p.substr(0, p.size() / 2), 5000);
    EXPECT_EQ(d.status, 0);
    EXPECT_LT(d.out.size(), 5000u);
    EXPECT_TRUE(d.out == text.substr(0, d.out.size()));
  }
}

TEST_F(ZipDecoders, CompressedSizeBeyondTheSourceEndsTheRead) {
  // The directory claims more compressed bytes than the archive holds: the
  // read of no bytes ends the input (a stored copy would otherwise repeat
  // its read for ever).
  const std::string text = ziptest::SampleText(10000, 12);
  for (const auto& [method, p] : std::vector<std::pair<std::uint16_t, std::string>>{
           {0, text.substr(0, 6000)}, {8, FixedBlock().Literals(text).End().substr(0, 3000)},
           {1, ziptest::Shrink(text).substr(0, 2000)}}) {
    SCOPED_TRACE(method);
    const Decoded d = DecodeMemory(method, 0, p, 10000, nullptr, -1, 1000000);
    EXPECT_EQ(d.status, 0);
    EXPECT_LT(d.out.size(), 10000u);
  }
}

TEST_F(ZipDecoders, WorkAreasThatCannotBeHadGive8) {
  const std::string text = ziptest::SampleText(3000, 13);
  // Room for the two buffers (in 8-byte units) and little more.
  const std::uint32_t buffers = 4096 + 8200;
  struct Case {
    std::uint16_t method;
    std::string packed;
  };
  const Case cases[] = {{1, ziptest::Shrink(text)}, {3, ziptest::Reduce(text, 2)},
                        {6, ziptest::Implode(text, false, true)}, {8, FixedBlock().Literals(text).End()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    platform::SetHeapSize(buffers + 512);
    const Decoded d = DecodeMemory(c.method, c.method == 6 ? 4 : 0, c.packed, 3000);
    EXPECT_EQ(d.status, kStatusNoMemory);
    EXPECT_TRUE(d.out.empty());
  }
  platform::SetHeapSize(buffers + 512);
  EXPECT_EQ(DecodeMemory(0, 0, text, 3000).status, 0);  // a stored copy needs no more
  // Deflate: no room for the block's code lengths leaves 8; no room for
  // its lookup tables fails the block.
  platform::SetHeapSize(buffers + 32776 + 100);
  EXPECT_EQ(DecodeMemory(8, 0, FixedBlock().Literals(text).End(), 3000).status, kStatusNoMemory);
  platform::SetHeapSize(buffers + 32776 + 288 + 100);
  EXPECT_EQ(DecodeMemory(8, 0, FixedBlock().Literals(text).End(), 3000).status, kStatusBadFormat);
}

}  // namespace
