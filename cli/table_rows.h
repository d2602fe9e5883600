// One output row per table row: its cells split, its items grouped, its kept
// columns copied.
#pragma once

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

// Appends the row of table row `item`, whose bytes start at `data`; with
// checks, its warnings are added to `tally`.
void append_table_row(const Item& item, const char* data, std::string_view source, const RowOptions& options,
                      TableScratch& scratch, std::string& text, CheckTally* tally = nullptr);

}  // namespace rehabcmg::cli
