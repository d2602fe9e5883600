// What counting a batch into a summary costs beside grouping it: rows/s of
// rehabcmg_group_records and of rehabcmg_summary_add on the same realistic
// mix of records (their results, discharge dates and warnings), in the same
// run, with weights by rule set for every CMG so that each stay is weighed;
// and of rehabcmg_summary_add_typed_table, which groups and counts a table in
// one call, beside rehabcmg_group_typed_table on the same table.
//
//   build/bench/summary_benchmark [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "rehabcmg/rehabcmg.h"
#include "src/grouper/date_bands.h"
#include "src/summary/cmg_catalog.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"

namespace {

constexpr std::size_t kRows = 20000;

struct Batch {
  std::string block;  // the records back to back, REHABCMG_RECORD_LENGTH bytes each
  std::vector<rehabcmg_result> results;
  std::vector<std::int32_t> discharges;
  std::vector<std::vector<rehabcmg_warning>> warnings;
  rehabcmg_weights* weights = nullptr;
};

const Batch& batch() {
  static const Batch b = [] {
    Batch made;
    const std::vector<std::string> records = rehabcmg::testing::assessment_mix(kRows);
    const rehabcmg_item& r40 = rehabcmg_items(nullptr)[rehabcmg_item_index("R40", 3)];
    for (const std::string& record : records) {
      std::string padded = record;
      padded.resize(REHABCMG_RECORD_LENGTH, ' ');
      made.block += padded;
      made.discharges.push_back(std::stoi(padded.substr(static_cast<std::size_t>(r40.position - 1), 8)));
      std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS);
      rehabcmg_result result;
      size_t count = 0;
      rehabcmg_check(record.c_str(), 0, &result, warnings.data(), warnings.size(), &count);
      warnings.resize(count);
      made.warnings.push_back(std::move(warnings));
    }
    made.results.resize(kRows);
    rehabcmg_group_records(made.block.data(), REHABCMG_RECORD_LENGTH, kRows, made.results.data());
    std::string csv = "rule_set,cmg,tier,relative_weight\n";
    for (const rehabcmg::DateBand& band : rehabcmg::date_bands) {
      for (int cmg = 1; cmg < rehabcmg::summary::kCmgCount; ++cmg) {
        for (char tier : rehabcmg::summary::kTierLetters) {
          csv += std::string(band.version) + "," + std::string(rehabcmg::summary::cmg_name(cmg)) + "," + tier + ",1.25\n";
        }
      }
    }
    char message[REHABCMG_MESSAGE_SIZE];
    made.weights = rehabcmg_weights_read(csv.data(), csv.size(), message, sizeof message);
    if (made.weights == nullptr) {
      std::fprintf(stderr, "weights: %s\n", message);
      std::exit(1);
    }
    return made;
  }();
  return b;
}

void BM_GroupRecords(benchmark::State& state) {
  const Batch& b = batch();
  std::vector<rehabcmg_result> results(kRows);
  for (auto _ : state) {
    rehabcmg_group_records(b.block.data(), REHABCMG_RECORD_LENGTH, kRows, results.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_GroupRecords);

// Every row's result added, without (0) and with (1) its warnings.
void BM_SummaryAdd(benchmark::State& state) {
  const Batch& b = batch();
  const bool checked = state.range(0) == 1;
  rehabcmg_summary* summary = rehabcmg_summary_new(b.weights);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kRows; ++i) {
      rehabcmg_summary_add(summary, REHABCMG_INPUT_RECORD, &b.results[i], b.discharges[i], nullptr,
                           b.warnings[i].data(), checked ? static_cast<std::int64_t>(b.warnings[i].size()) : -1);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
  rehabcmg_summary_free(summary);
}
BENCHMARK(BM_SummaryAdd)->Arg(0)->Arg(1);

// The same stays as a table of text columns, one per item.
struct Table {
  std::vector<std::string> names = rehabcmg::testing::item_names();
  std::vector<std::vector<std::string>> cells = std::vector<std::vector<std::string>>(names.size());
  std::vector<std::vector<const char*>> values = std::vector<std::vector<const char*>>(names.size());
  std::vector<rehabcmg_typed_column> columns = std::vector<rehabcmg_typed_column>(names.size());
};

const Table& table() {
  static const Table t = [] {
    Table made;
    for (const std::string& record : rehabcmg::testing::assessment_mix(kRows)) {
      const rehabcmg::testing::ItemRow row = rehabcmg::testing::item_row(record);
      for (std::size_t c = 0; c < made.names.size(); ++c) made.cells[c].push_back(row[c]);
    }
    for (std::size_t c = 0; c < made.names.size(); ++c) {
      for (const std::string& cell : made.cells[c]) made.values[c].push_back(cell.c_str());
      made.columns[c].name = made.names[c].c_str();
      made.columns[c].values = made.values[c].data();
      made.columns[c].type = REHABCMG_CELLS_TEXT;
    }
    return made;
  }();
  return t;
}

void BM_GroupTypedTable(benchmark::State& state) {
  const Table& t = table();
  std::vector<rehabcmg_result> results(kRows);
  for (auto _ : state) {
    rehabcmg_group_typed_table(t.columns.data(), t.columns.size(), kRows, results.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}
BENCHMARK(BM_GroupTypedTable);

// The table grouped and counted in one call, without (0) and with (2,
// REHABCMG_CHECK_ROWS) the checks.
void BM_SummaryAddTypedTable(benchmark::State& state) {
  const Table& t = table();
  rehabcmg_summary* summary = rehabcmg_summary_new(batch().weights);
  for (auto _ : state) {
    rehabcmg_summary_add_typed_table(summary, t.columns.data(), t.columns.size(), kRows, 0,
                                     static_cast<std::uint32_t>(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
  rehabcmg_summary_free(summary);
}
BENCHMARK(BM_SummaryAddTypedTable)->Arg(0)->Arg(REHABCMG_CHECK_ROWS);

// The JSON of the whole batch's summary, with small counts hidden
// (min_cell 11) and without (1): what hiding the counts costs at the end.
void BM_SummaryJson(benchmark::State& state) {
  const Batch& b = batch();
  rehabcmg_summary* summary = rehabcmg_summary_new(b.weights);
  for (std::size_t i = 0; i < kRows; ++i) {
    rehabcmg_summary_add(summary, REHABCMG_INPUT_RECORD, &b.results[i], b.discharges[i], nullptr,
                         b.warnings[i].data(), static_cast<std::int64_t>(b.warnings[i].size()));
  }
  std::vector<char> out(static_cast<std::size_t>(rehabcmg_summary_json(summary, 1, nullptr, 0)) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rehabcmg_summary_json(summary, state.range(0), out.data(), out.size()));
  }
  state.SetLabel(std::to_string(out.size()) + " bytes");
  rehabcmg_summary_free(summary);
}
BENCHMARK(BM_SummaryJson)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond);

void print_rates(const rehabcmg::bench::RateReporter& reporter) {
  const double grouping = reporter.Rate("BM_GroupRecords");
  std::printf("\nrows/s on one core, same run (%zu rows):\n", kRows);
  for (const char* name : {"BM_GroupRecords", "BM_SummaryAdd/0", "BM_SummaryAdd/1"}) {
    const double rate = reporter.Rate(name);
    if (rate <= 0) continue;
    std::printf("  %-16s %12.0f", name, rate);
    if (grouping > 0 && rate != grouping) {
      std::printf("  adds %4.1f%% to the time of grouping", 100.0 * grouping / rate);
    }
    std::printf("\n");
  }
  // A table counted in one call groups it too: its rate beside grouping alone.
  const double table_grouping = reporter.Rate("BM_GroupTypedTable");
  for (const char* name : {"BM_GroupTypedTable", "BM_SummaryAddTypedTable/0", "BM_SummaryAddTypedTable/2"}) {
    const double rate = reporter.Rate(name);
    if (rate <= 0) continue;
    std::printf("  %-16s %12.0f", name, rate);
    if (table_grouping > 0 && rate != table_grouping) {
      std::printf("  %4.1f%% of the rate of grouping the table", 100.0 * rate / table_grouping);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) { return rehabcmg::bench::run_benchmarks(argc, argv, print_rates); }
