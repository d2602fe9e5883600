/*
 * Turns one table row into a RowInput handed to the sink. An oversized row, or one whose cell
 * count differs from the header's, gets only a note. Any other row is filled through the header's
 * bindings, then grouped, with checks when asked. The row's note, outputs and trace are locals of
 * this call, so the sink must use them before it returns.
 */
#include "cli/table_rows.h"

#include "cli/csv_row.h"
#include "src/checks/checked_grouping.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"
#include "src/table_input/row_binding.h"

namespace rehabcmg::cli {

void group_table_row(const Item& item, const char* data, std::string_view source, const RowOptions& options,
                     TableScratch& scratch, const RowSink& take, CheckTally* tally) {
  const TableLayout& layout = *item.table;
  // The code starts as unusable; only a grouping call below replaces it.
  RowInput row{source, item.line, table_input::kUnusableRow, nullptr, nullptr, {}};
  row.table_row = true;
  // Reset every row, so a kept column this row lacks shows empty rather than the last row's cell.
  scratch.kept.assign(layout.keep.size(), std::nullopt);
  if (item.oversized) {
    const std::string note = "row of " + std::to_string(item.full_length) + " bytes, longer than the limit of " +
                             std::to_string(layout.max_row) + " bytes for one row; not read";
    row.note = note;
    take(row);
    return;
  }
  split_csv_row(std::string_view(data, item.length), layout.delimiter, scratch.cells, scratch.unquoted);
  const std::vector<std::string_view>& cells = scratch.cells;
  for (std::size_t k = 0; k < layout.keep.size(); ++k) {
    // A column index that is not below this row's cell count leaves its entry empty.
    if (layout.keep[k] < cells.size()) scratch.kept[k] = cells[layout.keep[k]];
  }
  row.kept = scratch.kept;

  std::string note;
  GroupingOutputs out;
  GroupingTrace trace;
  // For example, 3 cells under a header of 5 give "row has 3 cells, the header has 5"; one cell is
  // singular.
  if (cells.size() != layout.cell_count) {
    note = "row has " + std::to_string(cells.size()) + (cells.size() == 1 ? " cell" : " cells") +
           ", the header has " + std::to_string(layout.cell_count);
  } else {
    Assessment fields;
    table_input::RowError error;
    GroupingTrace* wanted = options.explain ? &trace : nullptr;
    if (!table_input::fill_row(layout.bound, cells.data(), 0, fields, error)) {
      row.code = table_input::kUnusableRow;
    } else if (options.check) {
      // Warnings are gathered through the reused scratch list into the row; the tally counts them
      // only when one is given.
      row.code = with_warnings(scratch.warnings, row.warnings, [&](checks::WarningList& list) {
        return checks::check_and_group(rule_book(), fields, options.normalize_codes, list, out, wanted);
      });
      if (tally != nullptr) tally->add(row.warnings);
    } else {
      row.code = group_assessment(rule_book(), fields, out, wanted);
    }
    // Any path that ends unusable takes its note from the fill error, and hands over neither
    // outputs nor trace.
    if (row.code == table_input::kUnusableRow) {
      note = error.description;
    } else {
      // Points at locals: valid only during take.
      row.out = &out;
      row.trace = options.explain ? &trace : nullptr;
    }
  }
  row.note = note;
  take(row);
}

}  // namespace rehabcmg::cli
