// The exported grouping functions for assessments held as tables: a whole table
// column by column, one row of it with its message, or one assessment as item
// names and values.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/c_api/table_binding.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"

namespace {

using namespace rehabcmg::c_api;

// Groups one row whose cell in column i is cell_of(i); a row that cannot be
// used gets kUnusableRow and `error`.
template <typename CellOf>
int32_t group_row(const Bindings& bound, CellOf cell_of, rehabcmg_result& result, RowError& error,
                  rehabcmg::GroupingTrace* trace = nullptr) {
  rehabcmg::Assessment fields;
  if (!fill_row(bound, cell_of, fields, error)) {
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
constexpr size_t kBlockRows = 32;

struct Block {
  rehabcmg::Assessment fields[kBlockRows];
  bool unusable[kBlockRows];
  size_t first;  // the table row of the block's first row
  size_t rows;
};

template <typename CellAt>
void place_column(int field, CellAt cell_at, Block& block, RowError& error) {
  for (size_t r = 0; r < block.rows; ++r) {
    if (!rehabcmg::table_input::place_value(field, cell_at(block.first + r), block.fields[r], error)) {
      block.unusable[r] = true;
    }
  }
}

void fill_block(const rehabcmg_column* columns, const Bindings& bound, Block& block, RowError& error) {
  for (size_t r = 0; r < block.rows; ++r) {
    block.fields[r] = rehabcmg::table_input::kBlankAssessment;
    block.unusable[r] = false;
  }
  for (int i = 0; i < bound.count; ++i) {
    const rehabcmg_column& column = columns[bound.column[i]];
    const int field = bound.field[i];
    if (column.values != nullptr && column.lengths != nullptr) {
      place_column(
          field,
          [&column](size_t row) {
            const char* value = column.values[row];
            return value == nullptr ? std::string_view() : std::string_view(value, column.lengths[row]);
          },
          block, error);
    } else if (column.values != nullptr) {
      place_column(
          field,
          [&column](size_t row) {
            const char* value = column.values[row];
            return value == nullptr ? std::string_view() : std::string_view(value);
          },
          block, error);
    } else if (column.cells != nullptr) {
      const size_t stride = column.stride == 0 ? column.width : column.stride;
      place_column(
          field, [&column, stride](size_t row) { return std::string_view(column.cells + row * stride, column.width); },
          block, error);
    }
  }
}

// Groups a whole table into `results`, and, when `explanations` is not NULL,
// explains each row into it.
int32_t group_table(const rehabcmg_column* columns, size_t column_count, size_t row_count,
                    rehabcmg_result* results, rehabcmg_explanation* explanations) {
  if ((columns == nullptr && column_count != 0) || (results == nullptr && row_count != 0)) return -1;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  const rehabcmg::GroupingTrace nothing_traced{};
  if (bound.repeated_field >= 0) {
    for (size_t row = 0; row < row_count; ++row) {
      rehabcmg::deliver_unusable(results[row]);
      if (explanations != nullptr) rehabcmg::explain(nothing_traced, REHABCMG_UNUSABLE_INPUT, explanations[row]);
    }
    return 0;
  }
  Block block;
  RowError error;
  rehabcmg::GroupingTrace trace;
  for (block.first = 0; block.first < row_count; block.first += kBlockRows) {
    block.rows = std::min(kBlockRows, row_count - block.first);
    fill_block(columns, bound, block, error);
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

}  // namespace

extern "C" int32_t rehabcmg_group_table(const rehabcmg_column* columns, size_t column_count,
                                        size_t row_count, rehabcmg_result* results) {
  return group_table(columns, column_count, row_count, results, nullptr);
}

extern "C" int32_t rehabcmg_explain_table(const rehabcmg_column* columns, size_t column_count,
                                          size_t row_count, rehabcmg_result* results,
                                          rehabcmg_explanation* explanations) {
  if (explanations == nullptr && row_count != 0) return -1;
  return group_table(columns, column_count, row_count, results, explanations);
}

extern "C" int32_t rehabcmg_group_table_row(const rehabcmg_column* columns, size_t column_count,
                                            size_t row_count, size_t row, rehabcmg_result* result,
                                            char* message, size_t message_size) {
  if ((columns == nullptr && column_count != 0) || row >= row_count) return -1;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  rehabcmg_result grouped;
  RowError error;
  const int32_t code =
      group_row(bound, [columns, row](size_t column) { return cell_of(columns[column], row); }, grouped, error);
  return hand_back(code, grouped, error, result, message, message_size);
}

extern "C" int32_t rehabcmg_group_items(const char* const* names, const char* const* values, size_t count,
                                        rehabcmg_result* result, char* message, size_t message_size) {
  if ((names == nullptr || values == nullptr) && count != 0) return -1;
  // The pairs are a one-row table whose columns each hold one NUL-terminated value.
  const Bindings bound = bindings_of(rehabcmg::table_input::find_item_columns(count, [names](size_t i) {
    return names[i] == nullptr ? std::nullopt : std::optional<std::string_view>(names[i]);
  }));
  rehabcmg_result grouped;
  RowError error;
  const int32_t code = group_row(
      bound,
      [values](size_t column) {
        return values[column] == nullptr ? std::string_view() : std::string_view(values[column]);
      },
      grouped, error);
  return hand_back(code, grouped, error, result, message, message_size);
}

extern "C" int32_t rehabcmg_explain_table_row(const rehabcmg_column* columns, size_t column_count,
                                              size_t row_count, size_t row, rehabcmg_result* result,
                                              rehabcmg_explanation* explanation, char* message,
                                              size_t message_size) {
  if ((columns == nullptr && column_count != 0) || row >= row_count) return -1;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  rehabcmg_result grouped;
  RowError error;
  rehabcmg::GroupingTrace trace{};
  const int32_t code = group_row(
      bound, [columns, row](size_t column) { return cell_of(columns[column], row); }, grouped, error, &trace);
  if (explanation != nullptr) rehabcmg::explain(trace, code, *explanation);
  return hand_back(code, grouped, error, result, message, message_size);
}
