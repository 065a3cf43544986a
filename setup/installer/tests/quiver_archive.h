// Quiver's distribution archive INSTALL.QV0 as the installer tests build it
// with jlha: small launchers of the real programs built here (the door, the
// upgraders, the personalizer when it is built) that note their start in a
// file of the test's, a stand-in for the sysop's set-up program, the scan
// animation and the documents, one below a directory of its own.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "tmux_session.h"

#if defined(QV2NEW_PATH) && defined(QVUSERS_PATH) && defined(QUIVER_PATH) && defined(MAKE_SAMPLE_BBS_PATH)
#define HAVE_QUIVER_PROGRAMS 1
#endif

namespace installer_tests {

// A launcher that notes its start (name, arguments, directory) in Starts
// and runs the real program; without one, only the note.
inline std::string Launcher(const std::filesystem::path& starts, const std::string& name, const std::string& real) {
  return "#!/bin/sh\necho \"" + name + " $*|$(pwd)\" >> '" + starts.string() + "'\n" +
         (real.empty() ? std::string() : "exec '" + real + "' \"$@\"\n");
}

#ifdef HAVE_QUIVER_PROGRAMS
// Writes Quiver's files below Src and packs them with jlha into Archive;
// the files with their bytes.
inline std::vector<std::pair<std::string, std::string>> MakeQuiverArchive(const std::filesystem::path& src,
                                                                          const std::filesystem::path& archive,
                                                                          const std::filesystem::path& starts) {
#ifdef QVPERSON_PATH
  const std::string personalizer = QVPERSON_PATH;
#else
  const std::string personalizer;
#endif
  std::vector<std::pair<std::string, std::string>> files = {
      {"QUIVER.EXE", Launcher(starts, "QUIVER", QUIVER_PATH)},
      {"QV2NEW.EXE", Launcher(starts, "QV2NEW", QV2NEW_PATH)},
      {"QVUSERS.EXE", Launcher(starts, "QVUSERS", QVUSERS_PATH)},
      {"QVPERSON.EXE", Launcher(starts, "QVPERSON", personalizer)},
      {"QVSETUP.EXE", Launcher(starts, "QVSETUP", "")},
      {"SCAN.QVS", "1\n|\n/\n-\n\\\n"},
      {"DOCS/QUIVER.DOC", std::string(20000, 'q') + "\r\n"},
  };
  std::string names;
  for (const auto& [name, bytes] : files) {
    std::filesystem::create_directories((src / name).parent_path());
    testing_support::WriteFileBytes(src / name, bytes);
    names += " " + name;
  }
  std::filesystem::create_directories(archive.parent_path());
  testing_support::ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", "jlha a1 " + testing_support::ShellQuoted(archive.string()) + names + " >/dev/null"};
  run.workingDir = src;
  run.mergeStderr = true;
  const auto r = testing_support::RunProgram(run);
  if (r.exitCode != 0) files.clear();
  return files;
}
#endif

}  // namespace installer_tests
