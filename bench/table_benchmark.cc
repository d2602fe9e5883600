// Throughput of the table entry points on realistic assessments, beside
// CMG_400 on the same assessments as fixed-width records, in the same run.
//
//   build/bench/table_benchmark [--benchmark_repetitions=5] [--benchmark_filter=...]
//
// The assessments are the realistic mix of the grouping benchmark, 1,000 (they
// stay in the processor's caches) and 20,000. Each record becomes a table row
// of its 66 item values without the blanks around them
// (tests/support/assessment_table.h), held in the layouts a caller hands over:
//   - one pointer per row and a length per row for each column (R character
//     vectors, database rows);
//   - fixed-width cells, NUL-padded, one contiguous buffer per column as wide as
//     its longest value (a numpy "S" array);
//   - item names and NUL-terminated values, one call per assessment;
//   - typed columns, as a data frame reader gives them: a column of the codes
//     (R21A, R24A to R24Y) or of any value that is not a whole number stays
//     text; one of whole numbers is int64, or double with NaN for its missing
//     cells when it has any (pandas' read_csv).
// Before the run every layout is grouped once and compared with CMG_400's
// outputs for the same records; a difference stops the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"

namespace {

constexpr double kTargetRowsPerSecond = 2000000;

// One mix of assessments in every layout measured.
struct Tables {
  std::vector<std::string> records;
  std::string record_block;  // the records back to back, REHABCMG_RECORD_LENGTH bytes each
  std::vector<rehabcmg::testing::ItemRow> rows;
  std::vector<std::string> names;
  std::vector<const char*> name_pointers;

  // One pointer per row, with lengths.
  std::vector<std::vector<const char*>> values;
  std::vector<std::vector<size_t>> lengths;
  std::vector<rehabcmg_column> pointer_columns;

  // Fixed-width cells.
  std::vector<std::string> cells;
  std::vector<rehabcmg_column> cell_columns;

  // Item names and values, row after row (rows.size() * names.size() pointers).
  std::vector<const char*> item_values;

  // Typed columns: numbers where a reader would make them numbers.
  std::vector<std::vector<std::int64_t>> integers;
  std::vector<std::vector<double>> doubles;
  std::vector<rehabcmg_typed_column> typed_columns;
  std::size_t numeric_columns = 0;
};

// Whether a value is a whole number a reader would read as one: digits only.
bool is_digits(const std::string& value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void add_typed_columns(Tables& t) {
  const std::size_t columns = t.names.size(), count = t.rows.size();
  t.integers.resize(columns);
  t.doubles.resize(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    const int32_t item = rehabcmg_item_index(t.names[c].c_str(), t.names[c].size());
    const int32_t kind = rehabcmg_items(nullptr)[item].kind;
    bool numbers = kind != REHABCMG_ITEM_IMPAIRMENT_GROUP && kind != REHABCMG_ITEM_DIAGNOSIS_CODE;
    bool missing = false, any = false;
    for (const auto& row : t.rows) {
      if (row[c].empty()) {
        missing = true;
      } else {
        any = true;
        numbers = numbers && is_digits(row[c]);
      }
    }
    rehabcmg_typed_column column{};
    column.name = t.name_pointers[c];
    if (!numbers || !any) {
      column.type = REHABCMG_CELLS_TEXT;
      column.values = t.values[c].data();
      column.lengths = t.lengths[c].data();
    } else if (!missing) {
      for (const auto& row : t.rows) t.integers[c].push_back(std::strtoll(row[c].c_str(), nullptr, 10));
      column.type = REHABCMG_CELLS_INT64;
      column.data = t.integers[c].data();
      ++t.numeric_columns;
    } else {
      for (const auto& row : t.rows) {
        t.doubles[c].push_back(row[c].empty() ? std::nan("") : std::strtod(row[c].c_str(), nullptr));
      }
      column.type = REHABCMG_CELLS_DOUBLE;
      column.missing = REHABCMG_MISSING_NAN;
      column.data = t.doubles[c].data();
      ++t.numeric_columns;
    }
    t.typed_columns.push_back(column);
  }
  (void)count;
}

Tables make_tables(std::size_t count) {
  Tables t;
  t.records = rehabcmg::testing::assessment_mix(count);
  for (const std::string& record : t.records) {
    std::string padded = record;
    padded.resize(REHABCMG_RECORD_LENGTH, ' ');
    t.record_block += padded;
    t.rows.push_back(rehabcmg::testing::item_row(record));
  }
  t.names = rehabcmg::testing::item_names();
  for (const std::string& name : t.names) t.name_pointers.push_back(name.c_str());

  const std::size_t columns = t.names.size();
  t.values.resize(columns);
  t.lengths.resize(columns);
  t.cells.resize(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    std::size_t width = 1;
    for (const auto& row : t.rows) width = std::max(width, row[c].size());
    t.cells[c].assign(width * count, '\0');
    for (std::size_t r = 0; r < count; ++r) {
      const std::string& value = t.rows[r][c];
      t.values[c].push_back(value.c_str());
      t.lengths[c].push_back(value.size());
      std::memcpy(t.cells[c].data() + r * width, value.data(), value.size());
    }
    t.pointer_columns.push_back({t.name_pointers[c], t.values[c].data(), t.lengths[c].data(), nullptr, 0, 0});
    t.cell_columns.push_back({t.name_pointers[c], nullptr, nullptr, t.cells[c].data(), width, width});
  }
  for (const auto& row : t.rows) {
    for (const std::string& value : row) t.item_values.push_back(value.c_str());
  }
  add_typed_columns(t);
  return t;
}

// The outputs of CMG_400 for a record, as the batch functions return them.
rehabcmg_result group_record(const std::string& record) {
  rehabcmg_result r{};
  CMG_400(record.c_str(), r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
          r.grouper_version, r.library_version);
  return r;
}

bool same(const rehabcmg_result& a, const rehabcmg_result& b) {
  return a.return_code == b.return_code && a.cognitive_score == b.cognitive_score && a.age == b.age &&
         std::strcmp(a.result, b.result) == 0 && std::strcmp(a.motor_score, b.motor_score) == 0 &&
         std::strcmp(a.grouper_version, b.grouper_version) == 0 &&
         std::strcmp(a.library_version, b.library_version) == 0;
}

// Every layout groups every row as CMG_400 groups its record.
void check(const Tables& t) {
  const std::size_t n = t.records.size();
  std::vector<rehabcmg_result> records(n), pointers(n), cells(n), items(n), typed(n);
  rehabcmg_group_records(t.record_block.data(), REHABCMG_RECORD_LENGTH, n, records.data());
  rehabcmg_group_typed_table(t.typed_columns.data(), t.typed_columns.size(), n, typed.data());
  rehabcmg_group_table(t.pointer_columns.data(), t.pointer_columns.size(), n, pointers.data());
  rehabcmg_group_table(t.cell_columns.data(), t.cell_columns.size(), n, cells.data());
  std::size_t grouped = 0;
  for (std::size_t i = 0; i < n; ++i) {
    rehabcmg_group_items(t.name_pointers.data(), t.item_values.data() + i * t.names.size(), t.names.size(),
                         &items[i], nullptr, 0);
    const rehabcmg_result expected = group_record(t.records[i]);
    if (!same(records[i], expected) || !same(pointers[i], expected) || !same(cells[i], expected) ||
        !same(items[i], expected) || !same(typed[i], expected)) {
      std::fprintf(stderr, "row %zu of %zu groups differently from its record\n", i, n);
      std::exit(1);
    }
    if (expected.return_code == REHABCMG_GROUPED) ++grouped;
  }
  std::printf("%zu assessments: every layout groups as CMG_400 (%zu grouped, %zu screened out; %zu of %zu "
              "columns typed as numbers)\n",
              n, grouped, n - grouped, t.numeric_columns, t.typed_columns.size());
}

// 1,000 rows stay in the processor's caches; 20,000 do not.
const Tables& tables(std::int64_t size) {
  static const Tables small = [] {
    Tables t = make_tables(1000);
    check(t);
    return t;
  }();
  static const Tables large = [] {
    Tables t = make_tables(20000);
    check(t);
    return t;
  }();
  return size <= 1000 ? small : large;
}

void BM_CMG_400(benchmark::State& state) {
  const auto& records = tables(state.range(0)).records;
  rehabcmg_result r;
  std::size_t i = 0;
  for (auto _ : state) {
    CMG_400(records[i].c_str(), r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
            r.grouper_version, r.library_version);
    benchmark::DoNotOptimize(r);
    if (++i == records.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CMG_400)->Arg(1000)->Arg(20000);

// The whole mix per iteration, records back to back at a stride of 1615.
void BM_GroupRecords(benchmark::State& state) {
  const Tables& t = tables(state.range(0));
  std::vector<rehabcmg_result> results(t.records.size());
  for (auto _ : state) {
    rehabcmg_group_records(t.record_block.data(), REHABCMG_RECORD_LENGTH, t.records.size(), results.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.records.size()));
}
BENCHMARK(BM_GroupRecords)->Arg(1000)->Arg(20000);

// The whole table per iteration, one pointer and one length per cell.
void BM_GroupTable_Pointers(benchmark::State& state) {
  const Tables& t = tables(state.range(0));
  std::vector<rehabcmg_result> results(t.records.size());
  for (auto _ : state) {
    rehabcmg_group_table(t.pointer_columns.data(), t.pointer_columns.size(), t.records.size(), results.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.records.size()));
}
BENCHMARK(BM_GroupTable_Pointers)->Arg(1000)->Arg(20000);

// The whole table per iteration, fixed-width NUL-padded cells.
void BM_GroupTable_Cells(benchmark::State& state) {
  const Tables& t = tables(state.range(0));
  std::vector<rehabcmg_result> results(t.records.size());
  for (auto _ : state) {
    rehabcmg_group_table(t.cell_columns.data(), t.cell_columns.size(), t.records.size(), results.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.records.size()));
}
BENCHMARK(BM_GroupTable_Cells)->Arg(1000)->Arg(20000);

// The whole table per iteration, numbers in int64 and double columns.
void BM_GroupTypedTable(benchmark::State& state) {
  const Tables& t = tables(state.range(0));
  std::vector<rehabcmg_result> results(t.records.size());
  for (auto _ : state) {
    rehabcmg_group_typed_table(t.typed_columns.data(), t.typed_columns.size(), t.records.size(), results.data());
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.records.size()));
}
BENCHMARK(BM_GroupTypedTable)->Arg(1000)->Arg(20000);

// One call per assessment: its 66 item names and values.
void BM_GroupItems(benchmark::State& state) {
  const Tables& t = tables(state.range(0));
  const std::size_t items = t.names.size();
  rehabcmg_result r;
  std::size_t i = 0;
  for (auto _ : state) {
    rehabcmg_group_items(t.name_pointers.data(), t.item_values.data() + i * items, items, &r, nullptr, 0);
    benchmark::DoNotOptimize(r);
    if (++i == t.records.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GroupItems)->Arg(1000)->Arg(20000);

// The rates of the run, beside CMG_400's on the same assessments.
void print_rates(const rehabcmg::bench::RateReporter& reporter) {
  std::printf("\nrows/s on one core, same run:\n");
  for (const char* size : {"1000", "20000"}) {
    const double records = reporter.Rate(std::string("BM_CMG_400/") + size);
    for (const char* name :
         {"BM_CMG_400", "BM_GroupRecords", "BM_GroupTable_Pointers", "BM_GroupTable_Cells", "BM_GroupTypedTable",
          "BM_GroupItems"}) {
      const double rate = reporter.Rate(std::string(name) + "/" + size);
      if (rate <= 0) continue;
      std::printf("  %-24s %5s rows  %12.0f", name, size, rate);
      if (records > 0) std::printf("  %5.2fx CMG_400", rate / records);
      const std::string n = name;
      if (n.rfind("BM_GroupTable", 0) == 0 || n == "BM_GroupTypedTable") {
        std::printf("  %s the %.0f rows/s target", rate >= kTargetRowsPerSecond ? "meets" : "BELOW",
                    kTargetRowsPerSecond);
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return rehabcmg::bench::run_benchmarks(argc, argv, print_rates); }
