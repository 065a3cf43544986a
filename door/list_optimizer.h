// The file-list optimizer: brings an area's list into date order, oldest
// entry first, so that the newest files stand at its end where the new-files
// scan reads backward from. It reads the list once to build one short key
// per entry (name, date, where the entry starts) and only when some entry
// is older than the one before it sorts the keys and writes the list anew,
// entry by entry in key order, by the safe list rewrite. The SysOp menu
// runs it for the listed area; the optimizer program for every area of
// every conference the sysop may enter.
//
// Its sort is a general in-memory sort engine: the caller's feed adds the elements, a strict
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
#include <string>

namespace quiver {

// ---- the sort engine ----------------------------------------------------------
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

// ---- the optimizer ---------------------------------------------------------------

constexpr std::uint16_t kOptimizerMostEntries = 2000;

void OptimizeArea(std::uint8_t conference, std::uint8_t area);
// Ends the program when the node configuration was not read or the sysop
// has no user record.
void OptimizeAllConferences();

// The parts of a run.
bool FeedOptimizer();
bool OptimizerDateLess(const void* a, const void* b);
void ReportOptimizeResult(std::uint8_t status);
void WriteOptimizedList();

// NAME.EXT + " " + date word + " " + header position.
std::string OptimizerKey(const std::string& name, const std::string& date, std::int32_t headerPos);

}  // namespace quiver
