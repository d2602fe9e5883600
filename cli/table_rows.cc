#include "cli/table_rows.h"

#include "cli/csv_row.h"
#include "src/grouper/grouping.h"
#include "src/table_input/item_values.h"

namespace rehabcmg::cli {

void append_table_row(const Item& item, const char* data, std::string_view source, const RowOptions& options,
                      TableScratch& scratch, std::string& text, CheckTally* tally) {
  const TableLayout& layout = *item.table;
  RowInput row{source, item.line, table_input::kUnusableRow, nullptr, nullptr, {}};
  row.table_row = true;
  scratch.kept.assign(layout.keep.size(), std::nullopt);
  if (item.oversized) {
    const std::string note = "row of " + std::to_string(item.full_length) + " bytes, longer than the limit of " +
                             std::to_string(layout.max_row) + " bytes for one row; not read";
    row.note = note;
    append_row(text, options.format, options.explain, row, options.kept, options.check);
    return;
  }
  split_csv_row(std::string_view(data, item.length), layout.delimiter, scratch.cells, scratch.unquoted);
  const std::vector<std::string_view>& cells = scratch.cells;
  for (std::size_t k = 0; k < layout.keep.size(); ++k) {
    if (layout.keep[k] < cells.size()) scratch.kept[k] = cells[layout.keep[k]];
  }
  row.kept = scratch.kept;

  std::string note;
  GroupingOutputs out;
  GroupingTrace trace;
  if (cells.size() != layout.cell_count) {
    note = "row has " + std::to_string(cells.size()) + (cells.size() == 1 ? " cell" : " cells") +
           ", the header has " + std::to_string(layout.cell_count);
  } else if (layout.items.repeated_field >= 0) {
    table_input::RowError error;
    table_input::describe_repeated_item(layout.items.repeated_field, error);
    note = error.description;
  } else {
    table_input::RowValues values{};
    for (std::size_t field = 0; field < values.size(); ++field) {
      const std::size_t column = layout.items.column[field];
      if (column != table_input::kNoColumn) values[field] = cells[column];
    }
    table_input::RowError error;
    GroupingTrace* wanted = options.explain ? &trace : nullptr;
    if (options.check) {
      row.code = with_warnings(scratch.warnings, row.warnings, [&](checks::WarningList& list) {
        return table_input::check_values(values, options.normalize_codes, list, out, wanted, error);
      });
      if (row.code != table_input::kUnusableRow && tally != nullptr) tally->add(row.warnings);
    } else {
      row.code = table_input::group_values(values, out, wanted, error);
    }
    if (row.code == table_input::kUnusableRow) {
      note = error.description;
    } else {
      row.out = &out;
      row.trace = options.explain ? &trace : nullptr;
    }
  }
  row.note = note;
  append_row(text, options.format, options.explain, row, options.kept, options.check);
}

}  // namespace rehabcmg::cli
