// One output row per table row: its cells split, its items grouped, its kept
// columns copied.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/checked_rows.h"
#include "cli/input_reader.h"
#include "cli/row_format.h"

namespace rehabcmg::cli {

struct RowOptions {
  Format format = Format::csv;
  bool explain = false;
  KeptColumns kept;  // --keep
  bool check = false;            // --check: a warnings column, and a tally
  bool normalize_codes = false;  // --normalize-codes (which checks too)
};

// Working space reused from row to row by one thread.
struct TableScratch {
  std::vector<std::string_view> cells;
  std::string unquoted;
  std::vector<std::optional<std::string_view>> kept;
  std::vector<rehabcmg_warning> warnings;
};

// What is done with the row of each item grouped: written, or counted.
using RowSink = std::function<void(const RowInput&)>;

// Groups table row `item`, whose bytes start at `data`, and hands its row to
// `take`; with checks, its warnings are added to `tally`.
void group_table_row(const Item& item, const char* data, std::string_view source, const RowOptions& options,
                     TableScratch& scratch, const RowSink& take, CheckTally* tally = nullptr);

}  // namespace rehabcmg::cli
