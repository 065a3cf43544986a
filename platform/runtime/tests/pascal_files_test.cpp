/*
 * Checks the Pascal-style file layer by comparing what its calls leave on disk with what a DOS
 * program would expect. The fixture maps drive C: to a temporary host directory; tests put files
 * there directly, work on them through DOS names, and read the raw bytes back. Errors are not
 * returned by the calls but wait in InOutRes, where they block further operations, so the order of
 * operation and IoResult matters throughout. Text variables are run with several buffer sizes,
 * because most edge cases lie where a line or mark crosses a refill.
 */
#include "runtime/pascal_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dos/tests/drive_fixture.h"
#include "runtime/runtime.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Each test works on drive C: in a fresh temporary directory, starting at
// its root, with no I/O error pending.
class PascalFiles : public platform_test::DriveFixture {
 protected:
  // InOutRes and FileMode are globals of the process. A value left by one test would silently turn
  // the next test's file operations into no-ops or open its files in another mode, so both are set
  // on the way in and on the way out.
  void SetUp() override {
    platform_test::DriveFixture::SetUp();
    InOutRes = 0;
    FileMode = 2;
  }
  void TearDown() override {
    InOutRes = 0;
    FileMode = 2;
    platform_test::DriveFixture::TearDown();
  }

  // Binary mode keeps CR, LF and 0x1A exactly as given. The name must be spelled as it stands on
  // the host disk, while the tests may open the same file in either case.
  void Make(const std::string& name, const std::string& content) {
    std::ofstream(base_ / "c" / name, std::ios::binary) << content;
  }
  std::string Slurp(const std::string& name) {
    std::ifstream in(base_ / "c" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The text position a later unit derives from a text file: the DOS position
// less what is still buffered.
std::int64_t TextPosition(TextVar& t) {
  // A seek by 0 from the current position (method 1) only reports where the handle stands, which
  // is the end of the last fill. Taking off the unread bytes, bufEnd less bufPos, gives the
  // reader's place: with 20 bytes read in one fill and 7 consumed, 20 - 20 + 7 = 7.
  std::uint32_t pos = 0;
  EXPECT_EQ(dos::Seek(t.handle, 0, 1, pos), dos::kOk);
  return std::int64_t{pos} - t.bufEnd + t.bufPos;
}

// ---- text input -------------------------------------------------------------

// Lines of 0 to 40 characters, so that line ends fall at every place of a
// buffer and of the steps it is searched in: the text, and its lines.
std::string EveryLengthText() {
  std::string text;
  for (int n = 0; n <= 40; ++n) text += std::string(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26)) + (n % 3 ? "\r\n" : "\n");
  return text;
}
std::vector<std::string> EveryLengthLines() {
  std::vector<std::string> lines;
  for (int n = 0; n <= 40; ++n) lines.emplace_back(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26));
  return lines;
}

TEST_F(PascalFiles, ReadLnSplitsLines) {
  // CR LF, a lone LF and a lone CR each end a line, but LF CR counts as two ends and so gives an
  // empty line. A 0x1A ends the whole text, even in the middle of a line. Characters beyond the
  // capacity are dropped up to the line end: with capacity 3, "abcdef" gives "abc" and the next
  // read starts at "xy". Where a literal is split after \x1a, the split keeps the following
  // letters out of the hex escape.
  struct Case {
    std::string content;
    std::size_t capacity;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", 255, {"a", "b"}},
      {"a\nb\n", 255, {"a", "b"}},
      {"a\rb\r", 255, {"a", "b"}},
      {"a\r\n\r\nb", 255, {"a", "", "b"}},
      {"a\n\rb", 255, {"a", "", "b"}},
      {"\r\n", 255, {""}},
      {"", 255, {}},
      {"a\r\nb\x1a\r\nc\r\n", 255, {"a", "b"}},
      {"\x1a" "abc\r\n", 255, {}},
      {"abcdef\r\nxy\r\n", 3, {"abc", "xy"}},
      {"abcdef\rxy", 0, {"", ""}},
      {std::string(127, 'x') + "\r\nnext", 255, {std::string(127, 'x'), "next"}},
      {std::string(300, 'y') + "\r\nz", 255, {std::string(255, 'y'), "z"}},
      // A short last fill leaves line ends of the fill before it behind the
      // bytes read: they are not the line's end.
      {"ab\r\n" + std::string(122, 'c') + "\r\nz", 255, {"ab", std::string(122, 'c'), "z"}},
      {std::string(20, 'd') + "\x1a" + std::string(20, 'e') + "\r\n", 255, {std::string(20, 'd')}},
      {EveryLengthText(), 255, EveryLengthLines()},
  };
  // Small buffers put every line end (and every CR LF) across a refill.
  for (std::size_t bufSize : {128, 1, 2, 3, 7, 16, 17}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "buffer " << bufSize << " content " << testing::PrintToString(c.content));
      Make("IN.TXT", c.content);
      TextVar t;
      Assign(t, "in.txt");
      SetTextBuf(t, bufSize);
      Reset(t);
      ASSERT_EQ(IoResult(), 0);
      std::vector<std::string> lines;
      // The longest case has 41 lines, so the limit of 100 only matters if Eof never turns true;
      // the test then fails instead of hanging.
      while (!Eof(t) && lines.size() < 100) {
        std::string line;
        ReadLn(t, line, c.capacity);
        lines.push_back(line);
      }
      EXPECT_EQ(IoResult(), 0);
      EXPECT_EQ(lines, c.lines);
      Close(t);
      EXPECT_EQ(IoResult(), 0);
    }
  }
}

TEST_F(PascalFiles, TextPositionFollowsTheBuffer) {
  Make("IN.TXT", "first\r\nsecond\r\nthird");
  for (std::size_t bufSize : {128, 4}) {
    TextVar t;
    Assign(t, "IN.TXT");
    SetTextBuf(t, bufSize);
    Reset(t);
    std::string line;
    ReadLn(t, line);
    EXPECT_EQ(TextPosition(t), 7) << bufSize;
    ReadLn(t, line);
    // "first" and "second" with their line ends take 7 and 8 bytes, hence 15, whatever the buffer
    // size.
    EXPECT_EQ(TextPosition(t), 15) << bufSize;
    // A smaller buffer keeps what was still to be read.
    SetTextBuf(t, 2);
    // With the 128-byte buffer the whole file was read in the first fill, so the five unread bytes
    // are more than the new buffer of 2 can hold at once. They must still come out complete and in
    // order.
    ReadLn(t, line);
    EXPECT_EQ(line, "third");
    Close(t);
    EXPECT_EQ(IoResult(), 0);
  }
}

TEST_F(PascalFiles, CharactersAndLineEnds) {
  Make("IN.TXT", "ab\r\ncd");
  TextVar t;
  Assign(t, "IN.TXT");
  Reset(t);
  std::string s;
  char ch;
  // ReadStr stops in front of the line end and does not consume it, unlike ReadLn. That is why
  // Eoln is true here and the CR and LF then arrive as two ordinary characters.
  ReadStr(t, s, 10);
  EXPECT_EQ(s, "ab");
  EXPECT_TRUE(Eoln(t));
  ReadChar(t, ch);
  EXPECT_EQ(ch, '\r');
  ReadChar(t, ch);
  EXPECT_EQ(ch, '\n');
  EXPECT_FALSE(Eoln(t));
  ReadStr(t, s, 1);
  EXPECT_EQ(s, "c");
  ReadStr(t, s);
  EXPECT_EQ(s, "d");
  EXPECT_TRUE(Eof(t));
  EXPECT_TRUE(Eoln(t));
  // Reading a character at the end of the text yields 0x1A and sets no I/O error.
  ReadChar(t, ch);
  EXPECT_EQ(ch, '\x1a');
  EXPECT_EQ(IoResult(), 0);
  Close(t);
}

TEST_F(PascalFiles, SeekEofSkipsBlanks) {
  struct Case {
    const char* content;
    bool eof;
  } cases[] = {{"  \r\n \t\r\n", true}, {"", true}, {" \r\n x", false}, {"  \x1a x", true}};
  for (const auto& c : cases) {
    Make("IN.TXT", c.content);
    TextVar t;
    Assign(t, "IN.TXT");
    Reset(t);
    // SeekEof consumes blanks, tabs and line ends but stops before the first other character, so
    // the ReadChar below still gets the 'x'. An 'x' behind a 0x1A does not count, as the text ends
    // at the mark.
    EXPECT_EQ(SeekEof(t), c.eof) << c.content;
    if (!c.eof) {
      char ch;
      ReadChar(t, ch);
      EXPECT_EQ(ch, 'x');
    }
    Close(t);
    EXPECT_EQ(IoResult(), 0);
  }
}

// ---- text output ------------------------------------------------------------

TEST_F(PascalFiles, WritesGoOutThroughTheBuffer) {
  for (std::size_t bufSize : {128, 16}) {
    TextVar t;
    Assign(t, "out.txt");
    SetTextBuf(t, bufSize);
    Rewrite(t);
    Write(t, "abc");
    EXPECT_EQ(Slurp("OUT.TXT"), "");  // a disk file keeps it buffered
    Flush(t);
    EXPECT_EQ(Slurp("OUT.TXT"), "abc");
    // 300 characters exceed both buffer sizes, so the data goes out in several pieces; the final
    // comparison shows that none is lost or repeated.
    Write(t, std::string(300, 'a'));
    WriteLn(t, "end");
    WriteLn(t);
    Close(t);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(Slurp("OUT.TXT"), "abc" + std::string(300, 'a') + "end\r\n\r\n");
  }
}

TEST_F(PascalFiles, AppendRemovesTheEndMark) {
  // A 0x1A near the end cuts the file there, along with whatever follows it: "ab", the mark and
  // "cd" become "ab" before the new "d" is added. A mark with 200 bytes behind it is left alone as
  // data.
  struct Case {
    std::string before, after;
  } cases[] = {
      {"abc\x1a", "abcd\r\n"},
      {"abc", "abcd\r\n"},
      {"ab\x1a" "cd", "abd\r\n"},
      {"", "d\r\n"},
      {"\x1a" + std::string(200, 'x'), "\x1a" + std::string(200, 'x') + "d\r\n"},
  };
  for (const auto& c : cases) {
    Make("LOG.TXT", c.before);
    TextVar t;
    Assign(t, "LOG.TXT");
    Append(t);
    EXPECT_EQ(t.mode, fmOutput);
    WriteLn(t, "d");
    Close(t);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(Slurp("LOG.TXT"), c.after) << testing::PrintToString(c.before);
  }
  TextVar t;
  Assign(t, "NONE.TXT");
  // Append does not create a missing file; it fails with DOS error 2, file not found.
  Append(t);
  EXPECT_EQ(IoResult(), 2);
  EXPECT_FALSE(fs::exists(base_ / "c/NONE.TXT"));
}

// Each IoResult here also clears the error. Without that, the next operation would be skipped and
// the old code would show up in place of its own.
TEST_F(PascalFiles, TextErrors) {
  Make("IN.TXT", "x\r\n");
  TextVar t, unassigned;
  std::string line;
  Reset(unassigned);
  EXPECT_EQ(IoResult(), kIoNotAssigned);
  Assign(t, "NONE.TXT");
  Reset(t);
  EXPECT_EQ(IoResult(), 2);
  EXPECT_EQ(IoResult(), 0);
  // A failed Reset leaves the variable closed, so reading reports "not open" and not the earlier
  // error 2.
  ReadLn(t, line);
  EXPECT_EQ(IoResult(), kIoNotOpen);
  Close(t);
  EXPECT_EQ(IoResult(), kIoNotOpen);
  Assign(t, "OUT.TXT");
  Rewrite(t);
  ReadLn(t, line);
  EXPECT_EQ(IoResult(), kIoNotOpenInput);
  Close(t);
  Assign(t, "IN.TXT");
  Reset(t);
  Write(t, "x");
  EXPECT_EQ(IoResult(), kIoNotOpenOutput);
  Close(t);
  EXPECT_EQ(Slurp("IN.TXT"), "x\r\n");
}

TEST_F(PascalFiles, PendingErrorStopsEveryOperation) {
  TextVar t;
  Assign(t, "NEW.TXT");
  // The pending 5 must survive all four calls unchanged: none may touch the disk, change the
  // variable's mode or replace the code.
  InOutRes = 5;
  Rewrite(t);
  WriteLn(t, "lost");
  Close(t);
  MkDir("SUB");
  EXPECT_FALSE(fs::exists(base_ / "c/NEW.TXT"));
  EXPECT_FALSE(fs::exists(base_ / "c/SUB"));
  EXPECT_EQ(t.mode, fmClosed);
  EXPECT_EQ(IoResult(), 5);
  EXPECT_EQ(IoResult(), 0);
  // Once the error is taken, the same variable opens without another Assign.
  Rewrite(t);
  EXPECT_EQ(IoResult(), 0);
  Close(t);
  EXPECT_TRUE(fs::exists(base_ / "c/NEW.TXT"));
}

TEST_F(PascalFiles, StandardInputAndOutput) {
  TextVar in, out;
  Assign(in, "");
  Reset(in);
  EXPECT_EQ(in.handle, dos::kStdIn);
  Assign(out, "");
  Rewrite(out);
  EXPECT_EQ(out.handle, dos::kStdOut);
  Close(in);
  Close(out);  // closes the variables, not the process's streams
  EXPECT_EQ(IoResult(), 0);
  // F_GETFD gives -1 for a closed descriptor, so this shows that the process's output outlived
  // Close(out).
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
}

TEST_F(PascalFiles, OwnDriverSharesItsFile) {
  int transfers = 0, closes = 0;
  TextVar t;
  Assign(t, "LOG.TXT");
  // Opens with deny write, as a log that others may read.
  t.driver.open = [](TextVar& v) { return StandardTextOpen(v, dos::kWriteAccess | 0x20); };
  // The wrappers count calls and hand the work to the standard functions. They capture the
  // counters by reference, so t must not be used after those are gone.
  t.driver.inOut = [&](TextVar& v) {
    ++transfers;
    return StandardTextWrite(v);
  };
  t.driver.close = [&](TextVar& v) {
    ++closes;
    return StandardTextClose(v);
  };
  Rewrite(t);
  ASSERT_EQ(IoResult(), 0);
  dos::Handle h;
  // The low bits of the mode are the access and bits 4 to 6 the sharing. The log is held with
  // 0x20, deny write, so 0x41 (write, deny none) is refused while 0x40 (read, deny none) is
  // granted.
  EXPECT_EQ(dos::Open("LOG.TXT", 0x41, h), dos::kSharingViolation);
  ASSERT_EQ(dos::Open("LOG.TXT", 0x40, h), dos::kOk);
  EXPECT_EQ(dos::Close(h), dos::kOk);
  WriteLn(t, "hello");
  Close(t);
  EXPECT_EQ(IoResult(), 0);
  // How often the buffer is written out is left open, but the close function must run exactly
  // once.
  EXPECT_GE(transfers, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Slurp("LOG.TXT"), "hello\r\n");
}

// ---- typed and untyped files --------------------------------------------------

using Rec = std::array<char, 10>;
Rec MakeRec(char c) {
  Rec r;
  r.fill(c);
  return r;
}

TEST_F(PascalFiles, TypedRecords) {
  FileVar f;
  Assign(f, "recs.dat");
  Rewrite(f, sizeof(Rec));
  for (char c : {'a', 'b', 'c'}) {
    Rec r = MakeRec(c);
    WriteRecord(f, &r);
  }
  EXPECT_EQ(FileSize(f), 3);
  EXPECT_EQ(FilePos(f), 3);
  EXPECT_TRUE(Eof(f));
  // Positions count records from 0, not bytes, so 1 is the second record, at byte 10.
  Seek(f, 1);
  Rec r{};
  ReadRecord(f, &r);
  EXPECT_EQ(r, MakeRec('b'));
  EXPECT_EQ(FilePos(f), 2);
  EXPECT_FALSE(Eof(f));
  ASSERT_EQ(IoResult(), 0);
  Seek(f, 3);
  ReadRecord(f, &r);
  EXPECT_EQ(IoResult(), kIoReadPastEof);
  Seek(f, 1);
  Rec two[5];
  // The starting value 99 shows that BlockRead really stores its count. From record 1 of 3 only
  // two of the five asked for exist; given a count variable, a short read is no error, whereas
  // ReadRecord at the end is one.
  std::uint32_t done = 99;
  BlockRead(f, two, 5, &done);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(two[1], MakeRec('c'));
  EXPECT_EQ(IoResult(), 0);
  Seek(f, 2);
  // Truncate cuts at the current position, so records 0 and 1 stay.
  Truncate(f);
  EXPECT_EQ(FileSize(f), 2);
  Close(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(Slurp("RECS.DAT"), std::string(10, 'a') + std::string(10, 'b'));

  // A part record at the end is no record.
  Make("RECS.DAT", std::string(10, 'a') + "xyz");
  // The file now has 13 bytes: one record of 10 and 3 left over.
  Reset(f, sizeof(Rec));
  Seek(f, 1);
  BlockRead(f, two, 1, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(IoResult(), 0);
  Seek(f, 1);
  ReadRecord(f, &r);
  EXPECT_EQ(IoResult(), kIoReadPastEof);
  Close(f);
}

TEST_F(PascalFiles, ResetUsesFileMode) {
  Make("DATA.DAT", std::string(20, 'z'));
  FileVar f, g;
  Assign(f, "DATA.DAT");
  Assign(g, "DATA.DAT");
  // Mode 0 opens for reading only. Reset succeeds and it is the write that is refused, after which
  // the file can still be read.
  FileMode = 0;
  Reset(f, 10);
  ASSERT_EQ(IoResult(), 0);
  Rec r = MakeRec('q');
  WriteRecord(f, &r);
  EXPECT_EQ(IoResult(), dos::kAccessDenied);
  ReadRecord(f, &r);
  EXPECT_EQ(IoResult(), 0);
  Close(f);
  // 0x12 is read and write access (2) with sharing deny all (0x10), so the second Reset fails
  // until f is closed, even within one process.
  FileMode = 0x12;
  Reset(f, 10);
  ASSERT_EQ(IoResult(), 0);
  Reset(g, 10);
  EXPECT_EQ(IoResult(), dos::kSharingViolation);
  Close(f);
  Reset(g, 10);
  EXPECT_EQ(IoResult(), 0);
  Close(g);
  EXPECT_EQ(Slurp("DATA.DAT"), std::string(20, 'z'));
}

TEST_F(PascalFiles, FileVarErrorsAndNames) {
  FileVar f, unassigned;
  Rec r;
  Reset(unassigned);
  EXPECT_EQ(IoResult(), kIoNotAssigned);
  Assign(f, "NONE.DAT");
  Reset(f, 10);
  EXPECT_EQ(IoResult(), 2);
  ReadRecord(f, &r);
  EXPECT_EQ(IoResult(), kIoNotOpen);
  Make("OLD.DAT", "x");
  Assign(f, "old.dat");
  // Rename also updates the name in the variable, so the Erase below finds the file under its new
  // name.
  Rename(f, "NEW.DAT");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(f.name, "NEW.DAT");
  EXPECT_TRUE(fs::exists(base_ / "c/NEW.DAT"));
  Erase(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(fs::exists(base_ / "c/NEW.DAT"));
  Erase(f);
  EXPECT_EQ(IoResult(), 2);
}

// ---- whole files ----------------------------------------------------------------

TEST_F(PascalFiles, DirectoryHelpers) {
  fs::create_directories(base_ / "d/Work");
  setenv("DOS_DRIVE_D", (base_ / "d").c_str(), 1);
  MkDir("sub");
  ChDir("SUB");
  EXPECT_EQ(GetDir(0), "C:\\SUB");
  EXPECT_EQ(IoResult(), 0);
  ChDir("D:\\WORK");  // a drive in the name selects it too
  EXPECT_EQ(GetDir(0), "D:\\WORK");
  // Drives are numbered from 1 for A:, with 0 for the current one. Each drive keeps its own
  // current directory, so C: is still in SUB after the move to D:, and "C:" alone returns there.
  EXPECT_EQ(GetDir(3), "C:\\SUB");
  ChDir("C:");
  EXPECT_EQ(GetDir(0), "C:\\SUB");
  // DOS does not remove a current directory, so the test goes back to the root before RmDir.
  ChDir("\\");
  RmDir("SUB");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(fs::exists(base_ / "c/SUB"));
  RmDir("SUB");
  EXPECT_EQ(IoResult(), dos::kPathNotFound);
  // For a drive that does not exist (17 is Q:) GetDir still answers with the root path and sets
  // the error.
  EXPECT_EQ(GetDir(17), "Q:\\");
  EXPECT_EQ(IoResult(), dos::kInvalidDrive);
  ChDir("Q:\\");
  EXPECT_EQ(IoResult(), dos::kInvalidDrive);
  Make("A.TXT", "a");
  Rename("a.txt", "b.txt");
  Erase("B.TXT");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(fs::exists(base_ / "c/A.TXT"));
  EXPECT_FALSE(fs::exists(base_ / "c/B.TXT"));
}

}  // namespace
