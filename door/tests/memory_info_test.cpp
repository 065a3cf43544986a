// The memory information screen through the door's start-up, with the
// machine's expanded, extended and conventional memory set by the
// environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Starts the tools driver on a fresh sample BBS with the machine's memory sizes passed as
// environment variables, and returns the text of the screen it leaves, which the tests then search
// for labels and figures. The fixed settings are written after the caller's, so they win where
// both name the same variable. The single space in DOS_KEYS answers the "Press Space to Resume"
// pause; with a headless keyboard nobody else could.
std::string MemoryScreen(const std::map<std::string, std::string>& memory) {
  testing_support::TempDir dir;
  EXPECT_EQ(0, testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, dir.path()).exitCode);
  testing_support::ProgramRun run;
  run.program = TOOLS_DRIVER_PATH;
  run.args = {"FREEMEM:1:1", "-N1"};
  run.workingDir = dir.path() / "QUIVER";
  run.env = memory;
  run.env["DOS_DRIVE_C"] = dir.path().string();
  run.env["HALCYON"] = "C:\\BBS";
  run.env["DOS_SCREEN"] = "headless";
  run.env["DOS_KEYBOARD"] = "headless";
  run.env["DOS_KEYS"] = " ";
  run.env["DOS_SCREEN_DUMP"] = (dir.path() / "screen.txt").string();
  EXPECT_EQ(0, testing_support::RunProgram(run).exitCode);
  return testing_support::ReadFileBytes(dir.path() / "screen.txt");
}

TEST(MemoryInfo, ShowsWhatTheMachineHas) {
  const std::string screen =
      MemoryScreen({{"DOS_EMS_KB", "2048"}, {"DOS_XMS_KB", "8192"}, {"DOS_HEAP_BYTES", "300000"}});
  EXPECT_NE(std::string::npos, screen.find("[--Quiver v1.20 Memory Info." + std::string(51, '-') + "]")) << screen;
  EXPECT_NE(std::string::npos, screen.find("ANSI Interpreter            = Internal ANSI Emulation.")) << screen;
  EXPECT_NE(std::string::npos,
            screen.find("Expanded memory:\nEMS version number          = 4.0\n"
                        "Expanded Memory Total       = 2048K\nExpanded Memory Available   = 2048K\n"
                        "Page Frame Address          = E000H\n\nExtended memory:\n"
                        "XMS version number          = 3.0\n"))
      << screen;
  // The overlays took their XMS block out of the 8192 KB.
  const std::size_t at = screen.find("Total Free XMS              = ");
  ASSERT_NE(std::string::npos, at) << screen;
  // The label is 30 characters long, so the number starts right behind it, and stoi stops at the
  // K. The exact figure depends on the size of the overlays, hence a range: they may take some of
  // the 8192 KB, but less than 1192.
  const int freeKb = std::stoi(screen.substr(at + 30));
  EXPECT_LT(freeKb, 8192);
  EXPECT_GT(freeKb, 7000);
  // The largest block equals the total, which means that the free extended memory is in one piece.
  EXPECT_NE(std::string::npos, screen.find("Largest free EMB            = " + std::to_string(freeKb) + "K")) << screen;
  const std::size_t heap = screen.find("The 640K region:\nTotal free                  = ");
  ASSERT_NE(std::string::npos, heap) << screen;
  // The offset of 47 is the heading with its line end, 17 characters, plus the 30 of the label.
  // The program's own allocations come out of the 300000 bytes, so the figure has to be lower.
  const long freeBytes = std::stol(screen.substr(heap + 47));
  EXPECT_LT(freeBytes, 300000);
  EXPECT_GT(freeBytes, 200000);
  EXPECT_NE(std::string::npos, screen.find("Quiver uses EXTENTED memory for overlay swapping.")) << screen;
  EXPECT_NE(std::string::npos, screen.find("(Pause)...Press Space to Resume.")) << screen;
}

TEST(MemoryInfo, WithoutExpandedOrExtendedMemory) {
  // With both sizes at zero each section shrinks to one line, and the overlays have nowhere to go
  // but the disk.
  const std::string screen = MemoryScreen({{"DOS_EMS_KB", "0"}, {"DOS_XMS_KB", "0"}});
  EXPECT_NE(std::string::npos, screen.find("Expanded Memory not available.\nExtended Memory not available.\n"))
      << screen;
  EXPECT_NE(std::string::npos, screen.find("Quiver uses DISK for overlay swapping.")) << screen;
}

}  // namespace
