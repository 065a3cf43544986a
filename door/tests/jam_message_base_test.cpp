// The JAM base written by the posting of messages and by the object's own
// operations, checked byte for byte against files built here from the
// format's offsets, with the clock set so that dates and message ids are
// known; then every reading, searching and changing operation, and bases
// whose files do not hold what they should.
#include "jam_message_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "call/door_startup.h"
#include "door_fixture.h"
#include "message_posting.h"
#include "runtime/heap.h"
#include "runtime/runtime.h"

namespace fs = std::filesystem;

namespace {

using quiver::JamMessageBase;

constexpr long long kNoon = 834840000;  // 1996-06-15 12:00:00
constexpr const char* kBase = "C:\\MAIN\\MSGBASE\\HCNJAM";

// Low byte first, the order the base's files use: L16(1) gives 01 00 and L32(1024) gives 00 04 00
// 00. The brace form builds the string from the two characters, so zero bytes are kept.
std::string L16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string L32(std::uint32_t v) { return L16(v & 0xFFFF) + L16(v >> 16); }
// Overwrites in place, so the record keeps its length as long as offset plus bytes stays inside
// it. Callers size the record first.
void At(std::string& rec, std::size_t offset, const std::string& bytes) { rec.replace(offset, bytes.size(), bytes); }

// What .JHR must begin with: 1024 bytes, all zero except the fields set here. The first message
// number is 1, so index record 0 belongs to message 1.
std::string BaseHeaderBytes(std::uint32_t created, std::uint32_t mods, std::uint32_t active) {
  std::string h(1024, '\0');
  At(h, 0, std::string("JAM\0", 4));
  At(h, 4, L32(created));
  At(h, 8, L32(mods));
  At(h, 12, L32(active));
  At(h, 16, L32(0xFFFFFFFF));
  At(h, 20, L32(1));
  return h;
}

// Eight bytes of head, then the data without a terminator: Subfield(3, "All") takes 11 bytes. The
// tests add up these sizes to find where the next header starts.
std::string Subfield(unsigned id, const std::string& data) { return L16(id) + L16(0) + L32(data.size()) + data; }

// Filled by position in the tests, so the order of the members must not change.
struct HeaderFields {
  std::uint32_t subfieldLen, msgidCrc, written, processed, number, attribute, offset, txtLen;
};

// The fixed 76 bytes in front of a message's subfields. Fields not set here are expected to be
// zero. REPLYcrc is all ones for a message that answers none.
std::string MessageHeaderBytes(const HeaderFields& f) {
  std::string h(76, '\0');
  At(h, 0, std::string("JAM\0", 4));
  At(h, 4, L16(1));
  At(h, 8, L32(f.subfieldLen));
  At(h, 16, L32(f.msgidCrc));
  At(h, 20, L32(0xFFFFFFFF));  // REPLYcrc
  At(h, 36, L32(f.written));
  At(h, 44, L32(f.processed));
  At(h, 48, L32(f.number));
  At(h, 52, L32(f.attribute));
  At(h, 60, L32(f.offset));
  At(h, 64, L32(f.txtLen));
  At(h, 68, L32(0xFFFFFFFF));  // PasswordCRC
  return h;
}

// The count doubles as the next free index, so it ends as the number of lines given.
quiver::MessageTextBuffer Text(std::initializer_list<const char*> lines) {
  quiver::MessageTextBuffer t{};
  for (const char* line : lines) t.Lines[t.LineCount++] = line;
  return t;
}

// JamInit hands out a bare pointer that the caller owns. Tests that replace files on disk let the
// pointer go out of scope first.
struct BaseDeleter {
  void operator()(JamMessageBase* b) const { delete b; }
};
using BasePtr = std::unique_ptr<JamMessageBase, BaseDeleter>;

class JamBase : public door_test::DoorCall {
 protected:
  // The drop file's fields are set after the base class's set-up, so that these values are the
  // ones in force.
  void SetUp() override {
    DoorCall::SetUp();
    kit::DropFile.UserName = "Sam Sysop";
    kit::DropFile.CurrentConference = 1;
  }
  void TearDown() override {
    // Done after every test, so a time set by one is not left standing for the next.
    platform::SetClock(-1);
    DoorCall::TearDown();
  }
  // Creates the base only when it is not there, so a second call in a test opens the messages
  // already written. The check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  BasePtr Open(const std::string& path = kBase) {
    BasePtr b(JamMessageBase::JamInit());
    b->JamSetPath(path);
    if (!b->JamExists()) b->JamCreate(200, 10);
    EXPECT_EQ(b->JamOpen(), 0);
    return b;
  }
  // Composes and writes one message through the object.
  int Write(JamMessageBase& b, const std::string& to, const std::string& text) {
    b.JamStartNewMessage();
    b.JamSetFrom("Sam Sysop");
    b.JamSetTo(to);
    b.JamSetSubject("Test");
    // The text goes in as it is, with CR as the line end. A text that does not end in CR gets CR
    // LF added when the message is written.
    b.JamWriteString(text);
    return b.JamWriteMessage();
  }
  std::string File(const char* ext) { return drive_.Get(std::string("MAIN/MSGBASE/HCNJAM") + ext); }
};

TEST_F(JamBase, ANewBaseHasOnlyItsHeader) {
  // Set before the base is made, because the header's creation time is compared with it.
  platform::SetClock(kNoon);
  BasePtr b = Open();
  EXPECT_EQ(File(".JHR"), BaseHeaderBytes(kNoon, 0, 0));
  EXPECT_EQ(File(".JDT"), "");
  EXPECT_EQ(File(".JDX"), "");
  EXPECT_EQ(File(".JLR"), "");
  b->JamSeekFirst(0);
  EXPECT_FALSE(b->JamMessageFound());
  EXPECT_EQ(b->JamHighestNumber(), 0);
}

TEST_F(JamBase, PostedMessagesAndADeletionByteForByte) {
  // First post ever: MSGBASE\ is made, the base created and the message is
  // number 1. At minute 0 the serial is 0, so the MSGID is "1", "0", From.
  platform::SetClock(kNoon + 30);
  quiver::PostMail("Sam Sysop", "John Doe", "GAME.ZIP", 1, 1, Text({"Line one", "Line two"}));
  // Set again so that the second post has the same processed time and serial as the first, even if
  // the clock has moved on.
  platform::SetClock(kNoon + 30);
  EXPECT_EQ(quiver::MakeSerial(), "0");
  quiver::PostMail("SAM SYSOP", "Lisa Brandt", "DEMO.ZIP", 0, 1, Text({"Award"}));

  const std::string subs1 = Subfield(7, "DiDURUV") + Subfield(4, "10Sam Sysop") + Subfield(3, "John Doe") +
                            Subfield(2, "Sam Sysop") + Subfield(6, "GAME.ZIP");
  // The second post passed the sender in capitals. The MSGID keeps them, while the From subfield
  // holds the name as "Sam Sysop".
  const std::string subs2 = Subfield(7, "DiDURUV") + Subfield(4, "10SAM SYSOP") + Subfield(3, "Lisa Brandt") +
                            Subfield(2, "Sam Sysop") + Subfield(6, "DEMO.ZIP");
  const std::uint32_t processed = kNoon + 30;
  // The written time is kNoon although the clock stood at 30 seconds past: it holds whole minutes,
  // and only the processed time keeps the seconds. The text length is 18, two lines of 8
  // characters and a CR each, so the second text starts at offset 18. The attributes differ in bit
  // 4, set for the first post, whose fourth argument is 1.
  HeaderFields m1{static_cast<std::uint32_t>(subs1.size()), quiver::JamNameCrc("10Sam Sysop"), kNoon, processed, 1,
                  0x02000005, 0, 18};
  HeaderFields m2{static_cast<std::uint32_t>(subs2.size()), quiver::JamNameCrc("10SAM SYSOP"), kNoon, processed, 2,
                  0x02000001, 18, 6};
  const std::string header1 = MessageHeaderBytes(m1);
  EXPECT_EQ(File(".JHR"),
            BaseHeaderBytes(kNoon + 30, 2, 2) + header1 + subs1 + MessageHeaderBytes(m2) + subs2);
  EXPECT_EQ(File(".JDT"), "Line one\rLine two\rAward\r");
  // Where the second header starts: subs1 is 83 bytes, so 1024 + 76 + 83 = 1183.
  const std::uint32_t second = 1024 + 76 + static_cast<std::uint32_t>(subs1.size());
  // Each index record is the CRC of the addressee's name and the offset of the header. The names
  // are spelt here in another case than in the posts, as the CRC must not depend on case.
  EXPECT_EQ(File(".JDX"), L32(quiver::JamNameCrc("john doe")) + L32(1024) + L32(quiver::JamNameCrc("LISA BRANDT")) +
                              L32(second));
  // The sender, user id 0, read nothing: last-read and highest-read 0.
  EXPECT_EQ(File(".JLR"), std::string(16, '\0'));
  // One record for the sender, whichever case the name came in.
  std::string mailUser(35, '\0');
  // A length byte, the name in a field of 30, and four more bytes, all zero here.
  mailUser[0] = 9;
  At(mailUser, 1, "Sam Sysop");
  EXPECT_EQ(drive_.Get("MAILUSER.DAT"), mailUser);

  BasePtr b = Open();
  b->JamSeekFirst(1);
  // The header is read before the deletion, which marks the message that was read.
  b->JamReadHeader();
  ASSERT_EQ(b->Status, 0);
  ASSERT_TRUE(b->JamDeleteMessage());
  // A deletion removes no bytes: the header gets its top attribute bit, the index record's CRC
  // becomes all ones, the active count drops to 1 and the change counter rises to 3.
  m1.attribute |= 0x80000000;
  EXPECT_EQ(File(".JHR"), BaseHeaderBytes(kNoon + 30, 3, 1) + MessageHeaderBytes(m1) + subs1 +
                              MessageHeaderBytes(m2) + subs2);
  EXPECT_EQ(File(".JDX"), L32(0xFFFFFFFF) + L32(1024) + L32(quiver::JamNameCrc("lisa brandt")) + L32(second));
  EXPECT_TRUE(b->JamDeleteMessage());  // deleted already: nothing more happens
  EXPECT_EQ(File(".JHR").substr(0, 1024), BaseHeaderBytes(kNoon + 30, 3, 1));
  EXPECT_EQ(b->JamActiveCount(), 1);
  // Seeking from the start passes over the deleted message 1.
  b->JamSeekFirst(0);
  EXPECT_EQ(b->State().CurrentNumber, 2);
}

TEST_F(JamBase, HeadersAndTextsReadBack) {
  platform::SetClock(kNoon + 9 * 60 + 5 * 60 - 3 * 3600);  // 09:14
  quiver::PostMail("Sam Sysop", "John Doe", "GAME.ZIP", 1, 1, Text({"First line", "", "Third"}));
  BasePtr b = Open();
  b->JamSeekFirst(1);
  b->JamReadHeader();
  ASSERT_EQ(b->Status, 0);
  EXPECT_EQ(b->JamGetFrom(), "Sam Sysop");
  EXPECT_EQ(b->JamGetTo(), "John Doe");
  EXPECT_EQ(b->JamGetSubject(), "GAME.ZIP");
  EXPECT_EQ(b->JamGetDate(), "06-15-96");
  // The hour is padded with a blank, not a zero.
  EXPECT_EQ(b->JamGetTime(), " 9:14");
  EXPECT_TRUE(b->JamIsPrivate());
  EXPECT_TRUE(b->JamIsLocal());
  EXPECT_FALSE(b->JamIsRead());
  EXPECT_EQ(b->JamGetMessageNumber(), 1);
  b->JamStartText();
  std::vector<std::string> lines;
  while (!b->JamEndOfText()) {
    std::string line;
    b->JamReadLine(line, 79);
    lines.push_back(line);
  }
  // Two kludge lines, made from the PID and MSGID subfields, come before the three lines of text.
  // The empty line counts as one.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "\x01PID: DiDURUV");
  // Only the two ends of the MSGID are checked. The serial between them depends on the minute.
  EXPECT_EQ(lines[1].substr(0, 9), "\x01MSGID: 1");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 9), "Sam Sysop");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), (std::vector<std::string>{"First line", "", "Third"}));
  // Starts again from the top, to show that the visible read passes over both kludge lines.
  b->JamStartText();
  std::string visible;
  b->JamReadVisibleLine(visible, 79);
  EXPECT_EQ(visible, "First line");
  // The kludge text is read first, from negative positions.
  b->JamStartText();
  EXPECT_LT(b->JamGetTextPos(), 0);
  EXPECT_FALSE(b->JamEndOfText());
  // A position before the start of the kludge text is brought up to its first character.
  b->JamSetTextPos(-100000);
  EXPECT_EQ(b->JamReadChar(), '\x01');
}

TEST_F(JamBase, LinesWrapAtTheirLastBlank) {
  BasePtr b = Open();
  ASSERT_EQ(Write(*b, "Sysop", "hello world again\r"), 0);
  ASSERT_EQ(Write(*b, "Sysop", "hello world"), 0);  // no CR: CR LF is added
  ASSERT_EQ(Write(*b, "Sysop", "abcdefghijkl\rx"), 0);
  // With a width of 10, "hello worl" breaks after its blank, which stays on the line. With 5,
  // "hello" fills the line and the blank after it is dropped. A word with no blank is cut at the
  // width: "abcde", "fghij", "kl".
  struct Case {
    int number;
    std::uint8_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {1, 10, {"hello ", "world ", "again"}},
      // The LF of the CR LF added at the end is a line of its own.
      {2, 5, {"hello", "world", ""}},
      {3, 5, {"abcde", "fghij", "kl", "x", ""}},
  };
  for (const Case& c : cases) {
    b->JamSeekFirst(c.number);
    b->JamReadHeader();
    b->JamStartText();
    std::vector<std::string> got;
    while (!b->JamEndOfText()) {
      std::string line;
      b->JamReadLine(line, c.max);
      got.push_back(line);
    }
    EXPECT_EQ(got, c.lines) << c.number;
  }
  EXPECT_EQ(File(".JDT"), "hello world again\rhello world\r\nabcdefghijkl\rx\r\n");
}

TEST_F(JamBase, KludgeLinesBecomeSubfields) {
  BasePtr b = Open();
  b->JamStartNewMessage();
  b->JamSetTo("All");
  b->JamWriteKludge("\x01INTL 2:250/1 2:250/2");
  b->JamWriteKludge("\x01TOPT 3");
  b->JamWriteKludge("\x01REPLY: 2:250/1 1234abcd");
  b->JamWriteKludge("\x01PATH: 250/1");
  b->JamWriteKludge("\x01TZUTC: 0100 ");
  b->JamSetOrig({2, 250, 1, 0});
  b->JamSetDest({2, 250, 2, 5});
  ASSERT_EQ(b->JamWriteMessage(), 0);
  // INTL and TOPT leave no subfield of their own; the addresses come from the two set calls. REPLY
  // and PATH lose their names, while TZUTC keeps its name and loses the trailing blank. A point of
  // 0 is left out of the address, and the destination is written before the origin. From and
  // subject were never set, so they have no subfield.
  const std::string subs = Subfield(5, "2:250/1 1234abcd") + Subfield(2002, "250/1") + Subfield(2000, "TZUTC: 0100") +
                           Subfield(3, "All") + Subfield(1, "2:250/2.5") + Subfield(0, "2:250/1");
  EXPECT_EQ(File(".JHR").substr(1024 + 76), subs);
  EXPECT_EQ(File(".JHR").substr(1024 + 20, 4), L32(quiver::JamNameCrc("2:250/1 1234abcd")));
  b->JamSeekFirst(1);
  b->JamReadHeader();
  EXPECT_EQ(b->JamGetOrig(), (quiver::NetAddress{2, 250, 1, 0}));
  EXPECT_EQ(b->JamGetDest(), (quiver::NetAddress{2, 250, 2, 5}));
  // Reading turns the kludge subfields back into lines. The addressee and the two addresses are
  // not among them.
  EXPECT_EQ(b->State().KludgeText, "\x01REPLY: 2:250/1 1234abcd\r\x01PATH: 250/1\r\x01TZUTC: 0100\r");
}

TEST_F(JamBase, SubfieldsThatNoLongerFitAreDropped) {
  BasePtr b = Open();
  b->JamStartNewMessage();
  b->JamSetTo("All");
  const std::string long1(1992, 'a'), long2(1992, 'b');
  b->JamWriteKludge(long1);
  b->JamWriteKludge(long2);  // 8 + 1992 + 8 + 1992 would reach 4000
  b->JamWriteKludge("SHORT");
  ASSERT_EQ(b->JamWriteMessage(), 0);
  const std::string jhr = File(".JHR");
  // The first long line takes 2000 bytes and the second would make it exactly 4000, so it is
  // dropped without an error. The shorter ones after it still fit: 2000 + 13 + 11 = 2024, the
  // length the header must give.
  const std::string subs = Subfield(2000, long1) + Subfield(2000, "SHORT") + Subfield(3, "All");
  EXPECT_EQ(jhr.substr(1024 + 76), subs);
  EXPECT_EQ(jhr.substr(1024 + 8, 4), L32(subs.size()));
}

TEST_F(JamBase, LongTextsSpillToATemporaryFile) {
  BasePtr b = Open();
  // Counts the entries of the drive's root only, so the base's own files deeper down do not
  // disturb the count.
  auto filesHere = [&] { return std::distance(fs::directory_iterator(drive_.path()), fs::directory_iterator()); };
  const auto before = filesHere();
  b->JamStartNewMessage();
  b->JamSetTo("All");
  std::string text;
  for (int i = 0; text.size() < 3990; ++i) text += "Line " + std::to_string(i) + "\r";
  // The loop stops at 3998 characters at the most, so the fill brings the text to exactly 4000.
  text += std::string(4000 - text.size(), 'x');
  b->JamWriteString(text);
  EXPECT_EQ(filesHere(), before);  // 4000 characters stay in memory
  b->JamWriteChar('y');
  EXPECT_EQ(filesHere(), before + 1);
  std::string more;
  for (int i = 0; i < 2000; ++i) more += "Second part " + std::to_string(i) + "\r";
  b->JamWriteString(more);
  ASSERT_EQ(b->JamWriteMessage(), 0);
  // Writing the message also removes the temporary file.
  EXPECT_EQ(filesHere(), before);
  const std::string all = text + "y" + more;
  EXPECT_EQ(File(".JDT"), all);
  b->JamSeekFirst(1);
  b->JamReadHeader();
  EXPECT_EQ(b->Header().TxtLen, all.size());
  b->JamStartText();
  std::string read;
  while (!b->JamEndOfText()) read += b->JamReadChar();
  EXPECT_EQ(read, all);
}

TEST_F(JamBase, SeekingSearchingAndTheIndexWindow) {
  BasePtr b = Open();
  // More messages than one index window holds.
  for (int i = 1; i <= 1203; ++i) ASSERT_EQ(Write(*b, i % 100 == 0 ? "Lisa Brandt" : "John Doe", "text\r"), 0);
  // 600 and 1100 are two of Lisa Brandt's twelve messages, so the search below has ten left to
  // find.
  for (int n : {5, 600, 1100}) {
    b->JamSeekFirst(n);
    b->JamReadHeader();
    b->JamDeleteMessage();
  }
  std::vector<int> forward;
  for (b->JamSeekFirst(0); b->JamMessageFound(); b->JamSeekNext()) {
    b->JamReadHeader();
    ASSERT_EQ(b->JamGetMessageNumber(), b->State().CurrentNumber);
    forward.push_back(b->State().CurrentNumber);
  }
  EXPECT_EQ(forward.size(), 1200u);
  EXPECT_EQ(std::count(forward.begin(), forward.end(), 600), 0);
  int backward = 0;
  // Starts one past the highest number, so that the first step back lands on message 1203.
  for (b->JamSetCurrentNumber(b->JamHighestNumber() + 1), b->JamSeekPrior(); b->JamMessageFound(); b->JamSeekPrior())
    ++backward;
  EXPECT_EQ(backward, 1200);
  EXPECT_EQ(b->JamActiveCount(), 1200);
  EXPECT_EQ(b->JamHighestNumber(), 1203);

  std::vector<int> found;
  // Either of the two names may match, in any case. Setting the search already moves to the first
  // match, so the loop tests before it steps.
  for (b->JamSetFindTo("lisa brandt", "nobody"); b->JamFindToFound(); b->JamFindToNext())
    found.push_back(b->State().CurrentNumber);
  EXPECT_EQ(found, (std::vector<int>{100, 200, 300, 400, 500, 700, 800, 900, 1000, 1200}));
  // A message marked read is not found again.
  b->JamSeekFirst(200);
  b->JamReadHeader();
  b->JamSetRead(true);
  ASSERT_TRUE(b->JamRewriteHeader());
  b->JamSetFindTo("x", "LISA BRANDT");
  EXPECT_EQ(b->State().CurrentNumber, 100);
  b->JamFindToNext();
  EXPECT_EQ(b->State().CurrentNumber, 300);
}

TEST_F(JamBase, LastReadRecordsPerUser) {
  BasePtr b = Open();
  EXPECT_EQ(b->JamGetLastRead(7), 0);
  b->JamSetLastRead(7, 12);
  b->JamSetLastRead(3, 4);
  b->JamSetLastRead(7, 15);
  EXPECT_EQ(b->JamGetLastRead(7), 15);
  EXPECT_EQ(b->JamGetLastRead(3), 4);
  // One record of 16 bytes per user, in the order they were first set. The second call for user 7
  // changed its record in place.
  EXPECT_EQ(File(".JLR"), L32(7) + L32(7) + L32(15) + L32(15) + L32(3) + L32(3) + L32(4) + L32(4));
}

TEST_F(JamBase, ALastReadBeyondTheLastMessageBecomesTheHighestBeforeThePost) {
  {
    BasePtr b = Open();
    ASSERT_EQ(Write(*b, "All", "one\r"), 0);
    ASSERT_EQ(Write(*b, "All", "two\r"), 0);
    // Nine is beyond the two messages there are. The post must bring it down to 2, not to 3, the
    // number of the new message.
    b->JamSetLastRead(0, 9);
    b->JamClose();
  }
  // Makes the sender known beforehand as the first user, number 0, whose last-read was just set.
  drive_.Put("MAILUSER.DAT", std::string("\x09Sam Sysop") + std::string(21, '\0') + std::string(4, '\0'));
  quiver::PostMail("Sam Sysop", "John Doe", "X", 0, 1, Text({"three"}));
  EXPECT_EQ(File(".JLR"), L32(0) + L32(0) + L32(2) + L32(2));
}

// ---- bases that fail their checks ------------------------------------------------------

TEST_F(JamBase, AWrongSignatureIsNeverWritten) {
  { BasePtr b = Open(); }
  std::string jhr = File(".JHR");
  jhr[0] = 'X';
  drive_.Put("MAIN/MSGBASE/HCNJAM.JHR", jhr);
  BasePtr b(JamMessageBase::JamInit());
  b->JamSetPath(kBase);
  EXPECT_EQ(b->JamOpen(), quiver::kJamInvalidData);
  // A write on an object whose open failed must return an error and leave the files alone.
  EXPECT_NE(Write(*b, "All", "x\r"), 0);
  EXPECT_EQ(File(".JHR"), jhr);
  EXPECT_EQ(File(".JDT"), "");
  b.reset();
  // The post ends the program, so it runs in a child process. What it did to the files can still
  // be checked here afterwards.
  EXPECT_EXIT(quiver::PostMail("Sam Sysop", "All", "X", 0, 1, Text({"x"})), testing::ExitedWithCode(10), "");
  EXPECT_EQ(File(".JHR"), jhr);
  EXPECT_FALSE(drive_.Has("MAILUSER.DAT"));
}

TEST_F(JamBase, DamagedHeadersAndIndexesReadWithoutHarm) {
  {
    BasePtr b = Open();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Write(*b, "All", "some text\r"), 0);
  }
  std::string jdx = File(".JDX"), jhr = File(".JHR");
  At(jdx, 4, L32(0x7FFFFF00));                  // 1: a header beyond .JHR
  At(jdx, 8 + 4, L32(0xFFFFFFF0));              // 2: a negative offset: no message
  // Each message Write makes here takes 76 + 11 + 17 + 12 = 116 bytes, for the header, "All", "Sam
  // Sysop" and "Test". The third header is therefore at 1024 + 232 = 1256 and the fourth at 1372.
  // A change to Write's fields changes these offsets.
  const std::size_t h3 = 1024 + 2 * (76 + 8 + 3 + 8 + 9 + 8 + 4);
  At(jhr, h3 + 64, L32(0x10000000));            // 3: text beyond .JDT
  const std::size_t h4 = h3 + 76 + 8 + 3 + 8 + 9 + 8 + 4;
  At(jhr, h4 + 76 + 4, L32(0x00FFFFFF));        // 4: a subfield longer than its record
  drive_.Put("MAIN/MSGBASE/HCNJAM.JDX", jdx + "abc");  // and a torn last record
  drive_.Put("MAIN/MSGBASE/HCNJAM.JHR", jhr);
  BasePtr b = Open();
  // Only whole records of 8 bytes count, so the three stray bytes add no message.
  EXPECT_EQ(b->JamHighestNumber(), 4);
  std::vector<int> seen;
  for (b->JamSeekFirst(0); b->JamMessageFound(); b->JamSeekNext()) seen.push_back(b->State().CurrentNumber);
  // Seeking goes by the index alone: 1, 3 and 4 are found although their headers or texts are
  // damaged.
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
  for (int n : {1, 3, 4}) {
    b->JamSetCurrentNumber(n);
    b->JamReadHeader();
    EXPECT_EQ(b->Status, quiver::kJamInvalidData) << n;
    b->JamStartText();
    std::string line;
    // The limit turns a text that never ends into a failed check instead of a hanging test.
    for (int guard = 0; guard < 100 && !b->JamEndOfText(); ++guard) b->JamReadLine(line, 79);
    EXPECT_TRUE(b->JamEndOfText()) << n;
  }
  // The damaged messages stay as they are; a new one still goes to the end.
  ASSERT_EQ(Write(*b, "All", "after\r"), 0);
  EXPECT_EQ(b->JamHighestNumber(), 5);
  b->JamSeekFirst(5);
  b->JamReadHeader();
  EXPECT_EQ(b->Status, 0);
  EXPECT_EQ(b->JamGetMessageNumber(), 5);
}

TEST_F(JamBase, AnIndexShorterThanTheBaseSays) {
  {
    BasePtr b = Open();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Write(*b, "All", "text " + std::to_string(i + 1) + "\r"), 0);
  }
  // Sixteen bytes are two index records. The headers and texts of messages 3 and 4 stay in the
  // other files.
  drive_.Put("MAIN/MSGBASE/HCNJAM.JDX", File(".JDX").substr(0, 16));
  BasePtr b = Open();
  EXPECT_EQ(b->JamActiveCount(), 4);
  EXPECT_EQ(b->JamHighestNumber(), 2);  // the index decides what can be reached
  b->JamSeekFirst(3);
  EXPECT_FALSE(b->JamMessageFound());
  b->JamSetCurrentNumber(3);
  b->JamReadHeader();
  EXPECT_EQ(b->JamGetFrom(), "");
  ASSERT_EQ(Write(*b, "All", "new\r"), 0);
  b->JamSeekFirst(3);
  b->JamReadHeader();
  b->JamStartText();
  std::string line;
  b->JamReadLine(line, 79);
  // Number 3 is given out again, and the index now leads to the new text, not to "text 3".
  EXPECT_EQ(line, "new");
  EXPECT_EQ(b->JamGetMessageNumber(), 3);
}

TEST_F(JamBase, NoObjectWithoutRoomForItsAreas) {
  const std::uint32_t heap = platform::HeapSize();
  platform::SetHeapSize(6000);
  EXPECT_EQ(JamMessageBase::JamInit(), nullptr);
  quiver::MessageBase* area = nullptr;
  EXPECT_FALSE(quiver::OpenMsgArea(area, std::string("J") + kBase));
  EXPECT_EQ(area, nullptr);
  // The heap is put back before the next call, so that the refusal there comes from the letter X.
  // The first letter of the path picks the kind of base, and J is taken in either case.
  platform::SetHeapSize(heap);
  EXPECT_FALSE(quiver::OpenMsgArea(area, std::string("X") + kBase));
  EXPECT_TRUE(quiver::OpenMsgArea(area, std::string("j") + kBase));
  EXPECT_TRUE(quiver::CloseMsgArea(area));
  // Closing clears the caller's pointer, and closing again with a null pointer just returns false.
  EXPECT_EQ(area, nullptr);
  EXPECT_FALSE(quiver::CloseMsgArea(area));
}

}  // namespace
