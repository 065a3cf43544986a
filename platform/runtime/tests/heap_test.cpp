/*
 * Runs the heap emulation through its block rounding, merging and failure paths, on a heap cut to
 * 1024 bytes so that every expected figure can be worked out by hand. The fixture sets the size
 * and clears the error function before each test, and restores the default size afterwards, since
 * both are shared by the whole process.
 */
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"

using namespace platform;

class HeapTest : public testing::Test {
 protected:
  void SetUp() override {
    SetHeapSize(1024);
    HeapError = nullptr;
  }
  void TearDown() override {
    HeapError = nullptr;
    SetHeapSize(kDefaultHeapBytes);
  }
};

TEST_F(HeapTest, AllocationsCountInEightByteUnits) {
  EXPECT_EQ(MemAvail(), 1024u);
  void* a = GetMem(10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MemAvail(), 1024u - 16);
  FreeMem(a, 10);
  EXPECT_EQ(MemAvail(), 1024u);
  EXPECT_EQ(MaxAvail(), 1024u);
}

TEST_F(HeapTest, FreedNeighboursMergeIntoOneBlock) {
  void* a = GetMem(256);
  void* b = GetMem(256);
  void* c = GetMem(256);
  FreeMem(a, 256);
  FreeMem(c, 256);
  // Two holes of 256 and the 256 at the end merged with c's: the largest
  // block is c + tail, not the total.
  EXPECT_EQ(MemAvail(), 768u);
  EXPECT_EQ(MaxAvail(), 512u);
  FreeMem(b, 256);
  EXPECT_EQ(MaxAvail(), 1024u);
}

TEST_F(HeapTest, FailedAllocationAsTheHeapErrorFunctionSays) {
  // A result of 1 makes the failed request come back as nullptr; with no function set the program
  // ends with run-time error 203.
  HeapError = [](std::uint32_t) { return 1; };
  EXPECT_EQ(GetMem(2000), nullptr);
  EXPECT_EQ(MemAvail(), 1024u);
  HeapError = nullptr;
  EXPECT_EXIT(GetMem(2000), testing::ExitedWithCode(203), "");
}

TEST_F(HeapTest, BlocksAreUsableMemory) {
  auto* p = static_cast<unsigned char*>(GetMem(1024));
  ASSERT_NE(p, nullptr);
  // The byte value wraps at 256, so the last one is 1023 mod 256 = 255.
  for (int i = 0; i < 1024; ++i) p[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(MaxAvail(), 0u);
  EXPECT_EQ(p[1023], 255);
  FreeMem(p, 1024);
}

TEST_F(HeapTest, FreeingTwiceIsAPointerError) {
  void* a = GetMem(64);
  FreeMem(a, 64);
  EXPECT_EXIT(FreeMem(a, 64), testing::ExitedWithCode(204), "");
}
