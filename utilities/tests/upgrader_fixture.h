// Running an upgrader in a temporary drive C: with the BBS in C:\BBS and
// Quiver in C:\QUIVER, its screen read back from the dump.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace upgrader_test {

// Member order matters little to callers, but dir is constructed before the constructor's body,
// which needs its path to create both directories.
struct Drive {
  testing_support::TempDir dir;
  std::filesystem::path Bbs() const { return dir.path() / "BBS"; }
  std::filesystem::path Quiver() const { return dir.path() / "QUIVER"; }
  Drive() {
    std::filesystem::create_directories(Bbs());
    std::filesystem::create_directories(Quiver());
  }
  struct Result {
    int exitCode;
    std::string screen;
  };
  // Runs in C:\QUIVER unless another directory is given. If no dump exists afterwards, the screen
  // is returned empty rather than read from a missing file.
  Result Run(const std::string& program, std::vector<std::string> args, const std::string& keys = "",
             const std::filesystem::path& workingDir = {}) const {
    testing_support::ProgramRun run;
    run.program = program;
    run.args = std::move(args);
    run.workingDir = workingDir.empty() ? Quiver() : workingDir;
    const auto dump = dir.path() / "screen.txt";
    run.env = {{"DOS_DRIVE_C", dir.path().string()}, {"HALCYON", "C:\\BBS"},
               {"DOS_SCREEN", "headless"},           {"DOS_SCREEN_DUMP", dump.string()},
               {"DOS_KEYS", keys}};
    const auto result = testing_support::RunProgram(run);
    return {result.exitCode, std::filesystem::exists(dump) ? testing_support::ReadFileBytes(dump) : ""};
  }
};

// Writes a length byte and then the characters. The record must already be long enough, and a
// length above 255 does not fit. Bytes after the text keep their values.
inline void PutString(std::string& rec, std::size_t at, const std::string& text) {
  rec[at] = static_cast<char>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) rec[at + 1 + i] = text[i];
}

// The cast keeps a length above 127 from turning negative, which substr would take as a huge
// count.
inline std::string StringAt(const std::string& rec, std::size_t at) {
  return rec.substr(at + 1, static_cast<unsigned char>(rec[at]));
}

}  // namespace upgrader_test
