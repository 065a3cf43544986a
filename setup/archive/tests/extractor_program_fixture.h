// An archive extractor run as a program in a fresh directory of its own,
// with the keys typed at it (through DOS_KEYS) and its environment, and the
// files of that directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace archive_test {

class ExtractorProgramTest : public ::testing::Test {
 protected:
  explicit ExtractorProgramTest(std::string program) : program_(std::move(program)) {}

  testing_support::ProgramResult Run(const std::vector<std::string>& args, const std::string& keys = "",
                                     std::map<std::string, std::string> env = {}) {
    testing_support::ProgramRun run;
    run.program = program_;
    run.args = args;
    run.workingDir = dir.path();
    if (!keys.empty()) env["DOS_KEYS"] = keys;
    run.env = env;
    run.timeoutSeconds = 20;
    return testing_support::RunProgram(run);
  }
  void Put(const std::string& name, const std::string& bytes) { testing_support::WriteFileBytes(dir.path() / name, bytes); }
  std::string Get(const std::string& name) { return testing_support::ReadFileBytes(dir.path() / name); }
  bool Has(const std::string& name) { return std::filesystem::exists(dir.path() / name); }

  testing_support::TempDir dir;

 private:
  std::string program_;
};

}  // namespace archive_test
