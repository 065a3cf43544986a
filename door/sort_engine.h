// A general in-memory sort: the caller's feed adds the elements, a strict
// less-than orders them, and the caller's output takes them back in order.
// Elements are length-prefixed strings (element size 0), values of 1 to 4
// bytes held in their slot, or fixed-size records of more bytes on the
// heap. Slots live in pages of 4096, so a sort of up to 65535 elements
// needs no block larger than a page. The sort is a non-recursive quicksort
// with a random pivot: n log n also on lists that are almost in order.
// One sort runs at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace quiver {

enum SortStatus : std::uint8_t {
  kSortDone = 0,
  kSortOutOfMemory = 1,
  kSortTooManyElements = 2,
  kSortNotSorted = 3,  // the feed answered false
};

// Feed: true when the elements added are to be sorted. Less: a before b.
using SortFeed = std::function<bool()>;
using SortLess = std::function<bool(const void* a, const void* b)>;
using SortOutput = std::function<void(std::uint8_t status)>;

constexpr std::uint16_t kSortPageSlots = 4096;

// The number of elements that were sorted, for the output procedure.
extern std::uint16_t SortedCount;

// Maximum 0 is taken as 65535.
std::uint8_t SortElements(std::uint16_t maximum, std::uint16_t elementSize, const SortFeed& feed,
                          const SortLess& less, const SortOutput& output);
// Only inside the feed: false when the element cannot be held.
bool AddSortElement(const void* element);
// Only inside the output: false when no element is left.
bool TakeSortElement(void* element);

// What the last sort compared, so that its cost can be seen.
std::uint64_t SortComparisons();

}  // namespace quiver
