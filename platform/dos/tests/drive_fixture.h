// Drive C: in a fresh temporary directory for each test, which starts at its
// root; the working directory and the drive variables the tests may set are
// put back after, and the directory is removed.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform_test {

class DriveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dosdriveXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = std::filesystem::canonical(tmpl);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    // Unset too, so that a drive no test maps is not there.
    for (char d : std::string("CDEQ")) {
      std::string var = std::string("DOS_DRIVE_") + d;
      const char* v = std::getenv(var.c_str());
      savedEnv_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(var.c_str());
    }
    SetDrive('C', base_ / "c");
    ASSERT_EQ(chdir((base_ / "c").c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    for (auto& [var, value] : savedEnv_) {
      if (value)
        setenv(var.c_str(), value->c_str(), 1);
      else
        unsetenv(var.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  // Maps drive d to dir, made if it is not there.
  void SetDrive(char d, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    setenv((std::string("DOS_DRIVE_") + d).c_str(), dir.c_str(), 1);
  }

  std::filesystem::path base_;

 private:
  std::string oldCwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

}  // namespace platform_test
