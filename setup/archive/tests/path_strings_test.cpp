/*
 * Pins down how DOS path strings are split, completed and searched, and how heap blocks and
 * length-prefixed strings are allocated and freed. The path and search cases compare results for
 * literal inputs and need no setup. The heap case shrinks the platform heap to 4096 bytes, then
 * restores the default size and a zero ArchiveStatus at its end.
 */
#include "path_strings.h"

#include <gtest/gtest.h>

#include "archive_status.h"
#include "runtime/heap.h"

namespace archive {
namespace {

TEST(PathStrings, DirectoryNameAndExtension) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"C:\\BBS\\FILE.TXT", "C:\\BBS", "FILE.TXT"},
      {"C:\\FILE.TXT", "C:\\", "FILE.TXT"},
      {"C:FILE.TXT", "C:", "FILE.TXT"},
      {"FILE.TXT", "", "FILE.TXT"},
      {"\\FILE.TXT", "\\", "FILE.TXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.dir) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
  EXPECT_EQ(FileNamePart(std::string(70, 'A')).size(), 64u);
}

TEST(PathStrings, DefaultExtensionAndBackslash) {
  EXPECT_EQ(WithDefaultExtension("INSTALL", "ZEP"), "INSTALL.ZEP");
  // The dot before the last backslash belongs to the directory, so the default is still added.
  EXPECT_EQ(WithDefaultExtension("DIR.X\\INSTALL", "ZEP"), "DIR.X\\INSTALL.ZEP");
  EXPECT_EQ(WithDefaultExtension("INSTALL.QV0", "ZEP"), "INSTALL.QV0");
  EXPECT_EQ(WithDefaultExtension("", "ZEP"), "");
  std::uint16_t dot = 99;
  EXPECT_FALSE(HasExtension("DIR.X\\INSTALL", dot));
  // The last dot's position, counted from 1, is stored even when the answer is false.
  EXPECT_EQ(dot, 4);
  EXPECT_TRUE(HasExtension("A.B.C", dot));
  EXPECT_EQ(dot, 4);
  EXPECT_EQ(WithBackslash("C:"), "C:");
  EXPECT_EQ(WithBackslash("C:\\BBS"), "C:\\BBS\\");
  EXPECT_EQ(WithBackslash(""), "");
  EXPECT_EQ(PadRight("AB", '.', 5), "AB...");
  EXPECT_EQ(PadRight("ABCDEF", '.', 5), "ABCDEF");
  EXPECT_EQ(UpperCaseStr("abz\x84"), "ABZ\x84");
}

TEST(PathStrings, SearchBuffer) {
  const char buf[] = "XXABC";
  EXPECT_EQ(SearchBuffer(buf, 5, "ABC"), 2);
  // A count of 4 covers only "XXAB", and a match must fit wholly inside it.
  EXPECT_EQ(SearchBuffer(buf, 4, "ABC"), -1);
  EXPECT_EQ(SearchBuffer(buf, 5, ""), -1);
  EXPECT_EQ(SearchBuffer(buf, 2, "XXX"), -1);
  EXPECT_EQ(SearchBuffer(buf, 5, "XX"), 0);
}

TEST(PathStrings, HeapBlocksReportFailure) {
  PathStringsInit();
  platform::SetHeapSize(4096);
  // Starts non-null so the check below proves that a failed request clears the pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_FALSE(TryGetMem(p, 8192));
  EXPECT_EQ(p, nullptr);
  void* most = nullptr;
  // Taking 4000 of 4096 bytes leaves at most 96, too few for 200 characters.
  ASSERT_TRUE(TryGetMem(most, 4000));
  EXPECT_EQ(StringToHeap(std::string(200, 'x')), nullptr) << "more than the largest free block";
  FreeMemNil(most, 4000);
  EXPECT_EQ(most, nullptr);
  std::uint8_t* s = StringToHeap("HELLO");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 5);
  EXPECT_EQ(HeapStringView(s), "HELLO");
  FreeHeapString(s);
  EXPECT_EQ(s, nullptr);
  ArchiveStatus = 9964;
  EXPECT_EQ(GetArchiveStatus(), 9964);
  ArchiveStatus = 0;
  platform::SetHeapSize(platform::kDefaultHeapBytes);
}

}  // namespace
}  // namespace archive
