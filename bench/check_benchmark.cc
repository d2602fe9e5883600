// What the checks cost beside the grouping they come with: CMG_400, then
// rehabcmg_check (with and without normalising codes) on the same realistic
// mix of records, in the same run. The mix has the warnings real data has
// (codes past the tenth field in the rule sets that read ten, bowel codes the
// scoring does not know), so the check's text writing is measured too.
//
//   build/bench/check_benchmark [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"

namespace {

const std::vector<std::string>& mix() {
  static const std::vector<std::string> records = rehabcmg::testing::assessment_mix(1000);
  return records;
}

void BM_CMG_400(benchmark::State& state) {
  const auto& records = mix();
  char result[6], motor[7], grouper_version[5], library_version[5];
  int32_t code, cognitive, age;
  std::size_t i = 0;
  for (auto _ : state) {
    CMG_400(records[i].c_str(), result, &code, motor, &cognitive, &age, grouper_version, library_version);
    benchmark::DoNotOptimize(result);
    if (++i == records.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CMG_400);

void BM_Check(benchmark::State& state) {
  const auto& records = mix();
  const auto options = static_cast<uint32_t>(state.range(0));
  std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS);
  rehabcmg_result result;
  std::size_t count = 0, total = 0, i = 0;
  for (auto _ : state) {
    rehabcmg_check(records[i].c_str(), options, &result, warnings.data(), warnings.size(), &count);
    benchmark::DoNotOptimize(result);
    total += count;
    if (++i == records.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["warnings_per_record"] =
      benchmark::Counter(static_cast<double>(total) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Check)->Arg(0)->Arg(REHABCMG_NORMALIZE_CODES);

void print_ratios(const rehabcmg::bench::RateReporter& reporter) {
  const double plain = reporter.Rate("BM_CMG_400");
  std::printf("\nrecords/s on one core, same run:\n");
  for (const char* name : {"BM_CMG_400", "BM_Check/0", "BM_Check/1"}) {
    const double rate = reporter.Rate(name);
    if (rate <= 0) continue;
    std::printf("  %-12s %12.0f", name, rate);
    if (plain > 0) std::printf("  %5.2fx CMG_400", rate / plain);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) { return rehabcmg::bench::run_benchmarks(argc, argv, print_ratios); }
