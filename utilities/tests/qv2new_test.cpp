// qv2new on a QUIVER.CFG of every older release, built at the releases' own
// offsets, and its menu on a real screen.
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

// One older release, known throughout by its index in kReleases. The size is the length of its
// QUIVER.CFG, and it does not grow steadily: v1.05 has 256 bytes, Beta-1 only 120.
struct Release {
  const char* name;
  std::size_t size;
  const char* animation;  // as the release's file holds it (from Gamma-3 on)
};
// In the order of the conversion steps.
const Release kReleases[] = {
    {"Gamma-1", 48, ""},          {"Gamma-2", 248, ""},         {"Gamma-3", 249, "LOGO.ANS"},
    {"Gamma-4", 251, "LOGO.ans"}, {"v1.00", 255, "ANS"},        {"v1.05", 256, "FIRE.ANS"},
    {"v1.20 Beta-1", 120, "SPIN.aNs"},
};
// Indexes into kReleases. Comparisons such as release >= kGamma4 mean that the field exists from
// that release on, so the table must stay in conversion order.
constexpr int kGamma2 = 1, kGamma3 = 2, kGamma4 = 3, kV100 = 4, kV105 = 5, kBeta1 = 6;

// The values differ from one another, so a swapped colour shows. "|1" is shorter than its slot of
// three characters and leaves a filler byte behind it, which the conversion must not carry over.
const char* const kColours[9] = {"|01", "|02", "|03", "|04", "|45", "|06", "|1", "|08", "|09"};

// Every byte a release does not use holds EEh, and so do the bytes after
// the text of each string, which no step may take over.
std::string ReleaseFile(int release) {
  const Release& r = kReleases[release];
  std::string rec(r.size, '\xEE');
  for (int i = 0; i < 9; ++i) PutString(rec, 4 * i, kColours[i]);
  PutString(rec, 36, "gone!");
  rec[47] = 77;  // Gamma-1: a byte later releases do not take over
  // The fields build up from release to release. The values from here on mostly differ from the
  // defaults a step fills in, so a field that was reset instead of carried over is noticed. Bytes
  // 62 to 66, for example, become 0, 1, 0, 1, 0, where the default is 1.
  if (release >= kGamma3) {
    PutString(rec, 48, r.animation);
    rec[61] = 12;
    for (int k = 62; k <= 66; ++k) rec[k] = static_cast<char>(k % 2);
  }
  if (release >= kGamma4) rec[67] = 0, rec[68] = 2;
  if (release >= kV100)
    for (int k = 69; k <= 72; ++k) rec[k] = static_cast<char>(k - 60);
  if (release >= kV105) rec[73] = 0;
  if (release == kBeta1) {
    rec[74] = 42;
    // The number is stored low byte first: 123456 is 1E240h, hence 40 E2 01 00. E2h is written as
    // 0xE2 - 256 = -30 to fit a signed char.
    rec[75] = 0x40, rec[76] = 0xE2 - 256, rec[77] = 0x01, rec[78] = 0;  // 123456
    PutString(rec, 79, "C:\\FILES\\");
  }
  return rec;
}

// The name expected after conversion. Releases before Gamma-3 have no such field and get "SCAN".
// Otherwise ".ANS" comes off in any mix of case, so "SPIN.aNs" becomes "SPIN", but "ANS" has no
// dot and stays whole.
std::string AnimationAfter(int release) {
  std::string name = kReleases[release].animation;
  if (release < kGamma3) return "SCAN";
  if (name.size() >= 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (tail == ".ANS") name.resize(name.size() - 4);
  }
  return name;
}

// The 129-byte record that a file of that release becomes.
std::string Converted(int release) {
  const std::string old = ReleaseFile(release);
  // Starts from zeros while the input is filled with EEh, so comparing whole records exposes any
  // filler byte that was copied along.
  std::string rec(129, '\0');
  for (int i = 0; i < 9; ++i) PutString(rec, 4 * i, kColours[i]);
  PutString(rec, 36, "gone!");
  rec[47] = release >= kGamma2 ? old[47] : '\xFF';
  PutString(rec, 48, AnimationAfter(release));
  rec[61] = release >= kGamma3 ? old[61] : 30;
  for (int k = 62; k <= 66; ++k) rec[k] = release >= kGamma3 ? old[k] : 1;
  for (int k = 67; k <= 68; ++k) rec[k] = release >= kGamma4 ? old[k] : 1;
  for (int k = 69; k <= 72; ++k) rec[k] = release >= kV100 ? old[k] : 1;
  rec[73] = release >= kV105 ? old[73] : 1;
  // The new record has an extra byte here, so the Beta-1 fields from 74 on each move up by one: 74
  // to 75, the number from 75 to 76, the string from 79 to 80.
  rec[74] = 0;
  if (release == kBeta1) {
    rec[75] = old[74];
    for (int k = 0; k < 4; ++k) rec[76 + k] = old[75 + k];
    PutString(rec, 80, "C:\\FILES\\");
  } else {
    // 500000 is 7A120h, stored as 20 A1 07 00. Byte 75 stays zero for these releases, although a
    // fresh default record has FFh there.
    rec[76] = 0x20, rec[77] = 0xA1 - 256, rec[78] = 0x07, rec[79] = 0;  // 500000
    PutString(rec, 80, "\\");
  }
  for (int k = 121; k <= 128; ++k) rec[k] = '\xFF';
  return rec;
}

// The defaults, at their offsets.
std::string DefaultRecord() {
  std::string rec(129, '\0');
  const char* colours[9] = {"|07", "|15", "|14", "|11", "|41", "|03", "|15", "|02", "|07"};
  for (int i = 0; i < 9; ++i) PutString(rec, 4 * i, colours[i]);
  // The hex escape ends at the n, which is no hex digit, so the text is seven characters long.
  PutString(rec, 36, "\xF0nUKED\xF0");
  rec[47] = '\xFF';
  PutString(rec, 48, "SCAN");
  rec[61] = 30;
  for (int k = 62; k <= 73; ++k) rec[k] = 1;
  rec[75] = '\xFF';
  rec[76] = 0x20, rec[77] = 0xA1 - 256, rec[78] = 0x07;
  PutString(rec, 80, "\\");
  for (int k = 121; k <= 128; ++k) rec[k] = '\xFF';
  return rec;
}

// Runs the real qv2new program on a drive of its own, with the given parameters and keystrokes,
// then checks the exit code, the screen and the files left behind.
class Qv2New : public ::testing::Test {
 protected:
  fs::path Cfg() const { return drive_.Quiver() / "QUIVER.CFG"; }
  fs::path Old() const { return drive_.Quiver() / "QUIVER.OLD"; }
  upgrader_test::Drive::Result Run(std::vector<std::string> args, const std::string& keys = "") {
    return drive_.Run(QV2NEW_PATH, std::move(args), keys);
  }
  upgrader_test::Drive drive_;
};

TEST_F(Qv2New, AutoConvertsEveryOlderRelease) {
  for (int release = 0; release <= kBeta1; ++release) {
    SCOPED_TRACE(kReleases[release].name);
    WriteFileBytes(Cfg(), ReleaseFile(release));
    // Removes the copy left by the round before, so the QUIVER.OLD checked below must come from
    // this run.
    fs::remove(Old());
    const auto r = Run({"-AUTO"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.screen.find("  QV2NEW v1.20 - Quiver configuration file upgrader"), std::string::npos) << r.screen;
    EXPECT_EQ(ReadFileBytes(Cfg()), Converted(release));
    // The last step's input: the Beta-1 record, its animation name already
    // without ".ANS".
    const std::string old = ReadFileBytes(Old());
    // The size is 120 whatever release the run began with, because the automatic conversion passes
    // through every later step and each one replaces QUIVER.OLD.
    ASSERT_EQ(old.size(), 120u);
    EXPECT_EQ(StringAt(old, 48), AnimationAfter(release));
    EXPECT_FALSE(fs::exists(drive_.Quiver() / "QUIVER.NEW"));
  }
}

TEST_F(Qv2New, AutoWritesTheDefaultsWhereThereIsNoFile) {
  const auto r = Run({"-AUTO"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Cfg()), DefaultRecord());
  EXPECT_FALSE(fs::exists(Old()));
}

TEST_F(Qv2New, AutoLeavesCurrentAndUnknownFilesAlone) {
  // 129 bytes is the current record, 100 fits no release and 0 is an empty file. An existing empty
  // file does not get the defaults that a missing one gets.
  for (std::size_t size : {129u, 100u, 0u}) {
    const std::string bytes(size, '\x5A');
    WriteFileBytes(Cfg(), bytes);
    EXPECT_EQ(Run({"-AUTO"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(Cfg()), bytes) << size;
    EXPECT_FALSE(fs::exists(Old())) << size;
  }
}

TEST_F(Qv2New, AFailedWriteLosesNothing) {
  const std::string bytes = ReleaseFile(0);
  WriteFileBytes(Cfg(), bytes);
  // A directory already holding the name makes creating the file fail, and QUIVER.CFG must then
  // survive byte for byte.
  fs::create_directories(drive_.Quiver() / "QUIVER.NEW");  // the new file cannot be created
  const auto r = Run({"-AUTO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.screen.find("FATAL - Cannot write"), std::string::npos) << r.screen;
  EXPECT_EQ(ReadFileBytes(Cfg()), bytes);
}

TEST_F(Qv2New, MenuIdentifiesAndReturns) {
  WriteFileBytes(Cfg(), ReleaseFile(kV105));
  // Key 1 names the release and comes back to the menu, which is why the program's heading is
  // expected a second time; key 9 leaves.
  const auto r = Run({}, "19");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.screen.find(" Make the CPU sweat (NOT) and do option (1-9): 1\n\n\n"
                          " Your Quiver.CFG file seems to be from Quiver v1.05\n"
                          "\n QV2NEW v1.20"),
            std::string::npos)
      << r.screen;
  EXPECT_NE(r.screen.find("Returning to Dos."), std::string::npos) << r.screen;
  EXPECT_EQ(ReadFileBytes(Cfg()), ReleaseFile(kV105));
}

TEST_F(Qv2New, MenuStepChecksTheSize) {
  WriteFileBytes(Cfg(), ReleaseFile(kV105));
  // Key 2 is the step for Gamma-1 files of 48 bytes. The 256-byte file is refused, and the program
  // ends without another key.
  const auto wrong = Run({}, "2");
  EXPECT_EQ(wrong.exitCode, 0);
  EXPECT_NE(wrong.screen.find(" FATAL - Convertion aborted.\n Your Quiver.CFG file seems to be from Quiver v1.05"),
            std::string::npos)
      << wrong.screen;
  EXPECT_EQ(ReadFileBytes(Cfg()), ReleaseFile(kV105));
  EXPECT_FALSE(fs::exists(Old()));

  // Esc and other keys: the extended key and the letter are no options.
  const auto step = Run({}, "x\\eOP7");
  // The 7 at the end of the keys picks the v1.05 step, which turns 256 bytes into the 120 of
  // Beta-1. The keys before it must neither start a step nor end the menu.
  EXPECT_EQ(step.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Old()), ReleaseFile(kV105));
  EXPECT_EQ(ReadFileBytes(Cfg()).size(), 120u);
  EXPECT_NE(step.screen.find("\n\n\n " + std::string(23, '\xC4') + "| Convertion in Progress.. |" +
                             std::string(22, '\xC4') + "\n"),
            std::string::npos)
      << step.screen;
  EXPECT_NE(step.screen.find("  The OLD settings were saved as QUIVER.OLD..."), std::string::npos) << step.screen;
}

TEST_F(Qv2New, MenuStepsOneByOneEndWhereAutoEnds) {
  WriteFileBytes(Cfg(), ReleaseFile(0));
  // The size after each step is that of the next release in the table, and after the last step it
  // is the 129 bytes of the current record.
  const std::size_t next[] = {248, 249, 251, 255, 256, 120, 129};
  for (int step = 0; step <= kBeta1; ++step) {
    SCOPED_TRACE(kReleases[step].name);
    const std::string before = ReadFileBytes(Cfg());
    // Each step is a program run of its own. The keys go from 2 for Gamma-1 to 8 for Beta-1.
    EXPECT_EQ(Run({}, std::string(1, static_cast<char>('2' + step))).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(Cfg()).size(), next[step]);
    // QUIVER.OLD: the file as the step found it (the Beta-1 step takes
    // ".ANS" off the name first).
    if (step < kBeta1) {
      EXPECT_EQ(ReadFileBytes(Old()), before);
    }
  }
  // Comparing with the record expected of -AUTO shows that seven separate runs lose no more than
  // one automatic run.
  EXPECT_EQ(ReadFileBytes(Cfg()), Converted(0));
}

TEST_F(Qv2New, MenuNeedsAFile) {
  const auto r = Run({}, "\\E");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.screen.find("FATAL - QUIVER.CFG must exist in this directory."), std::string::npos) << r.screen;
  // Unlike -AUTO, the menu does not create a default file when there is none.
  EXPECT_FALSE(fs::exists(Cfg()));
}

}  // namespace
