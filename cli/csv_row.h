// CSV as written by spreadsheets and databases: cells separated by a delimiter,
// a cell in double quotes may hold delimiters, quotes (doubled) and line ends.
// Rows end at an LF, a CRLF or a CR alone outside quotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rehabcmg::cli {

// Where the search for a row's end stands, kept from call to call while a
// row's bytes arrive: the state after the bytes searched so far, and where the
// next LF, CR and quote lie in the bytes searched ahead.
enum class CsvState : unsigned char {
  header_start,     // at the start of a header row, where a UTF-8 byte-order mark is stepped over
  header_bom_1,     // a header row's first byte was the mark's first
  header_bom_2,     // its first two bytes were the mark's first two
  cell_start,       // at the start of a cell: the row's start or right after a delimiter
  in_cell,          // inside a cell that did not begin with a quote, or after a closing quote
  quoted,           // inside a quoted cell
  quote_in_quoted,  // right after a quote inside a quoted cell: its end, or the first of a doubled pair
};

struct CsvRowSearch {
  explicit CsvRowSearch(CsvState start = CsvState::cell_start) : state(start) {}

  CsvState state;
  // The next occurrence of a byte at or after where it was last looked for,
  // or `limit` when there was none before `limit`.
  struct Next {
    std::size_t at = 0;
    std::size_t limit = 0;
  };
  Next lf, cr, quote;
  // The positions above are offsets into the bytes searched: forget them when
  // those bytes move or are removed (the state stays).
  void forget() { lf = cr = quote = Next{}; }
};

// The first CR or LF in data[from, to) that ends the row: outside quotes, as
// split_csv_row reads the cells with this delimiter (a quote opens a quoted
// cell only at the start of a cell; one inside a cell or after a closing quote
// is text). Returns `to` when there is none. The search goes on from
// `search`'s state and leaves in it the state after the bytes searched:
// `cell_start` after a row end (the next row's start), or the state at `to`.
// Successive calls on the same bytes must not go back (`from` at least the last
// position returned); the LF, CR and quote found ahead are kept in `search` so
// that a buffer of many rows is searched once, not once per row.
std::size_t csv_row_end(const char* data, std::size_t from, std::size_t to, char delimiter, CsvRowSearch& search);

// Splits one row (without its row end) into its cells, read as RFC 4180 reads
// them and leniently where a file strays from it: a quote inside an unquoted
// cell is kept as it stands, text after a closing quote is added to the cell,
// and a quoted cell that does not close runs to the row's end. A cell without
// a doubled quote is a view into `row`; the others are written into `scratch`,
// which must outlive the cells. The cells of an empty row are one empty cell.
void split_csv_row(std::string_view row, char delimiter, std::vector<std::string_view>& cells,
                   std::string& scratch);

}  // namespace rehabcmg::cli
