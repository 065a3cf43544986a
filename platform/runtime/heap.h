// The program's heap: a simulated conventional-memory arena, so that the
// free-memory checks of the door programs (largest free block, total free)
// are real and a failed allocation behaves as it does under DOS. Blocks are
// handed out in 8-byte units, first fit, and merge again when freed.
//
// The arena's size is DOS_HEAP_BYTES when set, else kDefaultHeapBytes.
#pragma once

#include <cstdint>

namespace platform {

// What 640 KiB of conventional memory leaves for the heap once DOS, the
// resident BBS and a door program of Quiver's size are loaded.
constexpr std::uint32_t kDefaultHeapBytes = 400000;

// The heap-error function, called when an allocation cannot be met: 0 ends
// the program with run-time error 203, 1 makes the allocation return
// nullptr, 2 tries again. None installed means 0.
using HeapErrorFunction = int (*)(std::uint32_t size);
extern HeapErrorFunction HeapError;

void* GetMem(std::uint32_t size);
// Frees a block of the given size (as the run time does, the size is the
// caller's to remember). nullptr does nothing.
void FreeMem(void* block, std::uint32_t size);
// Total free bytes, and the largest free block.
std::uint32_t MemAvail();
std::uint32_t MaxAvail();
// The free bytes between the heap pointer (the end of the highest block in
// use) and the heap's end: what a program can give back to DOS.
std::uint32_t HeapTopFree();

// The arena's first byte, and the bytes from there to the heap pointer:
// the memory a program swapped out of memory has to save.
unsigned char* HeapBase();
std::uint32_t HeapUsedBytes();

// Replaces the arena by an empty one of the given size (tests; start-up).
void SetHeapSize(std::uint32_t bytes);
std::uint32_t HeapSize();

}  // namespace platform
