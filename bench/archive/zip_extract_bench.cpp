// zip_extract_bench [--megabytes=N] [benchmark options]
//
// Makes about N MB (default 220) of text-like files, packs them with
// Info-ZIP's zip (deflated, about 100 MB of archive), then times the full
// extraction through the ZIP reader and through `unzip -o` of the same
// archive, in the same run. At the end it prints the reader's time as a
// multiple of unzip's, the throughput of both and the peak memory of each
// (the reader's is bounded by its buffers and the inflate window, not by
// the size of the entries).
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive_status.h"
#include "bench_support.h"
#include "path_strings.h"
#include "ratio_reporter.h"
#include "zip_archive_reader.h"

namespace fs = std::filesystem;

namespace {

int g_megabytes = 220;
fs::path g_root;
std::uintmax_t g_archiveBytes = 0;
std::uintmax_t g_dataBytes = 0;

// Text from a vocabulary of 5000 made-up words, with a line of figures now
// and then: it deflates to somewhat less than half its size.
void WriteText(const fs::path& path, std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(rng() % 8);
    for (int k = 0; k < len; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
    words.push_back(w);
  }
  std::ofstream out(path, std::ios::binary);
  std::string line;
  std::size_t written = 0;
  while (written < bytes) {
    line.clear();
    if (rng() % 20 == 0) {
      for (int k = 0; k < 8; ++k) line += std::to_string(rng() % 100000) + ' ';
    } else {
      for (int k = 0; k < 12; ++k) line += words[rng() % words.size()] + ' ';
    }
    line += "\r\n";
    out << line;
    written += line.size();
  }
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeArchive() {
  g_root = bench::MakeTempRoot("/tmp/qvzipbenchXXXXXX");
  const fs::path src = g_root / "src";
  fs::create_directories(src / "docs");
  const std::size_t total = static_cast<std::size_t>(g_megabytes) << 20;
  WriteText(src / "part1.txt", total * 4 / 10, 1);
  WriteText(src / "part2.txt", total * 3 / 10, 2);
  WriteText(src / "docs" / "part3.txt", total * 2 / 10, 3);
  for (int i = 0; i < 20; ++i) WriteText(src / "docs" / ("small" + std::to_string(i) + ".txt"), total / 200, 10 + i);
  for (auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) g_dataBytes += e.file_size();
  if (Shell("cd " + src.string() + " && zip -q -r -X ../big.zip . >/dev/null") != 0) {
    std::fprintf(stderr, "zip failed (is it installed?)\n");
    return false;
  }
  fs::remove_all(src);
  g_archiveBytes = fs::file_size(g_root / "big.zip");
  setenv("DOS_DRIVE_Q", g_root.c_str(), 1);
  return true;
}

long PeakKilobytes(int who) {
  struct rusage ru {};
  getrusage(who, &ru);
  return ru.ru_maxrss;
}

long g_oursPeak = 0;
long g_unzipPeak = 0;

// CPU seconds in user and system mode, per extraction.
struct CpuTimes {
  double user = 0, system = 0;
  int runs = 0;
};
CpuTimes g_oursCpu, g_unzipCpu;

using bench::Seconds;

// Runs unzip -o into theirs/ and keeps the child's peak memory.
bool RunUnzip() {
  const std::string archivePath = (g_root / "big.zip").string();
  const std::string dir = (g_root / "theirs").string();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("unzip", "unzip", "-o", "-qq", archivePath.c_str(), "-d", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return false;
  g_unzipPeak = std::max(g_unzipPeak, ru.ru_maxrss);
  g_unzipCpu.user += Seconds(ru.ru_utime);
  g_unzipCpu.system += Seconds(ru.ru_stime);
  ++g_unzipCpu.runs;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ReaderExtract(benchmark::State& state) {
  archive::PathStringsInit();
  archive::ZipReaderInit();
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    archive::ClearArchiveOption(0xFFFF);
    archive::SetArchiveOption(archive::kOptionUseDirectories);
    archive::SetOutputDir("Q:\\OURS");
    archive::OpenZip("Q:\\BIG.ZIP");
    archive::MaskList all;
    if (archive::ArchiveStatus == 0) archive::ExtractMatchingZip(all);
    archive::CloseZip();
    if (archive::ArchiveStatus != 0) {
      state.SkipWithError(("status " + std::to_string(archive::ArchiveStatus)).c_str());
      break;
    }
  }
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  g_oursCpu.user += Seconds(after.ru_utime) - Seconds(before.ru_utime);
  g_oursCpu.system += Seconds(after.ru_stime) - Seconds(before.ru_stime);
  g_oursCpu.runs += static_cast<int>(state.iterations());
  g_oursPeak = PeakKilobytes(RUSAGE_SELF);
  state.SetBytesProcessed(static_cast<std::int64_t>(g_dataBytes) * state.iterations());
}

void UnzipExtract(benchmark::State& state) {
  for (auto _ : state)
    if (!RunUnzip()) {
      state.SkipWithError("unzip failed (is it installed?)");
      break;
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(g_dataBytes) * state.iterations());
}

// Keeps the real time of every run and prints the ratio at the end.
class RatioReporter : public bench::RatioReporter {
 public:
  void Finalize() override {
    bench::RatioReporter::Finalize();
    // Reported in milliseconds, printed in seconds.
    const double ours = Find("ReaderExtract") / 1000.0, theirs = Find("UnzipExtract") / 1000.0;
    std::printf("\nArchive of %.1f MB holding %.1f MB in 23 deflated files:\n", g_archiveBytes / 1e6, g_dataBytes / 1e6);
    if (ours > 0 && theirs > 0) {
      auto cpu = [](const CpuTimes& c) {
        const int n = c.runs > 0 ? c.runs : 1;
        return std::make_pair(c.user / n, c.system / n);
      };
      const auto [ou, os] = cpu(g_oursCpu);
      const auto [tu, ts] = cpu(g_unzipCpu);
      std::printf("  ZIP reader  %7.3f s  %6.1f MB/s  cpu %.3f s user + %.3f s system  peak memory %ld KB (the whole process)\n",
                  ours, g_dataBytes / 1e6 / ours, ou, os, g_oursPeak);
      std::printf("  unzip -o    %7.3f s  %6.1f MB/s  cpu %.3f s user + %.3f s system  peak memory %ld KB\n", theirs,
                  g_dataBytes / 1e6 / theirs, tu, ts, g_unzipPeak);
      std::printf("  reader time = %.2f x unzip's (below 1: faster than unzip)\n", ours / theirs);
    }
  }
};

}  // namespace

BENCHMARK(ReaderExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(UnzipExtract)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  bench::Initialize(argc, argv, {{"--megabytes=", [](const std::string& v) { g_megabytes = std::stoi(v); }}});
  if (!MakeArchive()) return 1;
  RatioReporter reporter;
  bench::RunAndRemove(reporter, g_root);
  return 0;
}
