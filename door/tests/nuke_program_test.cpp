// The nuke tool through the real program on the sample BBS: mode K with
// the door argument as a stack of masks and from the caller's tag
// database, on a terminal, with the lists, USERS.DAT, the drop file, the
// posted JAM messages and MAILUSER.DAT checked byte for byte afterwards.
// Then the SysOp menu of a listing: its letters by the level bytes, and
// every allowed item run.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jam_message_base.h"
#include "run_program.h"
#include "serial_peer.h"
#include "sysop_tools_fixture.h"
#include "tmux_session.h"

namespace fs = std::filesystem;

namespace {

// The size of one USERS.DAT record, followed by offsets in it. The drop file holds the uploaded
// bytes at the same offset, so kUploadedAt serves for both files.
constexpr std::size_t kUserSize = 1781;
constexpr std::size_t kUploadedAt = 1173;
constexpr std::size_t kLevelAt = 1143;
// A length byte, followed by room for 60 characters.
constexpr std::size_t kArgumentAt = 1322;

using door_test::Step;

// The bytes as they lie in memory, to be compared with those in the files. On a little-endian
// machine 3072 gives 00 0C 00 00.
std::string Int32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// Drives the door and compares its files with copies taken before the run. users_ and drop_ hold
// those copies; a test edits the few bytes that should change and then compares the whole file, so
// a stray write elsewhere fails too.
class NukeProgram : public door_test::SysOpToolsCall {
 protected:
  void SetUp() override {
    door_test::SysOpToolsCall::SetUp();
    // The skip leaves SetUp at once, and the test body does not run. This holds for the serial
    // tests of this fixture as well, though they do not use the terminal.
    if (!tmux_.Available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    users_ = drive_.Get("BBS/USERS.DAT");
    // Gives a test the highest level and an empty argument to start from, and fills drop_.
    Caller(255, "");
  }
  // The drop file's caller level and door argument.
  void Caller(std::uint16_t level, const std::string& argument) {
    // Call this before Run, since the door reads the file when it starts. The argument may have at
    // most 60 characters, or it would run into the bytes behind its field.
    std::string d = drive_.Get("BBS/HCNDOOR.DA1");
    d[kLevelAt] = static_cast<char>(level & 0xFF);
    d[kLevelAt + 1] = static_cast<char>(level >> 8);
    // The whole field is cleared first, or the tail of a longer, older argument would stay behind
    // the new one.
    d.replace(kArgumentAt, 61, std::string(61, '\0'));
    d[kArgumentAt] = static_cast<char>(argument.size());
    d.replace(kArgumentAt + 1, argument.size(), argument);
    drive_.Put("BBS/HCNDOOR.DA1", d);
    // Kept as the state before the run, for tests that expect the drop file unchanged or changed
    // in one field.
    drop_ = d;
  }
  // QUIVER.CFG's SysOp menu level (121) and tool levels (122 to 128).
  void Levels(std::uint8_t menu, std::uint8_t tools) {
    // The callers here have level 200, so tools at 255 are out of their reach and tools at 200 are
    // just within it.
    std::string c = drive_.Get("QUIVER/QUIVER.CFG");
    c[121] = static_cast<char>(menu);
    for (int o = 122; o <= 128; ++o) c[static_cast<std::size_t>(o)] = static_cast<char>(tools);
    drive_.Put("QUIVER/QUIVER.CFG", c);
  }
  int Run(const std::string& mode, const std::vector<Step>& steps) {
    const fs::path status = drive_.path() / "status";
    // The clock is fixed, so what the door works out from the date does not depend on the day of
    // the run.
    if (!tmux_.Start(door_test::TerminalDoorLine(drive_.path(), QUIVER_PATH, mode + " -N1 -L",
                                                 {"DOS_TICK_SCALE", "DOS_FAIL_AFTER_CALLS"},
                                                 {"DOS_CLOCK='1996-06-15 12:00:00'"}, status)))
      return -1;
    // screens_[i] is the screen on which step i found its text, before its own keys were typed.
    // The result of a step's keys is therefore seen in the screen of the step after it.
    door_test::PlaySteps(tmux_, steps, screens_);
    return door_test::ExitCodeIn(status);
  }
  // USERS.DAT as it was with user Index's uploaded bytes set to Value.
  void ExpectUploaded(std::string& users, std::size_t index, std::int32_t value) {
    // Changes the expected copy and checks nothing itself. Records count from 0, so user 1's field
    // starts at 1781 + 1173 = 2954.
    users.replace(index * kUserSize + kUploadedAt, 4, Int32(value));
  }
  std::string Screens() const {
    // Joined so that a passing message is found whichever step's screen caught it.
    std::string all;
    for (const std::string& s : screens_) all += s + "\n----\n";
    return all;
  }

  // drive_ belongs to the base class and so exists before this member, which needs its path.
  testing_support::TmuxSession tmux_{drive_.path()};
  std::vector<std::string> screens_;
  std::string users_, drop_;
};

TEST_F(NukeProgram, ANukeAndAnAwardFromTheCommandStack) {
  // Two masks in one argument, separated by a space, so one run handles two files.
  Caller(255, "DIRSORT.ZIP MODEMFAQ.TXT");
  const std::string old = drive_.Get(door_test::kUploadsList);
  // The first two Y answers pick the files, then each file gets its own round of questions:
  // delete, factor, reason, extended description and place. A factor of 2 nukes, -3 awards. Steps
  // without keys just wait: "Choose extended description" stands between two equal "Select 1-12"
  // prompts, so that the second answer is not typed into the first list.
  EXPECT_EQ(0, Run("K", {{"Use Command Stacking [Y/n]:", {"Enter"}},
                         {"[Enter]=Upload :", {"Enter"}},
                         {"[a]lways [q]uit :", {"Y"}},
                         {"Found: MODEMFAQ.TXT", {}},
                         {"[a]lways [q]uit :", {"Y"}},
                         {"[y/N/esc=quit]", {"N"}},
                         {"[N]o [q]uit :", {"N"}},
                         {"(enter = 0) :", {"2", "Enter"}},
                         {"Select 1-12 (Enter=None):", {"1", "Enter"}},
                         {"Choose extended description", {}},
                         {"Select 1-12 (Enter=None):", {"1", "Enter"}},
                         {"[T/e/esc=quit]", {"T"}},
                         {"Current File: MODEMFAQ.TXT", {}},
                         {"[N]o [q]uit :", {"N"}},
                         {"(enter = 0) :", {"-", "3", "Enter"}},
                         {"Select 1-12 (Enter=None):", {"4", "Enter"}},
                         {"Choose extended description", {}},
                         {"Select 1-12 (Enter=None):", {"3", "Enter"}},
                         {"[T/e/esc=quit]", {"E"}},
                         {"[Y/n/esc=quit]", {"Y"}}}));
  const std::string all = Screens();
  EXPECT_NE(std::string::npos, all.find("Searching for uploader [")) << all;
  EXPECT_NE(std::string::npos, all.find("Uploader is John Doe")) << all;
  EXPECT_NE(std::string::npos, all.find("Uploader is Mike Keller")) << all;

  // The backup holds the list as it was before both changes, not the state between them.
  EXPECT_EQ(old, drive_.Get("BBS/CONF1/UPLOADS/DIR3.BAK"));
  // T puts the added lines right under the file's name, E puts them behind its description.
  // Reasons 1 and 4 replace the text on the name line with NUKED and AWARD. The byte counts are
  // factor times size: 2 x 3072 = 6144 and 3 x 6144 = 18432.
  EXPECT_EQ(door_test::Lf(drive_.Get(door_test::kUploadsList)),
            "DIRSORT.ZIP F 960613 NUKED\n"
            "^Nuked By VEX-NuKE\n"
            "^Credits X 2 Nuked\n"
            "^(6144 bytes)\n"
            "^Corrupt archive, please upload it again.\n"
            " Uploaded by John Doe: a directory sorter.\n"
            "MODEMFAQ.TXT F 960614 AWARD\n"
            " Frequently asked questions about modems,\n"
            " init strings and flow control.\n"
            " Edition of June 1996.\n"
            "^Awarded By VEX-NuKE\n"
            "^Credits X 3 Given\n"
            "^(18432 bytes)\n"
            "^An outstanding upload, thank you!\n");
  // John Doe (record 1) loses 2 x 3072 bytes, Mike Keller (record 2) gains
  // 3 x 6144; John Doe is the caller, so his drop file changes too.
  std::string users = users_;
  ExpectUploaded(users, 1, 1048576 - 6144);
  ExpectUploaded(users, 2, 2097152 + 18432);
  EXPECT_EQ(users, drive_.Get("BBS/USERS.DAT"));
  std::string drop = drop_;
  drop.replace(kUploadedAt, 4, Int32(1048576 - 6144));
  EXPECT_EQ(drop, drive_.Get("BBS/HCNDOOR.DA1"));
  // The track file serves one run and must be gone once the messages are sent.
  EXPECT_FALSE(drive_.Has("BBS/QVNTRACK.1"));

  // The sender, the caller, is registered once.
  EXPECT_EQ(std::string("\x08John Doe") + std::string(22, '\0') + Int32(0), drive_.Get("BBS/MAILUSER.DAT"));
  // The JDT file holds the texts of both messages end to end, each line closed by a carriage
  // return. Names, subjects and the private flag are in the header file, so the loop below checks
  // those through the message base.
  EXPECT_EQ(
      "Hello John Doe,\r\ryour upload DIRSORT.ZIP was nuked by John Doe:\r"
      "Corrupt archive, please upload it again.\rYour upload credit went down by 6144 bytes.\r"
      "Hello Mike Keller,\r\rthank you for MODEMFAQ.TXT! John Doe gave you an award:\r"
      "An outstanding upload, thank you!\rYour upload credit went up by 18432 bytes.\r",
      drive_.Get("BBS/CONF1/MSGBASE/HCNJAM.JDT"));
  std::unique_ptr<quiver::JamMessageBase> base(quiver::JamMessageBase::JamInit());
  base->JamSetPath("C:\\BBS\\CONF1\\MSGBASE\\HCNJAM");
  ASSERT_EQ(0, base->JamOpen());
  const char* const to[] = {"John Doe", "Mike Keller"};
  const char* const subject[] = {"DIRSORT.ZIP", "MODEMFAQ.TXT"};
  // Message numbers start at 1 and the arrays at 0, hence n - 1. The assertion stops the test
  // before a header is read for a message that was not found.
  for (int n = 1; n <= 2; ++n) {
    base->JamSeekFirst(n);
    ASSERT_TRUE(base->JamMessageFound()) << n;
    base->JamReadHeader();
    EXPECT_EQ("John Doe", base->JamGetFrom());
    EXPECT_EQ(to[n - 1], base->JamGetTo());
    EXPECT_EQ(subject[n - 1], base->JamGetSubject());
    EXPECT_TRUE(base->JamIsPrivate());
  }
  base->JamClose();
}

TEST_F(NukeProgram, FromTheTagDatabaseWithADeleteAndNoCredit) {
  // One tag record of 22 bytes: the name's length and text from 0, the conference at 13, the size
  // at 15 and the area at 19. These must agree with the sample's DIRSORT.ZIP in conference 1, area
  // 3.
  std::string flag(22, '\0');
  flag[0] = 11;
  flag.replace(1, 11, "DIRSORT.ZIP");
  flag[13] = 1;  // conference 1
  flag.replace(15, 4, Int32(3072));
  flag[19] = 3;  // area 3
  flag[21] = 1;
  drive_.Put("BBS/FLAGDB.1", flag);
  // Checked before the run, or the file's absence afterwards would not prove that the door deleted
  // it.
  ASSERT_TRUE(drive_.Has("BBS/CONF1/UPLOADS/DIRSORT.ZIP"));
  // Y here deletes the file itself. Enter takes 0 as the factor and no reason, but description 2
  // is still added. Enter at the last choice takes T, so that line lands above the old
  // description.
  EXPECT_EQ(0, Run("K", {{"Use flag database? [Y/n]:", {"Y"}},
                         {"[N]o [q]uit :", {"Y"}},
                         {"(enter = 0) :", {"Enter"}},
                         {"Select 1-12 (Enter=None):", {"Enter"}},
                         {"Choose extended description", {}},
                         {"Select 1-12 (Enter=None):", {"2", "Enter"}},
                         {"[T/e/esc=quit]", {"Enter"}},
                         {"[Y/n/esc=quit]", {"Y"}}}));
  const std::string all = Screens();
  EXPECT_NE(std::string::npos, all.find("Checking flag database...OK.")) << all;
  EXPECT_EQ(std::string::npos, all.find("Engage SpeedMode")) << all;
  EXPECT_NE(std::string::npos, all.find("Deleting: DIRSORT.ZIP")) << all;
  EXPECT_FALSE(drive_.Has("BBS/CONF1/UPLOADS/DIRSORT.ZIP"));
  // Factor 0: only the description line, no credit change and no message.
  EXPECT_EQ(0u, door_test::Lf(drive_.Get(door_test::kUploadsList))
                    .find("DIRSORT.ZIP F 960613\n^Already online.\n Uploaded by John Doe: a directory sorter.\n"
                          "MODEMFAQ.TXT F 960614 Text\n"));
  EXPECT_EQ(users_, drive_.Get("BBS/USERS.DAT"));
  EXPECT_EQ(drop_, drive_.Get("BBS/HCNDOOR.DA1"));
  EXPECT_FALSE(drive_.Has("BBS/CONF1/MSGBASE/HCNJAM.JDT"));
}

TEST_F(NukeProgram, WithoutItsConfigurationModeKEndsQuietly) {
  // The missing file is no failure for the caller: exit code 0, an untouched list and no error on
  // the screen.
  fs::remove(drive_.Host("QUIVER/VEXNUKE.INI"));
  const std::string list = drive_.Get(door_test::kUploadsList);
  EXPECT_EQ(0, Run("K", {}));
  EXPECT_EQ(list, drive_.Get(door_test::kUploadsList));
  EXPECT_EQ(std::string::npos, tmux_.Pane().find("Nuke Error")) << tmux_.Pane();
}

// A remote sysop on node 2 (COM2, a pseudo-terminal here) nukes one file
// and then opens the SysOp menu of a listing.
TEST_F(NukeProgram, ARemoteSysOpNukesAFile) {
  // Node 2 has its own drop file, HCNDOOR.DA2. Caller() writes node 1's, so the fields are set by
  // hand here.
  std::string d = drive_.Get("BBS/HCNDOOR.DA2");
  d[kLevelAt] = '\xFF';
  const std::string argument = "DIRSORT.ZIP";
  d.replace(kArgumentAt, 61, std::string(61, '\0'));
  d[kArgumentAt] = static_cast<char>(argument.size());
  d.replace(kArgumentAt + 1, argument.size(), argument);
  drive_.Put("BBS/HCNDOOR.DA2", d);
  // The terminal comes first because its path goes into the door's environment. It also outlives
  // the door, as locals are destroyed in reverse order.
  serial_peer::Pty caller;
  serial_peer::Child door(QUIVER_PATH, {"K", "-N2"}, door_test::RemoteCallEnv(drive_.path(), "pty:" + caller.SlavePath()),
                          (drive_.path() / "QUIVER").string());
  // Waits for a prompt before typing and returns all that was read up to it, so a test can also
  // look at what came before. It uses EXPECT because a fatal assertion cannot stand in a function
  // that returns a value.
  const auto answer = [&](const std::string& shown, const std::string& keys) {
    const std::string stream = caller.ReadUntil(shown);
    EXPECT_NE(std::string::npos, stream.find(shown)) << stream;
    EXPECT_TRUE(caller.Write(keys));
    return stream;
  };
  answer("Use Command Stacking [Y/n]: ", "Y");
  answer("[Enter]=Upload : ", "\r");
  answer("[a]lways [q]uit : ", "Y");
  // Node 2 has no transfer log of its own.
  EXPECT_NE(std::string::npos, answer("[N]o [q]uit : ", "N").find("Uploader not found."));
  // Factor 5 on 3072 bytes gives the 15360 in the list. Reason 2 is DUPE, and the bare Enter after
  // it leaves out the extended line, so three lines are added.
  answer("(enter = 0) : ", "5\r");
  answer("(Enter=None): ", "2\r");
  answer("(Enter=None): ", "\r");
  answer("[T/e/esc=quit] ", "E");
  answer("[Y/n/esc=quit] ", "Y");
  EXPECT_EQ(0, door.Wait()) << door.Output();
  // Without an uploader nobody is charged and nobody gets a message.
  EXPECT_EQ(0u, door_test::Lf(drive_.Get(door_test::kUploadsList))
                    .find("DIRSORT.ZIP F 960613 DUPE\n Uploaded by John Doe: a directory sorter.\n"
                          "^Nuked By VEX-NuKE\n^Credits X 5 Nuked\n^(15360 bytes)\nMODEMFAQ.TXT"));
  EXPECT_EQ(users_, drive_.Get("BBS/USERS.DAT"));
  EXPECT_FALSE(drive_.Has("BBS/CONF1/MSGBASE/HCNJAM.JDT"));
}

// ---- the SysOp menu ---------------------------------------------------------------------

// The menu for a remote sysop: the bar and the nuke configuration reach
// the caller, Enter gives the page's bar back.
TEST_F(NukeProgram, TheMenuForARemoteSysOp) {
  std::string d = drive_.Get("BBS/HCNDOOR.DA2");
  d[kLevelAt] = '\xC8';  // 200
  d.replace(kArgumentAt, 61, std::string(61, '\0'));
  d[kArgumentAt] = 1;
  d[kArgumentAt + 1] = 'U';
  drive_.Put("BBS/HCNDOOR.DA2", d);
  // Level 200 opens the menu, which needs 100, but not the tools at 255. The configuration is read
  // by the door, so this has to come before it starts.
  Levels(100, 255);
  serial_peer::Pty caller;
  serial_peer::Child door(QUIVER_PATH, {"F", "-N2"}, door_test::RemoteCallEnv(drive_.path(), "pty:" + caller.SlavePath()),
                          (drive_.path() / "QUIVER").string());
  // ReadUntil may come back without the text, so its result is searched again before a key is
  // sent.
  ASSERT_NE(std::string::npos, caller.ReadUntil(" Tagged").find(" Tagged"));
  ASSERT_TRUE(caller.Write("S"));
  // The wait is for "reeMem" because a colour sequence separates it from its letter F.
  const std::string menu = caller.ReadUntil("reeMem");
  // Letters and their rests come in separate colours: the visible text
  // without the sequences.
  std::string visible;
  // Drops each sequence from its escape character through the first letter, which ends it:
  // ESC[1;37mF leaves F. The continue skips that closing letter. A sequence cut off at the end of
  // the text just ends the loop.
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (menu[i] == '\x1b') {
      while (i < menu.size() && !std::isalpha(static_cast<unsigned char>(menu[i]))) ++i;
      continue;
    }
    visible += menu[i];
  }
  EXPECT_NE(std::string::npos, visible.find("[c]omment,[r]emove comment(s),[d]elete,[m]ove,[n]uke,co[p]y,")) << visible;
  EXPECT_NE(std::string::npos, visible.find("[S]how Nuke Config,[o]ptimize,[F]reeMem")) << visible;
  // The configuration can be shown although the tools are out of reach, as S does not depend on
  // the levels set to 255.
  ASSERT_TRUE(caller.Write("S"));
  EXPECT_NE(std::string::npos, caller.ReadUntil("Press Space to Resume.").find("(- VEX-NuKE Configuration -)"));
  ASSERT_TRUE(caller.Write(" "));
  ASSERT_NE(std::string::npos, caller.ReadUntil("reeMem").find("reeMem"));
  ASSERT_TRUE(caller.Write("\r"));
  ASSERT_NE(std::string::npos, caller.ReadUntil(" Tagged").find(" Tagged"));
  ASSERT_TRUE(caller.Write("Q"));
  EXPECT_EQ(0, door.Wait()) << door.Output();
}

TEST_F(NukeProgram, TheMenuShowsToolsAboveTheCallersLevelInLowerCase) {
  Caller(200, "U");
  Levels(100, 255);
  // The four letters go out together at one menu. The next step finds the same menu again, which
  // shows that none of them opened a tool.
  EXPECT_EQ(0, Run("F", {{"Tagged", {"S"}},
                         {"]reeMem", {"C", "N", "O", "D"}},
                         {"]reeMem", {"S"}},
                         {"Press Space to Resume", {"Space"}},
                         {"]reeMem", {"Escape"}},
                         {"Tagged", {"Q"}}}));
  // The menu as step 1 found it. The escapes are three UTF-8 line characters, which the terminal
  // shows between the version and the colon.
  const std::string menu = screens_[1];
  EXPECT_NE(std::string::npos,
            menu.find("Quiver v1.20\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80: [c]omment,[r]emove comment(s),[d]elete,"
                      "[m]ove,[n]uke,co[p]y,"))
      << menu;
  EXPECT_NE(std::string::npos, menu.find("[S]how Nuke Config,[o]ptimize,[F]reeMem")) << menu;
  // C, N, O and D did nothing; S showed the nuke configuration.
  EXPECT_EQ(std::string::npos, screens_[2].find("VEX-NuKE")) << screens_[2];
  // Step 2 typed the S, so its result is on the screen of step 3.
  EXPECT_NE(std::string::npos, screens_[3].find("(- VEX-NuKE Configuration -)")) << screens_[3];
  EXPECT_NE(std::string::npos, screens_[3].find("Revive diretory       : C:\\REVIVE\\")) << screens_[3];
  EXPECT_NE(std::string::npos, screens_[3].find("1) \"NUKED\"       4) \"AWARD\"")) << screens_[3];
}

TEST_F(NukeProgram, EveryAllowedToolOfTheMenuRuns) {
  Caller(200, "U");
  // The tools need exactly the caller's level, so an equal level is enough and the letters turn to
  // capitals.
  Levels(100, 200);
  // Each tool is opened and left again, mostly with Escape at its first question, so the run shows
  // that the menu reaches it and not what it does to the files. The menu prompt between two tools
  // proves that control came back before the next letter is typed.
  EXPECT_EQ(0, Run("F", {{"Tagged", {"S"}},
                         {"]reeMem", {"C"}},
                         {"wildcards are allowed", {"Enter"}},
                         {"Press Space to Resume", {"Space"}},
                         {"]reeMem", {"R"}},
                         {"Sysop Tools [REMOVE COMMENT]", {"Escape"}},
                         {"]reeMem", {"D"}},
                         {"Sysop Tools [DELETE]", {"Escape"}},
                         {"]reeMem", {"M"}},
                         {"Sysop Tools [MOVE]", {"Escape"}},
                         {"]reeMem", {"P"}},
                         {"Sysop Tools [COPY]", {"Escape"}},
                         {"]reeMem", {"N"}},
                         {"Use Command Stacking [Y/n]:", {"Escape"}},
                         {"]reeMem", {"O"}},
                         {"[A]rea:", {"A"}},
                         {"Press Space to Resume", {"Space"}},
                         {"]reeMem", {"F"}},
                         {"Quiver v1.20 Memory Info.", {"Space"}},
                         {"]reeMem", {"Enter"}},
                         {"Tagged", {"Q"}}}));
  EXPECT_NE(std::string::npos, screens_[1].find("[C]omment,[R]emove comment(s),[D]elete,[M]ove,[N]uke,co[P]y,"))
      << screens_[1];
  EXPECT_NE(std::string::npos, screens_[13].find("VEX-NuKE v1.00")) << screens_[13];
  // Step 15 chose the area to optimize, and step 16 shows the answer.
  EXPECT_NE(std::string::npos, screens_[16].find("This area does not require optimization.")) << screens_[16];
  // After each tool the page and the menu come back.
  for (int k : {4, 6, 8, 10, 12, 14, 17})
    EXPECT_NE(std::string::npos, screens_[static_cast<std::size_t>(k)].find("DIRSORT.ZIP")) << k << screens_[k];
  // A nuke left at its first question must not leave a track file behind.
  EXPECT_FALSE(drive_.Has("BBS/QVNTRACK.1"));
}

}  // namespace
