// The nuke tool's parts in-process on the sample BBS: VEXNUKE.INI by its
// columns, the selection file's records byte for byte, the uploader's line
// in the transfer log, the nuke lines, the credit arithmetic and the
// credit-factor field. A nuke run stopped dead at every DOS file call
// leaves the list and USERS.DAT whole.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "dos/call_limit.h"
#include "file_lists/file_list_reader.h"
#include "file_tools.h"
#include "nuke_processing.h"
#include "nuke_tool.h"
#include "sysop_tools_fixture.h"

namespace fs = std::filesystem;

namespace {

// NukeRun and the loaded nuke configuration are globals that outlive a test. SetUp therefore
// replaces the run state with a fresh one, so no record count or selection carries over, and
// TearDown releases the configuration before the base fixture takes its own parts down.
class NukeTool : public door_test::SysOpToolsCall {
 protected:
  void SetUp() override {
    SysOpToolsCall::SetUp();
    quiver::NukeRun = quiver::NukeRunState{};
  }
  void TearDown() override {
    quiver::ReleaseNukeConfig();
    SysOpToolsCall::TearDown();
  }
};

TEST_F(NukeTool, TheConfigurationByItsColumns) {
  // The lines are ordered so that later ones have something to override or overflow. ENABLE_REVIVE
  // comes twice, one SIZECOM has no value, and twelve more follow it, which is more than the slots
  // can hold.
  std::string ini = "; comment\nENABLE_REVIVE=y\nREVIVE_DIR=C:\\REVIVE\nSIZECOM\nEXTDESC=Short\n";
  for (int i = 1; i <= 12; ++i) ini += "SIZECOM=C" + std::to_string(i) + "-toolongvalue\n";
  ini += "EXTDESC=" + std::string(120, 'x') + "\nsizecom=lower\nENABLE_REVIVE";
  PutText("VEXNUKE.INI", ini);
  ASSERT_TRUE(quiver::LoadNukeConfig());
  const quiver::NukeConfig& c = *quiver::NukeSettings;
  // A line cut short ends the last ENABLE_REVIVE as "no".
  EXPECT_FALSE(c.ReviveEnabled);
  EXPECT_EQ("C:\\REVIVE\\", c.ReviveDirectory);
  // The bare SIZECOM takes the first slot, empty; only ten count.
  EXPECT_EQ("", c.SizeComments[0]);
  // Size comments are cut to 8 characters, so "C1-toolongvalue" becomes "C1-toolo". With the bare
  // SIZECOM in slot 0, C1 to C9 fill slots 1 to 9, and C10 to C12 and the later "lower" find no
  // room.
  EXPECT_EQ("C1-toolo", c.SizeComments[1]);
  EXPECT_EQ("C9-toolo", c.SizeComments[9]);
  EXPECT_EQ("Short", c.ExtendedDescriptions[0]);
  // An extended description is cut to 100 characters, so 20 of the 120 are dropped.
  EXPECT_EQ(std::string(100, 'x'), c.ExtendedDescriptions[1]);
  EXPECT_EQ("", c.ExtendedDescriptions[2]);

  // A second load starts from blank settings: the directory of the first load is gone. The closing
  // backslash is added even to an empty directory, which leaves a lone "\".
  PutText("VEXNUKE.INI", "ENABLE_REVIVE=Y\n");
  ASSERT_TRUE(quiver::LoadNukeConfig());
  EXPECT_TRUE(quiver::NukeSettings->ReviveEnabled);
  EXPECT_EQ("\\", quiver::NukeSettings->ReviveDirectory);
}

TEST_F(NukeTool, WithoutItsConfigurationTheMenuRunSaysSo) {
  // The Space has to be waiting before the call, because the error message is followed by a pause
  // that reads it.
  Keys(" ");
  quiver::RunNukeTool(0);
  EXPECT_NE(std::string::npos, Shown().find("Nuke Error: Unable to read VEXNUKE.INI.")) << Shown();
  EXPECT_NE(std::string::npos, Shown().find("(Pause)...Press Space to Resume.")) << Shown();
}

TEST_F(NukeTool, SelectionRecordsByTheirOffsets) {
  quiver::NukeRun.RecordCount = 0;
  // A new record takes only the name, cut to 12 characters, and the size. The other texts are
  // empty, the credit factor is 0 and the AtTop byte is 1, as the expected bytes of the first
  // record show.
  ASSERT_TRUE(quiver::AppendNukeTrack("VERYLONGNAME.ZIP", 1000));
  ASSERT_TRUE(quiver::AppendNukeTrack("B.ZIP", -1));
  // Records are numbered from 1. Reading one fills the global CurrentNukeRecord, which is edited
  // in place and goes back to disk with WriteNukeTrack under the same number.
  ASSERT_TRUE(quiver::ReadNukeTrack(2));
  quiver::CurrentNukeRecord.Uploader.assign("John Doe");
  quiver::CurrentNukeRecord.SizeComment.assign("NUKED");
  quiver::CurrentNukeRecord.ExtendedDescription.assign("Bad");
  quiver::CurrentNukeRecord.CreditFactor = -3;
  quiver::CurrentNukeRecord.AtTop = 0;
  ASSERT_TRUE(quiver::WriteNukeTrack(2));
  const std::string bytes = drive_.Get("BBS/QVNTRACK.1");
  ASSERT_EQ(2u * 161, bytes.size());
  // A record is 161 bytes: four texts, each with a length byte in front, at 0 (12 characters), 13
  // (30), 44 (8) and 53 (100), then the credit factor at 154 in two bytes, the size at 156 in four
  // and AtTop at 160. Numbers are stored low byte first, so 1000 is E8 03 00 00.
  std::string first(161, '\0');
  first[0] = 12;
  first.replace(1, 12, "VERYLONGNAME");
  first.replace(156, 4, std::string("\xE8\x03\0\0", 4));
  first[160] = 1;
  EXPECT_EQ(first, bytes.substr(0, 161));
  std::string second(161, '\0');
  second[0] = 5;
  second.replace(1, 5, "B.ZIP");
  second[13] = 8;
  second.replace(14, 8, "John Doe");
  second[44] = 5;
  second.replace(45, 5, "NUKED");
  second[53] = 3;
  second.replace(54, 3, "Bad");
  // Negative values are in two's complement: -3 is FD FF and the size of -1 is four FF bytes.
  second.replace(154, 2, "\xFD\xFF");
  second.replace(156, 4, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(second, bytes.substr(161));
  // The search ignores case and leaves the match in CurrentNukeRecord. A miss leaves an empty
  // record there, so a caller must not count on its old contents after asking.
  EXPECT_TRUE(quiver::IsInNukeTrack("b.zip"));
  EXPECT_EQ(-3, quiver::CurrentNukeRecord.CreditFactor);
  EXPECT_FALSE(quiver::IsInNukeTrack("C.ZIP"));
  EXPECT_TRUE(quiver::CurrentNukeRecord.FileName.empty());
}

TEST_F(NukeTool, TheUploaderOfALogLine) {
  struct Case {
    const char* line;
    const char* name;
    bool found;
    const char* uploader;
  } cases[] = {
      {"1996-06-13 14:02:11 John Doe up DIRSORT.ZIP conf:1 bytes:3072", "DIRSORT.ZIP", true, "John Doe"},
      // Another file whose name ends in the one looked for is not it.
      {"1996-06-13 14:02:11 John Doe up DATA.ZIP conf:1", "A.ZIP", false, ""},
      {"1996-06-13 14:02:11 John Doe dn A.ZIP conf:1", "A.ZIP", false, ""},
      {"1996-06-13 14:02:11 Bo up A.ZIP", "a.zip", true, "Bo"},
      {"1996-06-13 14:02:11 Jo upton up A.ZIP", "A.ZIP", true, "Jo"},
      {"1996-06-13 14:02:11 Ann up C:\\UP\\A.ZIP", "A.ZIP", true, "Ann"},
      // " up" before column 22 gives an empty name.
      {"1996-06-13 X up A.ZIP", "A.ZIP", true, ""},
      {"\x01\x02\xFF up", "A.ZIP", false, ""},
      {"", "A.ZIP", false, ""},
  };
  for (const Case& c : cases) {
    // The old text shows that a found line really sets the name, even to an empty one. For a line
    // that does not match, the value is not checked.
    std::string uploader = "old";
    EXPECT_EQ(c.found, quiver::UploaderOfLine(c.line, c.name, uploader)) << c.line;
    if (c.found) {
      EXPECT_EQ(c.uploader, uploader) << c.line;
    }
  }
}

TEST_F(NukeTool, TheUploaderFromTheEndOfTheLog) {
  std::string uploader;
  EXPECT_TRUE(quiver::FindUploader(1, "HOTDOCS.ZIP", uploader));
  EXPECT_EQ("John Doe", uploader);
  EXPECT_TRUE(quiver::FindUploader(1, "OLDGAME.ZIP", uploader));
  EXPECT_EQ("Lisa Brandt", uploader);
  // A download is no upload.
  EXPECT_FALSE(quiver::FindUploader(1, "TETRIS.ZIP", uploader));
  // A failed search empties the string, which still held "Lisa Brandt" from the call before.
  EXPECT_EQ("", uploader);
  EXPECT_FALSE(quiver::FindUploader(2, "HOTDOCS.ZIP", uploader));  // node 2 has no log
  // The length is given because the text starts with a NUL. Control bytes and blank lines must
  // neither match nor keep the search from ending.
  drive_.Put("BBS/UDLOG1.TXT", std::string("\0\xFF\x1A\r\n\r\n", 7));
  EXPECT_FALSE(quiver::FindUploader(1, "HOTDOCS.ZIP", uploader));
}

TEST_F(NukeTool, NukeLinesAndCredits) {
  quiver::NukeTrackRecord r{};
  r.FileSize = 1000;
  r.CreditFactor = 2;
  // The sign of the factor picks the wording, and its absolute value is the multiplier: 1000 bytes
  // times 2 gives 2000 nuked, and times -3 gives 3000 awarded.
  EXPECT_EQ((std::vector<std::string>{"^Nuked By VEX-NuKE", "^Credits X 2 Nuked", "^(2000 bytes)"}),
            quiver::NukeLines(r));
  r.CreditFactor = -3;
  r.ExtendedDescription.assign("Thanks");
  EXPECT_EQ((std::vector<std::string>{"^Awarded By VEX-NuKE", "^Credits X 3 Given", "^(3000 bytes)", "^Thanks"}),
            quiver::NukeLines(r));
  // A factor of 0 changes no credit, so the three credit lines drop out and only the description
  // set above remains.
  r.CreditFactor = 0;
  EXPECT_EQ((std::vector<std::string>{"^Thanks"}), quiver::NukeLines(r));
  // The product, 1,998,000,000,000, is far beyond 32 bits and has to be worked out in a wider
  // type.
  r.FileSize = 2000000000;
  r.CreditFactor = 999;
  EXPECT_EQ("^(1998000000000 bytes)", quiver::NukeLines(r)[2]);

  // The new total is the old one minus size times factor. A nuke may take it below zero, and a
  // negative factor adds.
  EXPECT_EQ(1000 - 2000, quiver::NukedUploadTotal(1000, 1000, 2));
  EXPECT_EQ(1000 + 3000, quiver::NukedUploadTotal(1000, 1000, -3));
  // Beyond 32 bits the total stays at the range's end instead of wrapping.
  EXPECT_EQ(INT32_MIN, quiver::NukedUploadTotal(0, 2000000000, 999));
  EXPECT_EQ(INT32_MAX, quiver::NukedUploadTotal(2000000000, 2000000000, -99));
}

TEST_F(NukeTool, TheCreditChangeFindsTheUploaderInAnyCase) {
  const std::string before = drive_.Get("BBS/USERS.DAT");
  quiver::NukeTrackRecord r{};
  r.Uploader.assign("LISA BRANDT");
  r.FileSize = 100;
  r.CreditFactor = 1;
  ASSERT_TRUE(quiver::ChangeUploaderCredit(r));
  std::string after = before;
  // The sample user holds 65536 uploaded bytes, and 100 times 1 comes off. The borrow runs through
  // the lower bytes, so a write of just one byte would show. Record 4, counted from 0, starts at 4
  // * 1781, and the total lies at offset 1173 in it.
  const std::int32_t value = 65536 - 100;
  after.replace(4 * 1781 + 1173, 4, std::string(reinterpret_cast<const char*>(&value), 4));
  EXPECT_EQ(after, drive_.Get("BBS/USERS.DAT"));
  r.Uploader.assign("Nobody");
  EXPECT_FALSE(quiver::ChangeUploaderCredit(r));
  EXPECT_EQ(after, drive_.Get("BBS/USERS.DAT"));
}

TEST_F(NukeTool, TheCreditFactorField) {
  Keys("1-2\r");
  std::string field = "old";
  // The field checks characters and length, not whether they form a number: "1-2" is accepted with
  // its minus in the middle.
  quiver::InputSignedNumber(field, 3, true, ' ');
  EXPECT_EQ("1-2", field);
  EXPECT_FALSE(kit::EditorAborted);
  // Alt-X (extended 45) is no key here; Esc keeps the old text.
  platform::keyboard::FeedExtended(45);
  Keys("7\x1b");
  field = "5";
  quiver::InputSignedNumber(field, 3, false, ' ');
  EXPECT_EQ("5", field);
  EXPECT_TRUE(kit::EditorAborted);
}

// ---- stopped at every file call -------------------------------------------------------

using door_test::RunChildWithCallLimit;

TEST_F(NukeTool, ARunStoppedAnywhereLeavesTheListAndTheUsersWhole) {
  fs::copy_file(drive_.Host("QUIVER/VEXNUKE.INI"), drive_.Host("VEXNUKE.INI"));
  kit::DropFile.DoorArgument.assign("DIRSORT.ZIP MODEMFAQ.TXT");
  // The keys are fed inside the run, so that every child starts with the full set of answers,
  // however far the one before it got.
  const auto run = [] {
    // Stack, upload area, both matches, SpeedMode; the first file's
    // answers, which the second takes; no messages.
    platform::keyboard::FeedText("Y\rYYYN2\r1\r1\rTN");
    quiver::RunNukeTool(1);
  };
  const std::string list = door_test::kUploadsList, base = list.substr(0, list.size() - 4);
  const std::string oldList = drive_.Get(list), oldUsers = drive_.Get("BBS/USERS.DAT");
  const std::string dir = "BBS/CONF1/UPLOADS";
  testing_support::TempDir saved;
  fs::copy(drive_.Host(dir), saved.path(), fs::copy_options::recursive);
  // The directory is removed before it is copied back, so that a .NEW or .BAK left by a stopped
  // run cannot pass for the work of the next one. The selection file goes for the same reason.
  const auto restore = [&] {
    fs::remove_all(drive_.Host(dir));
    fs::copy(saved.path(), drive_.Host(dir), fs::copy_options::recursive);
    drive_.Put("BBS/USERS.DAT", oldUsers);
    fs::remove(drive_.Host("BBS/QVNTRACK.1"));
  };
  // The run without a limit gives the finished state to compare with. The two ASSERT_NE lines make
  // sure it changes both files, since otherwise the checks below would prove nothing.
  ASSERT_EQ(0, RunChildWithCallLimit(-1, run));
  const std::string doneList = drive_.Get(list), doneUsers = drive_.Get("BBS/USERS.DAT");
  ASSERT_NE(oldList, doneList);
  ASSERT_NE(oldUsers, doneUsers);
  auto maybe = [&](const std::string& rel) { return drive_.Has(rel) ? drive_.Get(rel) : std::string("\x01missing"); };
  int stops = 0;
  // Each round allows one more call than the last, and the loop ends with the first child that
  // gets through.
  for (long n = 0;; ++n) {
    restore();
    const int code = RunChildWithCallLimit(n, run);
    if (code == 0) break;
    ASSERT_EQ(platform::dos::kCallLimitExitCode, code) << n;
    ++stops;
    const std::string now = maybe(list), fresh = maybe(base + ".NEW"), backup = maybe(base + ".BAK");
    // The list may be missing under its own name only while the finished .NEW and the old .BAK
    // both exist, which is the gap between the two renames.
    EXPECT_TRUE(now == oldList || now == doneList || (now == "\x01missing" && fresh == doneList && backup == oldList))
        << "stopped after " << n << " calls:\nTXT " << now << "\nNEW " << fresh;
    // Every user record is as it was or as the whole run leaves it.
    const std::string users = drive_.Get("BBS/USERS.DAT");
    ASSERT_EQ(oldUsers.size(), users.size()) << n;
    for (std::size_t k = 0; k < users.size(); k += 1781) {
      const std::string r = users.substr(k, 1781);
      EXPECT_TRUE(r == oldUsers.substr(k, 1781) || r == doneUsers.substr(k, 1781)) << n << " record " << k / 1781;
    }
    // The list comes back under its name for the next tool.
    if (now == "\x01missing") {
      EXPECT_TRUE(quiver::RecoverFileList("C:\\BBS\\CONF1\\UPLOADS\\DIR3"));
      EXPECT_EQ(doneList, drive_.Get(list));
    }
    if (testing::Test::HasFailure()) return;
  }
  // Guards against a limit that never takes effect, with which the loop would end at once and look
  // like a success.
  EXPECT_GT(stops, 20);
  restore();
}

}  // namespace
