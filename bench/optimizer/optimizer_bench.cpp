// optimizer_bench [--lists=N] [--entries=N] [benchmark options]
//
// Writes a BBS of 20 conferences with 9 file areas each, so that with the
// held files there are 200 lists, each of 2000 entries (the sort engine's
// limit for the optimizer) in reverse date order. It times the file-list
// reader's forward read of every list, the optimizer over every list (which
// sorts and rewrites each), and the optimizer again over the lists now in
// order, which only reads them and must write nothing. It prints both
// optimizer figures as multiples of the forward read from the same run.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "call/door_startup.h"
#include "file_lists/file_list_reader.h"
#include "list_optimizer.h"
#include "ratio_reporter.h"
#include "runtime/heap.h"

namespace fs = std::filesystem;

namespace {

int g_lists = 200;
int g_entries = 2000;
constexpr int kConferenceAreas = 9;

fs::path g_root;
std::vector<std::pair<int, int>> g_areas;  // conference, area
std::vector<fs::path> g_listPaths;
bool g_rewroteSorted = false;

fs::path ListPath(int c, int a) {
  const fs::path areaDir = g_root / ("C" + std::to_string(c)) / ("A" + std::to_string(a == 0 ? kConferenceAreas : a));
  return a == 0 ? areaDir / "HOLD" / "DIR0.TXT" : areaDir / ("DIR" + std::to_string(a) + ".TXT");
}

void WriteBbs() {
  g_root = bench::MakeTempRoot("/tmp/qvoptbenchXXXXXX");
  fs::create_directories(g_root / "BBS");
  const int conferences = (g_lists + kConferenceAreas) / (kConferenceAreas + 1);
  std::string records;
  for (int c = 1; c <= conferences; ++c) {
    kit::ConferenceRecord r{};
    r.ConferenceName = "Bench " + std::to_string(c);
    r.ConferenceDir() = "C:\\C" + std::to_string(c) + "\\";
    for (int a = 1; a <= kConferenceAreas; ++a)
      r.SetAreaDir(a, "C:\\C" + std::to_string(c) + "\\A" + std::to_string(a) + "\\");
    r.HasFileAreas = 1;
    records.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  std::ofstream(g_root / "BBS" / "CONFER.CFG", std::ios::binary) << records;
  for (int c = 1; c <= conferences; ++c)
    for (int a = 0; a <= kConferenceAreas && static_cast<int>(g_areas.size()) < g_lists; ++a) {
      g_areas.emplace_back(c, a);
      const fs::path path = ListPath(c, a);
      fs::create_directories(path.parent_path());
      std::string list;
      for (int i = 0; i < g_entries; ++i) {
        // Newest first: day numbers fall from the first entry to the last.
        const int day = g_entries - i;
        char header[64];
        std::snprintf(header, sizeof header, "F%07d.ZIP    F %02d%02d%02d", i, 80 + day / 336, 1 + day / 28 % 12,
                      1 + day % 28);
        list += header;
        list += "\r\n A program about serial ports, release " + std::to_string(i % 10) + ".\r\n";
        if (i % 3 != 0) list += " Source code and examples, uploaded as number " + std::to_string(i) + ".\r\n";
        if (i % 40 == 0) list += ">Sysop: checked.\r\n";
      }
      std::ofstream(path, std::ios::binary) << list;
      g_listPaths.push_back(path);
    }
  setenv("DOS_DRIVE_C", g_root.c_str(), 1);
  if (chdir(g_root.c_str()) != 0) std::perror("chdir");
  kit::SetReaderBbsDirectory("C:\\BBS");
  kit::BbsDirectory = "C:\\BBS\\";
  kit::LocalMode = true;
  kit::CarrierCheck = false;
  kit::TimeLimitOn = false;
  kit::AnsiOn = true;
}

void ForwardRead(benchmark::State& state) {
  auto entry = std::make_unique<kit::FileListEntry>();
  std::int64_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (const auto& [c, a] : g_areas)
      for (auto r = kit::GetFileEntry(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a), *entry, true);
           r == kit::kEntryRead;
           r = kit::GetFileEntry(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a), *entry, false))
        ++entries;
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void OptimizeAll() {
  for (const auto& [c, a] : g_areas) quiver::OptimizeArea(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
}

void OptimizeReversed(benchmark::State& state) {
  for (auto _ : state) OptimizeAll();
}

void OptimizeSorted(benchmark::State& state) {
  std::map<fs::path, fs::file_time_type> times;
  for (const fs::path& p : g_listPaths) times[p] = fs::last_write_time(p);
  for (auto _ : state) OptimizeAll();
  for (const fs::path& p : g_listPaths) g_rewroteSorted |= fs::last_write_time(p) != times[p];
}

class RatioReporter : public bench::RatioReporter {
 public:
  void Finalize() override {
    bench::RatioReporter::Finalize();
    const double read = Find("ForwardRead");
    std::printf("\n%d lists of %d entries:\n", g_lists, g_entries);
    for (const char* name : {"OptimizeReversed", "OptimizeSorted"}) {
      const double t = Find(name);
      if (t < 0 || read <= 0) continue;
      std::printf("  %-17s %10.1f ms  = %6.2f x ForwardRead (%.1f ms)\n", name, t, t / read, read);
    }
    std::printf("  lists already in order rewritten: %s\n", g_rewroteSorted ? "YES (fault)" : "none");
  }
};

}  // namespace

BENCHMARK(ForwardRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OptimizeReversed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OptimizeSorted)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  bench::Initialize(argc, argv,
                    {{"--lists=", [](const std::string& v) { g_lists = std::stoi(v); }},
                     {"--entries=", [](const std::string& v) { g_entries = std::stoi(v); }}});
  WriteBbs();
  RatioReporter reporter;
  bench::RunAndRemove(reporter, g_root);
  return g_rewroteSorted ? 1 : 0;
}
