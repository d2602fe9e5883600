#include "cli/csv_row.h"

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

std::size_t csv_row_end(const char* data, std::size_t from, std::size_t to, bool& quoted) {
  std::size_t i = from;
  std::size_t candidate = to;  // the next LF at or after i, once searched
  bool searched = false;
  while (i < to) {
    if (quoted) {
      const void* quote = std::memchr(data + i, '"', to - i);
      if (quote == nullptr) return to;
      i = static_cast<std::size_t>(static_cast<const char*>(quote) - data) + 1;
      quoted = false;  // a doubled quote sets it again at once
      continue;
    }
    // Most rows hold no quote and end with an LF: the library's vectorised
    // search finds the LF, then the stretch before it is searched for a quote
    // or a CR, which would end or change the row earlier. The LF is searched
    // again only once it lies behind (it was inside quotes), so that a row of
    // many quoted cells is still read once.
    if (!searched || candidate < i) {
      const void* lf = std::memchr(data + i, '\n', to - i);
      candidate = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : to;
      searched = true;
    }
    const void* quote = std::memchr(data + i, '"', candidate - i);
    const std::size_t stop = quote != nullptr ? static_cast<std::size_t>(static_cast<const char*>(quote) - data) : candidate;
    const void* cr = std::memchr(data + i, '\r', stop - i);
    i = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : stop;
    if (i == to) return to;
    if (data[i] != '"') return i;
    quoted = true;
    ++i;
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
