// lzh_bench [--mb=N] [benchmark options]
//
// Makes about 100 MB of data (text with repeats, a run of noise and a
// stretch of zeros, in four files), packs it with jlha as -lh5- (header
// level 1), then times the extraction of the whole archive by qvlzhx and
// by lhasa (`lhasa xf`), each as a program of its own, and prints our time
// as a multiple of lhasa's from the same run. The largest resident size of
// each extraction is reported too, and of qvlzhx also for a 1 MB archive:
// the decoder's memory is its fixed window and tables, whatever the size
// of the entry.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

std::size_t g_megabytes = 100;
fs::path g_root;
std::uint64_t g_dataBytes = 0;

struct RunResult {
  int exitCode = -1;
  long maxRssKb = 0;
};

// Runs a program in dir with its output thrown away; the child's own peak
// resident size from wait4.
RunResult RunQuiet(const std::vector<std::string>& argv, const fs::path& dir) {
  RunResult result;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.maxRssKb = usage.ru_maxrss;
  return result;
}

void WriteData(const fs::path& path, std::uint64_t bytes, int kind, std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  static const char* words[] = {"file ", "area ", "the ", "caller ", "QUIVER ", "download\r\n", "tag ",
                                "0123 ", "sysop ", "conference ", "\t", "upload ", "archive "};
  std::string block;
  while (bytes > 0) {
    block.clear();
    while (block.size() < 65536) {
      const std::uint32_t r = next();
      if (kind == 0)
        block += (r % 9 == 0) ? std::string(1, static_cast<char>(' ' + (r >> 8) % 95)) : words[(r >> 4) % 13];
      else if (kind == 1)
        block += static_cast<char>(r & 0xFF);
      else
        block += '\0';
    }
    const std::size_t n = bytes < block.size() ? static_cast<std::size_t>(bytes) : block.size();
    out.write(block.data(), static_cast<std::streamsize>(n));
    bytes -= n;
  }
}

bool MakeArchive(const fs::path& dir, std::uint64_t total) {
  fs::create_directories(dir / "SRC");
  const std::uint64_t quarter = total / 4;
  WriteData(dir / "SRC" / "TEXT1.TXT", quarter, 0, 1);
  WriteData(dir / "SRC" / "TEXT2.TXT", quarter, 0, 2);
  WriteData(dir / "SRC" / "NOISE.BIN", quarter / 4, 1, 3);
  WriteData(dir / "SRC" / "MIXED.DAT", total - 2 * quarter - quarter / 4, 0, 4);
  std::vector<std::string> args = {"jlha", "a1", "../ARC.LZH", "TEXT1.TXT", "TEXT2.TXT", "NOISE.BIN", "MIXED.DAT"};
  return RunQuiet(args, dir / "SRC").exitCode == 0;
}

std::map<std::string, long> g_rss;

void Extract(benchmark::State& state, const std::vector<std::string>& argv, const fs::path& dir,
             const std::string& name) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
    RunResult r = RunQuiet(argv, dir);
    if (r.exitCode != 0) state.SkipWithError((name + " failed").c_str());
    g_rss[name] = r.maxRssKb;
  }
  state.counters["MB_per_s"] =
      benchmark::Counter(static_cast<double>(g_dataBytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void Qvlzhx(benchmark::State& state) {
  // DOS names: the archive on drive C:, which is the bench's folder.
  Extract(state, {QVLZHX_PATH, "/O", "C:\\ARC.LZH"}, g_root / "OURS", "qvlzhx");
}
void Lhasa(benchmark::State& state) {
  Extract(state, {"lhasa", "xqf", (g_root / "ARC.LZH").string()}, g_root / "LHASA", "lhasa");
}

class RatioReporter : public bench::RatioReporter {
 public:
  void Finalize() override {
    bench::RatioReporter::Finalize();
    const double ours = Find("Qvlzhx");
    const double peer = Find("Lhasa");
    std::printf("\n-lh5- archive of %.1f MB (%ju bytes packed):\n", g_dataBytes / 1e6,
                static_cast<std::uintmax_t>(fs::file_size(g_root / "ARC.LZH")));
    if (ours > 0 && peer > 0)
      std::printf("  qvlzhx %8.1f ms = %.2f x lhasa (%.1f ms)\n", ours, ours / peer, peer);
    std::printf("  largest resident size: qvlzhx %ld KB, lhasa %ld KB; qvlzhx on a 1 MB archive %ld KB\n",
                g_rss["qvlzhx"], g_rss["lhasa"], g_rss["small"]);
  }
};

}  // namespace

BENCHMARK(Qvlzhx)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Lhasa)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  bench::Initialize(argc, argv,
                    {{"--mb=", [](const std::string& v) { g_megabytes = std::strtoul(v.c_str(), nullptr, 10); }}});
  g_root = bench::MakeTempRoot("/tmp/qvlzhbenchXXXXXX");
  g_dataBytes = static_cast<std::uint64_t>(g_megabytes) << 20;
  setenv("DOS_DRIVE_C", g_root.c_str(), 1);
  std::printf("packing %zu MB with jlha...\n", g_megabytes);
  std::fflush(stdout);
  if (!MakeArchive(g_root, g_dataBytes) || !MakeArchive(g_root / "SMALL", 1 << 20)) {
    std::fprintf(stderr, "jlha could not pack the data (is jlha-utils installed?)\n");
    fs::remove_all(g_root);
    return 1;
  }
  fs::remove_all(g_root / "SRC");
  {
    fs::create_directories(g_root / "SMALLOUT");
    RunResult small = RunQuiet({QVLZHX_PATH, "/O", "C:\\SMALL\\ARC.LZH"}, g_root / "SMALLOUT");
    g_rss["small"] = small.maxRssKb;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The two extractions agree (lhasa may give the names in lower case).
  auto noCase = [](const fs::path& dir, const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir))
      if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0) return e.path();
    return dir / name;
  };
  bool same = true;
  for (const char* name : {"TEXT1.TXT", "TEXT2.TXT", "NOISE.BIN", "MIXED.DAT"}) {
    std::ifstream a(noCase(g_root / "OURS", name), std::ios::binary), b(noCase(g_root / "LHASA", name), std::ios::binary);
    std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
    same = same && !x.empty() && x == y;
  }
  std::printf("  outputs %s\n", same ? "identical" : "DIFFER");
  fs::remove_all(g_root);
  return same ? 0 : 1;
}
