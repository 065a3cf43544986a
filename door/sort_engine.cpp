/*
 * Sorts elements supplied by a callback, moving four-byte slots instead of the elements
 * themselves. SortElements sets up the shared state in g_sort and then runs its steps in a fixed
 * order: the feed fills slots through AddSortElement, QuickSort swaps them, and the output reads
 * them back through TakeSortElement. The pages, the heap blocks and the pivot buffer are released
 * before SortElements returns. A refused allocation ends as a status, because the heap's error
 * hook is replaced while memory is being claimed.
 */
#include "sort_engine.h"

#include <cstring>
#include <utility>
#include <vector>

#include "runtime/heap.h"

namespace quiver {

std::uint16_t SortedCount = 0;

namespace {

// A slot is four bytes, as on the PC: the element itself, or for an element
// on the heap the number (from 1) of its block in the host's table of
// blocks, since a host address does not fit in four bytes.
using Slot = std::uint32_t;

// The part worked on next is at most half of the range just split, so 65535 elements leave about
// 16 pairs waiting at the most, and 20 leaves room.
constexpr int kStackPairs = 20;
constexpr std::uint32_t kStringPivot = 256;

struct SortEngine {
  std::uint16_t elementSize = 0;
  bool onHeap = false;
  std::uint32_t last = 0;  // the last allowed index
  std::uint32_t count = 0;
  std::uint32_t output = 0;
  std::uint8_t status = kSortNotSorted;
  std::uint32_t pageCount = 0;
  Slot** pages = nullptr;  // the table of the pages' addresses
  std::uint8_t* pivot = nullptr;
  std::uint32_t pivotSize = 0;
  const SortLess* less = nullptr;
  std::uint64_t comparisons = 0;
};

SortEngine g_sort;
std::vector<void*> g_blocks;
std::uint32_t g_randSeed = 0;

// The run time's generator: a number from 0 to Range - 1 (0 for 0).
std::uint32_t Random(std::uint32_t range) {
  // The seed wraps at 32 bits, and the upper half of seed times range is the result, which keeps
  // it below the range. A new seed of 134775814 with a range of 100 gives 3. The seed carries on
  // from one sort to the next.
  g_randSeed = g_randSeed * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g_randSeed) * range) >> 32);
}

// Serves as the heap's error hook during a sort: the answer 1 makes a failed GetMem return null
// instead of ending the program, and the null tests in Allocate and AddSortElement rely on that.
int ReturnNothing(std::uint32_t) { return 1; }

Slot& SlotAt(std::uint32_t k) { return g_sort.pages[k / kSortPageSlots][k % kSortPageSlots]; }

void* Block(Slot s) { return s ? g_blocks[s - 1] : nullptr; }

const void* ElementAt(std::uint32_t k) {
  Slot& s = SlotAt(k);
  return g_sort.onHeap ? Block(s) : static_cast<const void*>(&s);
}

std::uint32_t SizeOf(const void* element) {
  if (g_sort.elementSize == 0) return static_cast<std::uint32_t>(*static_cast<const std::uint8_t*>(element)) + 1;
  return g_sort.elementSize;
}

bool Less(const void* a, const void* b) {
  ++g_sort.comparisons;
  return (*g_sort.less)(a, b);
}

void FreeAll() {
  if (g_sort.pages) {
    // This also works after an Allocate that stopped halfway, since pages not reached are null and
    // unused slots are 0. The blocks are looked up through g_blocks, which is therefore cleared
    // last.
    for (std::uint32_t p = g_sort.pageCount; p-- > 0;) {
      Slot* page = g_sort.pages[p];
      if (!page) continue;
      if (g_sort.onHeap)
        for (std::uint32_t k = 0; k < kSortPageSlots; ++k)
          if (page[k]) platform::FreeMem(Block(page[k]), SizeOf(Block(page[k])));
      platform::FreeMem(page, kSortPageSlots * sizeof(Slot));
    }
    platform::FreeMem(g_sort.pages, g_sort.pageCount * sizeof(Slot*));
  }
  if (g_sort.pivot) platform::FreeMem(g_sort.pivot, g_sort.pivotSize);
  g_sort.pages = nullptr;
  g_sort.pivot = nullptr;
  g_blocks.clear();
}

bool Allocate(std::uint32_t maximum) {
  g_sort.pivotSize = g_sort.elementSize == 0 ? kStringPivot : g_sort.elementSize;
  g_sort.pivot = static_cast<std::uint8_t*>(platform::GetMem(g_sort.pivotSize));
  if (!g_sort.pivot) return false;
  g_sort.pageCount = (maximum + kSortPageSlots - 1) / kSortPageSlots;
  g_sort.pages = static_cast<Slot**>(platform::GetMem(g_sort.pageCount * sizeof(Slot*)));
  if (!g_sort.pages) return false;
  for (std::uint32_t p = 0; p < g_sort.pageCount; ++p) g_sort.pages[p] = nullptr;
  for (std::uint32_t p = 0; p < g_sort.pageCount; ++p) {
    g_sort.pages[p] = static_cast<Slot*>(platform::GetMem(kSortPageSlots * sizeof(Slot)));
    if (!g_sort.pages[p]) return false;
    std::memset(g_sort.pages[p], 0, kSortPageSlots * sizeof(Slot));
  }
  return true;
}

void QuickSort() {
  std::pair<std::int32_t, std::int32_t> stack[kStackPairs];
  int top = 0;
  stack[top++] = {0, static_cast<std::int32_t>(g_sort.count) - 1};
  while (top > 0) {
    auto [low, high] = stack[--top];
    do {
      // Random leaves out its upper bound, so low 3 and high 10 pick an index from 3 to 9. A range
      // of one element asks for Random(0), which is 0.
      const void* chosen = ElementAt(static_cast<std::uint32_t>(low) + Random(static_cast<std::uint32_t>(high - low)));
      // The pivot has to be a copy: an element held in its slot moves when the slots are swapped,
      // while the scans still compare against it.
      std::memcpy(g_sort.pivot, chosen, SizeOf(chosen));
      const void* pivot = g_sort.pivot;
      std::int32_t i = low, j = high;
      do {
        while (Less(ElementAt(static_cast<std::uint32_t>(i)), pivot)) ++i;
        while (Less(pivot, ElementAt(static_cast<std::uint32_t>(j)))) --j;
        // Elements equal to the pivot stop both scans and are swapped as well, which keeps the
        // scans inside the range. This needs a strict less-than; one that is true for equal
        // elements could let a scan run past the end.
        if (i <= j) {
          if (i != j) std::swap(SlotAt(static_cast<std::uint32_t>(i)), SlotAt(static_cast<std::uint32_t>(j)));
          if (i < 65535) ++i;
          if (j > 0) --j;
        }
      } while (i <= j);
      // The larger part waits on the stack; the smaller is sorted at once,
      // so the stack holds at most log2 of the count.
      if (j - low < high - i) {
        if (i < high) stack[top++] = {i, high};
        high = j;
      } else {
        if (low < j) stack[top++] = {low, j};
        low = i;
      }
    } while (low < high);
  }
}

}  // namespace

std::uint8_t SortElements(std::uint16_t maximum, std::uint16_t elementSize, const SortFeed& feed,
                          const SortLess& less, const SortOutput& output) {
  g_sort = SortEngine{};
  g_blocks.clear();
  SortedCount = 0;
  const platform::HeapErrorFunction savedHook = platform::HeapError;
  platform::HeapError = ReturnNothing;
  const std::uint32_t most = maximum == 0 ? 65535 : maximum;
  g_sort.elementSize = elementSize;
  g_sort.onHeap = elementSize == 0 || elementSize > 4;
  g_sort.last = most - 1;
  g_sort.less = &less;
  if (!Allocate(most)) {
    FreeAll();
    platform::HeapError = savedHook;
    return g_sort.status = kSortOutOfMemory;
  }
  g_sort.status = kSortNotSorted;
  if (!feed()) {
    FreeAll();
    platform::HeapError = savedHook;
    output(kSortNotSorted);
    return g_sort.status = kSortNotSorted;
  }
  // AddSortElement leaves its failure in the status, so a feed that ignores a false answer and
  // returns true still ends here. SortedCount is 0 at this point, so TakeSortElement hands out
  // nothing during this output call.
  if (g_sort.status == kSortOutOfMemory || g_sort.status == kSortTooManyElements) {
    const std::uint8_t status = g_sort.status;
    platform::HeapError = savedHook;
    output(status);
    FreeAll();
    return status;
  }
  g_sort.status = kSortDone;
  SortedCount = static_cast<std::uint16_t>(g_sort.count);
  // An empty list must not reach QuickSort, which reads an element before it compares its bounds.
  if (g_sort.count > 0) QuickSort();
  g_sort.output = 0;
  platform::HeapError = savedHook;
  output(kSortDone);
  FreeAll();
  return kSortDone;
}

bool AddSortElement(const void* element) {
  if (g_sort.count > g_sort.last) {
    g_sort.status = kSortTooManyElements;
    return false;
  }
  Slot& slot = SlotAt(g_sort.count);
  if (g_sort.onHeap) {
    const std::uint32_t size = SizeOf(element);
    void* block = platform::GetMem(size);
    if (!block) {
      g_sort.status = kSortOutOfMemory;
      return false;
    }
    std::memcpy(block, element, size);
    g_blocks.push_back(block);
    // Taken after the push, the size is the block's number counted from 1, so 0 keeps meaning an
    // empty slot.
    slot = static_cast<Slot>(g_blocks.size());
  } else {
    slot = 0;
    std::memcpy(&slot, element, g_sort.elementSize);
  }
  ++g_sort.count;
  return true;
}

bool TakeSortElement(void* element) {
  if (g_sort.output >= SortedCount) return false;
  const void* from = ElementAt(g_sort.output++);
  std::memcpy(element, from, g_sort.onHeap ? SizeOf(from) : g_sort.elementSize);
  return true;
}

std::uint64_t SortComparisons() { return g_sort.comparisons; }

}  // namespace quiver
