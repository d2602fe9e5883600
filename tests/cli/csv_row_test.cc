// Reading CSV rows: where a row ends (line ends inside quotes belong to the
// row), and how a row splits into cells, strict and lenient cases alike.
#include "cli/csv_row.h"

#include <gtest/gtest.h>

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

TEST(CsvRowEnd, LineEndsOutsideQuotes) {
  struct Case {
    const char* trace;
    std::string text;
    bool quoted_before;
    std::size_t end;
    bool quoted_after;
  } cases[] = {
      {"lf", "ab\ncd", false, 2, false},
      {"cr", "ab\rcd", false, 2, false},
      {"none", "abcd", false, 4, false},
      {"quoted lf", "\"a\nb\"\ncd", false, 5, false},
      {"doubled quote then lf", "\"a\"\"\nb\"\n", false, 7, false},
      {"unclosed", "\"ab\ncd", false, 6, true},
      {"continuing a quoted cell", "x\"\ny", true, 2, false},
      {"continuing, still open", "abc\n", true, 4, true},
  };
  for (const Case& c : cases) {
    bool quoted = c.quoted_before;
    EXPECT_EQ(csv_row_end(c.text.data(), 0, c.text.size(), quoted), c.end) << c.trace;
    EXPECT_EQ(quoted, c.quoted_after) << c.trace;
  }
}

}  // namespace
}  // namespace rehabcmg::cli
