// Rows of a table filled a block at a time, column by column, for the
// library's functions that group a whole table: each column is read in order
// and its layout decided once per block, and numbers are placed by a loop of
// their type. A row the block marks unusable is filled again alone
// (fill_row) by a caller that needs its message.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/assessment.h"
#include "src/table_input/row_binding.h"

namespace rehabcmg::table_input {

// Rows are grouped in blocks: the block's fields are filled column by column,
// so that each column is read in order and its layout decided once per block,
// then each row of the block is grouped. A block's fields stay in the cache.
inline constexpr size_t kBlockRows = 64;

struct Block {
  rehabcmg::Assessment fields[kBlockRows];
  bool unusable[kBlockRows];
  RowError errors_seen;  // the description of the last refused value (only rows' codes are kept)
  size_t first;          // the table row of the block's first row
  size_t rows;
};

template <typename CellAt>
void place_column(int field, CellAt cell_at, Block& block) {
  for (size_t r = 0; r < block.rows; ++r) {
    if (!rehabcmg::table_input::place_value(field, cell_at(block.first + r), block.fields[r], block.errors_seen)) {
      block.unusable[r] = true;
    }
  }
}

inline void place_text_column(int field, const rehabcmg_column& column, Block& block) {
  if (column.values != nullptr && column.lengths != nullptr) {
    place_column(
        field,
        [&column](size_t row) {
          const char* value = column.values[row];
          return value == nullptr ? std::string_view() : std::string_view(value, column.lengths[row]);
        },
        block);
  } else if (column.values != nullptr) {
    place_column(
        field,
        [&column](size_t row) {
          const char* value = column.values[row];
          return value == nullptr ? std::string_view() : std::string_view(value);
        },
        block);
  } else if (column.cells != nullptr) {
    const size_t stride = column.stride == 0 ? column.width : column.stride;
    place_column(
        field, [&column, stride](size_t row) { return std::string_view(column.cells + row * stride, column.width); },
        block);
  }
}

inline void place_block_column(int field, const rehabcmg_column& column, Block& block) {
  place_text_column(field, column, block);
}

// A column of numbers for an item that takes them, its type decided once: a
// whole number's digits are placed at once, and any other cell (a number that
// is not whole, NaN, infinite) goes the way of every typed cell, with its
// message. `load(row, value)` is false for a missing cell.
template <typename Load>
void place_number_column(int field, const rehabcmg_typed_column& column, Block& block, Load load) {
  for (size_t r = 0; r < block.rows; ++r) {
    if (block.unusable[r]) continue;
    const size_t row = block.first + r;
    if (marked_missing(column.validity, row)) continue;
    int64_t whole;
    switch (load(row, whole)) {
      case TypedCell::missing: continue;
      case TypedCell::text: {
        char digits[kTypedTextSize];
        const size_t n = write_digits(whole, digits);
        if (!place_plain_value(field, std::string_view(digits, n), block.fields[r], block.errors_seen)) {
          block.unusable[r] = true;
        }
        continue;
      }
      case TypedCell::unusable:
        if (!place_cell(column, row, field, block.fields[r], block.errors_seen)) block.unusable[r] = true;
        continue;
    }
  }
}

// The `load` of place_number_column for a column of integers of type T, whose
// missing marker `Missing(column, value)` tells (a template argument, so that
// it is read inline).
template <typename T, bool (*Missing)(const rehabcmg_typed_column&, T)>
[[gnu::always_inline]] inline auto integer_cells(const rehabcmg_typed_column& column) {
  return [&column](size_t row, int64_t& whole) {
    const auto v = cell_value<T>(column, row);
    if (Missing(column, v)) return TypedCell::missing;
    whole = v;
    return TypedCell::text;
  };
}

// Whether a typed column was placed by a loop of its type; false leaves it to
// the cell-by-cell reading.
inline bool place_numbers(int field, const rehabcmg_typed_column& column, Block& block) {
  if (column.data == nullptr || !takes_numbers(field)) return false;
  switch (column.type) {
    case REHABCMG_CELLS_INT32:
      place_number_column(field, column, block, integer_cells<int32_t, int32_missing>(column));
      return true;
    case REHABCMG_CELLS_INT64:
      place_number_column(field, column, block, integer_cells<int64_t, int64_missing>(column));
      return true;
    case REHABCMG_CELLS_DOUBLE:
      place_number_column(field, column, block, [&](size_t row, int64_t& whole) {
        const auto v = cell_value<double>(column, row);
        if (double_missing(column, v)) return TypedCell::missing;
        if (v != v) return TypedCell::unusable;
        if (!(std::fabs(v) < 9.0e18) || v != std::trunc(v)) return TypedCell::unusable;
        whole = static_cast<int64_t>(v);
        return TypedCell::text;
      });
      return true;
    default: return false;
  }
}

inline void place_block_column(int field, const rehabcmg_typed_column& column, Block& block) {
  if (column.type == REHABCMG_CELLS_TEXT && column.validity == nullptr) {
    place_text_column(field, text_layout(column), block);
    return;
  }
  if (place_numbers(field, column, block)) return;
  for (size_t r = 0; r < block.rows; ++r) {
    if (block.unusable[r]) continue;
    if (!place_cell(column, block.first + r, field, block.fields[r], block.errors_seen)) block.unusable[r] = true;
  }
}

template <typename Column>
void fill_block(const Column* columns, const Bindings& bound, Block& block) {
  for (size_t r = 0; r < block.rows; ++r) {
    block.fields[r] = kBlankAssessment;
    block.unusable[r] = false;
  }
  if (item_repeated(bound, block.errors_seen)) {
    std::fill_n(block.unusable, block.rows, true);
    return;
  }
  for (int i = 0; i < bound.count; ++i) place_block_column(bound.field[i], columns[bound.column[i]], block);
}

}  // namespace rehabcmg::table_input
