// A console reporter that also keeps each benchmark's items per second, so that
// a benchmark program can print rates and ratios of the same run at its end.
// With --benchmark_repetitions the median of the repetitions is kept.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace rehabcmg::bench {

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.run_name.str()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Items per second of the benchmark `name` (with its arguments, e.g.
  // "BM_CMG_400/1000"); 0 when it did not run.
  double Rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> rates_;
};

// The main program of a benchmark: runs the benchmarks the command line
// selects through a RateReporter, then `summary(reporter)` prints what the run
// measured. Returns the program's exit status.
template <typename Summary>
int run_benchmarks(int argc, char** argv, Summary summary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace rehabcmg::bench
