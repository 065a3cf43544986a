// door_bench [benchmark options]
//
// Writes the sample BBS, puts a list of 50,000 entries into area 1 of its
// first conference, and times:
// - the file-list reader reading that area forward, in this process (the
//   peer);
// - Quiver started on it in mode F for area 1 until its first page is shown
//   and the caller quits at the command bar;
// - Quiver's ZippySearch of area 1 for a keyword that no entry holds, so
//   that the whole list is searched.
// At the end it prints each door figure as a multiple of the reader's.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "file_lists/file_list_reader.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 50000;

fs::path g_root;
std::map<std::string, double> g_seconds;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void PutString(std::string& rec, std::size_t at, const std::string& s) {
  rec[at] = static_cast<char>(s.size());
  rec.replace(at + 1, s.size(), s);
}

void WriteBbs() {
  char templ[] = "/tmp/qvdoorbenchXXXXXX";
  g_root = mkdtemp(templ);
  testing_support::ProgramRun make;
  make.program = MAKE_SAMPLE_BBS_PATH;
  make.args = {g_root.string()};
  if (testing_support::RunProgram(make).exitCode != 0) std::abort();
  // Area 1 of conference 1 becomes C:\BENCH\ with its own list.
  std::string confer = ReadAll(g_root / "BBS" / "CONFER.CFG");
  PutString(confer, 17 + 67, "C:\\BENCH\\");
  confer[693] = 0;
  WriteAll(g_root / "BBS" / "CONFER.CFG", confer);
  fs::create_directories(g_root / "BENCH");
  std::string list;
  for (int i = 0; i < kEntries; ++i) {
    char header[64];
    std::snprintf(header, sizeof header, "F%07d.ZIP    %c %02d%02d%02d", i, i % 7 == 3 ? 'P' : 'F',
                  90 + i * 6 / kEntries, 1 + i % 12, 1 + i % 28);
    list += header;
    list += "\r\n A program for serial ports, release " + std::to_string(i % 10) + ".\r\n";
    if (i % 3 != 0) list += " Source code and examples for DOS, upload number " + std::to_string(i) + ".\r\n";
  }
  WriteAll(g_root / "BENCH" / "DIR1.TXT", list);
  // Quiver's own directory needs its configuration.
  if (!fs::exists(g_root / "QUIVER" / "QUIVER.CFG")) std::abort();
  setenv("DOS_DRIVE_C", g_root.c_str(), 1);
  if (chdir(g_root.c_str()) != 0) std::abort();
  kit::SetReaderBbsDirectory("C:\\BBS");
}

void SetDoorArgument(const std::string& argument) {
  const fs::path drop = g_root / "BBS" / "HCNDOOR.DA1";
  std::string d = ReadAll(drop);
  d.replace(1322, 61, std::string(61, '\0'));
  PutString(d, 1322, argument);
  WriteAll(drop, d);
}

// Runs Quiver on a terminal of its own (a pty) until its command bar shows,
// then quits with Q the way a caller would; returns the seconds to the bar,
// or a negative number when the door failed.
double RunQuiverToBar(const std::string& mode, const std::string& argument) {
  SetDoorArgument(argument);
  const std::string program = QUIVER_PATH;
  const std::string drive = "DOS_DRIVE_C=" + g_root.string();
  const std::string quiverDir = (g_root / "QUIVER").string();
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  struct winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir(quiverDir.c_str()) != 0) _exit(127);
    setenv("DOS_DRIVE_C", g_root.c_str(), 1);
    setenv("HALCYON", "C:\\BBS", 1);
    setenv("DOS_CLOCK", "1996-06-15 12:00:00", 1);
    setenv("TERM", "xterm", 1);
    unsetenv("DOS_KEYS");
    unsetenv("DOS_KEYBOARD");
    unsetenv("DOS_SCREEN");
    execl(program.c_str(), program.c_str(), mode.c_str(), "-N1", "-L", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  double toBar = -1;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    if (toBar < 0 && seen.find("Tagged") != std::string::npos) {
      toBar = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (write(master, "Q", 1) != 1) break;
    }
    if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ended) return -1;
  // A search without a hit ends without a bar: the whole run is its time.
  return toBar >= 0 ? toBar : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReaderForward(benchmark::State& state) {
  auto entry = std::make_unique<kit::FileListEntry>();
  for (auto _ : state) {
    int n = 0;
    for (bool first = true; kit::GetFileEntry(1, 1, *entry, first) == kit::kEntryRead; first = false) ++n;
    if (n != kEntries) state.SkipWithError("the reader lost entries");
  }
}

void RunDoor(benchmark::State& state, const std::string& mode, const std::string& argument) {
  for (auto _ : state) {
    const double seconds = RunQuiverToBar(mode, argument);
    if (seconds < 0) {
      state.SkipWithError("Quiver did not end with 0");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_QuiverFirstPage(benchmark::State& state) { RunDoor(state, "F", "1"); }
void BM_QuiverKeywordSearch(benchmark::State& state) { RunDoor(state, "Z", "QQNOSUCHWORD 1"); }

// Collects each benchmark's mean time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration)
        g_seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;  // reported in ms
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_ReaderForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuiverFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QuiverKeywordSearch)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  WriteBbs();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double reader = g_seconds["BM_ReaderForward"];
  if (reader > 0) {
    std::printf("\nQuiver against the reader's own forward read of the same %d entries:\n", kEntries);
    std::printf("  reader's forward read:  %9.1f ms\n", reader * 1e3);
    std::printf("  start to first page:    %9.1f ms, %.4f x\n", g_seconds["BM_QuiverFirstPage"] * 1e3,
                g_seconds["BM_QuiverFirstPage"] / reader);
    std::printf("  whole keyword search:   %9.1f ms, %.4f x\n", g_seconds["BM_QuiverKeywordSearch"] * 1e3,
                g_seconds["BM_QuiverKeywordSearch"] / reader);
  }
  fs::remove_all(g_root);
  benchmark::Shutdown();
}
