#include "cli/csv_row.h"

#include <algorithm>
#include <cstring>

namespace rehabcmg::cli {
namespace {

// The next delimiter at or after `from`, or the row's end. Cells are a few
// bytes long: a plain loop beats a library search started once per cell.
inline std::size_t cell_end(std::string_view row, std::size_t from, char delimiter) {
  while (from < row.size() && row[from] != delimiter) ++from;
  return from;
}

}  // namespace

namespace {

// The first `c` in data[i, to), or `to`; `next` remembers it for the next
// search, so that the bytes between are not searched again. The searches go
// forward: a remembered "none before limit" still holds from any later `i`.
inline std::size_t find_next(const char* data, CsvRowSearch::Next& next, char c, std::size_t i, std::size_t to) {
  if (next.limit <= to) {
    if (next.at >= i && next.at < next.limit) return next.at;
    if (next.at == next.limit && next.limit > i) i = next.limit;
  }
  const void* found = std::memchr(data + i, c, to - i);
  next.at = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : to;
  next.limit = to;
  return next.at;
}

constexpr unsigned char kByteOrderMark[] = {0xef, 0xbb, 0xbf};

}  // namespace

std::size_t csv_row_end(const char* data, std::size_t from, std::size_t to, char delimiter, CsvRowSearch& search) {
  CsvState& state = search.state;
  std::size_t i = from;
  while (i < to) {
    switch (state) {
      case CsvState::header_start:
      case CsvState::header_bom_1:
      case CsvState::header_bom_2: {
        // The header's cells are split after its byte-order mark: the first
        // cell starts after it. Bytes of a mark cut short begin a cell.
        const std::size_t matched = static_cast<std::size_t>(state) - static_cast<std::size_t>(CsvState::header_start);
        if (static_cast<unsigned char>(data[i]) == kByteOrderMark[matched]) {
          ++i;
          state = matched == 2 ? CsvState::cell_start : static_cast<CsvState>(static_cast<int>(state) + 1);
        } else if (matched == 0) {
          state = CsvState::cell_start;
        } else {
          state = static_cast<char>(kByteOrderMark[matched - 1]) == delimiter ? CsvState::cell_start
                                                                               : CsvState::in_cell;
        }
        continue;
      }
      case CsvState::quoted: {
        const std::size_t quote = find_next(data, search.quote, '"', i, to);
        if (quote == to) return to;
        i = quote + 1;
        state = CsvState::quote_in_quoted;
        continue;
      }
      case CsvState::quote_in_quoted:
        // A doubled quote stands for one; any other byte follows the closing
        // quote, text up to the next delimiter.
        if (data[i] == '"') {
          ++i;
          state = CsvState::quoted;
        } else {
          state = CsvState::in_cell;
        }
        continue;
      case CsvState::cell_start:
      case CsvState::in_cell: {
        // Most rows hold no quote and end with an LF: the library's vectorised
        // search finds the next LF, CR and quote, each once for many rows. A
        // quote that opens no cell (inside one) is passed over.
        const std::size_t end = std::min(find_next(data, search.lf, '\n', i, to), find_next(data, search.cr, '\r', i, to));
        std::size_t quote = find_next(data, search.quote, '"', i, to);
        while (quote < end && !(quote == i ? state == CsvState::cell_start : data[quote - 1] == delimiter)) {
          quote = find_next(data, search.quote, '"', quote + 1, to);
        }
        if (quote < end) {
          i = quote + 1;
          state = CsvState::quoted;
          continue;
        }
        if (end < to) {
          state = CsvState::cell_start;
          return end;
        }
        state = data[to - 1] == delimiter ? CsvState::cell_start : CsvState::in_cell;
        return to;
      }
    }
  }
  return to;
}

void split_csv_row(std::string_view row, char delimiter, std::vector<std::string_view>& cells,
                   std::string& scratch) {
  cells.clear();
  scratch.clear();
  // Unquoting only shortens a cell: the scratch never grows past the row, so
  // the views into it stay valid.
  scratch.reserve(row.size());
  std::size_t i = 0;
  for (;;) {
    if (i < row.size() && row[i] == '"') {
      // A quoted cell: its text up to the closing quote, doubled quotes as one,
      // then whatever stands before the next delimiter.
      const std::size_t start = scratch.size();
      ++i;
      for (;;) {
        const std::size_t quote = row.find('"', i);
        if (quote == std::string_view::npos) {
          scratch.append(row.substr(i));
          i = row.size();
          break;
        }
        scratch.append(row.substr(i, quote - i));
        i = quote + 1;
        if (i < row.size() && row[i] == '"') {
          scratch.push_back('"');
          ++i;
          continue;
        }
        break;
      }
      const std::size_t stop = cell_end(row, i, delimiter);
      scratch.append(row.substr(i, stop - i));
      cells.emplace_back(scratch.data() + start, scratch.size() - start);
      i = stop;
    } else {
      const std::size_t stop = cell_end(row, i, delimiter);
      cells.push_back(row.substr(i, stop - i));
      i = stop;
    }
    if (i >= row.size()) return;
    ++i;  // past the delimiter; a row ending in one has an empty last cell
    if (i == row.size()) {
      cells.emplace_back();
      return;
    }
  }
}

}  // namespace rehabcmg::cli
