// The file-list reader on lists written byte by byte: header parsing, the
// two directions, the backward text reader, bad input and the reader's cost.
#include "file_lists/file_list_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "file_lists/tests/file_list_test_support.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

namespace {

namespace fs = std::filesystem;

using file_list_test::Conf;
using file_list_test::EntryView;
using file_list_test::ReadBackward;
using file_list_test::ReadForward;
using file_list_test::ReaderFixture;

// Lists are written as raw bytes, read through the forward and the backward entry calls, and the
// results compared with each other and with literal values. The state of a scan lies in the
// caller's entry record: a call with true starts at the list's beginning or end, and one with
// false goes on from the position the previous call left in the record. A test that continues a
// scan must therefore hand in the same entry again. The heap limit and the read statistics are
// global, so the tests that use them restore or clear them.
std::unique_ptr<kit::FileListEntry> NewEntry() { return std::make_unique<kit::FileListEntry>(); }

// Access and share mode are combined into one open-mode byte. Deny-all makes a second open of the
// same file fail while the handle is held, which lets one process play another node.
constexpr std::uint8_t kExclusive =
    static_cast<std::uint8_t>(platform::dos::kReadWriteAccess) | static_cast<std::uint8_t>(platform::dos::kDenyAll);

// ---- records -------------------------------------------------------------------------

TEST(ProgressReal48, BytesOfKnownValues) {
  struct Case {
    double value;
    std::vector<std::uint8_t> bytes;
  };
  // Byte 0 is the exponent plus 129 and the top bit of byte 5 the sign; the leading 1 of the
  // fraction is not stored. For example 50 is 1.5625 * 2^5, so byte 0 is 134 (0x86), and 0.5625 is
  // 72/128, which puts 0x48 in byte 5.
  const Case cases[] = {
      {0.0, {0, 0, 0, 0, 0, 0}},
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {50.0, {0x86, 0, 0, 0, 0, 0x48}},
      {100.0, {0x87, 0, 0, 0, 0, 0x48}},
  };
  for (const Case& c : cases) {
    const kit::Real48 r = kit::Real48::From(c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(r.Bytes, r.Bytes + 6), c.bytes) << c.value;
    // Decoding starts from the literal bytes, not from the result of From, so that an error made
    // alike in both directions cannot cancel out.
    kit::Real48 back;
    std::memcpy(back.Bytes, c.bytes.data(), 6);
    EXPECT_EQ(back.Value(), c.value);
  }
  // This value has no exact form in 39 fraction bits, so a tolerance is needed here, while the
  // values above must come back exactly.
  EXPECT_NEAR(kit::Real48::From(33.3333).Value(), 33.3333, 1e-9);
}

TEST(ProgressReal48, RoundingAndRange) {
  struct Case {
    double value;
    std::vector<std::uint8_t> bytes;
  };
  // The last fraction bit of a number from 1 to 2 is worth 2^-39. So 2^-40 is half a unit and goes
  // up to 1, 2^-41 is a quarter and is dropped, and 3 * 2^-40 is one and a half and becomes 2. An
  // exponent byte of 0 means zero, so 2^-129 is lost. Too large values stop at the largest number
  // of their sign, but infinity and NaN become zero.
  const Case cases[] = {
      // The fraction keeps 39 bits, rounded half away from zero.
      {1.0 + std::ldexp(1.0, -40), {0x81, 1, 0, 0, 0, 0}},
      {-(1.0 + std::ldexp(1.0, -40)), {0x81, 1, 0, 0, 0, 0x80}},
      {1.0 + std::ldexp(1.0, -41), {0x81, 0, 0, 0, 0, 0}},
      {1.0 + std::ldexp(3.0, -40), {0x81, 2, 0, 0, 0, 0}},
      {2.0 - std::ldexp(1.0, -52), {0x82, 0, 0, 0, 0, 0}},  // up to the next power of two
      {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}},        // the smallest
      {std::ldexp(1.0, -129), {0, 0, 0, 0, 0, 0}},
      {1e-300, {0, 0, 0, 0, 0, 0}},
      {1e39, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},  // the largest
      {-1e39, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INFINITY, {0, 0, 0, 0, 0, 0}},
      {NAN, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const kit::Real48 r = kit::Real48::From(c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(r.Bytes, r.Bytes + 6), c.bytes) << c.value;
  }
}

// The entry is a packed record whose layout other code may rely on, so it is checked through raw
// bytes. A string field takes one byte more than its longest text: the name starts at 10 and holds
// 12 characters, so the extension starts at 23.
TEST(FileListEntry, FieldsLieAtTheirOffsets) {
  auto e = NewEntry();
  e->Progress = kit::Real48::From(100.0);
  e->ListSize = 0x01020304;
  e->FileName = "GAME10";
  e->FileExt = "ZIP";
  e->FileSize = 30720;
  e->SizeComment = "Setup";
  e->FileExists = true;
  e->PayFile = true;
  e->FileDate = "960101";
  e->Description[0] = " one";
  e->Description[1] = " two";
  // The last line is filled while those between it and the second stay empty, which tests both the
  // far end of the array and the line count below.
  e->Description[59] = " sixty";
  e->HeaderPos = 0x11223344;
  e->ResumePos = 0x55667788;
  const auto* b = reinterpret_cast<const unsigned char*>(e.get());
  // A string is stored as a length byte followed by its characters.
  auto str = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(b + at + 1), b[at]); };
  auto u32 = [&](std::size_t at) {
    // The lowest byte comes first. The top byte is made unsigned before the shift, because
    // shifting a set bit 7 by 24 would reach the sign bit of an int.
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
  };
  EXPECT_EQ(b[0], 0x87);
  EXPECT_EQ(u32(6), 0x01020304u);
  EXPECT_EQ(str(10), "GAME10");
  EXPECT_EQ(str(23), "ZIP");
  EXPECT_EQ(u32(27), 30720u);
  EXPECT_EQ(str(31), "Setup");
  EXPECT_EQ(b[42], 1);
  EXPECT_EQ(b[43], 1);
  EXPECT_EQ(str(44), "960101");
  EXPECT_EQ(str(53), " one");
  EXPECT_EQ(str(53 + 256), " two");
  EXPECT_EQ(str(53 + 256 * 59), " sixty");
  EXPECT_EQ(u32(15413), 0x11223344u);
  EXPECT_EQ(u32(15417), 0x55667788u);
  // The count runs to the last filled line, not over the filled ones: three lines are set here,
  // and the result is 60.
  EXPECT_EQ(kit::DescriptionLineCount(*e), 60);
}

// ---- headers -------------------------------------------------------------------------------

struct HeaderCase {
  const char* header;
  // Makes the whole conference free, so that even a header marked P gives no pay file.
  bool allFree;
  // The expected fields, already cut to what the record holds: 12 characters of name, 3 of
  // extension, 8 of date and 10 of comment.
  const char *name, *ext, *date, *comment;
  bool pay;
};

class FileListHeaders : public ReaderFixture {};

TEST_F(FileListHeaders, ParseAlikeBothWays) {
  // The word after the name decides about payment: a lone F or f means free, and another word or
  // none means pay, so FF, X and ONLYNAME are pay files unless the conference is free. The
  // extension starts after the first point of the name, so GAME.TAR.GZ gives TAR.
  const HeaderCase cases[] = {
      {"GAME10.ZIP F 960101 Setup", false, "GAME10", "ZIP", "960101", "Setup", false},
      {"GAME10.ZIP P 960101", false, "GAME10", "ZIP", "960101", "", true},
      {"README F 960101", false, "README", "", "960101", "", false},
      {"game10.zip f 960101", false, "game10", "zip", "960101", "", false},
      {"GAME10.ZIP P 960101", true, "GAME10", "ZIP", "960101", "", false},
      {"GAME10.ZIP    X   960101", false, "GAME10", "ZIP", "960101", "", true},
      {"GAME10.ZIP FF 960101 Setup", false, "GAME10", "ZIP", "960101", "Setup", true},
      {"LONGFILENAME123.TARGZ F 96010199 A comment that is long", false,
       "LONGFILENAME", "TAR", "96010199", "A comment ", false},
      {"GAME.TAR.GZ F 960101", false, "GAME", "TAR", "960101", "", false},
      // A point further on in the line is no extension; the comment starts
      // after the date word, not where the name holds the same digits.
      {"README        F 960101 v1.2", false, "README", "", "960101", "v1.2", false},
      {"960101.ZIP F 960101 Setup", false, "960101", "ZIP", "960101", "Setup", false},
      {"ONLYNAME", false, "ONLYNAME", "", "", "", true},
  };
  for (const HeaderCase& c : cases) {
    // The description starts with a space, which makes it part of the entry and not a second
    // header.
    OneList(std::string(c.header) + "\r\n The description.\r\n", c.allFree);
    for (bool backward : {false, true}) {
      auto e = NewEntry();
      // With one entry in the list both directions must deliver the same record, although the
      // backward reader meets the description before the header it belongs to.
      const std::uint8_t r =
          backward ? kit::GetFileEntryBackward(1, 1, *e, true) : kit::GetFileEntry(1, 1, *e, true);
      ASSERT_EQ(r, kit::kEntryRead) << c.header;
      EntryView got = file_list_test::View(*e);
      EXPECT_EQ(got.name, c.name) << c.header;
      EXPECT_EQ(got.ext, c.ext) << c.header;
      EXPECT_EQ(got.date, c.date) << c.header;
      EXPECT_EQ(got.comment, c.comment) << c.header;
      EXPECT_EQ(got.pay, c.pay) << c.header;
      EXPECT_EQ(got.lines, std::vector<std::string>{" The description."}) << c.header;
      // The header's position is that of its first byte in both directions, not the place where
      // reading stopped. The braces copy the field, which lies unaligned in the record, into a
      // temporary that the macro can bind to.
      EXPECT_EQ(std::int32_t{e->HeaderPos}, 0);
    }
  }
}

TEST_F(FileListHeaders, SizeAndPresenceComeFromTheAreaDirectory) {
  // The last two names are traps. As a search pattern *.ZIP would find HERE.ZIP, and the path with
  // the two steps up would lead out of C:\FILES to the conference file.
  OneList("HERE.ZIP F 960101\r\nGONE.ZIP F 960101\r\n*.ZIP F 960101\r\nX\\..\\..\\BBS\\CONFER.CFG F 960101\r\n");
  Write("C:\\FILES\\HERE.ZIP", std::string(1234, 'x'));
  // A list's text names no file outside the area, and no wildcard finds
  // one inside it.
  const auto entries = ReadForward(1, 1);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].exists);
  EXPECT_EQ(entries[0].size, 1234);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_FALSE(entries[i].exists) << entries[i];
    EXPECT_EQ(entries[i].size, 0);
  }
  // The views are compared whole, so the backward reader must agree on size and presence too.
  EXPECT_EQ(ReadBackward(1, 1), entries);
}

// The size look-up finds a file by its DOS name whatever the host's case,
// prefers the upper-case twin as a directory search does, cuts long names
// to 8.3 and sees no directories.
TEST_F(FileListHeaders, SizeLookUpAsADirectorySearchSeesIt) {
  // The two twins differ in case alone, which DOS does not tell apart, so both entries must get
  // the 3 bytes of TWIN.TXT although twin.txt is written later.
  OneList(
      "UPPER.ZIP F 960101\r\nlower.zip F 960101\r\nTWIN.TXT F 960101\r\ntwin.txt F 960101\r\n"
      "LONGNAME123.ZIPX F 960101\r\nSUBDIR F 960101\r\n");
  Write("C:\\FILES\\UPPER.ZIP", "1");
  Write("C:\\FILES\\lower.zip", "22");
  Write("C:\\FILES\\TWIN.TXT", "333");
  Write("C:\\FILES\\twin.txt", "4444");
  Write("C:\\FILES\\LONGNAME.ZIP", "55555");
  fs::create_directories(Host("C:\\FILES\\SUBDIR"));
  std::vector<std::int32_t> sizes;
  // A missing file is noted as -1, which keeps it apart from an existing file of 0 bytes.
  for (const auto& v : ReadForward(1, 1)) sizes.push_back(v.exists ? v.size : -1);
  EXPECT_EQ(sizes, (std::vector<std::int32_t>{1, 2, 3, 3, 5, -1}));
}

// ---- reading -------------------------------------------------------------------------------

class FileListReading : public ReaderFixture {};

TEST_F(FileListReading, AnEntryWithoutDescriptionGetsTheOneLine) {
  OneList("A.ZIP F 960101\r\nB.ZIP F 960102\r\n Two.\r\n");
  // ReadBackward returns its entries in the order of the list, although the calls beneath it
  // deliver the last entry first. The same indexes therefore serve both results.
  for (const auto& entries : {ReadForward(1, 1), ReadBackward(1, 1)}) {
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].lines, std::vector<std::string>{" No description found."});
    EXPECT_EQ(entries[1].lines, std::vector<std::string>{" Two."});
  }
}

TEST_F(FileListReading, ASeparatorEndsTheEntryAndIsPassedOver) {
  OneList("A.ZIP F 960101\r\n.\r\n stray line\r\nB.ZIP F 960102\r\n Bee.\r\n");
  auto e = NewEntry();
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kEntryRead);
  EXPECT_EQ(file_list_test::View(*e).lines, std::vector<std::string>{" No description found."});
  // A's header takes 14 characters and a line end, so the separator starts at 16. The reader had
  // to read it to know that A was complete, and the next call reads it again from there.
  EXPECT_EQ(std::int32_t{e->ResumePos}, 16);  // the '.' line is the look-ahead
  // No header has been met yet in this call, so the separator and the stray line under it are
  // dropped: 16 + 3 + 13 bytes lead to B at 32.
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, false), kit::kEntryRead);
  EXPECT_EQ(e->FileName.str(), "B");
  EXPECT_EQ(std::int32_t{e->HeaderPos}, 32);
  EXPECT_EQ(kit::GetFileEntry(1, 1, *e, false), kit::kEndOfList);
  EXPECT_EQ(ReadBackward(1, 1), ReadForward(1, 1));
}

TEST_F(FileListReading, OnlyDescriptionLinesGiveTheEndAtOnce) {
  // All three leading characters mark description lines. Without a header above them they belong
  // to no entry, and the call must report the end, not an entry without a name.
  OneList(" just\r\n>lines\r\n^here\r\n");
  auto e = NewEntry();
  EXPECT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kEndOfList);
  EXPECT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kEndOfList);
}

TEST_F(FileListReading, BackwardCutsDescriptionLinesToSixty) {
  // The line is 100 characters long with its leading space. The forward reader keeps all of them,
  // while the cut to 60 counts the space as well.
  const std::string longLine = " " + std::string(99, 'd');
  OneList("A.ZIP F 960101\r\n" + longLine + "\r\n>comment\r\n^nuked\r\n");
  const auto forward = ReadForward(1, 1);
  ASSERT_EQ(forward.size(), 1u);
  EXPECT_EQ(forward[0].lines, (std::vector<std::string>{longLine, ">comment", "^nuked"}));
  const auto backward = ReadBackward(1, 1);
  ASSERT_EQ(backward.size(), 1u);
  EXPECT_EQ(backward[0].lines, (std::vector<std::string>{longLine.substr(0, 60), ">comment", "^nuked"}));
}

TEST_F(FileListReading, HeldFilesLieUnderTheLastUsedArea) {
  // The first empty directory ends the row of areas, so the count is 3 and the fifth directory is
  // not used. Area 0, the held files, therefore lies under the third.
  WriteConferences({Conf("Three", "C:\\C\\", {"C:\\A1\\", "C:\\A2\\", "C:\\A3\\", "", "C:\\A5\\"})});
  Write("C:\\A3\\HOLD\\DIR0.TXT", "HELD.ZIP F 960101\r\n Held.\r\n");
  Write("C:\\A3\\HOLD\\HELD.ZIP", "12345");
  EXPECT_EQ(kit::CountFileAreas(1), 3);
  EXPECT_EQ(kit::AreaDirectory(1, 0), "C:\\A3\\HOLD\\");
  EXPECT_EQ(kit::FileListName(1, 0), "C:\\A3\\HOLD\\DIR0.TXT");
  const auto entries = ReadForward(1, 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].exists);
  EXPECT_EQ(entries[0].size, 5);
  EXPECT_EQ(ReadBackward(1, 0), entries);
}

TEST_F(FileListReading, AListKeptInTheConferenceDirectoryNamesFilesOfTheArea) {
  // The last argument names the areas whose list is kept in the conference directory, here area 2.
  WriteConferences({Conf("Main", "C:\\C\\", {"C:\\A1\\", "C:\\A2\\"}, {2})});
  Write("C:\\C\\DIR2.TXT", "X.ZIP F 960101\r\n");
  Write("C:\\A2\\X.ZIP", "xx");
  // AreaDirectory gives the place of the list, which for area 2 is not the place of its files. The
  // size of 2 checked below can come from C:\A2 alone, so the look-up must use the area's own
  // directory.
  EXPECT_EQ(kit::AreaDirectory(1, 2), "C:\\C\\");
  EXPECT_EQ(kit::AreaDirectory(1, 1), "C:\\A1\\");
  const auto entries = ReadForward(1, 2);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 2);
}

TEST_F(FileListReading, ResultsForBadArgumentsAndMissingLists) {
  WriteConferences({Conf("Main", "C:\\C\\", {"C:\\A1\\", "C:\\A2\\"}),
                    Conf("NoFiles", "C:\\N\\", {"C:\\N1\\"}, {}, false, false), Conf("Empty", "C:\\E\\", {})});
  // An empty list file gives the same result as a missing one; area 1 has no file and area 2 this
  // one.
  Write("C:\\A2\\DIR2.TXT", "");
  auto e = NewEntry();
  struct Case {
    int conf, area;
    std::uint8_t want;
  };
  // The numbers are checked before the file areas: conference 201 and area 10 are out of range.
  // Conference 4 is in range but past the end of the file, and counts as one without areas, like 2
  // and 3.
  const Case cases[] = {
      {201, 1, kit::kBadConferenceOrArea}, {1, 10, kit::kBadConferenceOrArea}, {2, 1, kit::kNoFileAreas},
      {3, 1, kit::kNoFileAreas},           {4, 1, kit::kNoFileAreas},          {1, 1, kit::kListMissing},
      {1, 2, kit::kListMissing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::GetFileEntry(c.conf, c.area, *e, true), c.want) << c.conf << "/" << c.area;
    EXPECT_EQ(kit::GetFileEntryBackward(c.conf, c.area, *e, true), c.want) << c.conf << "/" << c.area;
  }
  // A list that another node holds exclusively cannot be opened.
  Write("C:\\A1\\DIR1.TXT", "A.ZIP F 960101\r\n");
  platform::dos::Handle h = 0;
  // The file exists and holds an entry, so the result below must differ from that of a missing
  // list.
  ASSERT_EQ(platform::dos::Open("C:\\A1\\DIR1.TXT", kExclusive, h), 0);
  EXPECT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kListNotOpened);
  EXPECT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kListNotOpened);
  EXPECT_EQ(platform::dos::Close(h), platform::dos::kOk);
  // The failure leaves nothing behind: the next read works.
  EXPECT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kEntryRead);
  EXPECT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kEntryRead);
}

TEST_F(FileListReading, ConferenceRecords) {
  WriteConferences({Conf("First", "C:\\1\\", {"C:\\1A\\"}), Conf("Second", "C:\\2\\", {"C:\\2A\\"})});
  // Number 0 is taken as the first conference.
  kit::ReadConferenceRecord(0);
  EXPECT_EQ(kit::ReaderConference().ConferenceName.str(), "First");
  kit::ReadConferenceRecord(2);
  EXPECT_EQ(kit::ReaderConference().ConferenceName.str(), "Second");
  // Beyond the end of the file: no such conference.
  kit::ReadConferenceRecord(3);
  EXPECT_EQ(kit::ReaderConference().ConferenceName.str(), "");
  EXPECT_EQ(kit::CountFileAreas(3), 0);
  // A file that cannot be opened leaves the last record as it was.
  kit::ReadConferenceRecord(2);
  platform::dos::Handle h = 0;
  ASSERT_EQ(platform::dos::Open("C:\\BBS\\CONFER.CFG", kExclusive, h), 0);
  kit::ReadConferenceRecord(1);
  EXPECT_EQ(kit::ReaderConference().ConferenceName.str(), "Second");
  EXPECT_EQ(platform::dos::Close(h), platform::dos::kOk);
}

TEST_F(FileListReading, SixtyDescriptionLinesAtMost) {
  std::string list = "MANY.ZIP F 960101\r\n";
  // The five lines beyond the record's 60 must be dropped without being taken for a header or
  // being given to the next entry.
  for (int i = 1; i <= 65; ++i) list += " line " + std::to_string(i) + "\r\n";
  list += "NEXT.ZIP F 960102\r\n Next.\r\n";
  OneList(list);
  const auto forward = ReadForward(1, 1);
  ASSERT_EQ(forward.size(), 2u);
  ASSERT_EQ(forward[0].lines.size(), 60u);
  EXPECT_EQ(forward[0].lines.front(), " line 1");
  EXPECT_EQ(forward[0].lines.back(), " line 60");
  EXPECT_EQ(forward[1].name, "NEXT");
  EXPECT_EQ(ReadBackward(1, 1), forward);
}

TEST_F(FileListReading, BlankLinesAreSkippedEverywhere) {
  // Blank lines stand before the first header, within a description, between entries and at the
  // end. They neither end an entry nor count as a description, so B still gets the substitute
  // line.
  OneList("\r\n\r\nA.ZIP F 960101\r\n first\r\n\r\n second\r\n\r\nB.ZIP F 960102\r\n\r\n");
  const auto forward = ReadForward(1, 1);
  ASSERT_EQ(forward.size(), 2u);
  EXPECT_EQ(forward[0].lines, (std::vector<std::string>{" first", " second"}));
  EXPECT_EQ(forward[1].lines, std::vector<std::string>{" No description found."});
  EXPECT_EQ(ReadBackward(1, 1), forward);
}

TEST_F(FileListReading, LineEndsOfEveryKind) {
  // The backward reader starts at the end of the file and so meets a missing line end or the
  // end-of-file marks first. They must not become an entry, a line or a part of " Bee.".
  const std::string lists[] = {
      "A.ZIP F 960101\r\n Ay.\r\nB.ZIP F 960102\r\n Bee.",       // no line end at the end
      "A.ZIP F 960101\n Ay.\nB.ZIP F 960102\n Bee.\n",           // bare LF
      "A.ZIP F 960101\r\n Ay.\r\nB.ZIP F 960102\r\n Bee.\r\n\x1a",  // end-of-file mark
      "A.ZIP F 960101\r\n Ay.\r\nB.ZIP F 960102\r\n Bee.\x1a\x1a\x1a",
  };
  for (const std::string& list : lists) {
    OneList(list);
    const auto forward = ReadForward(1, 1);
    ASSERT_EQ(forward.size(), 2u) << list;
    EXPECT_EQ(forward[0].lines, std::vector<std::string>{" Ay."});
    EXPECT_EQ(forward[1].lines, std::vector<std::string>{" Bee."});
    EXPECT_EQ(ReadBackward(1, 1), forward) << list;
  }
}

TEST_F(FileListReading, ProgressAndPositions) {
  // The lines take 16, 6, 16 and 7 bytes, 45 in all, and so start at 0, 16, 22 and 38.
  const std::string list = "A.ZIP F 960101\r\n Ay.\r\nB.ZIP F 960102\r\n Bee.\r\n";
  OneList(list);
  auto e = NewEntry();
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kEntryRead);
  EXPECT_EQ(std::int32_t{e->ListSize}, static_cast<std::int32_t>(list.size()));
  EXPECT_EQ(std::int32_t{e->HeaderPos}, 0);
  EXPECT_EQ(std::int32_t{e->ResumePos}, 22);
  // The first call stops after B's header, which it needed to see that A was complete. Progress is
  // thus 38 of 45 bytes, about 84, although reading resumes at 22.
  EXPECT_NEAR(e->Progress.Value(), 38.0 / list.size() * 100, 1e-6);  // after the look-ahead line
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, false), kit::kEntryRead);
  EXPECT_EQ(std::int32_t{e->HeaderPos}, 22);
  EXPECT_NEAR(e->Progress.Value(), 100.0, 1e-6);

  ASSERT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kEntryRead);
  EXPECT_EQ(e->FileName.str(), "B");
  EXPECT_EQ(std::int32_t{e->HeaderPos}, 22);
  EXPECT_EQ(std::int32_t{e->ResumePos}, 20);  // before the line end above the header
  // B's header text ends at 36, so 9 of the 45 bytes are done, which is 20 percent.
  EXPECT_NEAR(e->Progress.Value(), 100.0 - 36.0 / list.size() * 100, 1e-6);  // before the header was read
  ASSERT_EQ(kit::GetFileEntryBackward(1, 1, *e, false), kit::kEntryRead);
  EXPECT_EQ(e->FileName.str(), "A");
  // A is the first entry of the list and thus the last one this way, so progress is 100 and not
  // the 69 that its header's end at 14 would give.
  EXPECT_NEAR(e->Progress.Value(), 100.0, 1e-6);
  EXPECT_EQ(kit::GetFileEntryBackward(1, 1, *e, false), kit::kEndOfList);
}

TEST_F(FileListReading, AJumpPassesOverThePartOfTheLineItLandsIn) {
  const std::string list = "A.ZIP F 960101\r\n Ay.\r\nB.ZIP F 960102\r\n Bee.\r\nC.ZIP F 960103\r\n Cee.\r\n";
  OneList(list);
  auto e = NewEntry();
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, true), kit::kEntryRead);
  // B's header lies at 22 to 37. The true makes the reader drop the rest of that line, and " Bee."
  // then has no header and is dropped as well, so C comes next.
  kit::SetResumePosition(25, *e, true);  // inside B's header
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, false), kit::kEntryRead);
  EXPECT_EQ(e->FileName.str(), "C");
  // With false the position is taken as a line's start. Position 0 is one, and nothing may be
  // dropped there or A would be lost.
  kit::SetResumePosition(0, *e, false);
  ASSERT_EQ(kit::GetFileEntry(1, 1, *e, false), kit::kEntryRead);
  EXPECT_EQ(e->FileName.str(), "A");

  // Backward from inside C's header: the part above the landing point is
  // passed over, then B.
  ASSERT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kEntryRead);
  kit::SetResumePosition(50, *e, true);
  ASSERT_EQ(kit::GetFileEntryBackward(1, 1, *e, false), kit::kEntryRead);
  EXPECT_EQ(e->FileName.str(), "B");
  // The list's size is the starting point of a fresh backward scan, so C comes again.
  kit::SetResumePosition(e->ListSize, *e, false);
  ASSERT_EQ(kit::GetFileEntryBackward(1, 1, *e, false), kit::kEntryRead);
  EXPECT_EQ(e->FileName.str(), "C");
}

// Headers that fall on and across the 1024-byte blocks of the backward
// reader come back once each and in order.
TEST_F(FileListReading, BackwardAcrossBlockBoundaries) {
  // The paddings, and the changing length within a list, shift the lines against the blocks, so
  // that the edges fall in names, line ends and descriptions alike.
  for (int pad : {0, 3, 7, 11, 19, 23, 29, 37}) {
    std::string list;
    for (int i = 0; list.size() < 5000; ++i) {
      list += "F" + std::to_string(i) + ".ZIP F 960101\r\n";
      list += " " + std::string(static_cast<std::size_t>(pad + (i * 7) % 50), 'x') + "\r\n";
    }
    OneList(list);
    // A description can reach 1 + 37 + 49 = 87 characters, so the forward result is cut to 60 to
    // match the backward one.
    const auto forward = ReadForward(1, 1, 60);
    // Two empty results would be equal too, so the list must really have been read.
    ASSERT_GT(forward.size(), 50u);
    ASSERT_EQ(ReadBackward(1, 1), forward) << "pad " << pad;
  }
}

// ---- bad input -------------------------------------------------------------------------------

TEST_F(FileListReading, OverLongLinesKeepTheirStart) {
  const std::string longHeader = "LONG.ZIP F 960101 " + std::string(400, 'c');
  // At 304 characters the line exceeds the 255 a string holds. The rest, with END in it, must be
  // passed over and not read as a new line.
  const std::string longLine = " " + std::string(300, 'd') + "END";
  OneList(longHeader + "\r\n" + longLine + "\r\nNEXT.ZIP F 960102\r\n");
  const auto before = Snapshot();
  const auto forward = ReadForward(1, 1);
  ASSERT_EQ(forward.size(), 2u);
  EXPECT_EQ(forward[0].name, "LONG");
  EXPECT_EQ(forward[0].comment, "cccccccccc");
  EXPECT_EQ(forward[0].lines, std::vector<std::string>{longLine.substr(0, 255)});
  EXPECT_EQ(forward[1].name, "NEXT");
  const auto backward = ReadBackward(1, 1);
  ASSERT_EQ(backward.size(), 2u);
  EXPECT_EQ(backward[0].name, "LONG");
  EXPECT_EQ(backward[0].lines, std::vector<std::string>{longLine.substr(0, 60)});
  // Cut to the same 60 characters, both directions must agree on every field.
  EXPECT_EQ(ReadForward(1, 1, 60), backward);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(FileListReading, BinaryBytesAreReadAsText) {
  std::string list = "BIN.ZIP F 960101\r\n ";
  // The three bytes left out would end the line or the text. The other 252 and the leading space
  // make the 253 characters expected below.
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n' && b != 0x1A) list.push_back(static_cast<char>(b));
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  list += std::string("\r\n\x00\x01\x02.ZIP F 960102\r\n", 20);
  list += "\xff\xfe F 960103\r\n";
  OneList(list);
  const auto before = Snapshot();
  const auto forward = ReadForward(1, 1);
  ASSERT_EQ(forward.size(), 3u);
  EXPECT_EQ(forward[0].lines[0].size(), 253u);
  EXPECT_EQ(forward[1].name, std::string("\x00\x01\x02", 3));
  EXPECT_FALSE(forward[1].exists);
  EXPECT_EQ(ReadBackward(1, 1), ReadForward(1, 1, 60));
  EXPECT_EQ(Snapshot(), before);

  // An end-of-file mark inside a list ends it for the forward reader.
  OneList("A.ZIP F 960101\r\n\x1a" "B.ZIP F 960102\r\n");
  EXPECT_EQ(ReadForward(1, 1).size(), 1u);
  // The backward reader starts beyond the mark, so it may also deliver B; the test sets just the
  // upper limit.
  EXPECT_LE(ReadBackward(1, 1).size(), 2u);
}

TEST_F(FileListReading, ATruncatedLastEntry) {
  // The cuts fall in the extension, in the date and in the description. What is there must be
  // delivered, and what is missing stays empty.
  const std::string lists[] = {"A.ZIP F 960101\r\n Ay.\r\nB.ZI", "A.ZIP F 960101\r\n Ay.\r\nB.ZIP F 9601",
                               "A.ZIP F 960101\r\n Ay.\r\nB.ZIP F 960102\r\n Be"};
  const char* wantExt[] = {"ZI", "ZIP", "ZIP"};
  const char* wantDate[] = {"", "9601", "960102"};
  for (int i = 0; i < 3; ++i) {
    OneList(lists[i]);
    const auto forward = ReadForward(1, 1);
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_EQ(forward[1].name, "B");
    EXPECT_EQ(forward[1].ext, wantExt[i]);
    EXPECT_EQ(forward[1].date, wantDate[i]);
    EXPECT_EQ(ReadBackward(1, 1), forward);
  }
}

// ---- the backward text reader ---------------------------------------------------------------

TEST_F(FileListReading, BackwardTextReaderLines) {
  Write("C:\\T.TXT", "first\r\nsecond\r\n");
  kit::BackwardFile f;
  kit::BackAssign(f, "C:\\T.TXT");
  kit::BackOpen(f, 16);  // at least 128
  ASSERT_EQ(kit::BackStatus, 0);
  EXPECT_EQ(f.BufferSize, 128);
  // The starting text shows that reading an empty line clears the string.
  std::string line = "x";
  std::vector<std::string> lines;
  while (!kit::BackAtStart(f)) {
    kit::BackReadLine(f, line);
    lines.push_back(line);
  }
  // The file ends with a line end, so the text after it is the first line read backward, and it is
  // empty.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "second", "first"}));
  // At the start of the file a further read gives an empty line, and reading a character gives a
  // line feed, so a caller's loop over a line ends there as well.
  kit::BackReadLine(f, line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(kit::BackReadChar(f), '\n');
  // A character is taken from before the position: "first" and its line end fill bytes 0 to 6, so
  // 7 gives bytes 6, 5 and 4 and leaves the position at 4.
  kit::BackSetPos(f, 7);
  EXPECT_EQ(kit::BackReadChar(f), '\n');
  EXPECT_EQ(kit::BackReadChar(f), '\r');
  EXPECT_EQ(kit::BackReadChar(f), 't');
  EXPECT_EQ(kit::BackGetPos(f), 4);
  kit::BackClose(f);
}

TEST_F(FileListReading, NoHeapForTheBufferIsStatus203) {
  OneList("A.ZIP F 960101\r\n");
  auto e = NewEntry();
  const std::uint32_t size = platform::HeapSize();
  // 512 bytes cannot hold the reader's buffer. The old size is put back below, because the limit
  // holds for the whole process.
  platform::SetHeapSize(512);
  EXPECT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kListNotOpened);
  EXPECT_EQ(kit::BackStatus, 203);
  platform::SetHeapSize(size);
  EXPECT_EQ(kit::GetFileEntryBackward(1, 1, *e, true), kit::kEntryRead);
}

TEST_F(FileListReading, TextPositionsNeedAFileOpenForInput) {
  platform::TextVar t;
  platform::Assign(t, "C:\\NONE.TXT");
  EXPECT_FALSE(kit::CheckTextInput(t));
  // Reading the result also clears it, so the 104 after the next call is that call's own.
  EXPECT_EQ(platform::IoResult(), 104);
  EXPECT_EQ(kit::TextFilePos(t), 0);
  EXPECT_EQ(platform::IoResult(), 104);
  kit::TextFileSeek(t, 3);
  EXPECT_EQ(platform::IoResult(), 104);

  // The first line takes 302 bytes of 305. The position must be what the program has read, 302,
  // and not how far the file was read into the buffer.
  Write("C:\\T.TXT", std::string(300, 'a') + "\r\nb\r\n");
  platform::Assign(t, "C:\\T.TXT");
  platform::Reset(t);
  ASSERT_EQ(platform::IoResult(), 0);
  std::string line;
  platform::ReadLn(t, line);
  EXPECT_EQ(kit::TextFilePos(t), 302);
  // Two characters of the first line remain from 298 on, and a text still held in the buffer from
  // before the jump would show here.
  kit::TextFileSeek(t, 298);
  platform::ReadLn(t, line);
  EXPECT_EQ(line, "aa");
  EXPECT_EQ(kit::TextFilePos(t), 302);
  platform::Close(t);
}

// ---- cost ---------------------------------------------------------------------------------------

std::string GeneratedList(int entries) {
  std::string list;
  for (int i = 0; i < entries; ++i) {
    list += "FILE" + std::to_string(i) + ".ZIP F 960101\r\n";
    list += " A description of file " + std::to_string(i) + " with a modem in it.\r\n";
    // Every third entry gets a second line, so that the entries differ in length.
    if (i % 3 == 0) list += " And a second line.\r\n";
  }
  return list;
}

struct Cost {
  std::uint64_t bytes = 0, opens = 0;
  std::size_t entries = 0;
};

template <typename Read>
Cost Measure(Read read) {
  // The statistics add up over all reads in the process, so they are cleared before the measured
  // one.
  kit::ReaderStats() = {};
  Cost c;
  c.entries = read();
  c.bytes = kit::ReaderStats().ListBytesRead;
  c.opens = kit::ReaderStats().ListOpens;
  return c;
}

// Reading a list of twice the entries costs twice the bytes and opens: no
// entry is found by reading the list again from its start.
TEST_F(FileListReading, CostGrowsLinearlyWithTheList) {
  const int n = 400;
  Cost forward[2], backward[2];
  std::size_t listSize[2];
  for (int k = 0; k < 2; ++k) {
    // The shift gives 400 entries and then 800.
    const std::string list = GeneratedList(n << k);
    listSize[k] = list.size();
    OneList(list);
    forward[k] = Measure([] { return ReadForward(1, 1).size(); });
    backward[k] = Measure([] { return ReadBackward(1, 1).size(); });
    EXPECT_EQ(forward[k].entries, static_cast<std::size_t>(n << k));
    EXPECT_EQ(backward[k].entries, static_cast<std::size_t>(n << k));
    // One open a call, and per entry not much more than its own bytes and
    // one buffer.
    EXPECT_EQ(forward[k].opens, forward[k].entries + 1);
    EXPECT_EQ(backward[k].opens, backward[k].entries + 1);
    // The look-ahead line is read again by the next call, so the list may be read up to twice,
    // plus a buffer of 128 bytes a call.
    EXPECT_LE(forward[k].bytes, 2 * listSize[k] + (forward[k].entries + 1) * 128);
    EXPECT_LE(backward[k].bytes, listSize[k] + (backward[k].entries + 1) * 2048);
  }
  for (const Cost* c : {forward, backward}) {
    // Searching from the start for each entry would make the cost quadratic and the ratio about 4.
    const double ratio = static_cast<double>(c[1].bytes) / static_cast<double>(c[0].bytes);
    EXPECT_GT(ratio, 1.9);
    EXPECT_LT(ratio, 2.1);
  }
}

}  // namespace
