// file_lists_bench [--with-files] [--entries=N] [benchmark options]
//
// Writes a BBS with one file area whose list holds 50,000 entries (one to
// three description lines each, some with comments), then times a full
// forward read, a full backward read and a keyword search through the
// file-list reader, and the same work done by grep over the same list:
// `grep -c` of the header lines, `tac | grep -c` of them, and `grep -ci` of
// the keyword. At the end it prints each reader figure as a multiple of its
// grep peer from the same run. With --with-files every listed file is also
// put on disk, so that the reader's size look-up meets a full directory.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "file_lists/file_list_reader.h"
#include "file_lists/file_list_search.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

int kEntries = 50000;
constexpr const char* kKeyword = "modem";

fs::path g_root;
fs::path g_listPath;
bool g_withFiles = false;

const char* const kTopics[] = {"serial ports", "modem init strings", "VGA graphics", "sound cards",
                               "mouse handling", "EMS memory",         "compression",  "BBS doors"};

void WriteBbs() {
  g_root = bench::MakeTempRoot("/tmp/qvbenchXXXXXX");
  fs::create_directories(g_root / "BBS");
  fs::create_directories(g_root / "FILES");
  // CONFER.CFG: one conference whose area 1 is C:\FILES\.
  std::string rec(718, '\0');
  auto put = [&](std::size_t at, const std::string& s) {
    rec[at] = static_cast<char>(s.size());
    rec.replace(at + 1, s.size(), s);
  };
  put(0, "Bench");
  put(17, "C:\\BBS\\");
  put(17 + 67, "C:\\FILES\\");
  rec[690] = 1;
  std::ofstream(g_root / "BBS" / "CONFER.CFG", std::ios::binary) << rec;

  std::string list;
  for (int i = 0; i < kEntries; ++i) {
    char header[64];
    std::snprintf(header, sizeof header, "F%07d.ZIP    %c %02d%02d%02d", i, i % 7 == 3 ? 'P' : 'F', 90 + i * 7 / kEntries,
                  1 + i % 12, 1 + i % 28);
    list += header;
    list += "\r\n A program about ";
    list += kTopics[i % 8];
    list += ", release " + std::to_string(i % 10) + ".\r\n";
    if (i % 3 != 0) list += " Source code and examples for DOS, uploaded as number " + std::to_string(i) + ".\r\n";
    if (i % 40 == 0) list += ">Sysop: checked.\r\n";
    if (g_withFiles) std::ofstream(g_root / "FILES" / (std::string(header, 12))) << "x";
  }
  g_listPath = g_root / "FILES" / "DIR1.TXT";
  std::ofstream(g_listPath, std::ios::binary) << list;

  setenv("DOS_DRIVE_C", g_root.c_str(), 1);
  chdir(g_root.c_str());
  kit::SetReaderBbsDirectory("C:\\BBS");
}

int Shell(const std::string& command) {
  const int status = std::system(("LC_ALL=C " + command).c_str());
  return WEXITSTATUS(status);
}

void ReadForward(benchmark::State& state) {
  auto entry = std::make_unique<kit::FileListEntry>();
  std::int64_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (auto r = kit::GetFileEntry(1, 1, *entry, true); r == kit::kEntryRead;
         r = kit::GetFileEntry(1, 1, *entry, false))
      ++entries;
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["MB_read"] = static_cast<double>(kit::ReaderStats().ListBytesRead) / 1e6 / state.iterations();
  kit::ReaderStats() = {};
}

void ReadBackward(benchmark::State& state) {
  auto entry = std::make_unique<kit::FileListEntry>();
  std::int64_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    for (auto r = kit::GetFileEntryBackward(1, 1, *entry, true); r == kit::kEntryRead;
         r = kit::GetFileEntryBackward(1, 1, *entry, false))
      ++entries;
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["MB_read"] = static_cast<double>(kit::ReaderStats().ListBytesRead) / 1e6 / state.iterations();
  kit::ReaderStats() = {};
}

void KeywordSearch(benchmark::State& state) {
  auto entry = std::make_unique<kit::FileListEntry>();
  std::int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (auto r = kit::SearchFileEntries(1, 1, *entry, kKeyword, "|15", "|07", true); r == kit::kEntryRead;
         r = kit::SearchFileEntries(1, 1, *entry, kKeyword, "|15", "|07", false))
      ++hits;
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void Peer(benchmark::State& state, const std::string& command) {
  int count = 0;
  for (auto _ : state) {
    const std::string out = (g_root / "count.txt").string();
    Shell(command + " > " + out);
    std::ifstream(out) >> count;
  }
  state.counters["count"] = count;
}

void GrepHeaders(benchmark::State& state) { Peer(state, "grep -c '^[^ >^.]' " + g_listPath.string()); }
void TacGrepHeaders(benchmark::State& state) {
  Peer(state, "tac " + g_listPath.string() + " | LC_ALL=C grep -c '^[^ >^.]'");
}
void GrepKeyword(benchmark::State& state) {
  // Entries with the word, not lines: grep the lines, the reader counts
  // entries; each entry here has the word at most once.
  Peer(state, std::string("grep -ci ") + kKeyword + " " + g_listPath.string());
}

// Keeps the real time of every run and prints the ratios at the end.
class RatioReporter : public bench::RatioReporter {
 public:
  void Finalize() override {
    bench::RatioReporter::Finalize();
    const std::pair<const char*, const char*> pairs[] = {
        {"ReadForward", "GrepHeaders"}, {"ReadBackward", "TacGrepHeaders"}, {"KeywordSearch", "GrepKeyword"}};
    std::printf("\nFile list of %d entries, %ju bytes%s:\n", kEntries,
                static_cast<std::uintmax_t>(fs::file_size(g_listPath)), g_withFiles ? ", every file on disk" : "");
    for (const auto& [ours, peer] : pairs) {
      const auto a = Find(ours), b = Find(peer);
      if (a < 0 || b <= 0) continue;
      std::printf("  %-14s %10.1f ms  = %7.1f x %-15s (%7.2f ms)   %.2f us an entry\n", ours, a, a / b, peer, b,
                  a * 1000.0 / kEntries);
    }
  }
};

}  // namespace

BENCHMARK(ReadForward)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(GrepHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ReadBackward)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(TacGrepHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(KeywordSearch)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(GrepKeyword)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  bench::Initialize(argc, argv,
                    {{"--with-files", [](const std::string&) { g_withFiles = true; }},
                     {"--entries=", [](const std::string& v) { kEntries = std::stoi(v); }}});
  WriteBbs();
  RatioReporter reporter;
  bench::RunAndRemove(reporter, g_root);
  return 0;
}
