/*
 * Checks two layers of a log scan on a test drive C:. The lower one is a reader that hands out a
 * text file's lines from the last to the first; the upper one uses a transfer log to count uploads
 * since a date, split into files still on disk and files that are not. The reader's calls share
 * one status word, which holds an error until it is read, so the order of calls and status checks
 * matters here. The scan tests write a small conference file and a log, run the scan and compare
 * the two counts.
 */
#include "quick_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/door_startup.h"
#include "door_fixture.h"
#include "dos/dos_files.h"
#include "runtime/heap.h"

namespace {

// Reads a file from its end with the door's backward reader.
std::vector<std::string> LinesBackward(const std::string& name, std::uint16_t buffer = 128) {
  quiver::ReverseTextFile f;
  quiver::RevAssign(f, name);
  quiver::RevOpen(f, buffer);
  EXPECT_EQ(quiver::RevStatus(), 0);
  std::vector<std::string> lines;
  while (!quiver::RevBOF(f)) {
    std::string line;
    quiver::RevReadLine(f, line);
    lines.push_back(line);
  }
  quiver::RevClose(f);
  EXPECT_EQ(quiver::RevStatus(), 0);
  return lines;
}

class BackwardReader : public door_test::DoorCall {};

// A final CR LF yields an empty first line, since nothing follows it, while an empty file yields
// no lines because RevBOF holds at once. Trailing 0x1A bytes do not show up in the result. The
// 301-character line comes back as its last 254 characters, 253 x and the E. The reader fills
// lines from the end, so the front is what gets lost.
TEST_F(BackwardReader, LinesComeLastFirst) {
  const std::string line300(300, 'x');
  const std::string tail = std::string(253, 'x') + "E";
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\ntwo\r\n", {"", "two", "one"}},
      {"one\r\ntwo", {"two", "one"}},  // the last line has no line end
      {"one\r\ntwo\r\n\x1a\x1a", {"", "two", "one"}},
      {"a\r\n\r\nb\r\n", {"", "b", "", "a"}},
      {"up\nlf\n", {"", "lf", "up"}},  // bare LF ends keep every character
      {std::string(300, 'x') + "E\r\nshort\r\n", {"", "short", tail}},
      {"", {}},
  };
  // The 128-byte buffer is smaller than the long line and the 1024-byte one holds the whole file,
  // so both refill paths must give the same lines.
  for (const Case& c : cases) {
    drive_.Put("LOG.TXT", c.bytes);
    EXPECT_EQ(LinesBackward("C:\\LOG.TXT"), c.lines) << c.bytes.substr(0, 20);
    EXPECT_EQ(LinesBackward("C:\\LOG.TXT", 1024), c.lines) << c.bytes.substr(0, 20);
  }
}

TEST_F(BackwardReader, ItsOwnStatusWord) {
  quiver::ReverseTextFile f;
  quiver::RevAssign(f, "C:\\NONE.TXT");
  quiver::RevOpen(f, 1024);
  EXPECT_EQ(quiver::RevStatus(), platform::dos::kFileNotFound);
  EXPECT_EQ(quiver::RevStatus(), 0);  // read once, then cleared
  drive_.Put("LOG.TXT", "line\r\n");
  const std::uint32_t heap = platform::HeapSize();
  // A 512-byte heap cannot supply the 1024-byte buffer, so RevOpen fails. The status is not read
  // until after RevClose, because reading it would clear the error that RevReadLine must meet.
  platform::SetHeapSize(512);
  quiver::ReverseTextFile g;
  quiver::RevAssign(g, "C:\\LOG.TXT");
  quiver::RevOpen(g, 1024);
  // The line starts with text so that the empty result is seen to come from the call.
  std::string line = "kept";
  quiver::RevReadLine(g, line);  // does nothing while the status is set
  EXPECT_EQ(line, "");
  quiver::RevClose(g);
  EXPECT_EQ(quiver::RevStatus(), 203);
  // The heap size outlives this test, so the old value goes back.
  platform::SetHeapSize(heap);
}

class QuickScan : public door_test::DoorCall {
 protected:
  void SetUp() override {
    DoorCall::SetUp();
    // Conference 1 has two areas and conference 2 has none. MOVED.ZIP lies in area 1 while the
    // other two files lie in area 2, which lets the cases tell the directories apart.
    kit::ConferenceRecord confs[2]{};
    confs[0].ConferenceName = "Main";
    confs[0].ConferenceDir() = "C:\\MAIN\\";
    confs[0].SetAreaDir(1, "C:\\MAIN\\FILES\\");
    confs[0].SetAreaDir(2, "C:\\MAIN\\UPLOAD\\");
    confs[1].ConferenceName = "Empty";
    confs[1].ConferenceDir() = "C:\\EMPTY\\";
    drive_.Put("CONFER.CFG", door_test::Bytes(confs, sizeof confs));
    drive_.Put("MAIN/UPLOAD/HERE.ZIP", "x");
    drive_.Put("MAIN/UPLOAD/ALSO.ZIP", "x");
    drive_.Put("MAIN/FILES/MOVED.ZIP", "x");
  }
  std::pair<int, int> Scan(const std::string& log, const std::string& since = "1996-06-11") {
    drive_.Put("UDLOG1.TXT", log);
    // Both counts start at 77, so an expected 0 proves that the scan wrote it.
    std::uint16_t present = 77, absent = 77;
    quiver::QuickScanTransferLog(since, present, absent);
    return {present, absent};
  }
};

std::string Up(const std::string& date, const std::string& file, const std::string& conf = "1") {
  return date + " 10:00:00 John Doe up " + file + " conf:" + conf + " bytes:100\r\n";
}

TEST_F(QuickScan, CountsTheUploadsSinceTheDate) {
  using P = std::pair<int, int>;
  struct Case {
    const char* what;
    std::string log;
    P counts;
  } cases[] = {
      {"empty log", "", P{0, 0}},
      {"only older lines", Up("1996-06-01", "HERE.ZIP"), P{0, 0}},
      {"present, moved and missing", Up("1996-06-12", "HERE.ZIP") + Up("1996-06-13", "MOVED.ZIP") +
                                         Up("1996-06-14", "GONE.ZIP") + Up("1996-06-15", "also.zip"),
       P{2, 2}},
      {"the since date counts", Up("1996-06-11", "HERE.ZIP"), P{1, 0}},
      {"the scan stops at the first older line", Up("1996-06-12", "HERE.ZIP") + Up("1996-06-10", "ALSO.ZIP") +
                                                     Up("1996-06-14", "HERE.ZIP"),
       P{1, 0}},
      {"an older download ends it too", Up("1996-06-12", "HERE.ZIP") +
                                            "1996-06-10 10:00:00 John Doe dn HERE.ZIP conf:1\r\n" +
                                            "1996-06-13 10:00:00 John Doe dn HERE.ZIP conf:1\r\n" +
                                            Up("1996-06-14", "GONE.ZIP"),
       P{0, 1}},
      {"no line end at the end", Up("1996-06-12", "HERE.ZIP") + "1996-06-13 10:00:00 Jo up GONE.ZIP conf:1",
       P{1, 1}},
      {"uploads without a conference or a file", Up("1996-06-12", "HERE.ZIP", "") +
                                                     "1996-06-12 10:00:00 Jo up \r\n" + Up("1996-06-12", "X", "999"),
       P{0, 0}},
      {"a conference without areas holds everything", Up("1996-06-12", "HERE.ZIP", "2"), P{0, 1}},
      {"a later year", Up("1997-01-01", "HERE.ZIP"), P{1, 0}},
      {"names as DOS finds them", Up("1996-06-12", "H*.ZIP") + Up("1996-06-12", "ALSO.ZIPPED") +
                                      Up("1996-06-12", "HERE.") + Up("1996-06-12", "HERE"),
       P{2, 2}},
      {"binary bytes", Up("1996-06-12", "HERE.ZIP") + std::string("\x00\xff\x1b up \x01\x02", 9) + "\r\n" +
                           Up("1996-06-13", "HERE.ZIP"),
       P{1, 0}},
  };
  // Among the DOS names, H*.ZIP matches HERE.ZIP and ALSO.ZIPPED is cut to ALSO.ZIP, so two are
  // present; HERE with or without its dot is absent. In the binary case only the newer upload
  // counts, as the odd line ends the scan.
  for (const Case& c : cases) EXPECT_EQ(Scan(c.log), c.counts) << c.what;
}

TEST_F(QuickScan, ALongLogIsReadOnlyAsFarAsTheDate) {
  std::string log;
  for (int i = 0; i < 20000; ++i) log += Up("1990-01-01", "OLD.ZIP");
  // i % 3 is 0 for 10 of the 30 values, which gives 10 GONE.ZIP and 20 HERE.ZIP lines. The old
  // lines before them take 20000 * 58 bytes, over a megabyte.
  for (int i = 0; i < 30; ++i) log += Up("1996-06-12", i % 3 ? "HERE.ZIP" : "GONE.ZIP");
  EXPECT_EQ(Scan(log), (std::pair<int, int>{20, 10}));
}

TEST_F(QuickScan, AMissingOrLockedLogLeavesTheCounts) {
  std::uint16_t present = 7, absent = 8;
  quiver::QuickScanTransferLog("1996-06-11", present, absent);
  EXPECT_EQ(present, 7);
  EXPECT_EQ(absent, 8);
  EXPECT_NE(door_test::ScreenText().find("|07UDLOGx.TXT not found."), std::string::npos) << door_test::ScreenText();

  drive_.Put("UDLOG1.TXT", Up("1996-06-12", "HERE.ZIP"));
  platform::dos::Handle h = 0;
  // The exclusive open makes the scan's own open of the log fail, which has a different message
  // from a missing log but also leaves 7 and 8 untouched.
  ASSERT_EQ(platform::dos::Open("C:\\UDLOG1.TXT", std::uint8_t{0x12} /* read/write, exclusive */, h), 0);
  quiver::QuickScanTransferLog("1996-06-11", present, absent);
  EXPECT_EQ(platform::dos::Close(h), 0);
  EXPECT_EQ(present, 7);
  EXPECT_EQ(absent, 8);
  EXPECT_NE(door_test::ScreenText().find("Unable to access the transfer log file."), std::string::npos)
      << door_test::ScreenText();
}

}  // namespace
