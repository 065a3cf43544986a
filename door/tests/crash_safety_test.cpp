// A list is never lost: a COPY, a DELETE and an optimizer run are ended
// dead after every number of DOS file calls across the whole run (as a
// power cut would end them), and afterwards the lists are whole: the old
// list or the new one under its own name, or at worst the whole .NEW beside
// the .BAK of the old one. A second run then finishes the job.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "copy_move_tools.h"
#include "dos/call_limit.h"
#include "list_edit_tools.h"
#include "list_optimizer.h"
#include "run_program.h"
#include "sysop_tools_fixture.h"

namespace fs = std::filesystem;

namespace {

using door_test::kUploadsList;
using door_test::kUtilsList;

using door_test::RunChildWithCallLimit;

struct KillCase {
  const char* name;
  std::vector<std::string> dirs;  // what the run may change, below drive C:
  std::string list;               // the list that is rewritten or appended to
  bool appends;                   // COPY: the target list only grows
  std::function<void()> run;
};

class CrashSafety : public door_test::SysOpToolsCall {
 protected:
  void SaveDirs(const std::vector<std::string>& dirs) {
    for (const std::string& d : dirs) {
      fs::create_directories(saved_.path() / d);
      fs::copy(drive_.Host(d), saved_.path() / d, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
  }
  void RestoreDirs(const std::vector<std::string>& dirs) {
    for (const std::string& d : dirs) {
      fs::remove_all(drive_.Host(d));
      fs::create_directories(drive_.Host(d));
      fs::copy(saved_.path() / d, drive_.Host(d), fs::copy_options::recursive);
    }
    fs::remove(drive_.Host("BBS/QVTRACK.1"));
  }
  std::string Maybe(const std::string& rel) const { return drive_.Has(rel) ? drive_.Get(rel) : std::string("\x01missing"); }

  // Stops the run after every number of calls in turn.
  void StopEverywhere(const KillCase& c) {
    SaveDirs(c.dirs);
    const std::string base = c.list.substr(0, c.list.size() - 4);
    const std::string old = drive_.Get(c.list);
    const std::string kept = !old.empty() && old.back() == '\x1a' ? old.substr(0, old.size() - 1) : old;
    // The run to its end gives the lists as they must come out.
    ASSERT_EQ(0, RunChildWithCallLimit(-1, c.run)) << c.name;
    const std::string done = drive_.Get(c.list);
    ASSERT_NE(old, done) << c.name;
    std::vector<std::pair<std::string, std::string>> doneFiles;
    for (const std::string& d : c.dirs)
      for (const auto& f : fs::directory_iterator(drive_.Host(d)))
        if (f.is_regular_file())
          doneFiles.emplace_back(d + "/" + f.path().filename().string(),
                                 testing_support::ReadFileBytes(f.path()));

    int stops = 0;
    for (long n = 0;; ++n) {
      RestoreDirs(c.dirs);
      const int code = RunChildWithCallLimit(n, c.run);
      if (code == 0) break;
      ASSERT_EQ(platform::dos::kCallLimitExitCode, code) << c.name << " at " << n;
      ++stops;
      const std::string list = Maybe(c.list), fresh = Maybe(base + ".NEW"), backup = Maybe(base + ".BAK");
      if (c.appends) {
        // Entries are only added at the list's end (its end-of-file mark goes).
        EXPECT_EQ(kept, list.substr(0, kept.size())) << c.name << " at " << n;
        if (list != old) {
          EXPECT_EQ(list, done.substr(0, list.size())) << c.name << " at " << n;
        }
      } else {
        const bool whole = list == old || list == done || (list == "\x01missing" && fresh == done && backup == old);
        EXPECT_TRUE(whole) << c.name << " stopped after " << n << " calls:\nTXT " << list << "\nNEW " << fresh
                           << "\nBAK " << backup;
      }
      // The second run finishes the job.
      ASSERT_EQ(0, RunChildWithCallLimit(-1, c.run)) << c.name << " at " << n;
      if (c.appends) {
        const std::string again = drive_.Get(c.list);
        EXPECT_EQ(kept, again.substr(0, kept.size())) << c.name << " at " << n;
        EXPECT_NE(std::string::npos, again.find(done.substr(kept.size()))) << c.name << " at " << n << "\n" << again;
      } else {
        EXPECT_EQ(done, drive_.Get(c.list)) << c.name << " at " << n;
      }
      EXPECT_FALSE(drive_.Has(base + ".NEW")) << c.name << " at " << n;
      for (const auto& [name, bytes] : doneFiles) {
        if (name.ends_with(".BAK") || name.ends_with(".TXT")) continue;
        EXPECT_EQ(bytes, Maybe(name)) << c.name << " at " << n << ": " << name;
      }
      if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(stops, 20) << c.name;
    RestoreDirs(c.dirs);
  }

  testing_support::TempDir saved_;
};

TEST_F(CrashSafety, ADeleteStoppedAnywhere) {
  StopEverywhere({"DELETE", {"BBS/CONF1/UTILS"}, kUtilsList, false, [] {
                    platform::keyboard::FeedText("3\rREADME\r\r ");
                    quiver::RunDeleteTool(1, 1);
                  }});
}

TEST_F(CrashSafety, ACopyStoppedAnywhere) {
  StopEverywhere({"COPY", {"BBS/CONF1/UTILS", "BBS/CONF1/UPLOADS"}, kUploadsList, true, [] {
                    platform::keyboard::FeedText("3\r\r3*.EXE\rS ");
                    quiver::RunCopyTool(1, 1);
                  }});
}

TEST_F(CrashSafety, AnOptimizerRunStoppedAnywhere) {
  StopEverywhere({"OPTIMIZE", {"BBS/CONF1/UTILS"}, kUtilsList, false, [] { quiver::OptimizeArea(1, 1); }});
}

}  // namespace
