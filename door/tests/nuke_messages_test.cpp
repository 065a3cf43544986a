/*
 * Checks how nuke and award records become private JAM messages to an uploader. The tests start
 * with macro filling in a single line, go on to one message posted from a template, and end with a
 * whole track file matched against USERS.DAT. Templates and records are put on the fixture's drive
 * before the call, and Messages() then reads the base back for comparison. The sign of a record's
 * credit factor chooses between MSGNUKE.VN and MSGAWARD.VN, and a factor of 0 posts nothing.
 */
#include "nuke_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "call/door_startup.h"
#include "door_fixture.h"
#include "jam_message_base.h"

namespace {

quiver::NukeTrackRecord Track(const char* file, const char* uploader, std::int16_t factor, std::int32_t size,
                              const char* extended = "") {
  // Zeroed first because whole records are written raw into QVNTRACK.1, and fields not set here
  // must have a known value.
  quiver::NukeTrackRecord r{};
  r.FileName = file;
  r.Uploader = uploader;
  r.CreditFactor = factor;
  r.FileSize = size;
  r.ExtendedDescription = extended;
  r.AtTop = 1;
  return r;
}

kit::UserRecord User(const char* name) {
  kit::UserRecord u{};
  u.UserName = name;
  return u;
}

struct Message {
  std::string from, to, subject;
  bool isPrivate;
  std::vector<std::string> lines;
  // Lets whole lists be compared, so a missing, extra or reordered message fails a test.
  bool operator==(const Message&) const = default;
};

class NukeMessages : public door_test::DoorCall {
 protected:
  // The name is set after the base's set-up so that the base cannot replace it. It becomes both
  // the sender and the value of @NUKER@.
  void SetUp() override {
    DoorCall::SetUp();
    kit::DropFile.UserName = "Sam Sysop";
    kit::DropFile.CurrentConference = 1;
  }
  // Every message of conference 1's base, in number order.
  std::vector<Message> Messages() {
    std::vector<Message> all;
    // Without a header file nothing was posted, which reads as an empty list and not as a failed
    // open.
    if (!drive_.Has("MAIN/MSGBASE/HCNJAM.JHR")) return all;
    std::unique_ptr<quiver::JamMessageBase> b(quiver::JamMessageBase::JamInit());
    b->JamSetPath("C:\\MAIN\\MSGBASE\\HCNJAM");
    EXPECT_EQ(b->JamOpen(), 0);
    for (b->JamSeekFirst(0); b->JamMessageFound(); b->JamSeekNext()) {
      // The header must be read before the getters are used, as they report on the message last
      // read.
      b->JamReadHeader();
      Message m{b->JamGetFrom(), b->JamGetTo(), b->JamGetSubject(), b->JamIsPrivate(), {}};
      b->JamStartText();
      while (!b->JamEndOfText()) {
        std::string line;
        b->JamReadVisibleLine(line, 79);
        // Lines that start with character 1 are control lines and not part of the visible text.
        // Empty lines are kept, and the test for them comes first so that line[0] is not read from
        // one.
        if (line.empty() || line[0] != '\x01') m.lines.push_back(line);
      }
      all.push_back(m);
    }
    return all;
  }
};

TEST_F(NukeMessages, MacrosAreFilledOnceEachInAnyCase) {
  const quiver::NukeTrackRecord r = Track("GAME.ZIP", "JOHN DOE", 2, 1000, "copyrighted");
  struct Case {
    std::string line, expanded;
  } cases[] = {
      {"@nukee@, your @NFILE@ cost you @NUKEBYTES@ bytes.", "JOHN DOE, your GAME.ZIP cost you 2000 bytes."},
      {"@NFILE@ and @NFILE@", "GAME.ZIP and @NFILE@"},
      {"|09By @Nuker@: @EXTENDESC@", "|09By Sam Sysop: copyrighted"},
      {"No macros at all.", "No macros at all."},
      {"@NUKEE", "@NUKEE"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The macros are filled in place, so the case's own line stays whole for the failure text.
    std::string line = c.line;
    quiver::ExpandNukeMacros(line, r);
    EXPECT_EQ(line, c.expanded) << c.line;
  }
  // A value that holds a later macro's name gets it filled too; an award
  // shows the bytes without a sign; the line stays within 255 characters.
  std::string line = "@NUKEE@ " + std::string(200, '.') + " @EXTENDESC@";
  // The filled line would be 8 + 200 + 1 + 100 = 309 characters, so it is cut to 255. The
  // temporary string behind c_str() lives until the whole call has ended.
  quiver::ExpandNukeMacros(line, Track("A.ZIP", "x @NFILE@", -3, 1000, std::string(100, 'e').c_str()));
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line.substr(0, 8), "x A.ZIP ");
  std::string award = "@NUKEBYTES@";
  // 3 x 2147483647 does not fit in 32 bits, so the product needs a wider type.
  quiver::ExpandNukeMacros(award, Track("A.ZIP", "x", -3, 2147483647));
  EXPECT_EQ(award, "6442450941");
}

TEST_F(NukeMessages, ANukeAndAnAwardFromTheirTemplates) {
  drive_.Put("MSGNUKE.VN", "Dear @NUKEE@,\r\n@NFILE@ was nuked: @EXTENDESC@\r\n" + std::string(100, 'L') + "\r\n");
  drive_.Put("MSGAWARD.VN", "@NUKEBYTES@ bytes awarded for @NFILE@.");
  // The subject is put in capitals, while the body keeps the record's "game.zip". Of the 100 L's
  // 79 come back, with no second line for the rest.
  quiver::PostNukeMessage(Track("game.zip", "John Doe", 2, 1000, "not shareware"), User("John Doe"));
  quiver::PostNukeMessage(Track("demo.zip", "John Doe", -1, 500), User("John Doe"));
  quiver::PostNukeMessage(Track("zero.zip", "John Doe", 0, 500), User("John Doe"));
  EXPECT_EQ(Messages(), (std::vector<Message>{
                            {"Sam Sysop", "John Doe", "GAME.ZIP", true,
                             {"Dear John Doe,", "game.zip was nuked: not shareware", std::string(79, 'L')}},
                            {"Sam Sysop", "John Doe", "DEMO.ZIP", true, {"500 bytes awarded for demo.zip."}},
                        }));
}

TEST_F(NukeMessages, AnEmptyOrMissingTemplate) {
  quiver::PostNukeMessage(Track("A.ZIP", "John Doe", 1, 10), User("John Doe"));
  EXPECT_FALSE(drive_.Has("MAIN/MSGBASE/HCNJAM.JHR"));  // nothing posted
  // An empty template still posts a message, with one empty line, unlike a missing one.
  drive_.Put("MSGNUKE.VN", "");
  quiver::PostNukeMessage(Track("A.ZIP", "John Doe", 1, 10), User("John Doe"));
  EXPECT_EQ(Messages(), (std::vector<Message>{{"Sam Sysop", "John Doe", "A.ZIP", true, {""}}}));
}

TEST_F(NukeMessages, EveryUploaderGetsOneMessagePerFile) {
  const kit::UserRecord users[] = {User("Sam Sysop"), User("John Doe"), User("Lisa Brandt")};
  drive_.Put("USERS.DAT", door_test::Bytes(users, sizeof users));
  const quiver::NukeTrackRecord track[] = {
      Track("GAME.ZIP", "john doe", 2, 100), Track("OTHER.ZIP", "Lisa Brandt", 1, 100),
      Track("DEMO.ZIP", "JOHN DOE", -1, 100), Track("ZERO.ZIP", "John Doe", 0, 100),
      Track("LOST.ZIP", "", 1, 100),
  };
  drive_.Put("QVNTRACK.1", door_test::Bytes(track, sizeof track));
  drive_.Put("MSGNUKE.VN", "nuked @NFILE@");
  drive_.Put("MSGAWARD.VN", "award @NFILE@");
  // 5 is the number of records in the track file. Messages come out in the order of USERS.DAT,
  // then of the track file, so DEMO.ZIP precedes OTHER.ZIP. Names match in any case, and the user
  // record's spelling is used.
  quiver::SendNukeMessages(5);
  EXPECT_EQ(Messages(), (std::vector<Message>{
                            {"Sam Sysop", "John Doe", "GAME.ZIP", true, {"nuked GAME.ZIP"}},
                            {"Sam Sysop", "John Doe", "DEMO.ZIP", true, {"award DEMO.ZIP"}},
                            {"Sam Sysop", "Lisa Brandt", "OTHER.ZIP", true, {"nuked OTHER.ZIP"}},
                        }));
  EXPECT_NE(door_test::ScreenText().find("Sending Messages...OK!"), std::string::npos) << door_test::ScreenText();
}

TEST_F(NukeMessages, NoUserFile) {
  quiver::SendNukeMessages(1);
  EXPECT_NE(door_test::ScreenText().find("Sending Messages...Unable to reset userbase."), std::string::npos)
      << door_test::ScreenText();
  EXPECT_EQ(door_test::ScreenText().find("OK!"), std::string::npos);
}

}  // namespace
