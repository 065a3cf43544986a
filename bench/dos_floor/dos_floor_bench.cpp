// dos_floor_bench [--entries=N] [--files=N] [--keep]
//
// The DOS layer against the floor its design sets, in one run:
// - a file list of N entries (default 20,000) in area 1 of the sample BBS,
//   read through the file-list reader forward and backward, and searched by
//   Quiver (mode Z, a keyword no entry holds), each per entry against the
//   floor: the design's own per-entry sequence done directly on POSIX
//   (floor_sequence.h); Quiver's time per entry is the difference from a run
//   over a short list, so that its start-up does not count;
// - the system calls each makes per entry, counted by strace -c -f over two
//   lengths of run (the difference per entry, so start-up does not count);
// - qvzipx and qvlzhx against unzip and lhasa on archives of 2,000 (--files)
//   small files in one directory.
// Times are the best of five runs, taken in turns with their peers so that
// a busy machine weighs on both alike. --keep leaves the BBS in place (its
// folder is named on standard error), for a profiler to run a workload on
// it: dos_floor_bench --child=forward --count=N in that folder.
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bbs_record_bytes.h"
#include "bench_support.h"
#include "file_lists/file_list_reader.h"
#include "floor_sequence.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

int g_entries = 20000;
int g_files = 2000;
constexpr int kRuns = 5;
constexpr int kShortDoorList = 1000;
// The heap a DOS program would have is too small for the LZH reader's list
// of 2,000 entries; the extractor is given room for it.
constexpr const char* kLzhHeapBytes = "8000000";

fs::path g_root;
fs::path g_self;

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// A list of n entries; every third file is on disk.
void WriteList(int n) {
  std::string list;
  for (int i = 0; i < n; ++i) list += bench::BenchListEntry(i, 90 + i % 6);
  WriteFileBytes(g_root / "BENCH" / "DIR1.TXT", list);
}

bool WriteBbs() {
  g_root = bench::MakeTempRoot("/tmp/qvfloorbenchXXXXXX");
  if (g_root.empty()) return false;
  // Area 1 of conference 1 becomes C:\BENCH\ with its own list.
  if (!bench::WriteSampleBbsWithBenchArea(g_root)) return false;
  for (int i = 0; i < g_entries; i += 3) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    WriteFileBytes(g_root / "BENCH" / name, "x");
  }
  WriteList(g_entries);
  setenv("DOS_DRIVE_C", g_root.c_str(), 1);
  setenv("HALCYON", "C:\\BBS", 1);
  return chdir(g_root.c_str()) == 0;
}

// ---- the workloads ---------------------------------------------------------

int Floor(int count) {
  bench_floor::FloorPaths paths{(g_root / "BBS" / "CONFER.CFG").string(), (g_root / "BENCH" / "DIR1.TXT").string(),
                                (g_root / "BENCH").string()};
  int found = 0;
  return bench_floor::ReadEntries(paths, count, found);
}

int Reader(int count, bool backward) {
  kit::SetReaderBbsDirectory("C:\\BBS");
  auto entry = std::make_unique<kit::FileListEntry>();
  auto next = backward ? kit::GetFileEntryBackward : kit::GetFileEntry;
  int n = 0;
  for (bool first = true; n < count && next(1, 1, *entry, first) == kit::kEntryRead; first = false) ++n;
  return n;
}

int RunWorkload(const std::string& name, int count) {
  if (name == "floor") return Floor(count);
  if (name == "forward") return Reader(count, false);
  if (name == "backward") return Reader(count, true);
  return -1;
}

// Quiver searching area 1 for a keyword no entry holds, on a terminal of its
// own; wrapped (e.g. by strace) when wrapper is given. True when it ended 0.
bool RunDoorSearch(const std::vector<std::string>& wrapper = {}) {
  bench::SetDoorArgument(g_root, "QQNOSUCHWORD 1");
  std::vector<std::string> argv = wrapper;
  for (const char* a : {QUIVER_PATH, "Z", "-N1", "-L"}) argv.emplace_back(a);
  int master = -1;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    if (chdir((g_root / "QUIVER").c_str()) != 0) _exit(127);
    setenv("DOS_CLOCK", "1996-06-15 12:00:00", 1);
    setenv("TERM", "xterm", 1);
    for (const char* v : {"DOS_KEYS", "DOS_KEYBOARD", "DOS_SCREEN"}) unsetenv(v);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  char buf[65536];
  while (read(master, buf, sizeof buf) > 0) {
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- timing and counting -----------------------------------------------------

// Runs each of the runs kRuns times in turns; the best time of each, -1 for
// one that failed.
std::vector<double> BestSeconds(const std::vector<std::function<bool()>>& runs) {
  std::vector<double> best(runs.size(), -1);
  std::vector<bool> failed(runs.size(), false);
  for (int i = 0; i < kRuns; ++i) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (failed[k]) continue;
      const auto start = std::chrono::steady_clock::now();
      if (!runs[k]()) {
        failed[k] = true;
        best[k] = -1;
        continue;
      }
      const double s = bench::SecondsSince(start);
      if (best[k] < 0 || s < best[k]) best[k] = s;
    }
  }
  return best;
}

// The path of a program on PATH, "" when there is none.
std::string ProgramPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path p = fs::path(dir.empty() ? "." : dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

bool HaveProgram(const std::string& name) { return !ProgramPath(name).empty(); }

// The system calls strace -c -f counted in its summary file, -1 without one.
long CountedCalls(const fs::path& summary) {
  std::istringstream in(ReadFileBytes(summary));
  std::string line;
  long calls = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() >= 5 && w.back() == "total") calls = std::stol(w[3]);
  }
  return calls;
}

std::vector<std::string> Strace(const fs::path& summary) {
  return {ProgramPath("strace"), "-f", "-c", "-o", summary.string()};
}

// System calls of an in-process workload for count entries.
long WorkloadCalls(const std::string& name, int count) {
  const fs::path summary = g_root / "calls.txt";
  testing_support::ProgramRun run;
  run.args = Strace(summary);
  run.program = run.args.front();
  run.args.erase(run.args.begin());
  for (const std::string& a : {g_self.string(), "--child=" + name, "--count=" + std::to_string(count)})
    run.args.push_back(a);
  run.workingDir = g_root;
  run.timeoutSeconds = 600;
  if (testing_support::RunProgram(run).exitCode != 0) return -1;
  return CountedCalls(summary);
}

// Calls per entry: the difference between runs of two lengths.
double PerEntry(long shortRun, long longRun, int entries) {
  if (shortRun < 0 || longRun < 0) return -1;
  return static_cast<double>(longRun - shortRun) / entries;
}

double DoorCallsPerEntry() {
  const fs::path summary = g_root / "calls.txt";
  constexpr int kShort = 1000, kLong = 4000;
  long calls[2];
  int i = 0;
  for (int n : {kShort, kLong}) {
    WriteList(n);
    calls[i++] = RunDoorSearch(Strace(summary)) ? CountedCalls(summary) : -1;
  }
  WriteList(g_entries);
  return PerEntry(calls[0], calls[1], kLong - kShort);
}

// ---- archives ------------------------------------------------------------------

struct Extraction {
  std::string name;
  std::vector<std::string> argv;  // run in an empty directory
  std::map<std::string, std::string> env;
  double seconds = -1;
  double callsPerFile = -1;
};

bool MakeArchives() {
  const fs::path src = g_root / "ARCSRC";
  fs::create_directories(src);
  for (int i = 1; i <= g_files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    std::string text;
    for (int k = 0; k < 1 + i % 7; ++k) text += "Line " + std::to_string(k) + " of a small file, number " + std::to_string(i) + ".\r\n";
    WriteFileBytes(src / name, text);
  }
  const std::string cd = "cd " + src.string() + " && ";
  if (std::system((cd + "zip -q -X ../SMALL.ZIP *.TXT >/dev/null 2>&1").c_str()) != 0) return false;
  if (std::system((cd + "jlha a1 ../SMALL.LZH *.TXT >/dev/null 2>&1").c_str()) != 0) return false;
  fs::remove_all(src);
  return true;
}

bool Extract(const Extraction& x, const std::vector<std::string>& wrapper = {}) {
  const fs::path out = g_root / "OUT";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out);
  testing_support::ProgramRun run;
  std::vector<std::string> argv = wrapper;
  argv.insert(argv.end(), x.argv.begin(), x.argv.end());
  run.program = argv[0];
  run.args.assign(argv.begin() + 1, argv.end());
  run.workingDir = out;
  run.env = x.env;
  run.env["DOS_KEYS"] = "\x01unset";
  run.timeoutSeconds = 600;
  return testing_support::RunProgram(run).exitCode == 0 &&
         std::distance(fs::directory_iterator(out), fs::directory_iterator()) == g_files;
}

void MeasureArchives(std::vector<Extraction>& xs, bool counting) {
  std::vector<std::function<bool()>> runs;
  for (const auto& x : xs) runs.push_back([&x] { return Extract(x); });
  const std::vector<double> best = BestSeconds(runs);
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i].seconds = best[i];
  for (auto& x : xs) {
    if (counting && x.seconds > 0) {
      const fs::path summary = g_root / "calls.txt";
      if (Extract(x, Strace(summary))) x.callsPerFile = static_cast<double>(CountedCalls(summary)) / g_files;
    }
  }
}

void PrintCalls(double perEntry) {
  if (perEntry >= 0)
    std::printf("  %6.1f calls", perEntry);
  else
    std::printf("  %12s", "");
}

}  // namespace

int main(int argc, char** argv) {
  std::string child;
  int count = 0;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--entries=", 0) == 0) g_entries = std::stoi(arg.substr(10));
    else if (arg.rfind("--files=", 0) == 0) g_files = std::stoi(arg.substr(8));
    else if (arg.rfind("--child=", 0) == 0) child = arg.substr(8);
    else if (arg.rfind("--count=", 0) == 0) count = std::stoi(arg.substr(8));
    else if (arg == "--keep") keep = true;
  }
  if (!child.empty()) {
    // A workload of its own, for strace to count; the BBS is the parent's.
    g_root = fs::current_path();
    return RunWorkload(child, count) == count ? 0 : 1;
  }
  g_self = fs::canonical("/proc/self/exe");
  if (!WriteBbs()) {
    std::fprintf(stderr, "cannot make the sample BBS\n");
    return 1;
  }
  const bool counting = HaveProgram("strace");

  struct Row {
    const char* label;
    std::string workload;
    double seconds = -1, calls = -1;
  };
  std::vector<Row> rows = {{"the floor: the design's own calls", "floor"},
                           {"reader, forward", "forward"},
                           {"reader, backward", "backward"},
                           {"Quiver keyword search (mode Z)", "door"}};
  std::vector<std::function<bool()>> runs;
  for (const auto& row : rows) {
    if (row.workload == "door")
      runs.push_back([] { return RunDoorSearch(); });
    else
      runs.push_back([&row] { return RunWorkload(row.workload, g_entries) == g_entries; });
  }
  const std::vector<double> best = BestSeconds(runs);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].seconds = best[i];
  // The door's own start and end are no part of an entry: its time per
  // entry is the difference from a run over a short list.
  double doorStartUp = -1;
  if (rows[3].seconds > 0 && g_entries > 2 * kShortDoorList) {
    WriteList(kShortDoorList);
    const double shortRun = BestSeconds({[] { return RunDoorSearch(); }})[0];
    WriteList(g_entries);
    if (shortRun > 0) {
      const double perEntry = (rows[3].seconds - shortRun) / (g_entries - kShortDoorList);
      doorStartUp = shortRun - perEntry * kShortDoorList;
      rows[3].seconds = perEntry * g_entries;
    }
  }
  for (auto& row : rows) {
    if (!counting) continue;
    if (row.workload == "door") {
      row.calls = DoorCallsPerEntry();
    } else {
      const int shortRun = std::min(1000, g_entries / 4), longRun = std::min(4000, g_entries);
      row.calls = PerEntry(WorkloadCalls(row.workload, shortRun), WorkloadCalls(row.workload, longRun),
                           longRun - shortRun);
    }
  }

  std::vector<Extraction> xs;
  const bool archives = HaveProgram("zip") && HaveProgram("jlha") && MakeArchives();
  if (archives) {
    xs = {{"qvzipx", {QVZIPX_PATH, "/O", "C:\\SMALL.ZIP"}, {}},
          {"unzip", {ProgramPath("unzip"), "-qq", "-o", (g_root / "SMALL.ZIP").string()}, {}},
          {"qvlzhx", {QVLZHX_PATH, "/O", "C:\\SMALL.LZH"}, {{"DOS_HEAP_BYTES", kLzhHeapBytes}}},
          {"lhasa", {ProgramPath("lhasa"), "xqf", (g_root / "SMALL.LZH").string()}, {}}};
    MeasureArchives(xs, counting);
  }

  const double floor = rows[0].seconds;
  std::printf("\nA file list of %d entries (%ju bytes), every third file on disk; per entry%s:\n", g_entries,
              static_cast<std::uintmax_t>(fs::file_size(g_root / "BENCH" / "DIR1.TXT")),
              counting ? ", system calls counted by strace -c -f" : " (no strace: calls not counted)");
  for (const auto& row : rows) {
    if (row.seconds < 0) {
      std::printf("  %-36s failed\n", row.label);
      continue;
    }
    const double us = row.seconds * 1e6 / g_entries;
    std::printf("  %-36s %7.2f us", row.label, us);
    PrintCalls(row.calls);
    if (&row != &rows[0] && floor > 0) std::printf("   = %.2f x the floor", row.seconds / floor);
    std::printf("\n");
  }
  if (doorStartUp >= 0)
    std::printf("  (Quiver's start and end, %.1f ms, left out: its time per entry is the difference from a\n"
                "   run over a list of %d entries)\n",
                doorStartUp * 1e3, kShortDoorList);
  if (archives) {
    std::printf("\nArchives of %d small files in one directory, extracted into an empty one:\n", g_files);
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      const Extraction &ours = xs[i], &peer = xs[i + 1];
      if (ours.seconds < 0 || peer.seconds < 0) {
        std::printf("  %s or %s failed\n", ours.name.c_str(), peer.name.c_str());
        continue;
      }
      std::printf("  %-7s %8.1f ms = %.2f x %-6s (%.1f ms)", ours.name.c_str(), ours.seconds * 1e3,
                  ours.seconds / peer.seconds, peer.name.c_str(), peer.seconds * 1e3);
      if (ours.callsPerFile >= 0 && peer.callsPerFile >= 0)
        std::printf("   calls per file %.1f against %.1f", ours.callsPerFile, peer.callsPerFile);
      std::printf("\n");
    }
  } else {
    std::printf("\nArchives not measured (zip and jlha are needed to make them).\n");
  }
  if (keep) {
    std::fprintf(stderr, "the BBS stays in %s\n", g_root.c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
