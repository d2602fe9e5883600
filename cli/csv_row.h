// CSV as written by spreadsheets and databases: cells separated by a delimiter,
// a cell in double quotes may hold delimiters, quotes (doubled) and line ends.
// Rows end at an LF, a CRLF or a CR alone outside quotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rehabcmg::cli {

// The first CR or LF outside quotes in data[from, to), or `to` when there is
// none. `quoted` is whether data[from] lies inside a quoted cell; on return it
// is whether the position returned does (always false unless `to` is returned).
std::size_t csv_row_end(const char* data, std::size_t from, std::size_t to, bool& quoted);

// Splits one row (without its row end) into its cells, read as RFC 4180 reads
// them and leniently where a file strays from it: a quote inside an unquoted
// cell is kept as it stands, text after a closing quote is added to the cell,
// and a quoted cell that does not close runs to the row's end. A cell without
// a doubled quote is a view into `row`; the others are written into `scratch`,
// which must outlive the cells. The cells of an empty row are one empty cell.
void split_csv_row(std::string_view row, char delimiter, std::vector<std::string_view>& cells,
                   std::string& scratch);

}  // namespace rehabcmg::cli
