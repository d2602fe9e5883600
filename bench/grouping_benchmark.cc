// Throughput of the grouper on a realistic mix of records, beside a plain,
// literal model of the tier search (rows in table order, exclusion lists split
// for every row tested) in the same run.
//
//   build/bench/grouping_benchmark [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "src/grouper/assessment.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/tiering/tier_search.h"
#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"
#include "tests/grouper/tiering/literal_tier_model.h"

namespace {

// 1,000 distinct records (1.6 MB) stay in the processor's caches, as records do
// that were just read from a file; 20,000 (32 MB) do not.
const std::vector<std::string>& mix(std::int64_t size) {
  static const std::vector<std::string> small = rehabcmg::testing::assessment_mix(1000);
  static const std::vector<std::string> large = rehabcmg::testing::assessment_mix(20000);
  return size <= 1000 ? small : large;
}

// The whole grouping routine through the exported function.
void BM_CMG_400(benchmark::State& state) {
  const auto& records = mix(state.range(0));
  char result[6], motor[7], grouper_version[5], library_version[5];
  int32_t code, cognitive, age;
  std::size_t i = 0;
  for (auto _ : state) {
    CMG_400(records[i].c_str(), result, &code, motor, &cognitive, &age, grouper_version,
            library_version);
    benchmark::DoNotOptimize(result);
    if (++i == records.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CMG_400)->Arg(1000)->Arg(20000);

// The tier step alone: field extraction and the indexed tier search.
void BM_TierSearch(benchmark::State& state) {
  const auto& records = mix(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    rehabcmg::Assessment fields;
    rehabcmg::extract_fields(rehabcmg::RecordView{records[i]}, fields);
    const rehabcmg::DateBand* band = rehabcmg::band_of(rehabcmg::leading_integer(fields.DSCHGR_DT));
    benchmark::DoNotOptimize(rehabcmg::tiering::tier_search(fields, band, 1 + static_cast<int>(i % 21), nullptr));
    if (++i == records.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TierSearch)->Arg(1000)->Arg(20000);

// The same tier step through the literal model.
void BM_LiteralTierModel(benchmark::State& state) {
  const auto& records = mix(state.range(0));
  std::size_t i = 0;
  static const char* const kRics[21] = {"01", "02", "03", "04", "05", "06", "07",
                                        "08", "09", "10", "11", "12", "13", "14",
                                        "15", "16", "17", "18", "19", "20", "21"};
  for (auto _ : state) {
    rehabcmg::Assessment fields;
    rehabcmg::extract_fields(rehabcmg::RecordView{records[i]}, fields);
    const auto tier = rehabcmg::testing::literal_tier_search(
        fields.CMRBD_COND, rehabcmg::leading_integer(fields.DSCHGR_DT), kRics[i % 21]);
    benchmark::DoNotOptimize(tier.Tier_Code);
    if (++i == records.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiteralTierModel)->Arg(1000)->Arg(20000);

// The rates of the run and their ratios to the literal model.
void print_ratios(const rehabcmg::bench::RateReporter& reporter) {
  std::printf("\nrecords/s on one core, same run:\n");
  for (const char* size : {"1000", "20000"}) {
    const double literal = reporter.Rate(std::string("BM_LiteralTierModel/") + size);
    for (const char* name : {"BM_CMG_400", "BM_TierSearch", "BM_LiteralTierModel"}) {
      const double rate = reporter.Rate(std::string(name) + "/" + size);
      if (rate <= 0) continue;
      std::printf("  %-20s %5s records  %12.0f", name, size, rate);
      if (literal > 0) std::printf("  %7.1fx the literal model", rate / literal);
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return rehabcmg::bench::run_benchmarks(argc, argv, print_ratios); }
