// The exported grouping functions for assessments held as tables: a whole table
// column by column, one row of it with its message, or one assessment as item
// names and values. Columns of text and typed columns go through the same
// code; a typed column's cells become item text by the rule of typed_cells.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/table_input/row_binding.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"

namespace {

using namespace rehabcmg::table_input;

// Groups the row whose fields `fill` fills; a row that cannot be used gets
// kUnusableRow and `error`.
template <typename Fill>
int32_t group_row(Fill fill, rehabcmg_result& result, RowError& error, rehabcmg::GroupingTrace* trace = nullptr) {
  rehabcmg::Assessment fields;
  if (!fill(fields, error)) {
    rehabcmg::deliver_unusable(result);
    return rehabcmg::table_input::kUnusableRow;
  }
  rehabcmg::GroupingOutputs out;
  const int32_t code = rehabcmg::group_assessment(rehabcmg::rule_book(), fields, out, trace);
  rehabcmg::deliver(out, result);
  return code;
}

// Hands one row's outcome to the caller of a single-row function.
int32_t hand_back(int32_t code, const rehabcmg_result& grouped, const RowError& error, rehabcmg_result* result,
                  char* message, size_t message_size) {
  if (result != nullptr) *result = grouped;
  rehabcmg::copy_message(code == rehabcmg::table_input::kUnusableRow ? error.description : "", message,
                         message_size);
  return code;
}

// Rows are grouped in blocks: the block's fields are filled column by column,
// so that each column is read in order and its layout decided once per block,
// then each row of the block is grouped. A block's fields stay in the cache.
constexpr size_t kBlockRows = 64;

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

void place_text_column(int field, const rehabcmg_column& column, Block& block) {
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

void place_block_column(int field, const rehabcmg_column& column, Block& block) {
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
bool place_numbers(int field, const rehabcmg_typed_column& column, Block& block) {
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

void place_block_column(int field, const rehabcmg_typed_column& column, Block& block) {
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
    block.fields[r] = rehabcmg::table_input::kBlankAssessment;
    block.unusable[r] = false;
  }
  if (item_repeated(bound, block.errors_seen)) {
    std::fill_n(block.unusable, block.rows, true);
    return;
  }
  for (int i = 0; i < bound.count; ++i) place_block_column(bound.field[i], columns[bound.column[i]], block);
}

// Groups a whole table into `results`, and, when `explanations` is not NULL,
// explains each row into it.
template <typename Column>
int32_t group_table(const Column* columns, size_t column_count, size_t row_count, rehabcmg_result* results,
                    rehabcmg_explanation* explanations) {
  if ((columns == nullptr && column_count != 0) || (results == nullptr && row_count != 0)) return -1;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  const rehabcmg::GroupingTrace nothing_traced{};
  Block block;
  rehabcmg::GroupingTrace trace;
  for (block.first = 0; block.first < row_count; block.first += kBlockRows) {
    block.rows = std::min(kBlockRows, row_count - block.first);
    fill_block(columns, bound, block);
    for (size_t r = 0; r < block.rows; ++r) {
      rehabcmg_result& result = results[block.first + r];
      rehabcmg_explanation* why = explanations != nullptr ? &explanations[block.first + r] : nullptr;
      if (block.unusable[r]) {
        rehabcmg::deliver_unusable(result);
        if (why != nullptr) rehabcmg::explain(nothing_traced, REHABCMG_UNUSABLE_INPUT, *why);
        continue;
      }
      rehabcmg::GroupingOutputs out;
      const int32_t code =
          rehabcmg::group_assessment(rehabcmg::rule_book(), block.fields[r], out, why != nullptr ? &trace : nullptr);
      rehabcmg::deliver(out, result);
      if (why != nullptr) rehabcmg::explain(trace, code, *why);
    }
  }
  return 0;
}

template <typename Column>
int32_t group_table_row(const Column* columns, size_t column_count, size_t row_count, size_t row,
                        rehabcmg_result* result, rehabcmg_explanation* explanation, char* message,
                        size_t message_size) {
  if ((columns == nullptr && column_count != 0) || row >= row_count) return -1;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  rehabcmg_result grouped;
  RowError error;
  rehabcmg::GroupingTrace trace{};
  const int32_t code = group_row(
      [&](rehabcmg::Assessment& fields, RowError& e) { return fill_row(bound, columns, row, fields, e); }, grouped,
      error, explanation != nullptr ? &trace : nullptr);
  if (explanation != nullptr) rehabcmg::explain(trace, code, *explanation);
  return hand_back(code, grouped, error, result, message, message_size);
}

}  // namespace

extern "C" int32_t rehabcmg_group_table(const rehabcmg_column* columns, size_t column_count,
                                        size_t row_count, rehabcmg_result* results) {
  return group_table(columns, column_count, row_count, results, nullptr);
}

extern "C" int32_t rehabcmg_group_typed_table(const rehabcmg_typed_column* columns, size_t column_count,
                                              size_t row_count, rehabcmg_result* results) {
  return group_table(columns, column_count, row_count, results, nullptr);
}

extern "C" int32_t rehabcmg_explain_table(const rehabcmg_column* columns, size_t column_count,
                                          size_t row_count, rehabcmg_result* results,
                                          rehabcmg_explanation* explanations) {
  if (explanations == nullptr && row_count != 0) return -1;
  return group_table(columns, column_count, row_count, results, explanations);
}

extern "C" int32_t rehabcmg_explain_typed_table(const rehabcmg_typed_column* columns, size_t column_count,
                                                size_t row_count, rehabcmg_result* results,
                                                rehabcmg_explanation* explanations) {
  if (explanations == nullptr && row_count != 0) return -1;
  return group_table(columns, column_count, row_count, results, explanations);
}

extern "C" int32_t rehabcmg_group_table_row(const rehabcmg_column* columns, size_t column_count,
                                            size_t row_count, size_t row, rehabcmg_result* result,
                                            char* message, size_t message_size) {
  return group_table_row(columns, column_count, row_count, row, result, nullptr, message, message_size);
}

extern "C" int32_t rehabcmg_group_typed_table_row(const rehabcmg_typed_column* columns, size_t column_count,
                                                  size_t row_count, size_t row, rehabcmg_result* result,
                                                  char* message, size_t message_size) {
  return group_table_row(columns, column_count, row_count, row, result, nullptr, message, message_size);
}

extern "C" int32_t rehabcmg_explain_table_row(const rehabcmg_column* columns, size_t column_count,
                                              size_t row_count, size_t row, rehabcmg_result* result,
                                              rehabcmg_explanation* explanation, char* message,
                                              size_t message_size) {
  rehabcmg_explanation ignored;
  return group_table_row(columns, column_count, row_count, row, result,
                         explanation != nullptr ? explanation : &ignored, message, message_size);
}

extern "C" int32_t rehabcmg_explain_typed_table_row(const rehabcmg_typed_column* columns, size_t column_count,
                                                    size_t row_count, size_t row, rehabcmg_result* result,
                                                    rehabcmg_explanation* explanation, char* message,
                                                    size_t message_size) {
  rehabcmg_explanation ignored;
  return group_table_row(columns, column_count, row_count, row, result,
                         explanation != nullptr ? explanation : &ignored, message, message_size);
}

extern "C" int32_t rehabcmg_group_items(const char* const* names, const char* const* values, size_t count,
                                        rehabcmg_result* result, char* message, size_t message_size) {
  if ((names == nullptr || values == nullptr) && count != 0) return -1;
  const Bindings bound = bindings_of(rehabcmg::table_input::find_item_columns(count, [names](size_t i) {
    return names[i] == nullptr ? std::nullopt : std::optional<std::string_view>(names[i]);
  }));
  rehabcmg_result grouped;
  RowError error;
  const int32_t code = group_row(
      [&](rehabcmg::Assessment& fields, RowError& e) { return fill_row(bound, values, 0, fields, e); }, grouped, error);
  return hand_back(code, grouped, error, result, message, message_size);
}
