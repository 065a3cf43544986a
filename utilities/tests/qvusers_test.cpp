// qvusers on USERS.QV files of the old and the current record, built at
// the records' own offsets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"
#include "upgrader_fixture.h"

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using upgrader_test::PutString;
using upgrader_test::StringAt;

namespace {

// Picked by n % 4. The first two lose their extension in either case; "ANS" has no dot and "FIRE"
// no extension, so both must stay whole.
const char* const kNames[] = {"LOGO.ANS", "LOGO.ans", "ANS", "FIRE"};

// An old 105-byte record; unused bytes (after each string's text) EEh.
std::string OldRecord(int n) {
  // The filler is not zero so that a conversion copying leftover bytes behind a string shows up
  // against NewRecord, which has zeros there.
  std::string rec(105, '\xEE');
  rec[0] = static_cast<char>(n % 2);
  PutString(rec, 1, "User Number " + std::to_string(n));
  for (int i = 0; i < 9; ++i) PutString(rec, 32 + 4 * i, "|1" + std::to_string(i));
  PutString(rec, 68, "miss" + std::to_string(n));
  rec[79] = static_cast<char>(10 + n);
  PutString(rec, 80, kNames[n % 4]);
  // Each byte depends on both record and position, so swapped records or shifted bytes are
  // noticed: record 2 holds 32 to 43.
  for (int k = 0; k < 12; ++k) rec[93 + k] = static_cast<char>(n * 16 + k);
  return rec;
}

// The record expected after conversion. The version string takes 13 bytes in front, so each old
// field moves up by 13 (the name from 1 to 14), and one byte is added at the end: 105 + 13 + 1 =
// 119. With stripped false it gives a current record whose name still has its extension.
std::string NewRecord(int n, bool stripped) {
  std::string rec(119, '\0');
  PutString(rec, 0, "Quiver v1.05");
  rec[13] = static_cast<char>(n % 2);
  PutString(rec, 14, "User Number " + std::to_string(n));
  for (int i = 0; i < 9; ++i) PutString(rec, 45 + 4 * i, "|1" + std::to_string(i));
  PutString(rec, 81, "miss" + std::to_string(n));
  rec[92] = static_cast<char>(10 + n);
  const std::string name = kNames[n % 4];
  // A stripped name is written into zeroed bytes, so nothing of ".ANS" remains behind it, unlike a
  // name shortened in place.
  PutString(rec, 93, stripped && (name == "LOGO.ANS" || name == "LOGO.ans") ? "LOGO" : name);
  for (int k = 0; k < 12; ++k) rec[106 + k] = static_cast<char>(n * 16 + k);
  rec[118] = 1;
  return rec;
}

class QvUsers : public ::testing::Test {
 protected:
  fs::path Settings() const { return drive_.Bbs() / "USERS.QV"; }
  // The default argument is the one that makes the program do its work; TextsWithoutWork covers
  // runs without it.
  upgrader_test::Drive::Result Run(std::vector<std::string> args = {"-AUTO"}) {
    return drive_.Run(QVUSERS_PATH, std::move(args));
  }
  upgrader_test::Drive drive_;
};

TEST_F(QvUsers, ConvertsOldRecordsInOrder) {
  std::string old, expected;
  // Six records go once round the four names and begin again, so stripped and untouched names are
  // mixed in one file.
  for (int n = 0; n < 6; ++n) {
    old += OldRecord(n);
    expected += NewRecord(n, true);
  }
  WriteFileBytes(Settings(), old);
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Settings()), expected);
  EXPECT_FALSE(fs::exists(drive_.Bbs() / "QVUSERS.NEW"));
  // The banner at line 3, overwritten there by the first pass.
  EXPECT_NE(r.screen.find("\n\n   Updating USERS.QV...OK! v1.20\n   Checking USERS.QV...OK!\n"), std::string::npos)
      << r.screen;
  // Run twice: the second run changes nothing.
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Settings()), expected);
}

TEST_F(QvUsers, AConvertedFileOnlyLosesItsExtensions) {
  std::string file, expected;
  for (int n = 0; n < 4; ++n) {
    file += NewRecord(n, false);
    // The name's length shrinks; the characters after it stay.
    std::string rec = NewRecord(n, false);
    // "LOGO.ANS" has 8 characters, so its length byte becomes 4 while ".ANS" stays at 98 to 101.
    // NewRecord(n, true) would have zeros there and cannot serve as the expectation.
    if (StringAt(rec, 93).size() == 8) rec[93] = 4;
    expected += rec;
  }
  WriteFileBytes(Settings(), file);
  const auto r = Run();
  EXPECT_EQ(ReadFileBytes(Settings()), expected);
  EXPECT_NE(r.screen.find("\n\n   Checking USERS.QV...OK! v1.20\n"), std::string::npos) << r.screen;
  // The file already holds current records, so the converting pass must not be announced.
  EXPECT_EQ(r.screen.find("Updating"), std::string::npos);
}

TEST_F(QvUsers, OneOldRecordIsConverted) {
  WriteFileBytes(Settings(), OldRecord(0));
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Settings()), NewRecord(0, true));
}

TEST_F(QvUsers, AFileOfNoWholeRecordsIsLeftAlone) {
  // 105 + 4 = 109 bytes is a multiple of neither 105 nor 119, so the size fits neither record.
  const std::string bytes = OldRecord(1) + "tail";
  WriteFileBytes(Settings(), bytes);
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Settings()), bytes);
  EXPECT_NE(r.screen.find("USERS.QV left unchanged."), std::string::npos) << r.screen;
}

TEST_F(QvUsers, AFailedWriteLosesNothing) {
  const std::string bytes = OldRecord(2);
  WriteFileBytes(Settings(), bytes);
  // A directory in the work file's place makes the write fail; the old records must then survive
  // unconverted.
  fs::create_directories(drive_.Bbs() / "QVUSERS.NEW");
  const auto r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Settings()), bytes);
  EXPECT_NE(r.screen.find("cannot write QVUSERS.NEW."), std::string::npos) << r.screen;
}

TEST_F(QvUsers, TextsWithoutWork) {
  // The switch is case-sensitive: "-auto" gets the same notice as no argument. Each of these runs
  // still exits with 0.
  struct Case {
    std::vector<std::string> args;
    const char* halcyon;
    const char* line;
  } const cases[] = {
      {{}, "C:\\BBS", "\n Quiver UserBase Upgrader v1.20\n This program is used by the Quiver installation program."},
      {{"-auto"}, "C:\\BBS", "This program is used by the Quiver installation program."},
      {{"-AUTO"}, "", " HALCYON Environment not set."},
      {{"-AUTO"}, "C:\\BBS\\", "  Quiver UserBase Upgrader v1.20\n"},  // no USERS.QV: quietly done
  };
  for (const auto& c : cases) {
    testing_support::ProgramRun run;
    run.program = QVUSERS_PATH;
    run.args = c.args;
    run.workingDir = drive_.Quiver();
    const auto dump = drive_.dir.path() / "screen.txt";
    // The environment is built here because the fixture's Run fixes HALCYON to C:\BBS, and these
    // cases vary it.
    run.env = {{"DOS_DRIVE_C", drive_.dir.path().string()}, {"HALCYON", c.halcyon}, {"DOS_SCREEN", "headless"},
               {"DOS_SCREEN_DUMP", dump.string()}};
    EXPECT_EQ(testing_support::RunProgram(run).exitCode, 0);
    EXPECT_NE(ReadFileBytes(dump).find(c.line), std::string::npos) << ReadFileBytes(dump);
  }
  // No case may create USERS.QV where there was none.
  EXPECT_FALSE(fs::exists(Settings()));
}

}  // namespace
