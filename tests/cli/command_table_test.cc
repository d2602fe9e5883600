// The rehabcmg command on CSV tables: rows group as the records holding the
// same values, in order with any number of jobs; spreadsheet files; kept
// columns; and every kind of bad table answered without losing a row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/csv_row.h"
#include "tests/cli/command_fixture.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"
#include "tests/support/grouping.h"

namespace rehabcmg {
namespace {

using testing::CommandTest;
using testing::ItemRow;
using testing::lines_of;
using testing::Outcome;
namespace fs = std::filesystem;

// Quotes a cell for CSV when it needs it.
std::string csv_cell(const std::string& value, char delimiter = ',') {
  if (value.find_first_of(std::string("\"\r\n") + delimiter) == std::string::npos) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csv_line(const std::vector<std::string>& cells, char delimiter = ',', const char* end = "\n") {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? std::string(1, delimiter) : "") + csv_cell(cells[i], delimiter);
  return line + end;
}

std::vector<std::string> header_with(const std::vector<std::string>& before) {
  std::vector<std::string> header = before;
  for (const std::string& name : testing::item_names()) header.push_back(name);
  return header;
}

std::vector<std::string> cells_with(const std::vector<std::string>& before, const ItemRow& row) {
  std::vector<std::string> cells = before;
  cells.insert(cells.end(), row.begin(), row.end());
  return cells;
}

// The cells of an output row (CSV, one line).
std::vector<std::string> output_cells(const std::string& line) {
  std::vector<std::string_view> cells;
  std::string scratch;
  cli::split_csv_row(line, ',', cells, scratch);
  return {cells.begin(), cells.end()};
}

// Many rows in many batches, with several jobs: each row's result is the
// result of the record holding its values, in input order, and `line` is the
// data row's number.
TEST_F(CommandTest, TableRowsGroupAsTheirRecordsInOrder) {
  const std::vector<std::string> records = testing::assessment_mix(20000, 9);
  std::string table = csv_line(header_with({"stay"}));
  std::string expected;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ItemRow row = testing::item_row(records[i]);
    table += csv_line(cells_with({"s" + std::to_string(i)}, row));
    const testing::Grouped g = testing::group(testing::record_of(row));
    expected += std::to_string(i + 1) + ",s" + std::to_string(i) + "," + std::to_string(g.code) + "," +
                g.out.result + "\n";
  }
  const auto input = file("many.csv", table);
  for (const char* jobs : {"1", "2", "3"}) {
    SCOPED_TRACE(jobs);
    const Outcome r = run("group -q -j " + std::string(jobs) + " --keep stay '" + input.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string got;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), records.size() + 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> cells = output_cells(lines[i]);
      std::string result = cells[4];
      while (result.size() < 5) result += ' ';  // the library's five blanks for no group
      got += cells[1] + "," + cells[2] + "," + cells[3] + "," + result + "\n";
    }
    EXPECT_EQ(got, expected);
  }
}

// A file as a spreadsheet writes it: a byte-order mark, semicolons, CRLF,
// every cell quoted, a line break and quotes inside a kept cell. It groups
// with --delimiter ';' as the example records do.
TEST_F(CommandTest, SpreadsheetFileGroupsWithItsDelimiter) {
  const std::vector<std::string> records = testing::assessment_mix(3, 4);
  std::string table = "\xef\xbb\xbf" + csv_line(header_with({"stay; id"}), ';', "\r\n");
  std::vector<std::string> want;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::vector<std::string> cells = cells_with({"ward \"B\"\r\nbed " + std::to_string(i)}, testing::item_row(records[i]));
    std::string line;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::string quoted = "\"";
      for (const char ch : cells[c]) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      line += (c > 0 ? ";" : "") + quoted + "\"";
    }
    table += line + "\r\n";
    want.push_back(testing::group(testing::record_of(testing::item_row(records[i]))).out.result);
  }
  const auto input = file("sheet.csv", table);
  const Outcome r = run("group -q --delimiter ';' --keep 'stay; id' '" + input.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Three rows, each holding a line break inside its quoted kept cell.
  std::vector<std::string_view> cells;
  std::string scratch;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 1 + 2 * records.size()) << r.out;
  EXPECT_EQ(lines[0].substr(0, 27), "source,line,stay; id,return");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string row = lines[1 + 2 * i] + "\n" + lines[2 + 2 * i];
    const std::vector<std::string> got = output_cells(row);
    EXPECT_EQ(got[1], std::to_string(i + 1));
    EXPECT_EQ(got[2], "ward \"B\"\r\nbed " + std::to_string(i));
    std::string result = got[4];
    result.resize(5, ' ');
    EXPECT_EQ(result, want[i]);
  }

  // Read with the default delimiter, the file names no item: an error for
  // that file, with the delimiter to try.
  const Outcome wrong = run("group -q '" + input.string() + "'");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("try --delimiter ';'"), std::string::npos) << wrong.err;
}

// A quote inside a cell that does not begin with one is text, as the cells are
// split: the note `5" wound` ends with its row, which used to run on to the end
// of the file (ten rows in, two out). A quote after a closing quote is text
// too, and a cell that begins with a quote after a delimiter is still quoted.
TEST_F(CommandTest, QuoteInsideAnUnquotedCellIsTextAndEndsNoRow) {
  const std::vector<std::string> records = testing::assessment_mix(10, 6);
  const std::vector<std::string> notes = {"", "5\" wound", "ok", "\"seen\" twice", "\"a\"b\"c", "",
                                          "ward \"B", "\"x\ny\"", "3\"", "end"};
  const std::vector<std::string> kept_notes = {"", "5\" wound", "ok", "seen twice", "ab\"c", "",
                                               "ward \"B", "x\ny", "3\"", "end"};
  std::string table = csv_line(header_with({"stay", "note"}));
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The note is written as it stands, not quoted for CSV.
    table += "s" + std::to_string(i) + "," + notes[i] + "," + csv_line(cells_with({}, testing::item_row(records[i])));
  }
  const auto input = file("notes.csv", table);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const Outcome r = run("group -q -j " + std::string(jobs) + " --keep stay,note --format jsonl '" +
                          input.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), records.size()) << r.out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      std::string note;
      for (const char c : kept_notes[i]) note += c == '"' ? "\\\"" : c == '\n' ? "\\u000a" : std::string(1, c);
      EXPECT_NE(lines[i].find(",\"line\":" + std::to_string(i + 1) + ",\"stay\":\"s" + std::to_string(i) +
                              "\",\"note\":\"" + note + "\",\"return_code\":"),
                std::string::npos)
          << lines[i];
      const std::string result = testing::group(testing::record_of(testing::item_row(records[i]))).out.result;
      const std::string trimmed = result.substr(0, result.find(' '));
      EXPECT_NE(lines[i].find("\"result\":\"" + trimmed + "\""), std::string::npos) << lines[i];
    }
  }
}

// --keep copies cells byte for byte: the Latin-1 ids M\xe9ller-1 and
// M\xfcller-1 used to become the same text (U+FFFD for each). In CSV the bytes
// are written as they are; in JSON Lines a cell that is not UTF-8 is an object
// holding its bytes in hex, and every cell's bytes come back from the JSON.
// File names, copied into the source column, are kept the same way.
TEST_F(CommandTest, KeptCellsAndFileNamesKeepTheirBytes) {
  const ItemRow row = testing::item_row(testing::assessment_mix(1, 7)[0]);
  const std::vector<std::string> ids = {
      "M\xe9ller-1", "M\xfcller-1", "M\xc3\xa9ller-1", "M\\xe9ller-1", R"({"bytes_hex":"4de96c6c65722d31"})",
      "\xff\xfe", "a,\xe9\"b\"",
  };
  std::string table = csv_line(header_with({"id"}));
  for (const std::string& id : ids) table += csv_line(cells_with({id}, row));
  const std::vector<fs::path> inputs = {file("M\xe9ller.csv", table), file("M\xfcller.csv", table)};
  const std::string arguments = " '" + inputs[0].string() + "' '" + inputs[1].string() + "'";

  const Outcome csv = run("group -q --keep id" + arguments);
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string_view> cells;
  std::string scratch;
  std::string rows = csv.out.substr(csv.out.find('\n') + 1);
  std::size_t count = 0;
  for (std::size_t at = 0; at < rows.size(); ++count) {
    // Each row ends at an LF outside quotes; the ids hold none.
    const std::size_t end = rows.find('\n', at);
    cli::split_csv_row(std::string_view(rows).substr(at, end - at), ',', cells, scratch);
    ASSERT_GE(cells.size(), 4u);
    EXPECT_EQ(cells[0], inputs[count / ids.size()].string());
    EXPECT_EQ(cells[2], ids[count % ids.size()]);
    at = end + 1;
  }
  EXPECT_EQ(count, 2 * ids.size());

  // The bytes of each source and id, read back from the JSON in hex.
  const std::string decode =
      "/usr/bin/python3 -c 'import json,sys\n"
      "def back(v): return v.encode(\"utf-8\") if isinstance(v, str) else bytes.fromhex(v[\"bytes_hex\"])\n"
      "for line in sys.stdin.buffer.read().decode(\"utf-8\").splitlines():\n"
      "    r = json.loads(line); print(back(r[\"source\"]).hex(), back(r[\"id\"]).hex())'";
  const Outcome json = run_line(command() + " group -q --format jsonl --keep id" + arguments + " | " + decode);
  ASSERT_EQ(json.status, 0) << json.err;
  auto hex = [](const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) text += std::string{kHex[static_cast<unsigned char>(c) >> 4], kHex[static_cast<unsigned char>(c) & 15]};
    return text;
  };
  std::string want;
  for (const fs::path& input : inputs) {
    for (const std::string& id : ids) want += hex(input.string()) + " " + hex(id) + "\n";
  }
  EXPECT_EQ(json.out, want);
}

// Bad rows get a row each, with 99 and a message; the others group. A header
// cell that is an item but for case or blanks is warned about; an item named
// twice makes every row unusable; a table without items is an error for that
// file alone.
TEST_F(CommandTest, BadTablesLoseNoRow) {
  const ItemRow good = testing::item_row(testing::assessment_mix(1, 3)[0]);
  const std::string good_result = testing::group(testing::record_of(good)).out.result;
  std::vector<std::string> header = header_with({"id"});
  header.push_back(" r40 ");  // not the item R40
  ItemRow overlong = good;
  overlong[4] = "04.22111";  // R21A
  std::vector<std::string> short_row = cells_with({"3"}, good);
  short_row.resize(10);
  const std::string table = csv_line(header) + csv_line(cells_with({"1"}, good), ',', "") + ",x\n" +
                            csv_line(cells_with({"2"}, overlong), ',', "") + ",\n" + csv_line(short_row) +
                            csv_line(cells_with({"4"}, good), ',', "") + ",,extra\n" +
                            csv_line(cells_with({"5"}, good), ',', "") + ",";
  const auto bad = file("bad.csv", table);
  const auto no_items = file("no_items.csv", "id,name\n1,a\n");
  const auto twice = file("twice.csv", csv_line(header_with({"R40"})) + csv_line(cells_with({"20200101"}, good)));
  const Outcome r = run("group -q --keep id '" + no_items.string() + "' '" + bad.string() + "' '" + twice.string() + "'");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  const std::string grouped = good_result.substr(0, 5);
  struct Want {
    std::string line, id, code, message;
  } want[] = {
      {"1", "1", "0", ""},
      {"2", "2", "99", "table row could not be used; R21A value \"04.22111\" is 8 bytes long; the grouper reads 7 for this item"},
      {"3", "3", "99", "table row could not be used; row has 10 cells, the header has 68"},
      {"4", "4", "99", "table row could not be used; row has 69 cells, the header has 68"},
      {"5", "5", "0", ""},
      {"1", "", "99", "table row could not be used; the item R40 is given twice"},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string> cells = output_cells(lines[i + 1]);
    EXPECT_EQ(cells[0], i < 5 ? bad.string() : twice.string());
    EXPECT_EQ(cells[1], want[i].line);
    EXPECT_EQ(cells[2], want[i].id);
    EXPECT_EQ(cells[3], want[i].code);
    EXPECT_EQ(cells.back(), want[i].message);
    if (want[i].code == "0") {
      EXPECT_EQ(cells[4], good_result);
    }
  }
  const std::vector<std::string> errors = lines_of(r.err);
  const std::vector<std::string> expected_errors = {
      "rehabcmg: " + no_items.string() +
          ": no column names an IRF-PAI item (such as ASMT_SYS_CD, R21A or R40); the table is not read",
      "rehabcmg: " + bad.string() +
          ": column \" r40 \" is not the item R40 (names must match exactly, case and blanks included); it is ignored",
      "rehabcmg: " + twice.string() + ": two columns name the item R40; no row can be grouped",
      "rehabcmg: " + twice.string() + ": no column \"id\" to keep; its cells are left empty",
  };
  EXPECT_EQ(errors, expected_errors);
}

// A --keep column named twice in a header cannot be copied: which of the two
// the user meant cannot be told, and copying the first used to lose the other
// silently. Like a table that names no item, the file is an error of its own
// (said on standard error, naming the column; status 1), and the other files
// are grouped. A column named twice that is not kept is no matter.
TEST_F(CommandTest, KeptColumnNamedTwiceIsAnErrorForItsTable) {
  const ItemRow row = testing::item_row(testing::assessment_mix(1, 8)[0]);
  const auto twice = file("twice.csv", csv_line(header_with({"id", "ward", "id"})) +
                                           csv_line(cells_with({"S-1", "B", "S-1b"}, row)));
  const auto good = file("good.csv", csv_line(header_with({"id", "note", "note"})) +
                                         csv_line(cells_with({"S-2", "a", "b"}, row)));
  const Outcome r = run("group -q --keep id,ward '" + twice.string() + "' '" + good.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rehabcmg: " + twice.string() +
                       ": two columns are named \"id\", which --keep copies; the table is not read, since "
                       "either could be meant\n"
                       "rehabcmg: " + good.string() + ": no column \"ward\" to keep; its cells are left empty\n");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const std::vector<std::string> cells = output_cells(lines[1]);
  EXPECT_EQ(cells[0], good.string());
  EXPECT_EQ(cells[2], "S-2");
  EXPECT_EQ(cells[3], "");  // good.csv has no column "ward"

  // Kept by another name, the repeated column does no harm.
  const Outcome other = run("group -q --keep ward '" + twice.string() + "'");
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.err, "");
  EXPECT_EQ(output_cells(lines_of(other.out).at(1))[2], "B");
}

// A table saved as UTF-16 ("Unicode text" of a spreadsheet: a byte-order
// mark, tabs) or UTF-32 is named as such, not as a header without items; it
// is an error for that file alone, and converted as the message says, it is
// read.
TEST_F(CommandTest, TableInUtf16IsNamedAndReadOnceConverted) {
  const ItemRow row = testing::item_row(testing::assessment_mix(1, 9)[0]);
  const std::string text = csv_line(header_with({"stay"}), '\t', "\r\n") + csv_line(cells_with({"S-1"}, row), '\t', "\r\n");
  auto units = [&text](std::size_t width, bool big_endian) {
    std::string bytes;
    for (const char c : text) {
      std::string unit(width, '\0');
      unit[big_endian ? width - 1 : 0] = c;
      bytes += unit;
    }
    return bytes;
  };
  const auto le = file("unicode.csv", "\xff\xfe" + units(2, false));
  const auto be = file("be.csv", units(2, true));
  const auto wide = file("wide.csv", units(4, false));
  const auto good = file("good.csv", text);
  const Outcome r = run("group -q --delimiter tab --keep stay '" + le.string() + "' '" + be.string() + "' '" +
                        wide.string() + "' '" + good.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "rehabcmg: " + le.string() +
                ": the table is UTF-16 (little-endian); only UTF-8 (or ASCII) tables are read: convert it, for "
                "example with iconv -f UTF-16LE -t UTF-8\n"
                "rehabcmg: " + be.string() +
                ": the table is UTF-16 (big-endian); only UTF-8 (or ASCII) tables are read: convert it, for example "
                "with iconv -f UTF-16BE -t UTF-8\n"
                "rehabcmg: " + wide.string() +
                ": the table is UTF-32 (little-endian); only UTF-8 (or ASCII) tables are read: convert it, for "
                "example with iconv -f UTF-32LE -t UTF-8\n");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(output_cells(lines[1])[0], good.string());

  // Converted as the message says (the mark becomes UTF-8's, which is dropped).
  if (std::system("command -v iconv > /dev/null 2>&1") != 0) GTEST_SKIP() << "no iconv";
  const Outcome converted = run_line("iconv -f UTF-16LE -t UTF-8 '" + le.string() + "' | " + command() +
                                     " group -q --table --delimiter tab --keep stay");
  ASSERT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.err, "");
  EXPECT_EQ(converted.out.substr(converted.out.find('\n') + 1, 8), "-,1,S-1,") << converted.out;
}

// --table reads standard input and files of any name as tables; tab is a
// delimiter by name; JSON Lines carry the kept columns by name.
TEST_F(CommandTest, TableFromStandardInputWithTabs) {
  const ItemRow row = testing::item_row(testing::assessment_mix(1, 5)[0]);
  const std::string table = csv_line(header_with({"stay"}), '\t') + csv_line(cells_with({"A\t1"}, row), '\t');
  const Outcome r = run("group -q --table --delimiter tab --keep stay --format jsonl", table);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string result = testing::group(testing::record_of(row)).out.result;
  EXPECT_EQ(r.out.substr(0, 63), R"({"source":"-","line":1,"stay":"A\u00091","return_code":0,"resul)") << r.out;
  EXPECT_NE(r.out.find("\"result\":\"" + result + "\""), std::string::npos) << r.out;
  const auto named = file("table.txt", csv_line(header_with({})) + csv_line(cells_with({}, row)));
  const Outcome from_file = run("group -q --table '" + named.string() + "'");
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_NE(from_file.out.find("," + result + ","), std::string::npos) << from_file.out;
}

TEST_F(CommandTest, TableOptionsThatCannotWork) {
  const char* arguments[] = {
      "group --delimiter ';;'", "group --delimiter '\"'", "group --delimiter ''", "group --keep source",
      "group --keep message", "group --keep id,id", "group --keep ''", "group --xml --table",
      "group --format jsonl --keep 'M\xe9ller'",
  };
  for (const char* line : arguments) {
    const Outcome r = run(line);
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err.substr(0, 10), "rehabcmg: ") << line;
  }
}

}  // namespace
}  // namespace rehabcmg
