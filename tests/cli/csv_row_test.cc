// Reading CSV rows: where a row ends (line ends inside quotes belong to the
// row), and how a row splits into cells, strict and lenient cases alike.
#include "cli/csv_row.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace rehabcmg::cli {
namespace {

std::vector<std::string> split(const std::string& row, char delimiter = ',') {
  std::vector<std::string_view> cells;
  std::string scratch;
  split_csv_row(row, delimiter, cells, scratch);
  return {cells.begin(), cells.end()};
}

using Cells = std::vector<std::string>;

TEST(SplitCsvRow, Cells) {
  struct Case {
    const char* trace;
    std::string row;
    char delimiter;
    Cells cells;
  } cases[] = {
      {"plain", "a,b,c", ',', {"a", "b", "c"}},
      {"empty row", "", ',', {""}},
      {"empty cells", ",,", ',', {"", "", ""}},
      {"blanks kept", " a , b ", ',', {" a ", " b "}},
      {"quoted delimiter", "\"a,b\",c", ',', {"a,b", "c"}},
      {"doubled quote", "\"say \"\"hi\"\"\",x", ',', {"say \"hi\"", "x"}},
      {"quoted line break", "\"one\r\ntwo\",3", ',', {"one\r\ntwo", "3"}},
      {"empty quoted", "\"\",\"\"", ',', {"", ""}},
      {"semicolon", "a;\"b;c\";d", ';', {"a", "b;c", "d"}},
      {"comma under semicolon", "a,b;c", ';', {"a,b", "c"}},
      {"tab", "a\tb\t", '\t', {"a", "b", ""}},
      {"quote inside unquoted cell", "ab\"c,d", ',', {"ab\"c", "d"}},
      {"text after closing quote", "\"ab\"cd,e", ',', {"abcd", "e"}},
      {"quote in the text after a closing quote", "\"ab\"c\"d,e", ',', {"abc\"d", "e"}},
      {"quote inside an unquoted note", "1,5\" wound,x", ',', {"1", "5\" wound", "x"}},
      {"quote after a comma under semicolons", "a,\"b;\"c\"", ';', {"a,\"b", "c"}},
      {"unclosed quote runs to the end", "\"ab,cd", ',', {"ab,cd"}},
      {"many quoted cells", "\"1\",\"2\",\"3\",\"4\"", ',', {"1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.row, c.delimiter), c.cells) << c.trace;
  }
}

// Every quoted cell is unquoted into the scratch space: the cells must still
// be right when all of them are quoted and hold doubled quotes (the scratch
// would move if it grew while cells pointed into it).
TEST(SplitCsvRow, ManyUnquotedCellsStayValid) {
  std::string row;
  Cells want;
  for (int i = 0; i < 200; ++i) {
    row += (i > 0 ? "," : "") + std::string("\"c\"\"") + std::to_string(i) + "\"";
    want.push_back("c\"" + std::to_string(i));
  }
  EXPECT_EQ(split(row), want);
}

std::size_t row_end(const std::string& text, char delimiter, CsvState& state) {
  CsvRowSearch search{state};
  const std::size_t end = csv_row_end(text.data(), 0, text.size(), delimiter, search);
  state = search.state;
  return end;
}

TEST(CsvRowEnd, LineEndsOutsideQuotes) {
  using enum CsvState;
  struct Case {
    const char* trace;
    std::string text;
    CsvState before;
    std::size_t end;
    CsvState after;
    char delimiter = ',';
  } cases[] = {
      {"lf", "ab\ncd", cell_start, 2, cell_start},
      {"cr", "ab\rcd", cell_start, 2, cell_start},
      {"none", "abcd", cell_start, 4, in_cell},
      {"none, ends on a delimiter", "ab,", cell_start, 3, cell_start},
      {"quoted lf", "\"a\nb\"\ncd", cell_start, 5, cell_start},
      {"doubled quote then lf", "\"a\"\"\nb\"\n", cell_start, 7, cell_start},
      {"unclosed", "\"ab\ncd", cell_start, 6, quoted},
      {"continuing a quoted cell", "x\"\ny", quoted, 2, cell_start},
      {"continuing, still open", "abc\n", quoted, 4, quoted},
      {"ends on a quote in a quoted cell", "\"ab\"", cell_start, 4, quote_in_quoted},
      {"after a quote in a quoted cell: a doubled one", "\"\nx\n", quote_in_quoted, 4, quoted},
      {"after a quote in a quoted cell: its end", "\nx", quote_in_quoted, 0, cell_start},
      {"quote inside an unquoted cell", "5\" wound\nx", cell_start, 8, cell_start},
      {"quote inside a cell begun before", "\"\nx", in_cell, 1, cell_start},
      {"quote at a cell begun before", "\"\nx", cell_start, 3, quoted},
      {"quote after the delimiter", "a,\"\n\"\n", cell_start, 5, cell_start},
      {"quote after another delimiter", "a,\"\n\"\n", cell_start, 3, cell_start, ';'},
      {"quote after the semicolon", "a;\"\n\"\n", cell_start, 5, cell_start, ';'},
      {"quote after a tab", "a\t\"\n\"\n", cell_start, 5, cell_start, '\t'},
      {"text after a closing quote", "\"ab\"c\"\nd", cell_start, 6, cell_start},
      {"many quotes inside cells", "a\"b\"c,d\"\"e\r", cell_start, 10, cell_start},
      {"header: byte-order mark, then a quoted cell", "\xef\xbb\xbf\"\n\"\n", header_start, 6, cell_start},
      {"header: no mark, a quoted cell", "\"\n\"\n", header_start, 3, cell_start},
      {"header: the mark's first bytes, then a quote", "\xef\xbb\"\n\"\n", header_start, 3, cell_start},
      {"header: the mark's last byte", "\xbf\"\n\"\n", header_bom_2, 4, cell_start},
      {"header: the mark cut short", "\xef\xbb", header_start, 2, header_bom_2},
      {"header: the mark, to the end", "\xef\xbb\xbf", header_start, 3, cell_start},
      {"header: the mark is no row end", "\xef\xbb\xbf\n", header_start, 3, cell_start},
  };
  for (const Case& c : cases) {
    CsvState state = c.before;
    EXPECT_EQ(row_end(c.text, c.delimiter, state), c.end) << c.trace;
    EXPECT_EQ(state, c.after) << c.trace;
  }
}

// The end of the first row of `text`, read byte by byte as split_csv_row reads
// cells: a quote opens a quoted cell only at a cell's start; in it a doubled
// quote is one, a single one closes it; a CR or LF outside quotes ends the row.
std::size_t reference_row_end(const std::string& text, char delimiter) {
  bool cell_start = true;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') continue;
      if (i + 1 < text.size() && text[i + 1] == '"') {
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && cell_start) {
      quoted = true;
      cell_start = false;
      continue;
    }
    if (c == '\r' || c == '\n') return i;
    cell_start = c == delimiter;
  }
  return text.size();
}

// Every text of up to six bytes of a , ; " CR LF: the row end is the
// reference's (which reads quotes as split_csv_row does), whether the bytes
// come at once or in two parts, the state carried from the first call to the
// second.
TEST(CsvRowEnd, AgreesWithTheSplitterOnEveryShortText) {
  const char alphabet[] = {'a', ',', ';', '"', '\r', '\n'};
  constexpr std::size_t kLetters = std::size(alphabet);
  std::size_t texts = 0;
  for (std::size_t length = 0; length <= 6; ++length) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < length; ++i) count *= kLetters;
    for (std::size_t code = 0; code < count; ++code) {
      std::string text;
      for (std::size_t i = 0, rest = code; i < length; ++i, rest /= kLetters) text += alphabet[rest % kLetters];
      for (const char delimiter : {',', ';'}) {
        const std::size_t want = reference_row_end(text, delimiter);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
          CsvRowSearch search{CsvState::cell_start};
          std::size_t end = csv_row_end(text.data(), 0, cut, delimiter, search);
          if (end == cut) end = csv_row_end(text.data(), cut, text.size(), delimiter, search);
          ASSERT_EQ(end, want) << "text \"" << text << "\" cut at " << cut << ", delimiter " << delimiter;
        }
        ++texts;
      }
    }
  }
  EXPECT_EQ(texts, 2u * (1 + 6 + 36 + 216 + 1296 + 7776 + 46656));
}

// Rows ended by a lone CR, with quotes that open no cell, as the reader finds
// them one after another in a buffer of 4 MiB, the search's remembered
// positions carried from row to row. (How fast is the benchmarks' concern:
// searching each byte once per row took minutes.)
TEST(CsvRowEnd, ManyRowsOfOneBufferAreFoundOneAfterAnother) {
  std::string buffer;
  const std::string row = "S-1,IRF-PAI,19500302,01.1,5\" wound \"x\"\r";
  while (buffer.size() < (4u << 20)) buffer += row;
  CsvRowSearch search;
  std::size_t rows = 0;
  for (std::size_t at = 0; at < buffer.size();) {
    const std::size_t end = csv_row_end(buffer.data(), at, buffer.size(), ',', search);
    ASSERT_EQ(end, at + row.size() - 1);
    ++rows;
    at = end + 1;
  }
  EXPECT_EQ(rows, buffer.size() / row.size());
}

}  // namespace
}  // namespace rehabcmg::cli
