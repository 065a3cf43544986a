/*
 * Builds repeatable input for the benchmarks and turns clock readings into seconds. The sample BBS
 * has to be written before its binary records are patched: each patch reads a whole file, changes
 * bytes at fixed offsets and writes it back. No state is kept here between calls.
 */
#include "bench_support.h"

#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "bbs_record_bytes.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace bench {

fs::path MakeTempRoot(const std::string& pattern) {
  std::vector<char> templ(pattern.begin(), pattern.end());
  // mkdtemp fills in the X's in place, so it needs a writable copy ending in NUL.
  templ.push_back('\0');
  if (!mkdtemp(templ.data())) return {};
  return fs::path(templ.data());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

double CpuSeconds(const rusage& usage) { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }

std::string PseudoRandomBytes(std::size_t size, unsigned seed) {
  std::string d(size, '\0');
  unsigned x = seed;
  for (auto& c : d) {
    x = x * 1103515245u + 12345u;
    // The low bits of this generator repeat quickly (the lowest just alternates), so bits 16 to 23
    // are used.
    c = static_cast<char>(x >> 16);
  }
  return d;
}

bool WriteSampleBbsWithBenchArea(const fs::path& root) {
  if (testing_support::WriteSampleBbs(MAKE_SAMPLE_BBS_PATH, root).exitCode != 0) return false;
  std::string confer = testing_support::ReadFileBytes(root / "BBS" / "CONFER.CFG");
  testing_support::PutString(confer, 17 + 67, "C:\\BENCH\\");
  confer[693] = 0;
  testing_support::WriteFileBytes(root / "BBS" / "CONFER.CFG", confer);
  fs::create_directories(root / "BENCH");
  return true;
}

void SetDoorArgument(const fs::path& root, const std::string& argument) {
  const fs::path drop = root / "BBS" / "HCNDOOR.DA1";
  std::string d = testing_support::ReadFileBytes(drop);
  // Clearing all 61 bytes first keeps the tail of a longer, earlier argument from surviving; the
  // equal length leaves later offsets unmoved.
  d.replace(1322, 61, std::string(61, '\0'));
  testing_support::PutString(d, 1322, argument);
  testing_support::WriteFileBytes(drop, d);
}

std::string BenchListEntry(int i, int year) {
  char header[64];
  // Days stop at 28, valid in every month. Entry 3 with year 90 gives F0000003.ZIP, P, 900404.
  std::snprintf(header, sizeof header, "F%07d.ZIP    %c %02d%02d%02d", i, i % 7 == 3 ? 'P' : 'F', year, 1 + i % 12,
                1 + i % 28);
  std::string entry = header;
  entry += "\r\n A program for serial ports, release " + std::to_string(i % 10) + ".\r\n";
  if (i % 3 != 0) entry += " Source code and examples for DOS, upload number " + std::to_string(i) + ".\r\n";
  return entry;
}

}  // namespace bench
