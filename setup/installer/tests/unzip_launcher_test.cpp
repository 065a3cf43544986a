// The unzip launcher on a test's drive C:, with the project's PKUNZIP.EXE
// (a program file linked to its build) or a stand-in script that records
// the arguments it was given.
#include "unzip_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos_drive.h"
#include "run_program.h"
#include "runtime/runtime.h"

namespace fs = std::filesystem;

namespace {

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_.Host("SRC/DOCU"));
    drive_.Put("SRC/README", "read me\r\n");
    drive_.Put("SRC/DOCU/WHATSNEW.TXT", "new\r\n");
    testing_support::ProgramRun zip;
    zip.program = "/bin/sh";
    zip.args = {"-c", "cd SRC && zip -qr ../DIST.ZIP ."};
    zip.workingDir = drive_.path();
    ASSERT_EQ(testing_support::RunProgram(zip).exitCode, 0);
    oldPath_ = platform::GetEnv("PATH");
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }
  void LinkPkunzip(const std::string& dir) {
    fs::create_directories(drive_.Host(dir));
    fs::create_symlink(PKUNZIP_PATH, drive_.Host(dir + "/PKUNZIP.EXE"));
  }
  // A PKUNZIP.EXE that writes its arguments, one a line, and ends with Code.
  void StandIn(int code) {
    drive_.Put("PKUNZIP.EXE", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                  drive_.Host("ARGS.TXT").string() + "\"\nexit " + std::to_string(code) + "\n");
    fs::permissions(drive_.Host("PKUNZIP.EXE"), fs::perms::owner_all);
  }
  std::string Unzip(const std::string& archive, const std::string& target, const std::string& fileMask, bool quiet,
                    bool& result) {
    ::testing::internal::CaptureStdout();
    result = setup::UnzipArchive("-o -d", archive, target, fileMask, quiet);
    platform::StdFlush();
    return ::testing::internal::GetCapturedStdout();
  }
  testing_support::DosDriveC drive_;
  std::string oldPath_;
};

TEST_F(Launcher, FindsPkunzipHereThenAlongPath) {
  setenv("PATH", "C:\\NOPE;C:\\TOOLS", 1);
  LinkPkunzip("TOOLS");
  setup::LocateZipTools();
  EXPECT_EQ(setup::ZipTools.pkunzipPath, "C:\\TOOLS\\PKUNZIP.EXE");
  EXPECT_EQ(setup::ZipTools.pkzipPath, "");
  LinkPkunzip(".");
  setup::LocateZipTools();
  EXPECT_EQ(setup::ZipTools.pkunzipPath, "C:\\PKUNZIP.EXE");
  EXPECT_EQ(setup::ZipTools.defaultOptions, "-n");
}

TEST_F(Launcher, UnpacksQuietlyOrAloud) {
  LinkPkunzip(".");
  setup::LocateZipTools();
  bool ok = false;
  EXPECT_EQ(Unzip("DIST.ZIP", "C:\\BBS\\DOCU", "*.*", true, ok), "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(setup::ZipTools.lastResult, 0);
  EXPECT_EQ(drive_.Get("BBS/DOCU/DOCU/WHATSNEW.TXT"), "new\r\n");
  EXPECT_EQ(drive_.Get("BBS/DOCU/README"), "read me\r\n");
  // Aloud, PKUNZIP.EXE's own lines show.
  EXPECT_NE(Unzip("DIST.ZIP", "C:\\LOUD", "README", false, ok).find("Searching ZIP: DIST.ZIP"), std::string::npos);
  EXPECT_TRUE(ok);
  // A named file: looked for in the target afterwards (with the '\'
  // between them that DOS needs).
  EXPECT_TRUE(drive_.Has("LOUD/README"));
}

TEST_F(Launcher, Failures) {
  LinkPkunzip(".");
  setup::LocateZipTools();
  drive_.Put("BROKEN.ZIP", "PK\x03\x04 but nothing more");
  bool ok = true;
  EXPECT_EQ(Unzip("NONE.ZIP", "C:\\T", "*.*", true, ok), "zname: [NONE.ZIP]\r\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(setup::ZipTools.lastResult, setup::kUnzipNoArchive);
  // A damaged archive and no matching entry: PKUNZIP.EXE's exit code.
  EXPECT_EQ(Unzip("BROKEN.ZIP", "C:\\T", "*.*", true, ok), "PKUNZIP start failed 3 [-o -d BROKEN.ZIP C:\\T *.*]\r\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(setup::ZipTools.lastResult, 3);
  EXPECT_EQ(Unzip("DIST.ZIP", "C:\\T", "*.XYZ", true, ok), "PKUNZIP start failed 11 [-o -d DIST.ZIP C:\\T *.XYZ]\r\n");
  EXPECT_EQ(setup::ZipTools.lastResult, 11);
  // No PKUNZIP.EXE anywhere: DOS error 2 of the start.
  fs::remove(drive_.Host("PKUNZIP.EXE"));
  setenv("PATH", "C:\\NOPE", 1);
  setup::LocateZipTools();
  EXPECT_EQ(Unzip("DIST.ZIP", "C:\\T", "*.*", true, ok), "PKUNZIP start failed 2 [-o -d DIST.ZIP C:\\T *.*]\r\n");
  EXPECT_EQ(setup::ZipTools.lastResult, 2);
  EXPECT_TRUE(!drive_.Has("T") || fs::is_empty(drive_.Host("T")));
}

TEST_F(Launcher, ArgumentsReachTheChildAsTheyAre) {
  StandIn(0);
  setup::LocateZipTools();
  bool ok = false;
  // The stand-in unpacks nothing: a named file missing afterwards is 98.
  Unzip("DIST.ZIP", "C:\\T\\", "STRUCTS.TXT", true, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(setup::ZipTools.lastResult, setup::kUnzipFileMissing);
  EXPECT_EQ(drive_.Get("ARGS.TXT"), "-o\n-d\nDIST.ZIP\nC:\\T\\\nSTRUCTS.TXT\n");
  // Characters a shell would act on stay plain characters.
  drive_.Put("A&B$(X).ZIP", "x");
  Unzip("A&B$(X).ZIP", "C:\\$HOME", "*.*", true, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(drive_.Get("ARGS.TXT"), "-o\n-d\nA&B$(X).ZIP\nC:\\$HOME\n*.*\n");
  StandIn(7);
  EXPECT_EQ(Unzip("DIST.ZIP", "C:\\T", "*.*", false, ok), "PKUNZIP start failed 7 [-o -d DIST.ZIP C:\\T *.*]\r\n");
}

}  // namespace
