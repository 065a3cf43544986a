// The Google Benchmark side of the benches: a console reporter that keeps
// the real time of every run for the ratios printed at the end, and the
// start-up that takes a bench's own options out of the command line.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Keeps each run's real time in the benchmark's own unit; a bench derives
// from it and prints its figures in Finalize, after the base's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  // The time of the benchmark named, whatever its arguments; -1 when it
  // has not run.
  double Find(const std::string& prefix) const {
    for (const auto& [name, value] : times_)
      if (name.rfind(prefix + "/", 0) == 0 || name == prefix) return value;
    return -1;
  }

 private:
  std::map<std::string, double> times_;
};

// One of a bench's own options: "--name=" takes the rest of the argument
// as its value, a name without '=' is a flag given whole.
struct Option {
  const char* name;
  std::function<void(const std::string& value)> take;
};

// Takes the bench's options out of argv and gives the rest to Google
// Benchmark.
inline void Initialize(int argc, char** argv, std::initializer_list<Option> options) {
  std::vector<char*> args;
  if (argc > 0) args.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool taken = false;
    for (const Option& option : options) {
      const std::size_t n = std::strlen(option.name);
      const bool valued = n > 0 && option.name[n - 1] == '=';
      if (valued ? arg.rfind(option.name, 0) == 0 : arg == option.name) {
        option.take(arg.substr(valued ? n : arg.size()));
        taken = true;
        break;
      }
    }
    if (!taken) args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

// Runs the benchmarks asked for through the reporter, then removes the
// bench's scratch folder.
inline void RunAndRemove(benchmark::BenchmarkReporter& reporter, const std::filesystem::path& root) {
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace bench
