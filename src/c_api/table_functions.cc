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
#include "src/table_input/row_blocks.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"

namespace {

using namespace rehabcmg::table_input;

// Groups the row whose fields `fill` fills; a row that cannot be used gets
// kUnusableRow and `error`.
template <typename Fill>
int32_t group_row(Fill fill, rehabcmg_result& result, RowError& error, rehabcmg::GroupingTrace* trace = nullptr) {
  // A fresh Assessment for each call; fill either fills it from the row or sets error and returns
  // false.
  rehabcmg::Assessment fields;
  // A failed fill skips grouping entirely: the result gets the unusable outputs, the return is
  // kUnusableRow, and error keeps what fill wrote.
  if (!fill(fields, error)) {
    rehabcmg::deliver_unusable(result);
    return rehabcmg::table_input::kUnusableRow;
  }
  rehabcmg::GroupingOutputs out;
  // trace is null unless the caller explains, so only explaining calls record the rules.
  const int32_t code = rehabcmg::group_assessment(rehabcmg::rule_book(), fields, out, trace);
  rehabcmg::deliver(out, result);
  return code;
}

// Hands one row's outcome to the caller of a single-row function.
int32_t hand_back(int32_t code, const rehabcmg_result& grouped, const RowError& error, rehabcmg_result* result,
                  char* message, size_t message_size) {
  // result is optional. message gets the row's reason only for kUnusableRow; otherwise it is set
  // to empty, so no earlier text remains.
  if (result != nullptr) *result = grouped;
  rehabcmg::copy_message(code == rehabcmg::table_input::kUnusableRow ? error.description : "", message,
                         message_size);
  return code;
}

// Groups a whole table into `results`, and, when `explanations` is not NULL,
// explains each row into it.
template <typename Column>
int32_t group_table(const Column* columns, size_t column_count, size_t row_count, rehabcmg_result* results,
                    rehabcmg_explanation* explanations) {
  // columns may be null only with no columns, and results only with no rows; otherwise -1.
  if ((columns == nullptr && column_count != 0) || (results == nullptr && row_count != 0)) return -1;
  // Columns are bound to items once per table, and every block reuses that binding.
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  // Unusable rows are explained from this empty trace, since they are never grouped.
  const rehabcmg::GroupingTrace nothing_traced{};
  Block block;
  // One trace object serves every row that is explained.
  rehabcmg::GroupingTrace trace;
  // Rows go kBlockRows at a time, and the last block takes what is left: with 600 rows and a block
  // size of 256, the blocks start at 0, 256 and 512, and the last holds 88 rows.
  for (block.first = 0; block.first < row_count; block.first += kBlockRows) {
    block.rows = std::min(kBlockRows, row_count - block.first);
    // Fills the block's rows into block.fields and marks those that cannot be used in
    // block.unusable.
    fill_block(columns, bound, block);
    for (size_t r = 0; r < block.rows; ++r) {
      // Outputs are indexed by table row, block.first + r, not by the row's place in the block.
      rehabcmg_result& result = results[block.first + r];
      rehabcmg_explanation* why = explanations != nullptr ? &explanations[block.first + r] : nullptr;
      // An unusable row gets no message in a whole-table call, only the unusable outputs and, when
      // explaining, the unusable-input explanation.
      if (block.unusable[r]) {
        rehabcmg::deliver_unusable(result);
        if (why != nullptr) rehabcmg::explain(nothing_traced, REHABCMG_UNUSABLE_INPUT, *why);
        continue;
      }
      rehabcmg::GroupingOutputs out;
      // The trace is passed only when this row is being explained.
      const int32_t code =
          rehabcmg::group_assessment(rehabcmg::rule_book(), block.fields[r], out, why != nullptr ? &trace : nullptr);
      rehabcmg::deliver(out, result);
      if (why != nullptr) rehabcmg::explain(trace, code, *why);
    }
  }
  return 0;
}

// Returns -1 for null columns with a nonzero count or a row past the end; otherwise returns the
// row's code, with result, explanation and message filled as given.
template <typename Column>
int32_t group_table_row(const Column* columns, size_t column_count, size_t row_count, size_t row,
                        rehabcmg_result* result, rehabcmg_explanation* explanation, char* message,
                        size_t message_size) {
  if ((columns == nullptr && column_count != 0) || row >= row_count) return -1;
  // Every column is bound, even though only one row is read.
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  rehabcmg_result grouped;
  RowError error;
  // Value-initialised, so an unusable row, which group_row returns before grouping, is explained
  // from an empty trace.
  rehabcmg::GroupingTrace trace{};
  const int32_t code = group_row(
      [&](rehabcmg::Assessment& fields, RowError& e) { return fill_row(bound, columns, row, fields, e); }, grouped,
      error, explanation != nullptr ? &trace : nullptr);
  // The explanation is written for unusable rows too, with the code kUnusableRow.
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
  // Explaining needs somewhere to put each explanation, so a null explanations with rows present
  // is refused here; null results is refused in group_table.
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
  // When the caller wants no explanation, a local one is used instead, so the row is still grouped
  // with a trace exactly as when one is given.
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

// Groups one assessment given as name and value pairs: each name is bound like a column header,
// and its value is read as that column's only cell.
extern "C" int32_t rehabcmg_group_items(const char* const* names, const char* const* values, size_t count,
                                        rehabcmg_result* result, char* message, size_t message_size) {
  if ((names == nullptr || values == nullptr) && count != 0) return -1;
  const Bindings bound = bindings_of(rehabcmg::table_input::find_item_columns(count, [names](size_t i) {
    // A null name gives that pair no column name.
    return names[i] == nullptr ? std::nullopt : std::optional<std::string_view>(names[i]);
  }));
  rehabcmg_result grouped;
  RowError error;
  const int32_t code = group_row(
      [&](rehabcmg::Assessment& fields, RowError& e) { return fill_row(bound, values, 0, fields, e); }, grouped, error);
  return hand_back(code, grouped, error, result, message, message_size);
}
