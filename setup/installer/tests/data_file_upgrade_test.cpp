// The data-file upgrade on BBS directories of every release, the records
// built and checked byte for byte at the BBS's own offsets.
#include "data_file_upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs_record_bytes.h"
#include "bbs_records.h"
#include "console/text_screen.h"
#include "dos_drive.h"
#include "run_program.h"
#include "unzip_launcher.h"

namespace fs = std::filesystem;
using testing_support::PutString;

namespace {

using installer_tests::kUserSize;
using installer_tests::NodeConfig;
using installer_tests::Pattern;

std::string UserRecord(int version, int user) {
  // The date stays eight characters only while the user number is a single digit: user 2 gets
  // "06-12-96". The seed moves with the number too, so records that end up in each other's place
  // don't compare equal.
  return installer_tests::UserRecord(version, user, 7 + static_cast<unsigned>(user), "06-1" + std::to_string(user) + "-96");
}

// Versions such as 203 don't fit a signed char, so the cast keeps just the low byte. The offset
// isn't checked and must lie inside the record.
void Set(std::string& rec, std::size_t offset, int value) { rec[offset] = static_cast<char>(value); }
// The last offset is included: 1281 to 1284 clears four bytes.
void Zero(std::string& rec, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i <= last; ++i) rec[i] = 0;
}

// What one step makes of a node configuration, written from the table of
// the format's changes.
std::string ExpectedNode(std::string rec, int from) {
  if (from == 200) {
    Set(rec, 0, 201);
    PutString(rec, 5111, "CONNECT 24000");
    PutString(rec, 5132, "CONNECT 26400");
    // A zero length byte empties the string, and the patterned characters behind it must survive.
    // The strings here stand 21 bytes apart: 5111, 5132, 5153.
    Set(rec, 5153, 0);
    Set(rec, 5159, 18);
    Set(rec, 5160, 10);
    Zero(rec, 5161, 5184);
    // Fourteen entries of six bytes, with only the first byte of each cleared. The other five keep
    // their pattern, so a step that wiped whole entries would fail the comparison.
    for (std::size_t o = 5185; o <= 5263; o += 6) Set(rec, o, 0);
    Set(rec, 5269, 0);
    Set(rec, 5270, 0);
  } else if (from == 201) {
    Set(rec, 0, 202);
    PutString(rec, 606, "CONNECT 2400");
    PutString(rec, 5512, "CONNECT 22400");
    PutString(rec, 5543, "CONNECT 31200");
    PutString(rec, 5564, "CONNECT 33600");
    Set(rec, 5271, 0);
    PutString(rec, 5302, "English [DEFAULT]");
    // Nine more 21-byte strings follow the one at 5302, each emptied through its length byte
    // alone. The last, at 5491, ends just before the string at 5512.
    for (std::size_t o = 5323; o <= 5491; o += 21) Set(rec, o, 0);
    Zero(rec, 5533, 5542);
    for (auto [o, v] : std::vector<std::pair<std::size_t, int>>{{2275, 1}, {2276, 0}, {2277, 1}, {2278, 0}, {2279, 1}, {2032, 0}})
      Set(rec, o, v);
  } else if (from == 202) {
    Set(rec, 0, 203);
    // Ten bytes replace ten, so the record keeps its size and later offsets stay valid. What
    // follows the copied name in the target keeps its pattern.
    rec.replace(5585, 1 + 9, rec.substr(532, 1 + 9));  // "Sam Sysop" with its length
    for (auto [o, v] : std::vector<std::pair<std::size_t, int>>{
             {2180, 0}, {2280, 0}, {2281, 1}, {2282, 0}, {2283, 0}, {2284, 0}, {2285, 0}, {2286, 1}, {2287, 1},
             {2288, 0}, {5647, 0}, {2088, 10}, {2091, 10}, {2092, 10}})
      Set(rec, o, v);
    PutString(rec, 5626, "VOICE");
  }
  // From any other version, 203 included, the record comes back unchanged.
  return rec;
}

std::string ExpectedUser(std::string rec, int from) {
  if (from == 200) {
    Zero(rec, 1281, 1284);
  } else if (from == 201) {
    Set(rec, 1331, 1);
  } else if (from == 202) {
    Set(rec, 1332, 1);
    // The length byte and eight characters of the date at 103 go to 1333 through 1341, right
    // behind the byte set at 1332.
    rec.replace(1333, 9, rec.substr(103, 9));
  }
  // Every step raises the version byte, whatever else it changes: 200 becomes 201.
  Set(rec, 1330, from + 1);
  return rec;
}

std::string OldBbsData() {
  // The two closing strings take 31 bytes each, 69 to 99 and 100 to 130, and so fill the record to
  // its end.
  std::string rec = Pattern(131, 3);
  PutString(rec, 4, "BBS NAME");
  PutString(rec, 69, "first closing string");
  PutString(rec, 100, "second closing string");
  return rec;
}

// The whole record is compared, so a write outside the listed fields shows up against the pattern
// as well as a missing one.
TEST(DataFileRecords, EveryStepSetsItsFieldsAndNothingElse) {
  for (int from : {200, 201, 202}) {
    std::string node = NodeConfig(from, 3);
    // The span has a fixed extent, so the string's size must equal kNodeConfigBytes exactly; a
    // different size is undefined behaviour.
    setup::UpgradeNodeConfig(static_cast<std::uint8_t>(from),
                             std::span<std::uint8_t, setup::kNodeConfigBytes>(reinterpret_cast<std::uint8_t*>(node.data()), node.size()));
    EXPECT_EQ(node, ExpectedNode(NodeConfig(from, 3), from)) << from;
    std::string user = UserRecord(from, 2);
    setup::UpgradeUserRecord(static_cast<std::uint8_t>(from),
                             std::span<std::uint8_t, setup::kUserRecordBytes>(reinterpret_cast<std::uint8_t*>(user.data()), user.size()));
    EXPECT_EQ(user, ExpectedUser(UserRecord(from, 2), from)) << from;
  }
}

// Four zero bytes go in at old offset 41 and four more at old offset 65, which makes 139 of 131.
// Data behind the first gap moves by 4 and behind the second by 8: the string at 69 lands at 77,
// its text at 78.
TEST(DataFileRecords, BbsDataGrowsByTwoWordsTwice) {
  const std::string old = OldBbsData();
  // Filled with 0x55 rather than zero, so that the two gaps pass only if the conversion really
  // writes their zeros.
  std::string converted(139, '\x55');
  setup::ConvertBbsData(std::span<const std::uint8_t, 131>(reinterpret_cast<const std::uint8_t*>(old.data()), 131),
                        std::span<std::uint8_t, 139>(reinterpret_cast<std::uint8_t*>(converted.data()), 139));
  EXPECT_EQ(converted.substr(0, 41), old.substr(0, 41));
  EXPECT_EQ(converted.substr(41, 4), std::string(4, '\0'));
  EXPECT_EQ(converted.substr(45, 24), old.substr(41, 24));
  EXPECT_EQ(converted.substr(69, 4), std::string(4, '\0'));
  EXPECT_EQ(converted.substr(73, 4), old.substr(65, 4));
  EXPECT_EQ(converted.substr(77, 31), old.substr(69, 31));
  EXPECT_EQ(converted.substr(78, 20), "first closing string");
  EXPECT_EQ(converted.substr(109, 21), "second closing string");
}

// A BBS in C:\BBS of one release: nodes 0, 1 and 3, three users, BBS.DAT,
// the language files of node 0, and HCN00000.003 with new ones.
class Upgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    // The screen and the setup variables are global to the process, so each test puts them back
    // before it starts.
    platform::screen::Reset();
    setup::UpgradeBbsDirectory = "C:\\BBS\\";
    setup::NewLangInstalled = 0;
    drive_.Put("SRC/LANGUAGE.001", "new English\r\n");
    drive_.Put("SRC/LANGUAGE.101", "new German\r\n");
    testing_support::ProgramRun zip;
    zip.program = "/bin/sh";
    zip.args = {"-c", "cd SRC && zip -q ../HCN00000.003 LANGUAGE.001 LANGUAGE.101"};
    zip.workingDir = drive_.path();
    ASSERT_EQ(testing_support::RunProgram(zip).exitCode, 0);
    fs::create_symlink(PKUNZIP_PATH, drive_.Host("PKUNZIP.EXE"));
    setup::LocateZipTools();
  }
  void MakeBbs(int version) {
    // Number 2 is left out on purpose: the upgrade has to go on past a gap to reach node 3.
    for (int n : {0, 1, 3}) drive_.Put("BBS/BAYLINE.CF" + std::to_string(n), NodeConfig(version, n));
    std::string users;
    for (int u = 0; u < 3; ++u) users += UserRecord(version, u);
    drive_.Put("BBS/USERS.DAT", users);
    drive_.Put("BBS/BBS.DAT", version == 203 ? std::string(139, 'b') : OldBbsData());
    // Each file holds its own number, so after renaming and unpacking the contents tell where a
    // file came from.
    for (const char* n : {"001", "101", "201", "901"}) drive_.Put(std::string("BBS/NODE0/LANGUAGE.") + n, std::string("old ") + n);
  }
  // Lines count from 1 here and rows from 0 on the screen, so Row(1) reads row 0.
  std::string Row(int line) { return platform::screen::RowText(line - 1); }
  testing_support::DosDriveC drive_;
};

// Each call of UpgradeDataFiles takes the BBS one release further: 201 to 202, then 202 to 203,
// and the third call finds nothing left to convert.
TEST_F(Upgrade, From119ToTwelveThenToThirteen) {
  MakeBbs(201);
  setup::UpgradeDataFiles();
  for (int n : {0, 1, 3})
    EXPECT_EQ(drive_.Get("BBS/BAYLINE.CF" + std::to_string(n)), ExpectedNode(NodeConfig(201, n), 201)) << n;
  std::string users;
  for (int u = 0; u < 3; ++u) users += ExpectedUser(UserRecord(201, u), 201);
  EXPECT_EQ(drive_.Get("BBS/USERS.DAT"), users);
  // This step leaves BBS.DAT at its old 131 bytes; it grows in the step from 202.
  EXPECT_EQ(drive_.Get("BBS/BBS.DAT"), OldBbsData());
  // The language files refreshed, none renamed.
  EXPECT_EQ(drive_.Get("BBS/NODE0/LANGUAGE.001"), "new English\r\n");
  EXPECT_EQ(drive_.Get("BBS/NODE0/LANGUAGE.201"), "old 201");
  EXPECT_EQ(setup::NewLangInstalled, 0);
  EXPECT_EQ(Row(1).substr(0, 44), "    ALL UPDATED FILES INSTALLED TO YOUR BBS.");

  setup::UpgradeDataFiles();
  // The inner call gives the record after the first step, which the outer one takes as its input,
  // so changes of both steps must be present together.
  for (int n : {0, 1, 3})
    EXPECT_EQ(drive_.Get("BBS/BAYLINE.CF" + std::to_string(n)), ExpectedNode(ExpectedNode(NodeConfig(201, n), 201), 202));
  std::string users13;
  for (int u = 0; u < 3; ++u) users13 += ExpectedUser(ExpectedUser(UserRecord(201, u), 201), 202);
  EXPECT_EQ(drive_.Get("BBS/USERS.DAT"), users13);
  EXPECT_EQ(drive_.Get("BBS/BBS.DAT").size(), 139u);
  // BBS.NEW exists only while BBS.DAT is being converted and must not be left behind.
  EXPECT_FALSE(drive_.Has("BBS/BBS.NEW"));
  // Renamed to .old (001 as the step to 1.2 refreshed it), the new ones
  // unpacked; 201 and 901 have none new.
  EXPECT_EQ(drive_.Get("BBS/NODE0/001.OLD"), "new English\r\n");
  EXPECT_EQ(drive_.Get("BBS/NODE0/901.OLD"), "old 901");
  EXPECT_EQ(drive_.Get("BBS/NODE0/LANGUAGE.001"), "new English\r\n");
  EXPECT_FALSE(drive_.Has("BBS/NODE0/LANGUAGE.201"));
  // Nodes 1 and 3 have no text directory on the drive: the .old names
  // fail silently and nothing can be unpacked there.
  EXPECT_EQ(setup::NewLangInstalled, 1);

  // At 1.3: nothing changes but the closing text.
  const std::string before = drive_.Get("BBS/BAYLINE.CF1") + drive_.Get("BBS/USERS.DAT") + drive_.Get("BBS/BBS.DAT");
  setup::UpgradeDataFiles();
  EXPECT_EQ(drive_.Get("BBS/BAYLINE.CF1") + drive_.Get("BBS/USERS.DAT") + drive_.Get("BBS/BBS.DAT"), before);
}

TEST_F(Upgrade, From118AndTheMissingNodesReported) {
  MakeBbs(200);
  setup::UpgradeDataFiles();
  for (int n : {0, 1, 3})
    EXPECT_EQ(drive_.Get("BBS/BAYLINE.CF" + std::to_string(n)), ExpectedNode(NodeConfig(200, n), 200)) << n;
  // Bytes 1781 to 3561, the second user: this shows that the upgrade moves on by whole records.
  EXPECT_EQ(drive_.Get("BBS/USERS.DAT").substr(kUserSize, kUserSize), ExpectedUser(UserRecord(200, 1), 200));
  EXPECT_EQ(drive_.Get("BBS/NODE0/LANGUAGE.001"), "old 001");
}

// Node 0 already says 203 while nodes 1 and 3 still say 202. A run that judged the BBS by node 0
// alone would take it for finished and leave the rest unconverted.
TEST_F(Upgrade, AStoppedRunIsFinishedByTheNext) {
  MakeBbs(202);
  // As a run stopped after BBS.NEW was written and BBS.DAT erased, with
  // user 0 and node 0 converted.
  std::string converted(139, '\0');
  const std::string old = OldBbsData();
  setup::ConvertBbsData(std::span<const std::uint8_t, 131>(reinterpret_cast<const std::uint8_t*>(old.data()), 131),
                        std::span<std::uint8_t, 139>(reinterpret_cast<std::uint8_t*>(converted.data()), 139));
  drive_.Put("BBS/BBS.NEW", converted);
  // From here BBS.NEW is the only copy of the data, and the next run has to bring it back as
  // BBS.DAT with its bytes unchanged.
  fs::remove(drive_.Host("BBS/BBS.DAT"));
  std::string users = drive_.Get("BBS/USERS.DAT");
  // The converted record has the same size, so users 1 and 2 stay at their offsets, still at
  // version 202.
  users.replace(0, kUserSize, ExpectedUser(UserRecord(202, 0), 202));
  drive_.Put("BBS/USERS.DAT", users);
  drive_.Put("BBS/BAYLINE.CF0", ExpectedNode(NodeConfig(202, 0), 202));
  setup::UpgradeDataFiles();
  EXPECT_EQ(drive_.Get("BBS/BBS.DAT"), converted);
  std::string expected;
  for (int u = 0; u < 3; ++u) expected += ExpectedUser(UserRecord(202, u), 202);
  EXPECT_EQ(drive_.Get("BBS/USERS.DAT"), expected);
  for (int n : {0, 1, 3})
    EXPECT_EQ(drive_.Get("BBS/BAYLINE.CF" + std::to_string(n)), ExpectedNode(NodeConfig(202, n), 202)) << n;
}

}  // namespace
