// Quiver started for real on the sample BBS: its start-up checks, their
// messages and exit codes, and the per-node files it cleans at every end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "config_bytes.h"
#include "run_program.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Builds a fresh sample BBS for a test and runs the real program from the QUIVER folder. What a
// run shows is split: r.output holds its standard output and error, while Screen() holds the
// dumped door screen.
class QuiverStart : public testing::Test {
 protected:
  void SetUp() override {
    ProgramResult made = testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir_.path());
    ASSERT_EQ(0, made.exitCode) << made.output;
    bbs_ = dir_.path() / "BBS";
    quiver_ = dir_.path() / "QUIVER";
    // The sample's configuration is the set-up program's default record.
    ASSERT_EQ(door_test::DefaultBytes(), ReadFileBytes(quiver_ / "QUIVER.CFG"));
    // Several tests remove this file to provoke a message, which proves nothing unless it was
    // there at first.
    ASSERT_TRUE(fs::exists(quiver_ / "SCAN.QVS"));
  }

  // The fixed clock and drive C: make runs repeatable. HALCYON points the door at the BBS folder,
  // where it finds the drop file and leaves its per-node files.
  ProgramResult Quiver(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                       std::string program = QUIVER_PATH) {
    ProgramRun run;
    run.program = program;
    run.args = std::move(args);
    run.workingDir = quiver_;
    run.mergeStderr = true;
    run.env = {{"DOS_DRIVE_C", dir_.path().string()},
               {"HALCYON", "C:\\BBS"},
               {"DOS_CLOCK", "1996-06-15 12:00:00"},
               {"DOS_SCREEN_DUMP", (dir_.path() / "screen.txt").string()}};
    // A test's own settings go in last, so they replace a default of the same name.
    for (auto& [k, v] : env) run.env[k] = v;
    return RunProgram(run);
  }
  // A run that ends before drawing may leave no dump; it then reads as empty and a search in it
  // simply finds nothing.
  std::string Screen() const {
    return fs::exists(dir_.path() / "screen.txt") ? ReadFileBytes(dir_.path() / "screen.txt") : "";
  }

  TempDir dir_;
  fs::path bbs_, quiver_;
};

TEST_F(QuiverStart, StartsAndCleansOnlyItsOwnNodesFiles) {
  WriteFileBytes(bbs_ / "QUIVERFB.1", "old list");
  WriteFileBytes(bbs_ / "QVSCR.1", "old pages");
  // The run is for node 1, so a file ending in .2 belongs to another caller who may be online and
  // must survive.
  WriteFileBytes(bbs_ / "QUIVERFB.2", "node two");
  const std::string dropBefore = ReadFileBytes(bbs_ / "HCNDOOR.DA1");
  ProgramResult r = Quiver({"F", "-L", "-N1"});
  EXPECT_EQ(0, r.exitCode) << r.output << Screen();
  EXPECT_FALSE(fs::exists(bbs_ / "QUIVERFB.1"));
  EXPECT_FALSE(fs::exists(bbs_ / "QVSCR.1"));
  EXPECT_TRUE(fs::exists(bbs_ / "QUIVERFB.2"));
  // Only the length of the drop file is compared, as the door may set bytes inside it.
  EXPECT_EQ(dropBefore.size(), ReadFileBytes(bbs_ / "HCNDOOR.DA1").size());
}

// This check comes before the clean-up, so the old node file stays, unlike in the other failures
// below. The message goes to standard output and not to the door screen.
TEST_F(QuiverStart, OldDosEndsBeforeTouchingAnyFile) {
  WriteFileBytes(bbs_ / "QUIVERFB.1", "old list");
  ProgramResult r = Quiver({"F", "-L", "-N1"}, {{"DOS_VERSION", "2.11"}});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("You are using DOS version 2.11\r\nDOS v3.0 or better is required.\r\n", r.output);
  EXPECT_TRUE(fs::exists(bbs_ / "QUIVERFB.1"));
}

TEST_F(QuiverStart, OverlaysInTheirOwnFile) {
  // The program as QUIVER.EXE in a folder of its own, its overlays linked
  // into QUIVER.OVR beside it.
  fs::path exe = dir_.path() / "PROG" / "QUIVER.EXE";
  fs::create_directories(exe.parent_path());
  // The link gives the program a path in PROG, so the overlay file is looked for there and not
  // beside the built binary.
  fs::create_symlink(QUIVER_PATH, exe);
  ProgramResult r = Quiver({"F", "-L", "-N1"}, {{"DOS_OVERLAYS", "ovr"}}, exe.string());
  EXPECT_EQ(254, r.exitCode);
  EXPECT_EQ("\r\nQuiver v1.20 Overlay Error.\r\nOverlay error: -2  Overlay file not found.\r\n", r.output);
  // The file only has to exist; its content here is plain text, and the same command line now ends
  // with 0.
  WriteFileBytes(exe.parent_path() / "QUIVER.OVR", "overlays");
  r = Quiver({"F", "-L", "-N1"}, {{"DOS_OVERLAYS", "ovr"}}, exe.string());
  EXPECT_EQ(0, r.exitCode) << r.output;
  // Without XMS or EMS the overlays are read from disk, silently.
  r = Quiver({"F", "-L", "-N1"}, {{"DOS_XMS_KB", "0"}});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ("", r.output);
}

// These failures are reported on the door screen and still end with exit code 0, so a caller of
// the program cannot tell them from success by the code. The node's work file is cleaned up in
// each case.
TEST_F(QuiverStart, FailuresAndTheirMessages) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::function<void()> prepare;
    const char* shown;
  };
  const Case cases[] = {
      {"memory", {{"DOS_HEAP_BYTES", "20000"}}, [] {}, "Not enough memory."},
      {"drop file", {}, [&] { fs::remove(bbs_ / "HCNDOOR.DA1"); }, "No dropfile."},
      {"node configuration", {}, [&] { fs::remove(bbs_ / "BAYLINE.CF1"); }, "No configfile."},
      {"animation", {}, [&] { fs::remove(quiver_ / "SCAN.QVS"); }, "Quiver v1.20: Animation File is missing."},
      {"configuration", {}, [&] { fs::remove(quiver_ / "QUIVER.CFG"); }, " Error while reading configuration file."},
  };
  for (const auto& c : cases) {
    // The previous case removed a file, so the sample is written again before this case does its
    // own damage. The lambdas read bbs_ and quiver_ only when called, after this step.
    SetUp();
    c.prepare();
    WriteFileBytes(bbs_ / "QUIVERFB.1", "old list");
    ProgramResult r = Quiver({"F", "-L", "-N1"}, c.env);
    EXPECT_EQ(0, r.exitCode) << c.name << r.output;
    EXPECT_NE(std::string::npos, Screen().find(c.shown)) << c.name << "\n" << Screen();
    EXPECT_FALSE(fs::exists(bbs_ / "QUIVERFB.1")) << c.name;
  }
}

TEST_F(QuiverStart, BoxedMessageComesFirst) {
  fs::remove(bbs_ / "HCNDOOR.DA1");
  Quiver({"F", "-L", "-N1"});
  std::string screen = Screen();
  std::size_t box = screen.find("Quiver v1.20");
  ASSERT_NE(std::string::npos, box) << screen;
  EXPECT_LT(box, screen.find("No dropfile."));
}

// The missing animation gives a second line with advice; the first one is checked in the table
// above.
TEST_F(QuiverStart, AnimationMissingShowsBothLines) {
  fs::remove(quiver_ / "SCAN.QVS");
  Quiver({"F", "-L", "-N1"});
  EXPECT_NE(std::string::npos, Screen().find("Run QVSETUP from the menu prompt.")) << Screen();
}

// A missing configuration is a message and exit code 0, but one that exists and ends after 100
// bytes stops the program with run-time error 100, which is also the exit code. The clean-up of
// the node's files must run on that path too.
TEST_F(QuiverStart, ConfigurationCutShortIsARunTimeError) {
  WriteFileBytes(quiver_ / "QUIVER.CFG", door_test::DefaultBytes().substr(0, 100));
  WriteFileBytes(bbs_ / "QUIVERFB.1", "old list");
  ProgramResult r = Quiver({"F", "-L", "-N1"});
  EXPECT_EQ(100, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Runtime error 100 at ")) << r.output;
  EXPECT_FALSE(fs::exists(bbs_ / "QUIVERFB.1"));
}

// QUIVER.CF1 differs from the shared QUIVER.CFG only in the string at byte 48. SCAN.QVS is still
// in place, so the message about a missing animation shows that the node's file was used.
TEST_F(QuiverStart, TheNodesOwnConfigurationIsRead) {
  std::string node = door_test::DefaultBytes();
  door_test::PutString(node, 48, 12, "ARROWS");
  WriteFileBytes(quiver_ / "QUIVER.CF1", node);
  ProgramResult r = Quiver({"F", "-L", "-N1"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_NE(std::string::npos, Screen().find("Animation File is missing.")) << Screen();
}

}  // namespace
