#include "cli/table_layout.h"

#include <optional>

#include "cli/csv_row.h"
#include "src/grouper/field_index.h"
#include "src/grouper/record_layout.h"

namespace rehabcmg::cli {
namespace {

// A cell shown in a warning: quoted, and cut if long.
std::string shown(std::string_view cell) {
  constexpr std::size_t kShown = 40;
  return "\"" + std::string(cell.substr(0, kShown)) + (cell.size() > kShown ? "\"..." : "\"");
}

}  // namespace

TableLayout read_table_header(std::string_view header, const TableOptions& options,
                              const std::function<void(const std::string&)>& warn) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (header.substr(0, kByteOrderMark.size()) == kByteOrderMark) header.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> cells;
  std::string scratch;
  split_csv_row(header, options.delimiter, cells, scratch);

  TableLayout layout{options.delimiter, cells.size(), {}, {}, 0, {}};
  layout.items = table_input::find_item_columns(cells.size(), [&cells](std::size_t i) {
    return std::optional<std::string_view>(cells[i]);
  });
  for (const std::string_view cell : cells) {
    if (find_field(cell) != nullptr) continue;
    if (const FieldLayout* field = find_field_loosely(cell); field != nullptr) {
      warn("column " + shown(cell) + " is not the item " + std::string(field->name) +
           " (names must match exactly, case and blanks included); it is ignored");
    }
  }
  if (layout.items.repeated_field >= 0) {
    warn("two columns name the item " + std::string(xml_field_map[layout.items.repeated_field].name) +
         "; no row can be grouped");
  }
  // A header that names no item is an error of its own; its kept columns
  // would only add noise to it.
  const bool table_is_read = layout.items.item_count > 0;
  for (const std::string& name : options.keep) {
    std::size_t column = table_input::kNoColumn;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i] != name) continue;
      if (column == table_input::kNoColumn) {
        column = i;
      } else if (layout.refusal.empty()) {
        // Copying either would lose the other without a word.
        layout.refusal = "two columns are named " + shown(name) +
                         ", which --keep copies; the table is not read, since either could be meant";
      }
    }
    if (column == table_input::kNoColumn && table_is_read) warn("no column " + shown(name) + " to keep; its cells are left empty");
    layout.keep.push_back(column);
  }
  return layout;
}

}  // namespace rehabcmg::cli
