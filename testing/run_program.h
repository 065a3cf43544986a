// Runs a real program of the suite as a child process for a test: its
// environment and working directory given, its standard output captured,
// its exit code returned.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exitCode = -1;      // -1 when the program did not exit normally
  std::string output;     // standard output (and standard error when merged)
};

struct ProgramRun {
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path workingDir;
  // Variables set for the child; a value of "\x01unset" removes one.
  std::map<std::string, std::string> env;
  bool mergeStderr = false;
  int timeoutSeconds = 30;
};

ProgramResult RunProgram(const ProgramRun& run);

// A fresh temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes the sample BBS into dir with the generator at the path given (a
// test's MAKE_SAMPLE_BBS_PATH), the options before the folder; the
// generator's result, its messages in the output.
ProgramResult WriteSampleBbs(const std::string& generator, const std::filesystem::path& dir,
                             const std::vector<std::string>& options = {});

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support
