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
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "file_lists/file_list_reader.h"
#include "ratio_reporter.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 50000;

fs::path g_root;

using testing_support::WriteFileBytes;

void WriteBbs() {
  g_root = bench::MakeTempRoot("/tmp/qvdoorbenchXXXXXX");
  // Area 1 of conference 1 becomes C:\BENCH\ with its own list.
  if (!bench::WriteSampleBbsWithBenchArea(g_root)) std::abort();
  std::string list;
  for (int i = 0; i < kEntries; ++i) list += bench::BenchListEntry(i, 90 + i * 6 / kEntries);
  WriteFileBytes(g_root / "BENCH" / "DIR1.TXT", list);
  // Quiver's own directory needs its configuration.
  if (!fs::exists(g_root / "QUIVER" / "QUIVER.CFG")) std::abort();
  setenv("DOS_DRIVE_C", g_root.c_str(), 1);
  if (chdir(g_root.c_str()) != 0) std::abort();
  kit::SetReaderBbsDirectory("C:\\BBS");
}

// Runs Quiver on a terminal of its own (a pty) until its command bar shows,
// then quits with Q the way a caller would; returns the seconds to the bar,
// or a negative number when the door failed.
double RunQuiverToBar(const std::string& mode, const std::string& argument) {
  bench::SetDoorArgument(g_root, argument);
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
      toBar = bench::SecondsSince(start);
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
  return toBar >= 0 ? toBar : bench::SecondsSince(start);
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

// Prints each door figure against the reader's, from the times reported
// in milliseconds.
class RatioReporter : public bench::RatioReporter {
 public:
  void Finalize() override {
    bench::RatioReporter::Finalize();
    const double reader = Find("BM_ReaderForward") / 1e3;
    if (reader <= 0) return;
    const double firstPage = Find("BM_QuiverFirstPage") / 1e3, search = Find("BM_QuiverKeywordSearch") / 1e3;
    std::printf("\nQuiver against the reader's own forward read of the same %d entries:\n", kEntries);
    std::printf("  reader's forward read:  %9.1f ms\n", reader * 1e3);
    std::printf("  start to first page:    %9.1f ms, %.4f x\n", firstPage * 1e3, firstPage / reader);
    std::printf("  whole keyword search:   %9.1f ms, %.4f x\n", search * 1e3, search / reader);
  }
};

}  // namespace

BENCHMARK(BM_ReaderForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuiverFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QuiverKeywordSearch)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
  bench::Initialize(argc, argv, {});
  WriteBbs();
  RatioReporter reporter;
  bench::RunAndRemove(reporter, g_root);
}
