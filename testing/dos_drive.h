// A test's own drive C:, a fresh directory that is also the working
// directory while the test runs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_program.h"

namespace testing_support {

class DosDriveC {
 public:
  DosDriveC() : oldDir_(std::filesystem::current_path()) {
    setenv("DOS_DRIVE_C", dir_.path().c_str(), 1);
    std::filesystem::current_path(dir_.path());
  }
  ~DosDriveC() {
    std::filesystem::current_path(oldDir_);
    unsetenv("DOS_DRIVE_C");
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path Host(const std::string& name) const { return dir_.path() / name; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(Host(name).parent_path());
    WriteFileBytes(Host(name), bytes);
  }
  std::string Get(const std::string& name) const { return ReadFileBytes(Host(name)); }
  bool Has(const std::string& name) const { return std::filesystem::exists(Host(name)); }

 private:
  TempDir dir_;
  std::filesystem::path oldDir_;
};

}  // namespace testing_support
