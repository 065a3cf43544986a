/*
 * Hands out blocks from one lazily created byte arena and tracks just the free ranges, in a map
 * ordered by offset. A block in use has no record: it is simply absent from the map, so the caller
 * must pass its size back on freeing. Allocation cuts from the free ranges, freeing merges back
 * into them, and the size queries are computed from the same map.
 */
#include "runtime/heap.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/runtime.h"

namespace platform {

HeapErrorFunction HeapError = nullptr;

namespace {

constexpr std::uint32_t kGranule = 8;

// Rounds up to whole granules: 13 becomes 16, and 16 stays 16. GetMem and FreeMem must round
// alike, or a freed length would not match the length taken.
std::uint32_t RoundUp(std::uint32_t size) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(size) + kGranule - 1) / kGranule *
                                    kGranule);
}

struct Arena {
  std::unique_ptr<unsigned char[]> memory;
  std::uint32_t size = 0;
  // Free blocks by offset, each with its length; neighbours are merged.
  std::map<std::uint32_t, std::uint32_t> free;

  // Drops all blocks at once, so pointers handed out earlier become invalid. The size is rounded
  // down (100 gives 96), and an empty arena still gets one byte of memory.
  void Reset(std::uint32_t bytes) {
    size = bytes / kGranule * kGranule;
    memory.reset(new unsigned char[size ? size : 1]);
    free.clear();
    if (size) free[0] = size;
  }
};

// Recursive because GetMem holds it while calling HeapError, whose handler may free blocks on the
// same thread, and because HeapUsedBytes calls HeapTopFree.
std::recursive_mutex g_mutex;

Arena& TheArena() {
  static Arena arena = [] {
    Arena a;
    std::uint32_t bytes = kDefaultHeapBytes;
    if (const char* text = std::getenv("DOS_HEAP_BYTES")) {
      char* end = nullptr;
      unsigned long long v = std::strtoull(text, &end, 10);
      if (end && *end == 0 && v > 0 && v <= 0xFFFFFFF0ull) bytes = static_cast<std::uint32_t>(v);
    }
    a.Reset(bytes);
    return a;
  }();
  return arena;
}

void* TryAllocate(Arena& a, std::uint32_t size) {
  for (auto it = a.free.begin(); it != a.free.end(); ++it) {
    if (it->second < size) continue;
    std::uint32_t offset = it->first;
    std::uint32_t rest = it->second - size;
    a.free.erase(it);
    if (rest) a.free[offset + size] = rest;
    return a.memory.get() + offset;
  }
  return nullptr;
}

}  // namespace

void* GetMem(std::uint32_t size) {
  std::lock_guard lock(g_mutex);
  Arena& a = TheArena();
  // A block of no bytes still needs an address of its own.
  std::uint32_t need = RoundUp(size ? size : 1);
  for (;;) {
    if (void* p = TryAllocate(a, need)) return p;
    int answer = HeapError ? HeapError(size) : 0;
    if (answer == 1) return nullptr;
    if (answer != 2) RunError(203);
  }
}

void FreeMem(void* block, std::uint32_t size) {
  if (!block) return;
  std::lock_guard lock(g_mutex);
  Arena& a = TheArena();
  auto* p = static_cast<unsigned char*>(block);
  if (p < a.memory.get() || p >= a.memory.get() + a.size) RunError(204);  // not a heap block
  std::uint32_t offset = static_cast<std::uint32_t>(p - a.memory.get());
  std::uint32_t length = RoundUp(size ? size : 1);
  if (offset % kGranule != 0 || offset + length > a.size) RunError(204);
  auto next = a.free.lower_bound(offset);
  // The map's order makes two neighbours enough to check: a free range starting inside the block,
  // or an earlier one reaching into it, means part of it is free already.
  if (next != a.free.end() && next->first < offset + length) RunError(204);  // freed twice
  if (next != a.free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second > offset) RunError(204);
    // With {0:8, 24:376} free, freeing 16 bytes at 8 joins both neighbours into {0:400}.
    if (prev->first + prev->second == offset) {
      offset = prev->first;
      length += prev->second;
      a.free.erase(prev);
    }
  }
  if (next != a.free.end() && next->first == offset + length) {
    length += next->second;
    a.free.erase(next);
  }
  a.free[offset] = length;
}

std::uint32_t MemAvail() {
  std::lock_guard lock(g_mutex);
  std::uint32_t total = 0;
  for (auto& [offset, length] : TheArena().free) total += length;
  return total;
}

std::uint32_t MaxAvail() {
  std::lock_guard lock(g_mutex);
  std::uint32_t largest = 0;
  for (auto& [offset, length] : TheArena().free)
    if (length > largest) largest = length;
  return largest;
}

std::uint32_t HeapTopFree() {
  std::lock_guard lock(g_mutex);
  const Arena& a = TheArena();
  if (a.free.empty()) return 0;
  const auto& [offset, length] = *a.free.rbegin();
  // Holes below the highest used block don't count.
  return offset + length == a.size ? length : 0;
}

unsigned char* HeapBase() {
  std::lock_guard lock(g_mutex);
  return TheArena().memory.get();
}

std::uint32_t HeapUsedBytes() {
  std::lock_guard lock(g_mutex);
  return TheArena().size - HeapTopFree();
}

void SetHeapSize(std::uint32_t bytes) {
  std::lock_guard lock(g_mutex);
  TheArena().Reset(bytes);
}

std::uint32_t HeapSize() {
  std::lock_guard lock(g_mutex);
  return TheArena().size;
}

}  // namespace platform
