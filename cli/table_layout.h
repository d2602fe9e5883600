// What the header row of a table says: which column holds each item, which
// columns are copied into the output rows (--keep), and what is wrong with it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/table_input/item_columns.h"
#include "src/table_input/row_binding.h"

namespace rehabcmg::cli {

// How the command reads tables.
struct TableOptions {
  char delimiter = ',';
  std::vector<std::string> keep;  // columns copied into every output row, by name
};

struct TableLayout {
  char delimiter;
  std::size_t cell_count;                 // the header's cells
  table_input::ItemColumns items;         // by item, its column
  table_input::Bindings bound;            // the same, as each row is filled
  std::string no_item;                    // why a header naming no item is refused; "" otherwise
  std::vector<std::size_t> keep;          // by --keep name, its column or table_input::kNoColumn
  std::size_t max_row = 0;                // the longest row read, in bytes
  // Why the table is not read although its header names an item, or empty:
  // a --keep column that two columns are named after, of which the command
  // cannot tell which to copy.
  std::string refusal;
};

// Reads the header row (its bytes without the row end; a UTF-8 byte-order mark
// at its start is dropped). `warn` receives one line for each cell that names
// an item except for case or blanks, for each item named twice, and, when the
// header names an item, for each --keep column it lacks. A --keep column named
// twice sets `refusal`.
TableLayout read_table_header(std::string_view header, const TableOptions& options,
                              const std::function<void(const std::string&)>& warn);

}  // namespace rehabcmg::cli
