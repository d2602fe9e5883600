// The CMG relative weights of a year, read once from the CSV text a user
// supplies, for the case-mix index. A weight is kept exactly, as millionths:
// sums of weights then do not depend on the order in which stays are added or
// accumulators merged.
//
// The text: a header row naming the columns (case and the blanks around a
// name do not matter; other columns are ignored)
//   cmg              four digits, e.g. 0101
//   tier             A, B, C or D
//   relative_weight  a decimal number above 0 with at most 6 decimals, e.g. 1.2345
// and, optionally, one key column: rule_set (a rule set's version, e.g. 4.00)
// or fiscal_year (e.g. 2025; October 2024 to September 2025). Without a key
// a weight applies to every stay of its CMG and tier. Cells are separated by
// commas and may be quoted ("..."); lines end with LF or CRLF; blank lines and
// a UTF-8 byte-order mark are skipped. Rows of a CMG the grouper never gives
// (e.g. 5001) are read and counted but never used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/summary/cmg_catalog.h"

namespace rehabcmg::summary {

enum class WeightKey { none, rule_set, fiscal_year };

class WeightTable {
 public:
  // Reads `text`; returns "" and fills the table, or the reason it cannot be
  // read in the library's words (with the line number). Allocates.
  std::string read(std::string_view text);

  WeightKey key() const { return key_; }
  std::int64_t rows() const { return rows_; }
  std::int64_t rows_unused() const { return rows_unused_; }

  // The weight in millionths of CMG `cmg` (catalog number) and tier `tier`
  // under key `key` (a rule set's index, a fiscal year's index from
  // kFirstFiscalYear, or 0 without a key), or 0 when the table has none.
  std::int64_t weight(int key, int cmg, int tier) const {
    return micro_[(static_cast<std::size_t>(key) * kCmgCount + static_cast<std::size_t>(cmg)) * kTierCount +
                  static_cast<std::size_t>(tier)];
  }
  int key_count() const;

 private:
  WeightKey key_ = WeightKey::none;
  std::int64_t rows_ = 0;
  std::int64_t rows_unused_ = 0;
  std::vector<std::int64_t> micro_;
  std::vector<std::int32_t> line_;  // where each weight was given, for the message of a repeat
};

// A decimal text as millionths, or -1 when it is no number of at most 6
// decimals from 0.000001 to 1,000,000.
std::int64_t decimal_millionths(std::string_view text);

}  // namespace rehabcmg::summary
