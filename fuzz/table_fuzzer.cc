// The command's reading of a CSV table on arbitrary file contents: InputReader
// over one table input, with tiny limits so that every read, batch and row
// boundary is met, and group_items over each batch it fills.
//
// The first two bytes choose how the table is read; the rest is the file:
//   byte 0: bits 0-1 the delimiter (',' ';' tab ','), bit 2 whether two
//           columns are kept (--keep), bit 3 --explain, bit 4 JSON Lines rather
//           than CSV, bits 5-7 the bytes asked of each read;
//   byte 1: bits 0-2 the longest row kept, bits 3-5 the bytes and bits 6-7 the
//           items after which a batch ends.
//
// The rows are checked against a plain splitter written here, byte by byte: a
// quote opens a quoted stretch only at the start of a cell, as the cells are
// split (a quote inside a cell or after a closing quote is text), a CR or an LF
// outside quotes ends a row (so a CRLF ends a row and an empty one), empty rows
// do not count, and a quoted stretch that never closes runs to the end of the
// file. The first of those rows is the header. Then
//   - when the file's first 64 bytes are UTF-16 or UTF-32 (as
//     text_encoding_problem tells; it is tested on its own), there is no
//     header, it is longer than the longest row kept, none of its cells (a
//     UTF-8 byte-order mark before it dropped) is an item name, or two of its
//     cells name a kept column, the table is not read: no item, at least one
//     report, and the reader says not every input was read;
//   - otherwise the items are the rows after the header, in order, numbered 1,
//     2, 3, ...: each one the row's bytes, or, for a row longer than the limit,
//     an oversized item with nothing kept and the row's length; the whole file
//     is read;
//   - grouping a batch writes exactly one output row per item (counted quote by
//     quote in CSV, line by line in JSON Lines), each naming the file and the
//     item's number, a CSV row with one cell per column of the output;
//   - every report names the file, and the reading ends (each batch but the
//     last consumes at least a byte).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_grouper.h"
#include "cli/input_reader.h"
#include "cli/row_format.h"
#include "cli/table_layout.h"
#include "cli/table_rows.h"
#include "src/grouper/record_layout.h"
#include "src/table_input/text_encoding.h"

namespace {

using namespace rehabcmg;
using namespace rehabcmg::cli;

std::string_view shown_input;  // the file, printed when a property fails

void print_escaped(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", byte);
    }
  }
}

void require(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "table_fuzzer: %s\n  file (%zu bytes): \"", what.c_str(), shown_input.size());
  print_escaped(shown_input.substr(0, 2000));
  std::fputs(shown_input.size() > 2000 ? "\"...\n" : "\"\n", stderr);
  std::abort();
}

// ---------------------------------------------------------------------------
// What the input chooses

constexpr char kDelimiters[] = {',', ';', '\t', ','};
constexpr std::size_t kReadSizes[] = {1, 2, 3, 4, 7, 16, 61, 4096};
constexpr std::size_t kMaxRows[] = {3, 12, 40, 100, 300, 1000, 4096, 1 << 20};
constexpr std::size_t kBatchBytes[] = {1, 2, 5, 16, 64, 256, 4096, 1 << 20};
constexpr std::size_t kBatchItems[] = {1, 2, 3, 8192};

struct Setup {
  TableOptions table;
  RowOptions rows;
  ReaderLimits limits;
};

Setup setup_of(std::uint8_t first, std::uint8_t second) {
  Setup setup;
  setup.table.delimiter = kDelimiters[first & 3];
  if ((first & 4) != 0) setup.table.keep = {"stay_id", "R40"};
  setup.rows.explain = (first & 8) != 0;
  setup.rows.format = (first & 16) != 0 ? Format::jsonl : Format::csv;
  setup.rows.kept = setup.table.keep;
  setup.limits.read_size = kReadSizes[first >> 5];
  setup.limits.max_row = kMaxRows[second & 7];
  setup.limits.batch_bytes = kBatchBytes[(second >> 3) & 7];
  setup.limits.batch_items = kBatchItems[second >> 6];
  setup.limits.max_line = 64;  // for record lines only; keeps the batch's reserve small
  return setup;
}

// ---------------------------------------------------------------------------
// The reference reading

// The non-empty rows of the file, without their row ends, read byte by byte
// as the cells are split: a quote opens a quoted stretch only at the start of
// a cell (a row's start or right after the delimiter); in a quoted stretch a
// doubled quote stands for one and a single one closes it; any other quote is
// text. A CR or an LF outside quotes ends a row (so a CRLF ends a row and an
// empty one), and a quoted stretch that never closes runs to the end of the
// file. Until the header (the first non-empty row) is found, a UTF-8
// byte-order mark at a row's start is stepped over: the cell after it starts
// there.
std::vector<std::string_view> rows_of(std::string_view file, char delimiter) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  std::vector<std::string_view> rows;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t i = start;
    if (rows.empty() && file.substr(start, kByteOrderMark.size()) == kByteOrderMark) i += kByteOrderMark.size();
    bool cell_start = true;
    bool quoted = false;
    for (; i < file.size(); ++i) {
      const char c = file[i];
      if (quoted) {
        if (c != '"') continue;
        if (i + 1 < file.size() && file[i + 1] == '"') {
          ++i;  // a doubled quote
        } else {
          quoted = false;  // what follows, up to the delimiter, is text
        }
        continue;
      }
      if (c == '"' && cell_start) {
        quoted = true;
        cell_start = false;
        continue;
      }
      if (c == '\r' || c == '\n') break;
      cell_start = c == delimiter;
    }
    if (i > start) rows.push_back(file.substr(start, i - start));
    start = i + 1;
  }
  return rows;
}

// The cells of a header row. A cell that opens with a quote runs to its closing
// quote, a doubled quote standing for one, and takes whatever follows up to the
// next delimiter; an unclosed one takes the rest of the row. Any other cell runs
// to the next delimiter, quotes and all.
std::vector<std::string> cells_of(std::string_view row, char delimiter) {
  std::vector<std::string> cells(1);
  std::size_t i = 0;
  bool cell_start = true;
  while (i < row.size()) {
    const char c = row[i];
    if (cell_start && c == '"') {
      cell_start = false;
      ++i;
      while (i < row.size()) {
        if (row[i] != '"') {
          cells.back().push_back(row[i++]);
        } else if (i + 1 < row.size() && row[i + 1] == '"') {
          cells.back().push_back('"');
          i += 2;
        } else {
          ++i;
          break;
        }
      }
      continue;
    }
    cell_start = false;
    if (c == delimiter) {
      cells.emplace_back();
      cell_start = true;
    } else {
      cells.back().push_back(c);
    }
    ++i;
  }
  return cells;
}

// Whether the table is read once its header is: the header names an item, and
// no kept column is named by two of its cells (the command could not tell
// which to copy).
bool header_is_read(std::string_view header, const TableOptions& table) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (header.substr(0, kByteOrderMark.size()) == kByteOrderMark) header.remove_prefix(kByteOrderMark.size());
  const std::vector<std::string> cells = cells_of(header, table.delimiter);
  bool item = false;
  for (const std::string& cell : cells) {
    for (const FieldLayout& field : xml_field_map) {
      if (cell == field.name) item = true;
    }
  }
  for (const std::string& name : table.keep) {
    std::size_t named = 0;
    for (const std::string& cell : cells) named += cell == name ? 1 : 0;
    if (named > 1) return false;
  }
  return item;
}

// ---------------------------------------------------------------------------
// The output rows

std::size_t output_columns(const Setup& setup) {
  return 12 + setup.rows.kept.size() + (setup.rows.explain ? 5 : 0);
}

// Checks the rows grouping items [first, first + count) wrote, and that there
// are exactly `count` of them.
void check_output(const std::string& text, const Setup& setup, const std::string& path, std::uint64_t first_line,
                  std::size_t count) {
  std::size_t rows = 0;
  std::size_t row_start = 0;
  auto check_start = [&](std::size_t at) {
    const std::string line = std::to_string(first_line + rows);
    const std::string expected = setup.rows.format == Format::csv
                                     ? path + "," + line + ","
                                     : "{\"source\":\"" + path + "\",\"line\":" + line + ",";
    require(text.compare(at, expected.size(), expected) == 0,
            "output row " + std::to_string(rows + 1) + " of the batch does not start with " + expected + ": " +
                text.substr(at, 200));
  };
  if (setup.rows.format == Format::jsonl) {
    // JSON escapes every control character: a row is one line.
    while (row_start < text.size()) {
      const std::size_t end = text.find('\n', row_start);
      require(end != std::string::npos, "the last JSON Lines row has no line end");
      require(rows < count, "more output rows than items in the batch");
      check_start(row_start);
      require(text[end - 1] == '}', "a JSON Lines row does not end with '}'");
      ++rows;
      row_start = end + 1;
    }
  } else {
    // A quoted cell may hold line ends and doubled quotes: a row ends at an LF
    // outside quotes.
    bool quoted = false;
    std::size_t cells = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && c == ',') {
        ++cells;
      } else if (!quoted && c == '\n') {
        require(rows < count, "more output rows than items in the batch");
        check_start(row_start);
        require(cells == output_columns(setup), "output row " + std::to_string(rows + 1) + " has " +
                                                    std::to_string(cells) + " cells, not " +
                                                    std::to_string(output_columns(setup)) + ": " +
                                                    text.substr(row_start, i - row_start));
        ++rows;
        cells = 1;
        row_start = i + 1;
      }
    }
    require(row_start == text.size(), "the output ends inside a row");
  }
  require(rows == count, std::to_string(rows) + " output rows for " + std::to_string(count) + " items");
}

// ---------------------------------------------------------------------------
// The file

// A file in memory, rewritten for each input; the reader opens it by name.
const std::string& write_file(std::string_view contents) {
  static int fd = -1;
  static std::string path;
  if (fd < 0) {
    fd = memfd_create("rehabcmg_table_fuzzer", 0);
    if (fd < 0) {
      std::perror("creating the table file");
      std::abort();
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  std::size_t written = 0;
  bool ok = ftruncate(fd, 0) == 0;
  while (ok && written < contents.size()) {
    const ssize_t n = pwrite(fd, contents.data() + written, contents.size() - written, static_cast<off_t>(written));
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  if (!ok) {
    std::perror("writing the table file");
    std::abort();
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t first = size > 0 ? data[0] : 0;
  const std::uint8_t second = size > 1 ? data[1] : 0;
  const std::size_t skip = size < 2 ? size : 2;
  const std::string_view file(reinterpret_cast<const char*>(data) + skip, size - skip);
  shown_input = file;
  const Setup setup = setup_of(first, second);
  const std::string& path = write_file(file);

  const std::vector<std::string_view> rows = rows_of(file, setup.table.delimiter);
  const bool read = table_input::text_encoding_problem(file.substr(0, table_input::kTextEncodingSample)) == nullptr &&
                    !rows.empty() && rows[0].size() <= setup.limits.max_row && header_is_read(rows[0], setup.table);
  const std::size_t expected_items = read ? rows.size() - 1 : 0;

  std::vector<std::string> reports;
  InputReader reader({Input{path, false, true}}, [&reports](const std::string& report) { reports.push_back(report); },
                     setup.limits);
  reader.read_tables_with(setup.table);
  // One batch for every input: the reader reserves its largest size at once.
  static Batch batch;
  std::string text;
  std::size_t items = 0;
  for (std::size_t batches = 0;; ++batches) {
    require(batches <= file.size() + 2, "the reader does not end");
    const ReadOutcome outcome = reader.next(batch);
    if (outcome == ReadOutcome::end) {
      require(batch.items.empty(), "the batch that ends the reading holds items");
      break;
    }
    // A batch can end on the header or blank rows alone, before any item: the
    // reader then says it holds items, and it holds none.
    if (batch.items.empty()) continue;
    for (const Item& item : batch.items) {
      const std::string which = "item " + std::to_string(items + 1);
      require(items < expected_items, which + ": more items than the " + std::to_string(expected_items) +
                                          " rows after the header" + (read ? "" : " (the table is not read)"));
      const std::string_view row = rows[items + 1];
      require(item.source == 0 && !item.xml && item.table != nullptr, which + " is not a row of the table");
      require(item.line == items + 1, which + " has the line " + std::to_string(item.line));
      require(item.full_length == row.size(),
              which + " has the length " + std::to_string(item.full_length) + ", its row " + std::to_string(row.size()));
      if (row.size() > setup.limits.max_row) {
        require(item.oversized && item.length == 0,
                which + " is longer than the limit of " + std::to_string(setup.limits.max_row) + " bytes but kept");
      } else {
        require(!item.oversized, which + " is not longer than the limit but not kept");
        require(item.offset + item.length <= batch.data.size() &&
                    std::string_view(batch.data.data() + item.offset, item.length) == row,
                which + " is not its row");
      }
      ++items;
    }
    text.clear();
    group_items(batch, reader.inputs(), 0, batch.items.size(), setup.rows, text);
    check_output(text, setup, path, batch.items.front().line, batch.items.size());
  }
  require(items == expected_items,
          std::to_string(items) + " items, not the " + std::to_string(expected_items) + " rows after the header");
  require(reader.every_input_read() == read, read ? "a table that is read is said not to be"
                                                  : "a table that is not read is said to be");
  if (read) {
    require(reader.bytes_read() == file.size(), "the table is read in part: " +
                                                    std::to_string(reader.bytes_read()) + " of " +
                                                    std::to_string(file.size()) + " bytes");
  } else {
    require(!reports.empty(), "a table that is not read is not reported");
  }
  for (const std::string& report : reports) {
    require(report.compare(0, path.size() + 2, path + ": ") == 0, "a report does not name the file: " + report);
  }
  return 0;
}
