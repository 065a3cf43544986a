// The parts of the extractors that no archive reaches from outside: the
// result message of every status, and Ctrl-Break at the question.
#include "programs/extractor_front.h"

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "runtime/runtime.h"

namespace archive::extractor {
namespace {

std::string Captured(const ExtractorKind& kind, std::uint16_t status) {
  ::testing::internal::CaptureStdout();
  PrintResult(kind, status, "C:\\ARC.XYZ");
  // Text still held in the platform's own buffer would otherwise be missing from the capture.
  platform::StdFlush();
  return ::testing::internal::GetCapturedStdout();
}

TEST(ExtractorResults, EveryStatus) {
  // Both kinds go through the same table, because only status 9964 has a text that depends on the
  // kind.
  const ExtractorKind lzh{"LZH", "VUDA", "", false};
  const ExtractorKind zip{"ZIP", "QVZIPX", "", true};
  struct Case {
    // 10000 is as silent as 0, and 9906 and 19906 share a text. A number without a text of its own
    // is printed as an I/O error, unchanged.
    std::uint16_t status;
    const char* message;
  } cases[] = {
      {0, ""},
      {10000, ""},
      {3, "Path not found\r\n"},
      {8, "Insufficient memory\r\n"},
      {15, "Invalid drive\r\n"},
      {101, "Disk full\r\n"},
      {152, "Drive not ready\r\n"},
      {2926, "^C\r\n"},
      {9906, "No matching file(s) found in C:\\ARC.XYZ\r\n"},
      {19906, "No matching file(s) found in C:\\ARC.XYZ\r\n"},
      {5, "I/O error 5\r\n"},
      {100, "I/O error 100\r\n"},
      {19962, "I/O error 19962\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Captured(lzh, c.status), c.message) << c.status;
    EXPECT_EQ(Captured(zip, c.status), c.message) << c.status;
  }
  EXPECT_EQ(Captured(lzh, 9964), "Bad LZH file format\r\n");
  EXPECT_EQ(HexLongStr(0x0012ABCDu), "0012ABCD");
  EXPECT_EQ(Captured(zip, 9964), "Bad ZIP file format\r\n");
}

TEST(ExtractorKeys, CtrlBreakAndCtrlCEndTheProgram) {
  setenv("DOS_KEYBOARD", "headless", 1);  // the test's own terminal stays as it is
  // The block runs in a child process, so neither its key nor its exit reaches this one.
  EXPECT_EXIT(
      {
        platform::keyboard::FeedKey({0, 0});
        ReadKeyOrBreak();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        platform::keyboard::FeedKey({3, 0x2E});
        AskYesNoAllQuit('N');
      },
      ::testing::ExitedWithCode(0), "");
  // The character goes into the low byte and the scan code into the high one: 'y' is 0x79, which
  // gives 0x1579.
  platform::keyboard::FeedKey({'y', 0x15});
  EXPECT_EQ(ReadKeyOrBreak(), 0x1579);
}

}  // namespace
}  // namespace archive::extractor
