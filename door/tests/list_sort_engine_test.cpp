// The sort engine on strings, on values held in their slots and on records
// on the heap: its order, its status codes and its cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/heap.h"
#include "runtime/pascal_string.h"
#include "list_optimizer.h"

namespace {

// Drives the sort engine through its three callbacks: SortElements calls a feed that hands
// elements over with AddSortElement, orders them with the given comparison, then calls an output
// that receives the status and drains them with TakeSortElement. Those two calls take no handle,
// so the engine's state is shared and one sort has to finish before the next begins. The tests
// cover small values, 12-byte records like this one and Pascal strings, then shrink the heap to
// reach the failure codes and count comparisons to judge the cost.
struct Record {
  std::int32_t key;
  char tag[8];
};

// Sorts a copy of the input and returns what the engine gives back, with the status in the last
// parameter. The size has to be sizeof(T), since the engine sees the elements only through untyped
// pointers.
template <typename T>
std::vector<T> SortAll(const std::vector<T>& in, std::uint16_t maximum, std::uint16_t size, std::uint8_t& status) {
  std::vector<T> out;
  status = quiver::SortElements(
      maximum, size,
      [&] {
        for (const T& v : in)
          if (!quiver::AddSortElement(&v)) break;
        // True means the feed itself did not fail, even when an element was refused; the engine
        // keeps track of the refusal. False would end the sort as kSortNotSorted.
        return true;
      },
      [](const void* a, const void* b) { return *static_cast<const T*>(a) < *static_cast<const T*>(b); },
      [&](std::uint8_t) {
        T v{};
        while (quiver::TakeSortElement(&v)) out.push_back(v);
      });
  return out;
}

// The heap size is a process-wide setting that some tests shrink, so it is reset on both sides of
// each test, which also covers a test that ends early.
class SortEngine : public testing::Test {
 protected:
  void SetUp() override { platform::SetHeapSize(platform::kDefaultHeapBytes); }
  void TearDown() override { platform::SetHeapSize(platform::kDefaultHeapBytes); }
};

TEST_F(SortEngine, ValuesInTheirSlotsOfEachSize) {
  std::mt19937 random(7);
  std::vector<std::uint16_t> words(3000);
  // 3000 values out of only 500 possible ones guarantee duplicates, and the comparison with
  // std::sort shows that none is dropped or merged.
  for (auto& w : words) w = static_cast<std::uint16_t>(random() % 500);
  std::uint8_t status = 9;
  auto sorted = SortAll(words, 5000, 2, status);
  EXPECT_EQ(quiver::kSortDone, status);
  auto expected = words;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, sorted);
  std::vector<std::uint8_t> bytes = {5, 3, 9, 1, 1, 0};
  EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 1, 3, 5, 9}), SortAll(bytes, 10, 1, status));
}

TEST_F(SortEngine, RecordsOnTheHeapAcrossSeveralPages) {
  std::vector<std::int32_t> keys(9000);
  // 7919 and 9001 share no factor, so the 9000 keys are all different and well scattered: 0, 7919,
  // 6837 and so on. At 12 bytes a record they come to 108000 bytes, more than one 64 KB segment.
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::int32_t>((i * 7919) % 9001);
  std::vector<Record> records;
  for (auto k : keys) records.push_back(Record{k, "x"});
  std::uint8_t status = 9;
  const std::uint32_t before = platform::MemAvail();
  std::vector<Record> out;
  status = quiver::SortElements(
      10000, sizeof(Record),
      [&] {
        for (const Record& r : records) quiver::AddSortElement(&r);
        return true;
      },
      [](const void* a, const void* b) {
        return static_cast<const Record*>(a)->key < static_cast<const Record*>(b)->key;
      },
      [&](std::uint8_t) {
        Record r{};
        while (quiver::TakeSortElement(&r)) out.push_back(r);
      });
  EXPECT_EQ(quiver::kSortDone, status);
  // The feed ignores what AddSortElement returns, so a refused record would show up only here, as
  // a shorter result.
  ASSERT_EQ(records.size(), out.size());
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.key < b.key; }));
  EXPECT_EQ(before, platform::MemAvail());  // everything given back
}

TEST_F(SortEngine, StringsAndTheStatusCodes) {
  using S = platform::PString<255>;
  std::vector<S> in(3);
  in[0] = "pear";
  in[1] = "apple";
  in[2] = "fig";
  auto less = [](const void* a, const void* b) {
    return static_cast<const S*>(a)->view() < static_cast<const S*>(b)->view();
  };
  std::vector<std::string> out;
  std::uint8_t reported = 9;
  auto feed = [&] {
    for (const S& s : in) quiver::AddSortElement(&s);
    return true;
  };
  auto output = [&](std::uint8_t status) {
    reported = status;
    S s;
    while (quiver::TakeSortElement(&s)) out.push_back(s.str());
  };
  // Size 0 selects Pascal strings, whose length varies from element to element.
  EXPECT_EQ(quiver::kSortDone, quiver::SortElements(10, 0, feed, less, output));
  EXPECT_EQ((std::vector<std::string>{"apple", "fig", "pear"}), out);
  EXPECT_EQ(3, quiver::SortedCount);
  out.clear();
  // Three strings against a maximum of two: the output is still called, so it can report the
  // status, but it finds nothing to take.
  EXPECT_EQ(quiver::kSortTooManyElements, quiver::SortElements(2, 0, feed, less, output));
  EXPECT_EQ(quiver::kSortTooManyElements, reported);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(quiver::kSortNotSorted, quiver::SortElements(10, 0, [] { return false; }, less, output));
  EXPECT_EQ(quiver::kSortNotSorted, reported);
  // Too little heap for the pages: nothing is shown.
  platform::SetHeapSize(4096);
  // Back to 9, which the output would overwrite; finding 9 afterwards proves that it was never
  // called.
  reported = 9;
  EXPECT_EQ(quiver::kSortOutOfMemory, quiver::SortElements(10, 0, feed, less, output));
  EXPECT_EQ(9, reported);
  // Room for the pages but not for the elements.
  platform::SetHeapSize(70000);
  std::vector<S> many(2000);
  // Each string takes 201 bytes with its length byte, so 2000 of them need about 402000 bytes
  // against a heap of 70000. Unlike the failure above, this one comes during the feed, and the
  // output does get the status.
  for (auto& s : many) s = std::string(200, 'k');
  EXPECT_EQ(quiver::kSortOutOfMemory, quiver::SortElements(
                                          2000, 0,
                                          [&] {
                                            for (const S& s : many)
                                              if (!quiver::AddSortElement(&s)) break;
                                            return true;
                                          },
                                          less, output));
  EXPECT_EQ(quiver::kSortOutOfMemory, reported);
}

TEST_F(SortEngine, CostGrowsAsNLogNInOrderReversedAndRandom) {
  for (int shape = 0; shape < 3; ++shape) {
    std::vector<std::int32_t> small(2000), large(32000);
    // Shape 0 is ascending, 1 descending and 2 random with a fixed seed. Input already in order or
    // reversed is where a poorly chosen pivot would turn a quicksort quadratic.
    auto fill = [&](std::vector<std::int32_t>& v) {
      std::mt19937 random(3);
      for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = shape == 0 ? static_cast<std::int32_t>(i) : shape == 1 ? static_cast<std::int32_t>(v.size() - i)
                                                                      : static_cast<std::int32_t>(random() % 100000);
    };
    fill(small);
    fill(large);
    std::uint8_t status = 9;
    SortAll(small, 0, 4, status);
    // The count belongs to the sort just done, so it is read before the large one starts. Dividing
    // by n log2 n, about 21900 for 2000 elements, makes the two sizes comparable.
    const double perSmall = static_cast<double>(quiver::SortComparisons()) / (2000 * std::log2(2000.0));
    SortAll(large, 0, 4, status);
    const double perLarge = static_cast<double>(quiver::SortComparisons()) / (32000 * std::log2(32000.0));
    // Sixteen times the elements: n log n keeps the cost per n log n level;
    // n squared would make it about 12 times as large.
    EXPECT_LT(perLarge, perSmall * 2.0) << "shape " << shape;
  }
}

}  // namespace
