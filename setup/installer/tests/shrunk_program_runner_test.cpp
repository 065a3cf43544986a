// The shrunk program runner starting real programs on a test's drive C:.
#include "shrunk_program_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dos_drive.h"
#include "runtime/heap.h"

namespace fs = std::filesystem;

namespace {

// The heap size and COMSPEC are shared by the whole process, so SetUp gives them known values and
// TearDown undoes them for the tests that follow.
class ShrunkRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHeapSize(platform::kDefaultHeapBytes);
    // The command processor: a script that notes its arguments.
    drive_.Put("COMMAND.COM", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.args\"\n");
    // The script is started as a program, which needs the execute permission.
    fs::permissions(drive_.Host("COMMAND.COM"), fs::perms::owner_all);
    fs::create_directories(drive_.Host("BIN"));
    fs::create_symlink("/bin/true", drive_.Host("BIN/TRUE.EXE"));
    setenv("COMSPEC", "C:\\COMMAND.COM", 1);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    platform::SetHeapSize(platform::kDefaultHeapBytes);
  }
  std::int16_t Run(std::string_view cmd, bool viaComspec) {
    // A test may run several commands; without this the stages of an earlier one would still be in
    // the list.
    stages_.clear();
    return setup::RunShrunk(cmd, viaComspec, [this](std::uint8_t s, std::uint16_t v) { stages_.emplace_back(s, v); });
  }
  testing_support::DosDriveC drive_;
  std::vector<std::pair<int, int>> stages_;
};

using Stages = std::vector<std::pair<int, int>>;

TEST_F(ShrunkRunner, TooLittleMemoryRunsNothing) {
  platform::SetHeapSize(10000);
  EXPECT_EQ(Run("C:\\BIN\\TRUE.EXE", false), setup::kTooLittleMemory);
  // The memory check comes before the first stage is reported and before anything starts, with or
  // without the command processor.
  EXPECT_TRUE(stages_.empty());
  EXPECT_EQ(Run("X", true), setup::kTooLittleMemory);
  EXPECT_FALSE(drive_.Has("COMMAND.COM.args"));
}

TEST_F(ShrunkRunner, DirectStartsByTheNameGiven) {
  EXPECT_EQ(Run("C:\\BIN\\TRUE.EXE some words", false), 0);
  EXPECT_EQ(stages_, (Stages{{0, 0}, {2, 0}, {3, 0}}));
  // Not in the current directory, and PATH is not searched.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (drive_.path() / "BIN").c_str(), 1);
  EXPECT_EQ(Run("QVSETUP.EXE", false), 2);
  // A start that fails reports the same stages as one that works; only the result 2 tells them
  // apart.
  EXPECT_EQ(stages_, (Stages{{0, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(Run("BIN", false), 2);  // a directory
  setenv("PATH", path.c_str(), 1);  // the later tests start zip along it
}

TEST_F(ShrunkRunner, ThroughTheCommandProcessor) {
  std::string program, parameters;
  setup::ShrunkCommand("QV2NEW.EXE -AUTO", true, program, parameters);
  EXPECT_EQ(program, "C:\\COMMAND.COM");
  EXPECT_EQ(parameters, "/C QV2NEW.EXE -AUTO");
  setup::ShrunkCommand("QVSETUP.EXE /X Y", false, program, parameters);
  EXPECT_EQ(program, "QVSETUP.EXE");
  // The blank after the program name stays at the front of the parameters.
  EXPECT_EQ(parameters, " /X Y");
  setup::ShrunkCommand(std::string(200, 'A'), true, program, parameters);
  // "/C " and 200 letters make 203 characters, cut to the 127 a DOS command tail can hold.
  EXPECT_EQ(parameters.size(), 127u);

  EXPECT_EQ(Run("QV2NEW.EXE -AUTO", true), 0);
  // The script sees -c in place of /C and the whole command as one argument, as a Unix shell
  // expects it.
  EXPECT_EQ(drive_.Get("COMMAND.COM.args"), "[-c][QV2NEW.EXE -AUTO]");
  EXPECT_EQ(stages_, (Stages{{0, 0}, {2, 0}, {3, 0}}));
}

TEST_F(ShrunkRunner, AShellIsToldItsMemory) {
  // Worked out before the run in paragraphs of 16 bytes. Stage 1 below reports kilobytes, 64
  // paragraphs each: a release of 40000 would give (40000 - 240) / 64 = 621.
  const std::int32_t release = static_cast<std::int32_t>(platform::HeapTopFree() / 16) - 1;
  EXPECT_EQ(Run("", false), 0);
  EXPECT_EQ(drive_.Get("COMMAND.COM.args"), "");
  EXPECT_EQ(stages_, (Stages{{0, 0}, {1, (release - 240) / 64}, {3, 0}}));
  unsetenv("COMSPEC");
  EXPECT_EQ(Run("", false), 2);  // no command processor: the start fails
  // With an empty command stage 1 takes the place of stage 2, which follows only when the shell
  // could not be started.
  EXPECT_EQ(stages_, (Stages{{0, 0}, {1, (release - 240) / 64}, {2, 0}, {3, 0}}));
}

}  // namespace
