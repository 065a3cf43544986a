/*
 * Checks name creation and the directory test by calling them with DOS paths and then looking at
 * the same files on the host through std::filesystem. The fixture maps C: to base_/c, so a test
 * prepares or counts entries there without going through the DOS calls it is testing.
 */
#include "dos/unique_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "dos/tests/drive_fixture.h"

using namespace platform::dos;
namespace fs = std::filesystem;

namespace {

class UniqueFiles : public platform_test::DriveFixture {
 protected:
  // The letter is ignored: the host directory of C: comes back whatever is passed.
  fs::path Drive(char) const { return base_ / "c"; }
  void Make(const std::string& rel) {
    fs::create_directories((base_ / "c" / rel).parent_path());
    FILE* f = std::fopen((base_ / "c" / rel).c_str(), "w");
    if (f) std::fclose(f);
  }
};

TEST_F(UniqueFiles, CreateUniqueCompletesThePathWithANewFile) {
  fs::create_directories(Drive('C') / "WORK");
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string path = "C:\\WORK\\";
    Handle h = 0;
    ASSERT_EQ(CreateUnique(path, 0, h), kOk);
    ASSERT_EQ(path.rfind("C:\\WORK\\", 0), 0u);
    // "C:\WORK\" is 8 characters and the new name adds 8 more, with no dot or extension.
    EXPECT_EQ(path.size(), 8u + 8u);
    std::uint32_t done = 0;
    EXPECT_EQ(Write(h, "x", 1, done), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_TRUE(names.insert(path).second) << path;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Drive('C') / "WORK"), fs::directory_iterator()), 50);
  // The current directory when no directory is named.
  std::string here;
  Handle h = 0;
  ASSERT_EQ(CreateUnique(here, 0, h), kOk);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_TRUE(fs::exists(Drive('C') / here));
}

TEST_F(UniqueFiles, CreateUniqueInAMissingDirectoryFails) {
  std::string path = "C:\\NOWHERE\\";
  Handle h = 0;
  EXPECT_EQ(CreateUnique(path, 0, h), kPathNotFound);
  EXPECT_EQ(path, "C:\\NOWHERE\\");
}

TEST_F(UniqueFiles, TwoProcessesNeverShareAName) {
  // Both processes make names at once; every one of them is a file of its own.
  constexpr int kEach = 200;
  // The child inherits the mapping of C: and a copy of the name counter, so both processes count
  // from the same value in the same directory.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  for (int i = 0; i < kEach; ++i) {
    std::string path = "C:\\";
    Handle h = 0;
    if (CreateUnique(path, 0, h) != kOk) {
      // _exit skips the fixture's TearDown, which would remove the directory the parent still
      // uses; the status carries the failure to the parent.
      if (child == 0) _exit(1);
      ADD_FAILURE();
      break;
    }
    EXPECT_EQ(Close(h), kOk);
  }
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Two times 200 names must leave 400 entries; a shared name would leave fewer.
  EXPECT_EQ(std::distance(fs::directory_iterator(Drive('C')), fs::directory_iterator()), 2 * kEach);
}

TEST_F(UniqueFiles, DirectoryExistsTellsDirectoriesFromFilesAndNothing) {
  fs::create_directories(Drive('C') / "BBS" / "MSGBASE");
  Make("BBS/USERS.DAT");
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"C:\\", true},           {"C:", true},           {"C:\\BBS", true},
      {"C:\\BBS\\", true},      {"c:\\bbs\\msgbase", true}, {"BBS\\MSGBASE\\", true},
      {"C:\\BBS\\USERS.DAT", false}, {"C:\\BBS\\NONE", false}, {"C:\\NONE\\MSGBASE", false},
      {"Q:\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryExists(c.name), c.exists) << c.name;
}

}  // namespace
