#include "cli/table_layout.h"

#include <optional>

#include "cli/csv_row.h"
#include "rehabcmg/rehabcmg.h"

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

  TableLayout layout{options.delimiter, cells.size(), {}, {}, {}, {}, 0, {}};
  layout.items = table_input::find_item_columns(cells.size(), [&cells](std::size_t i) {
    return std::optional<std::string_view>(cells[i]);
  });
  layout.bound = table_input::bindings_of(layout.items);
  // What the names say, as the library says it to every host: near misses
  // and repeated items warned of, a header without items refused.
  std::vector<const char*> names;
  std::vector<std::size_t> lengths;
  for (const std::string_view cell : cells) {
    names.push_back(cell.data());
    lengths.push_back(cell.size());
  }
  std::vector<rehabcmg_column_match> matches(cells.size());
  char no_item[REHABCMG_MESSAGE_SIZE];
  rehabcmg_match_columns(names.data(), lengths.data(), names.size(), matches.data(), no_item, sizeof no_item);
  for (const rehabcmg_column_match& match : matches) {
    if (match.warning[0] != '\0') warn(match.warning);
  }
  layout.no_item = no_item;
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
