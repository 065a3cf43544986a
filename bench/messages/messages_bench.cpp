// messages_bench [--lines=N] [--posts=N] [benchmark options]
//
// Writes a BBS with one conference, then
// - runs QuickScan over a transfer log of 200,000 lines, every one since
//   the date asked for (so the whole log is read), against
//   `tac log | grep -c ' up '` over the same log, and prints the ratio;
// - posts 10,000 messages into the conference's JAM base one after the
//   other and prints the time a post takes in each thousand, and the last
//   thousand's against the first's: a flat line means a post does not get
//   dearer as the base grows.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "call/bbs_records.h"
#include "call/door_startup.h"
#include "message_posting.h"
#include "quick_scan.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

int g_lines = 200000;
int g_posts = 10000;
constexpr int kBatch = 1000;
fs::path g_root, g_log;
std::vector<double> g_batchMicros;  // microseconds a post, per batch

void WriteBbs() {
  g_root = bench::MakeTempRoot("/tmp/qvmsgbenchXXXXXX");
  fs::create_directories(g_root / "BBS");
  fs::create_directories(g_root / "CONF" / "UPLOAD");
  kit::ConferenceRecord c{};
  c.ConferenceName = "Bench";
  c.ConferenceDir() = "C:\\CONF\\";
  c.SetAreaDir(1, "C:\\CONF\\UPLOAD\\");
  c.HasFileAreas = 1;
  c.HasMessageBase = 1;
  std::ofstream(g_root / "BBS" / "CONFER.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(&c), sizeof c);
  for (int i = 0; i < 50; ++i) std::ofstream(g_root / "CONF" / "UPLOAD" / ("F" + std::to_string(i) + ".ZIP")) << "x";
  g_log = g_root / "BBS" / "UDLOG1.TXT";
  std::ofstream log(g_log, std::ios::binary);
  for (int i = 0; i < g_lines; ++i) {
    char line[128];
    const bool up = i % 3 != 0;
    std::snprintf(line, sizeof line, "1996-%02d-%02d %02d:%02d:%02d User Number%d %s F%d.ZIP conf:1 bytes:%d\r\n",
                  1 + i * 6 / g_lines, 1 + i % 28, i % 24, i % 60, i % 60, i % 97, up ? "up" : "dn", i % 100,
                  1000 + i);
    log << line;
  }
  log.close();
  setenv("DOS_DRIVE_C", g_root.c_str(), 1);
  chdir(g_root.c_str());
  kit::BbsDirectory = "C:\\BBS\\";
  kit::NodeNumber = 1;
  kit::DropFile.UserName = "Sam Sysop";
  kit::DropFile.CurrentConference = 1;
}

void QuickScanLog(benchmark::State& state) {
  std::uint16_t present = 0, absent = 0;
  for (auto _ : state) quiver::QuickScanTransferLog("1996-01-01", present, absent);
  state.counters["uploads"] = present + absent;
}

void TacGrep(benchmark::State& state) {
  int count = 0;
  const std::string out = (g_root / "count.txt").string();
  for (auto _ : state) {
    std::system(("tac " + g_log.string() + " | LC_ALL=C grep -c ' up ' > " + out).c_str());
    std::ifstream(out) >> count;
  }
  state.counters["uploads"] = count;
}

void Posts(benchmark::State& state) {
  quiver::MessageTextBuffer text{};
  text.LineCount = 6;
  for (int i = 0; i < text.LineCount; ++i)
    text.Lines[i] = "A line of the award notice, as long as such lines come, number " + std::to_string(i);
  for (auto _ : state) {
    g_batchMicros.clear();
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= g_posts; ++i) {
      quiver::PostMail("Sam Sysop", "User Number" + std::to_string(i % 97), "F" + std::to_string(i) + ".ZIP", 1, 1,
                       text);
      if (i % kBatch == 0) {
        const auto now = std::chrono::steady_clock::now();
        g_batchMicros.push_back(std::chrono::duration<double, std::micro>(now - start).count() / kBatch);
        start = now;
      }
    }
  }
  state.counters["posts"] = g_posts;
}

class RatioReporter : public bench::RatioReporter {
 public:
  void Finalize() override {
    bench::RatioReporter::Finalize();
    const double ours = Find("QuickScanLog"), peer = Find("TacGrep");
    std::printf("\nTransfer log of %d lines, %ju bytes:\n", g_lines, static_cast<std::uintmax_t>(fs::file_size(g_log)));
    if (ours > 0 && peer > 0)
      std::printf("  QuickScan %8.1f ms = %5.2f x tac | grep -c (%6.1f ms)\n", ours, ours / peer, peer);
    if (!g_batchMicros.empty()) {
      std::printf("\n%d posts into one base, microseconds a post per thousand:\n ", g_posts);
      for (double us : g_batchMicros) std::printf(" %.0f", us);
      std::printf("\n  last thousand / first thousand = %.2f\n", g_batchMicros.back() / g_batchMicros.front());
    }
  }
};

}  // namespace

BENCHMARK(QuickScanLog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TacGrep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Posts)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  bench::Initialize(argc, argv,
                    {{"--lines=", [](const std::string& v) { g_lines = std::stoi(v); }},
                     {"--posts=", [](const std::string& v) { g_posts = std::stoi(v); }}});
  WriteBbs();
  RatioReporter reporter;
  bench::RunAndRemove(reporter, g_root);
  return 0;
}
