// The BBS's records against byte images built at the BBS's offsets.
#include "call/bbs_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The at() call throws when an offset lies outside the image, so a wrong offset fails the test
// instead of writing past the vector. Only the low eight bits of v are kept.
void Put8(Bytes& b, std::size_t at, unsigned v) { b.at(at) = static_cast<std::uint8_t>(v); }
// Low byte first, the order in which the records hold their words: 0x0304 becomes 04 03.
void Put16(Bytes& b, std::size_t at, unsigned v) {
  Put8(b, at, v & 0xFF);
  Put8(b, at + 1, (v >> 8) & 0xFF);
}
// The low word goes first, so 0x01020304 ends up as the bytes 04 03 02 01.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// A length byte and then the characters, without a terminator: "TIM" at 0 is 3, 'T', 'I', 'M'.
// Bytes after the text keep what they had, so a reader that ignores the length shows extra
// characters.
void PutStr(Bytes& b, std::size_t at, const std::string& s) {
  Put8(b, at, static_cast<unsigned>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i) Put8(b, at + 1 + i, static_cast<unsigned char>(s[i]));
}
// The result is unsigned, so a negative field is compared with its two's complement pattern. The
// shift binds tighter than the OR, which is why the high byte needs no parentheses.
unsigned Get16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
// The length byte is taken as it stands. The byte after it must exist even for an empty string,
// because its address is taken through at().
std::string GetStr(const Bytes& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&b.at(at + 1)), b.at(at));
}

// A record's bytes with every byte set to a pattern, so that a field read
// from the wrong place shows.
Bytes Pattern(std::size_t size, unsigned seed) {
  // The step of 31 is odd, so any 256 bytes in a row are all different. With seed 5 the image
  // begins 5, 36, 67, and a field read one byte off gets another value.
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
  return b;
}

Bytes Random(std::size_t size, unsigned seed) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 gen(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

template <typename Record>
Record Read(const Bytes& b) {
  // This must be EXPECT and not ASSERT, since ASSERT needs a function that returns void. The copy
  // below takes sizeof(Record) bytes whatever the outcome, so callers have to pass an image of the
  // record's full size.
  EXPECT_EQ(b.size(), sizeof(Record));
  Record r{};
  std::memcpy(&r, b.data(), sizeof(Record));
  return r;
}

// The counterpart of Read: it takes the object's raw bytes, including those that no named field
// covers.
template <typename Record>
Bytes Write(const Record& r) {
  Bytes b(sizeof(Record));
  std::memcpy(b.data(), &r, sizeof(Record));
  return b;
}

// ---- drop file -------------------------------------------------------------------

TEST(BbsRecords, DropFileFieldsReadFromTheirOffsets) {
  Bytes b = Pattern(1704, 5);
  PutStr(b, 0, "TIM");
  PutStr(b, 31, "Springfield");
  PutStr(b, 78, "555-0100");
  PutStr(b, 94, "21:15");
  PutStr(b, 103, "03-14-96");
  PutStr(b, 112, "01-02-94");
  PutStr(b, 121, "07-04-70");
  // Conference c has its byte at 938 + c, so 1 is at 939 and 200 at 1138. The 7 given to
  // conference 200 shows that a non-zero value other than 1 also means allowed.
  Put8(b, 939, 1);    // conference 1
  Put8(b, 940, 0);    // conference 2
  Put8(b, 1138, 7);   // conference 200
  Put16(b, 1139, 11);
  Put16(b, 1141, 12);
  Put16(b, 1143, 255);
  Put16(b, 1145, 3);
  Put16(b, 1147, 414);
  Put16(b, 1149, 15);
  Put16(b, 1151, 16);
  Put16(b, 1153, 17);
  Put16(b, 1155, 2);
  Put16(b, 1157, 25);
  Put16(b, 1159, 4);
  Put16(b, 1161, 90);
  Put32(b, 1165, 1000000);
  Put32(b, 1173, 0x01020304);
  Put32(b, 1177, 0xFFFFFFFF);  // -1
  Put8(b, 1184, 1);
  Put8(b, 1190, 2);
  Put8(b, 1193, 1);
  PutStr(b, 1205, "Likes ZIPs");
  Put32(b, 1251, 21);
  Put32(b, 1255, 22);
  Put16(b, 1260, 2400);
  Put16(b, 1262, 3100);
  Put32(b, 1264, 500000);
  Put16(b, 1268, 0xFFFE);  // -2
  Put32(b, 1272, 31);
  Put32(b, 1276, 32);
  Put8(b, 1285, 1);
  Put8(b, 1291, 0);
  Put8(b, 1306, 2);
  Put32(b, 1307, 28800);
  Put32(b, 1311, 57600);
  Put8(b, 1315, 3);
  Put8(b, 1316, 1);
  Put16(b, 1317, 0x0102);
  Put8(b, 1319, 1);
  Put16(b, 1320, 0x0304);
  PutStr(b, 1322, "S A");
  Put8(b, 1383, 1);
  Put8(b, 1384, 3);

  const auto d = Read<kit::DropFileRecord>(b);
  EXPECT_EQ(d.UserName.str(), "TIM");
  EXPECT_EQ(d.Location.str(), "Springfield");
  EXPECT_EQ(d.PhoneNumber.str(), "555-0100");
  EXPECT_EQ(d.LastCallTime.str(), "21:15");
  EXPECT_EQ(d.LastCallDate.str(), "03-14-96");
  EXPECT_EQ(d.FirstCallDate.str(), "01-02-94");
  EXPECT_EQ(d.BirthDate.str(), "07-04-70");
  EXPECT_TRUE(d.ConferenceAllowed(1));
  EXPECT_FALSE(d.ConferenceAllowed(2));
  EXPECT_TRUE(d.ConferenceAllowed(200));
  // Numbers 0 and 201 lie just outside the table. The bytes there, 938 and 1139, are both non-zero
  // in this image (1139 is the low byte of MessagesPosted, 11), so a lookup without a range check
  // would answer true.
  EXPECT_FALSE(d.ConferenceAllowed(0));
  EXPECT_FALSE(d.ConferenceAllowed(201));

  // Widening to long long keeps the sign of each field visible: DownloadedBytes must arrive as -1
  // and not 4294967295, FileCredits as -2 and not 65534, while SecurityLevel stays 255.
  const struct {
    const char* field;
    long long value, expected;
  } numbers[] = {
      {"MessagesPosted", d.MessagesPosted, 11},
      {"MessagesReceived", d.MessagesReceived, 12},
      {"SecurityLevel", d.SecurityLevel, 255},
      {"LastConference", d.LastConference, 3},
      {"Calls", d.Calls, 414},
      {"Uploads", d.Uploads, 15},
      {"Downloads", d.Downloads, 16},
      {"Ratio", d.Ratio, 17},
      {"RatioType", d.RatioType, 2},
      {"ScreenLines", d.ScreenLines, 25},
      {"ComputerType", d.ComputerType, 4},
      {"TimePerDay", d.TimePerDay, 90},
      {"DownloadBytesPerDay", d.DownloadBytesPerDay, 1000000},
      {"UploadedBytes", d.UploadedBytes, 0x01020304},
      {"DownloadedBytes", d.DownloadedBytes, -1},
      {"KillUserFlag", d.KillUserFlag, 1},
      {"ColourFlag", d.ColourFlag, 2},
      {"VipFlag", d.VipFlag, 1},
      {"UlWeek", d.UlWeek, 21},
      {"DlWeek", d.DlWeek, 22},
      {"TopUploadCps", d.TopUploadCps, 2400},
      {"TopDownloadCps", d.TopDownloadCps, 3100},
      {"ByteCredits", d.ByteCredits, 500000},
      {"FileCredits", d.FileCredits, -2},
      {"UlMonth", d.UlMonth, 31},
      {"DlMonth", d.DlMonth, 32},
      {"ChatFlag", d.ChatFlag, 1},
      {"DoorUsedFlag", d.DoorUsedFlag, 0},
      {"ComPort", d.ComPort, 2},
      {"BaudRate", d.BaudRate, 28800},
      {"LockRate", d.LockRate, 57600},
      {"CurrentConference", d.CurrentConference, 3},
      {"DropNodeNumber", d.DropNodeNumber, 1},
      {"TimeLeft", d.TimeLeft, 0x0102},
      {"AnsiFlag", d.AnsiFlag, 1},
      {"UserNumber", d.UserNumber, 0x0304},
      {"LocalFlag", d.LocalFlag, 1},
      {"DriverType", d.DriverType, 3},
  };
  for (const auto& n : numbers) EXPECT_EQ(n.value, n.expected) << n.field;
  EXPECT_EQ(d.Comment.str(), "Likes ZIPs");
  EXPECT_EQ(d.DoorArgument.str(), "S A");
}

TEST(BbsRecords, DropFileFieldsWriteToTheirOffsets) {
  // The record starts as all zeros, so a byte that is non-zero further down was put there by one
  // of these assignments.
  kit::DropFileRecord d{};
  d.UserName = "John Doe";
  d.TimeLeft = -5;
  d.UserNumber = 0xBEEF;
  d.ComPort = 4;
  d.DriverType = 3;
  d.SecurityLevel = 0x1234;
  d.UploadedBytes = 0x7FEEDDCC;
  d.DoorArgument = "F";
  d.DoorUsedFlag = 1;
  d.SetConferenceAllowed(1, true);
  d.SetConferenceAllowed(200, true);
  d.SetConferenceAllowed(201, true);  // no such conference: nothing changes
  const Bytes b = Write(d);
  EXPECT_EQ(GetStr(b, 0), "John Doe");
  // TimeLeft is signed: -5 is stored as 65536 - 5 = 65531, which is 0xFFFB.
  EXPECT_EQ(Get16(b, 1317), 0xFFFBu);
  EXPECT_EQ(Get16(b, 1320), 0xBEEFu);
  EXPECT_EQ(b[1306], 4);
  EXPECT_EQ(b[1384], 3);
  EXPECT_EQ(Get16(b, 1143), 0x1234u);
  EXPECT_EQ(Get32(b, 1173), 0x7FEEDDCCu);
  EXPECT_EQ(GetStr(b, 1322), "F");
  EXPECT_EQ(b[1291], 1);
  EXPECT_EQ(b[939], 1);
  EXPECT_EQ(b[1138], 1);
  // A flag for conference 201 would land on this byte, the low half of MessagesPosted.
  EXPECT_EQ(b[1139], 0);
}

// ---- node configuration --------------------------------------------------------------

TEST(BbsRecords, NodeConfigFieldsAtTheirOffsets) {
  Bytes b = Pattern(15211, 9);
  Put8(b, 0, 203);
  PutStr(b, 501, "The Bayline");
  PutStr(b, 532, "Sam Sysop");
  PutStr(b, 1232, "IBM PC");
  // Computer type names are 16 bytes apart and counted from 0, so type 3 is at 1280 and type 34,
  // the last, at 1776.
  PutStr(b, 1232 + 16 * 3, "Amiga");
  PutStr(b, 1232 + 16 * 34, "Last Type");
  PutStr(b, 1798, "C:\\BBS\\TEXT\\");
  PutStr(b, 1920, "\x1b[0;37m");
  PutStr(b, 1931, "\x1b[1;34m");
  PutStr(b, 1942, "\x1b[1;37m");
  PutStr(b, 1953, "\x1b[0;34m");
  PutStr(b, 3662, "\x1b[1;33m");
  PutStr(b, 3673, "\x1b[1;36m");
  // Four door tables follow one another, and the offsets here count doors from 1. Door 1 has its
  // name at 3753, level at 4653, word at 4753 and flag at 4953. Door 100's name starts at 4644 and
  // ends just before the levels, and its flag at 5052 is followed by CustomIrq at 5053.
  PutStr(b, 3744 + 9 * 1, "A");
  PutStr(b, 3744 + 9 * 100, "NUKE");
  Put8(b, 4652 + 1, 20);
  Put8(b, 4652 + 100, 100);
  Put16(b, 4751 + 2 * 1, 0x0A0B);
  Put16(b, 4751 + 2 * 100, 0x0C0D);
  Put8(b, 4952 + 1, 1);
  Put8(b, 4952 + 100, 2);
  Put8(b, 5053, 5);
  Put16(b, 5054, 0x02E8);
  PutStr(b, 5271, "Springfield, USA");

  const auto n = Read<kit::NodeConfigRecord>(b);
  EXPECT_EQ(n.DataVersion, 203);
  EXPECT_EQ(n.BoardName.str(), "The Bayline");
  EXPECT_EQ(n.SysOpName(), "Sam Sysop");
  EXPECT_EQ(n.ComputerTypeName(0), "IBM PC");
  EXPECT_EQ(n.ComputerTypeName(3), "Amiga");
  EXPECT_EQ(n.ComputerTypeName(34), "Last Type");
  // The first index past the table and the largest 16-bit one both give an empty name. Unchecked,
  // 65535 would read far outside the record.
  EXPECT_EQ(n.ComputerTypeName(35), "");
  EXPECT_EQ(n.ComputerTypeName(65535), "");
  EXPECT_EQ(n.TextDirectory(), "C:\\BBS\\TEXT\\");
  EXPECT_EQ(n.NodeColour1.str(), "\x1b[0;37m");
  EXPECT_EQ(n.NodeColour2.str(), "\x1b[1;34m");
  EXPECT_EQ(n.NodeColour3.str(), "\x1b[1;37m");
  EXPECT_EQ(n.NodeColour4.str(), "\x1b[0;34m");
  EXPECT_EQ(n.ChatColourSysOp.str(), "\x1b[1;33m");
  EXPECT_EQ(n.ChatColourCaller.str(), "\x1b[1;36m");
  // DoorName is indexed by the door number itself, while DoorLevel, DoorWord and DoorFlag have
  // door 1 at index 0. Code that walks them together has to subtract one for the last three.
  EXPECT_EQ(n.DoorTable.DoorName[1].str(), "A");
  EXPECT_EQ(n.DoorTable.DoorName[100].str(), "NUKE");
  EXPECT_EQ(n.DoorTable.DoorLevel[0], 20);
  EXPECT_EQ(n.DoorTable.DoorLevel[99], 100);
  // The unary plus makes a plain int copy. EXPECT_EQ takes its arguments by reference, and this
  // word sits at the odd offset 4753, where a reference to it would be misaligned.
  EXPECT_EQ(+n.DoorTable.DoorWord[0], 0x0A0B);
  EXPECT_EQ(+n.DoorTable.DoorWord[99], 0x0C0D);
  EXPECT_EQ(n.DoorTable.DoorFlag[0], 1);
  EXPECT_EQ(n.DoorTable.DoorFlag[99], 2);
  EXPECT_EQ(n.CustomIrq, 5);
  EXPECT_EQ(+n.CustomBase, 0x02E8);
  EXPECT_EQ(n.BbsLocation.str(), "Springfield, USA");

  auto m = n;
  // The new name is longer than the old one and the new directory shorter (7 characters against
  // 12), so the length byte has to be rewritten in both directions.
  m.SetSysOpName("Another Sysop");
  m.SetTextDirectory("D:\\TXT\\");
  const Bytes w = Write(m);
  EXPECT_EQ(GetStr(w, 532), "Another Sysop");
  EXPECT_EQ(GetStr(w, 1798), "D:\\TXT\\");
}

// The node's two whole strings never reach into the fields after them, and
// a corrupt length byte reads as the room there is.
TEST(BbsRecords, CorruptStringLengthsReadAsTheCapacity) {
  Bytes b = Pattern(15211, 1);
  // The directory's text starts at 1799 and NodeColour1 at 1920, which leaves room for 121
  // characters. A stored length of 200 must be cut to that.
  Put8(b, 1798, 200);
  Put8(b, 532, 255);
  PutStr(b, 1920, "\x1b[0;37m");
  const auto n = Read<kit::NodeConfigRecord>(b);
  const std::string dir = n.TextDirectory();
  // An ASSERT, because comparing the text makes no sense once the size is wrong.
  ASSERT_EQ(dir.size(), 121u);
  EXPECT_EQ(dir, std::string(reinterpret_cast<const char*>(&b[1799]), 121));
  EXPECT_EQ(n.NodeColour1.str(), "\x1b[0;37m");
  // This string has room for 255 characters, the most a length byte can express, so 255 is a valid
  // length here and nothing is cut.
  EXPECT_EQ(n.SysOpName().size(), 255u);

  kit::NodeConfigRecord m{};
  // Writing follows the same limit: of 300 characters 121 are stored, and NodeColour1, the next
  // field, stays empty.
  m.SetTextDirectory(std::string(300, 'X'));
  EXPECT_EQ(Write(m)[1798], 121);
  EXPECT_TRUE(m.NodeColour1.empty());

  // Each capacity is the room up to the following field: 30 for UserName before Location at 31, 8
  // for LastCallTime before 103, 16 for ConferenceName before 17, 66 for the conference directory
  // before 84. The length 200 used below exceeds them all.
  const struct {
    std::size_t size, offset, capacity;
  } fields[] = {{1704, 0, 30}, {1704, 1322, 60}, {1704, 94, 8}, {718, 0, 16}, {718, 17, 66}};
  for (const auto& f : fields) {
    Bytes r = Pattern(f.size, 3);
    Put8(r, f.offset, 200);
    const std::string expected(reinterpret_cast<const char*>(&r[f.offset + 1]), f.capacity);
    std::string got;
    // The image size tells which record the row belongs to, 1704 for the drop file and 718 for a
    // conference. The offset then picks the field, so a new row needs a branch here too.
    if (f.size == 1704) {
      const auto d = Read<kit::DropFileRecord>(r);
      got = f.offset == 0 ? d.UserName.str() : f.offset == 1322 ? d.DoorArgument.str() : d.LastCallTime.str();
    } else {
      const auto c = Read<kit::ConferenceRecord>(r);
      got = f.offset == 0 ? c.ConferenceName.str() : c.ConferenceDir().str();
    }
    EXPECT_EQ(got, expected) << "field at " << f.offset;
  }
}

// ---- users, statistics, conferences ----------------------------------------------------

TEST(BbsRecords, UserRecordFieldsAtTheirOffsets) {
  Bytes b = Pattern(1781, 2);
  PutStr(b, 0, "Jane Caller");
  // Conference c is at 964 + c in this record, not at 938 + c as in the drop file. Allowing every
  // third one shows an index that is off by one.
  for (int c = 1; c <= 200; ++c) Put8(b, 964 + c, c % 3 == 0 ? 1 : 0);
  Put32(b, 1173, 123456);
  Put8(b, 1330, 203);
  const auto u = Read<kit::UserRecord>(b);
  EXPECT_EQ(u.UserName.str(), "Jane Caller");
  for (int c = 1; c <= 200; ++c) EXPECT_EQ(u.ConferenceAllowed(c), c % 3 == 0) << c;
  EXPECT_EQ(+u.UploadedBytes, 123456);
  EXPECT_EQ(u.DataVersion, 203);

  auto v = u;
  v.UploadedBytes = -7;
  v.SetConferenceAllowed(1, true);
  const Bytes w = Write(v);
  EXPECT_EQ(Get32(w, 1173), 0xFFFFFFF9u);
  // Conference 1 was 0 in the image, as 1 is no multiple of 3, so the 1 can only come from the
  // setter.
  EXPECT_EQ(w[965], 1);
}

TEST(BbsRecords, BbsDataFieldsAtTheirOffsets) {
  Bytes b = Pattern(139, 4);
  Put32(b, 0, 98765);
  Put16(b, 17, 42);
  const auto s = Read<kit::BbsDataRecord>(b);
  EXPECT_EQ(+s.TotalCalls, 98765);
  EXPECT_EQ(+s.CallsToday, 42);
}

TEST(BbsRecords, ConferenceFieldsAtTheirOffsets) {
  Bytes b = Pattern(718, 6);
  PutStr(b, 0, "Programming");
  PutStr(b, 17, "C:\\BBS\\CONF2\\");
  // Area k is at 84 + 67 * (k - 1), which puts area 1 at 84 and area 9 at 620.
  for (int k = 1; k <= 9; ++k) PutStr(b, 84 + 67 * (k - 1), "C:\\FILES\\AREA" + std::to_string(k) + "\\");
  Put8(b, 689, 1);
  Put8(b, 690, 1);
  Put8(b, 691, 0);
  // The flag of area k is at 692 + k, and only odd areas get it, so neighbouring areas always
  // differ.
  for (int k = 1; k <= 9; ++k) Put8(b, 692 + k, k % 2);
  const auto c = Read<kit::ConferenceRecord>(b);
  EXPECT_EQ(c.ConferenceName.str(), "Programming");
  EXPECT_EQ(c.ConferenceDir().str(), "C:\\BBS\\CONF2\\");
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(c.AreaDir(k).str(), "C:\\FILES\\AREA" + std::to_string(k) + "\\");
    EXPECT_EQ(c.Directories[k].str(), c.AreaDir(k).str());
    EXPECT_EQ(c.AreaListInConferenceDir(k), k % 2 == 1) << k;
  }
  // Entry 0 of a table with this spacing would be at 84 - 67 = 17, the conference directory, so
  // area 0 has to be refused and not merely indexed.
  EXPECT_TRUE(c.AreaDir(0).empty());
  EXPECT_TRUE(c.AreaDir(10).empty());
  // Bytes 692 and 702, on either side of the nine flags, are non-zero in this image. False
  // therefore comes from the range check and not from the data.
  EXPECT_FALSE(c.AreaListInConferenceDir(0));
  EXPECT_FALSE(c.AreaListInConferenceDir(10));
  EXPECT_EQ(c.AllFree, 1);
  EXPECT_EQ(c.HasFileAreas, 1);
  EXPECT_EQ(c.HasMessageBase, 0);

  kit::ConferenceRecord w{};
  w.SetAreaDir(9, "C:\\NINE\\");
  w.SetAreaDir(10, "C:\\TEN\\");  // no such area: nothing changes
  w.SetAreaListInConferenceDir(9, true);
  const Bytes out = Write(w);
  EXPECT_EQ(GetStr(out, 84 + 67 * 8), "C:\\NINE\\");
  EXPECT_EQ(out[701], 1);
  EXPECT_EQ(out[702], 0);
}

// Areas count only while they are consecutive from 1: with 1, 2, 3 and 5 set the answer is 3, and
// with 2 and 3 set it is 0.
TEST(BbsRecords, UsedFileAreasCountUpToTheFirstEmptyArea) {
  const struct {
    std::vector<int> set;
    int areas;
  } cases[] = {
      {{}, 0},
      {{1}, 1},
      {{1, 2, 3, 5}, 3},
      {{2, 3}, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
  };
  for (const auto& c : cases) {
    kit::ConferenceRecord r{};
    // The conference directory is filled in every case, so a count that took it for an area would
    // give 1 instead of 0 for the empty set.
    r.ConferenceDir() = "C:\\BBS\\CONF1\\";
    for (int k : c.set) r.SetAreaDir(k, "C:\\AREA" + std::to_string(k) + "\\");
    EXPECT_EQ(kit::UsedFileAreas(r), c.areas) << c.set.size() << " areas set";
  }
}

// ---- unnamed bytes ------------------------------------------------------------------

template <typename Record>
void ExpectRoundTrip(std::size_t size, unsigned seed) {
  const Bytes in = Random(size, seed);
  const Record r = Read<Record>(in);
  // The extra copy checks that unnamed bytes survive copying the record, which the language does
  // not promise for padding. The BBS gets its own bytes back only if they do.
  const Record copy = r;
  EXPECT_EQ(Write(copy), in) << sizeof(Record);
}

TEST(BbsRecords, RecordsOfRandomBytesWriteBackUnchanged) {
  ExpectRoundTrip<kit::DropFileRecord>(1704, 1);
  ExpectRoundTrip<kit::NodeConfigRecord>(15211, 2);
  ExpectRoundTrip<kit::UserRecord>(1781, 3);
  ExpectRoundTrip<kit::BbsDataRecord>(139, 4);
  ExpectRoundTrip<kit::ConferenceRecord>(718, 5);
}

TEST(BbsRecords, ChangingAFieldLeavesEveryOtherByte) {
  const Bytes in = Random(1704, 77);
  auto d = Read<kit::DropFileRecord>(in);
  d.TimeLeft = 0x3344;
  d.DoorUsedFlag = 1;
  const Bytes out = Write(d);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // These are the bytes the two assignments may touch: TimeLeft at 1317 and 1318, DoorUsedFlag
    // at 1291.
    if (i == 1317 || i == 1318 || i == 1291) continue;
    EXPECT_EQ(out[i], in[i]) << "byte " << i;
  }
  EXPECT_EQ(Get16(out, 1317), 0x3344u);
  EXPECT_EQ(out[1291], 1);
  // RecordBytes shows the same image as Write, low byte first, so 0x3344 has 0x44 at 1317.
  EXPECT_EQ(kit::RecordBytes(d)[1317], 0x44);
}

}  // namespace
