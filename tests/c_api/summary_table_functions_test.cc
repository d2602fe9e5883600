// rehabcmg_summary_add_typed_table: a table counted in one call gives the
// summary its rows give when each is grouped (or checked) by the row function
// and added with rehabcmg_summary_add; a table added in parts gives the
// summary of the whole; typed columns count as the text they stand for; and
// columns that spoil every row are counted with the library's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/summary/summary_support.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"

namespace rehabcmg::testing {
namespace {

// A table held as one std::string per cell, handed over as text columns of
// pointers and lengths; a column may instead be given typed cells.
struct TextTable {
  std::vector<std::string> names = item_names();
  std::vector<std::vector<std::string>> cells = std::vector<std::vector<std::string>>(names.size());
  std::vector<std::vector<const char*>> pointers;
  std::vector<std::vector<std::size_t>> lengths;

  std::size_t rows() const { return cells[0].size(); }

  void add(const ItemRow& row) {
    for (std::size_t c = 0; c < names.size(); ++c) cells[c].push_back(row[c]);
  }

  std::size_t column(const std::string& name) const {
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (names[c] == name) return c;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }

  std::vector<rehabcmg_typed_column> columns() {
    pointers.assign(names.size(), {});
    lengths.assign(names.size(), {});
    std::vector<rehabcmg_typed_column> out;
    for (std::size_t c = 0; c < names.size(); ++c) {
      for (const std::string& cell : cells[c]) {
        pointers[c].push_back(cell.data());
        lengths[c].push_back(cell.size());
      }
      rehabcmg_typed_column column{};
      column.name = names[c].c_str();
      column.values = pointers[c].data();
      column.lengths = lengths[c].data();
      column.type = REHABCMG_CELLS_TEXT;
      out.push_back(column);
    }
    return out;
  }
};

// Realistic stays, and rows whose discharge date lies in no month, is
// missing, or that cannot be used, or carry a code the check warns about.
TextTable mixed_table() {
  TextTable table;
  for (const std::string& record : assessment_mix(400, 7)) table.add(item_row(record));
  const std::size_t r40 = table.column("R40"), r21a = table.column("R21A"), r24a = table.column("R24A");
  const std::size_t gg = table.column("GG0130A1");
  for (std::size_t row = 0; row < table.rows(); row += 9) table.cells[r24a][row] = "j38.01";
  table.cells[r40][3] = "";                   // no discharge date
  table.cells[r40][5] = "20191300";           // no month
  table.cells[r40][8] = "2019-11-15";         // too long: unusable
  table.cells[r21a][13] = "04.22111";         // too long: unusable
  table.cells[r21a][21] = "04.22111";         // the same message again
  table.cells[gg][34] = "123";                // too long for a score
  table.cells[r40][55] = "20491231";          // a later month than any rule set
  return table;
}

// R40 as the number the grouper reads from a row's text: its digits, 0 when
// it is blank.
std::int32_t discharge_of_cell(const std::string& cell) {
  if (cell.empty()) return 0;
  std::int32_t value = 0;
  for (char c : cell) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The summary a host makes without the table function: each row grouped or
// checked by the row function, then added with rehabcmg_summary_add.
std::string rows_one_by_one(TextTable& table, const Weights& weights, std::uint32_t options) {
  std::vector<rehabcmg_typed_column> columns = table.columns();
  const Summary summary = new_summary(weights);
  const std::vector<std::string>& r40 = table.cells[table.column("R40")];
  std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS);
  for (std::size_t row = 0; row < table.rows(); ++row) {
    rehabcmg_result result{};
    char message[REHABCMG_MESSAGE_SIZE];
    std::size_t count = 0;
    const std::int32_t code =
        options == 0 ? rehabcmg_group_typed_table_row(columns.data(), columns.size(), table.rows(), row, &result,
                                                      message, sizeof message)
                     : rehabcmg_check_typed_table_row(columns.data(), columns.size(), table.rows(), row,
                                                      options & REHABCMG_NORMALIZE_CODES, &result, warnings.data(),
                                                      warnings.size(), &count, message, sizeof message);
    EXPECT_GE(code, 0);
    const std::int32_t discharge = code == REHABCMG_UNUSABLE_INPUT ? 0 : discharge_of_cell(r40[row]);
    EXPECT_EQ(rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_TABLE_ROW, &result, discharge, message,
                                   warnings.data(), options == 0 ? -1 : static_cast<std::int64_t>(count)),
              0);
  }
  return json_text(summary.get(), 1);
}

std::string whole_table(TextTable& table, const Weights& weights, std::uint32_t options) {
  std::vector<rehabcmg_typed_column> columns = table.columns();
  const Summary summary = new_summary(weights);
  EXPECT_EQ(rehabcmg_summary_add_typed_table(summary.get(), columns.data(), columns.size(), table.rows(), 0, options),
            0);
  return json_text(summary.get(), 1);
}

// A weight for the first six CMGs of every RIC and tier (some the grouper
// never gives), by rule set 4.00 and 3.10: the stays of other rule sets and
// other CMGs have none.
Weights example_weights() {
  std::string csv = "rule_set,cmg,tier,relative_weight\n";
  int n = 0;
  for (const char* rule_set : {"4.00", "3.10"}) {
    for (int ric = 1; ric <= 21; ++ric) {
      for (int cmg = 1; cmg <= 6; ++cmg) {
        for (const char* tier : {"A", "B", "C", "D"}) {
          char row[64];
          std::snprintf(row, sizeof row, "%s,%02d%02d,%s,%d.%03d\n", rule_set, ric, cmg, tier, 1 + n / 997,
                        n % 997);
          csv += row;
          ++n;
        }
      }
    }
  }
  return read_weights(csv);
}

TEST(SummaryOfTable, EqualsItsRowsAddedOneByOne) {
  TextTable table = mixed_table();
  const Weights weights = example_weights();
  ASSERT_NE(weights, nullptr);
  const struct {
    const char* what;
    std::uint32_t options;
  } cases[] = {{"grouped", 0},
               {"checked", REHABCMG_CHECK_ROWS},
               {"normalized", REHABCMG_NORMALIZE_CODES},
               {"checked and normalized", REHABCMG_CHECK_ROWS | REHABCMG_NORMALIZE_CODES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = whole_table(table, weights, c.options);
    EXPECT_EQ(whole, rows_one_by_one(table, weights, c.options));
    // The fixture reaches what it is meant to: months outside and unknown,
    // unusable rows, warnings when checked, weighed stays.
    const nlohmann::json j = nlohmann::json::parse(whole);
    EXPECT_EQ(j["assessments"]["read"], table.rows());
    EXPECT_EQ(j["unusable_messages"]["messages"].size(), 3u);
    EXPECT_GT(j["by_discharge_month"]["unknown"]["assessments"], 0);
    EXPECT_GT(j["by_discharge_month"]["outside"]["assessments"], 0);
    EXPECT_GT(j["weights"]["weighted_stays"], 0);
    EXPECT_EQ(j["checks"]["checked"], c.options == 0 ? 0u : table.rows());
    if (c.options != 0) {
      EXPECT_GT(j["checks"]["warnings"], 0);
    }
  }
}

TEST(SummaryOfTable, PartsGiveTheSummaryOfTheWhole) {
  TextTable table = mixed_table();
  std::vector<rehabcmg_typed_column> columns = table.columns();
  const std::size_t rows = table.rows();
  for (const std::uint32_t options : {0u, static_cast<std::uint32_t>(REHABCMG_CHECK_ROWS)}) {
    SCOPED_TRACE(options);
    const std::string whole = whole_table(table, nullptr, options);
    // One summary, called part after part, and one summary per part, merged
    // in reverse order.
    const std::size_t cuts[] = {0, 1, 8, 9, 200, rows - 1, rows};
    const Summary one = new_summary();
    std::vector<Summary> parts;
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
      EXPECT_EQ(rehabcmg_summary_add_typed_table(one.get(), columns.data(), columns.size(), cuts[i + 1], cuts[i],
                                                 options),
                0);
      parts.push_back(new_summary());
      EXPECT_EQ(rehabcmg_summary_add_typed_table(parts.back().get(), columns.data(), columns.size(), cuts[i + 1],
                                                 cuts[i], options),
                0);
    }
    EXPECT_EQ(json_text(one.get(), 1), whole);
    const Summary merged = new_summary();
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      ASSERT_EQ(rehabcmg_summary_merge(merged.get(), part->get()), 0);
    }
    EXPECT_EQ(json_text(merged.get(), 1), whole);
  }
}

// Days since 1970-01-01 of a YYYYMMDD date (the proleptic Gregorian calendar).
std::int32_t days_of(std::int32_t date) {
  int y = date / 10000;
  const int m = date / 100 % 100, d = date % 100;
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TEST(SummaryOfTable, TypedCellsCountAsTheTextTheyStandFor) {
  // The realistic stays with R40 as dates and every score as a number.
  TextTable table;
  for (const std::string& record : assessment_mix(300, 11)) table.add(item_row(record));
  const std::string as_text = whole_table(table, nullptr, REHABCMG_CHECK_ROWS);

  std::vector<rehabcmg_typed_column> columns = table.columns();
  std::vector<std::vector<std::int32_t>> numbers;
  numbers.reserve(columns.size());
  std::size_t count = 0;
  const rehabcmg_item* items = rehabcmg_items(&count);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const int kind = items[rehabcmg_item_index(table.names[c].data(), table.names[c].size())].kind;
    if (kind != REHABCMG_ITEM_SCORE && table.names[c] != "R40") continue;
    std::vector<std::int32_t>& cells = numbers.emplace_back();
    for (const std::string& cell : table.cells[c]) {
      const std::int32_t number = cell.empty() ? INT32_MIN : std::stoi(cell);
      cells.push_back(table.names[c] == "R40" && !cell.empty() ? days_of(number) : number);
    }
    columns[c].type = table.names[c] == "R40" ? REHABCMG_CELLS_DATE32 : REHABCMG_CELLS_INT32;
    columns[c].missing = REHABCMG_MISSING_R;
    columns[c].values = nullptr;
    columns[c].lengths = nullptr;
    columns[c].data = cells.data();
  }
  ASSERT_GT(numbers.size(), 30u);
  const Summary summary = new_summary();
  ASSERT_EQ(rehabcmg_summary_add_typed_table(summary.get(), columns.data(), columns.size(), table.rows(), 0,
                                             REHABCMG_CHECK_ROWS),
            0);
  EXPECT_EQ(json_text(summary.get(), 1), as_text);
  EXPECT_GT(nlohmann::json::parse(as_text)["by_discharge_month"]["months"].size(), 5u);
}

TEST(SummaryOfTable, ColumnsThatSpoilEveryRowAreCountedWithTheLibrarysMessage) {
  TextTable table;
  for (const std::string& record : assessment_mix(20, 3)) table.add(item_row(record));
  const struct {
    const char* what;
    void (*spoil)(std::vector<rehabcmg_typed_column>&, TextTable&);
  } cases[] = {
      {"a column of an unknown cell type",
       [](std::vector<rehabcmg_typed_column>& columns, TextTable& t) {
         rehabcmg_typed_column& r12 = columns[t.column("R12")];
         r12.type = 77;
         r12.data = r12.values;
       }},
      {"an item named by two columns",
       [](std::vector<rehabcmg_typed_column>& columns, TextTable& t) {
         columns.push_back(columns[t.column("R40")]);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<rehabcmg_typed_column> columns = table.columns();
    c.spoil(columns, table);
    char detail[REHABCMG_MESSAGE_SIZE];
    rehabcmg_result result{};
    ASSERT_EQ(rehabcmg_group_typed_table_row(columns.data(), columns.size(), table.rows(), 0, &result, detail,
                                             sizeof detail),
              REHABCMG_UNUSABLE_INPUT);
    char message[REHABCMG_MESSAGE_SIZE + 128];
    rehabcmg_row_message(REHABCMG_INPUT_TABLE_ROW, REHABCMG_UNUSABLE_INPUT, &result, detail, message,
                         sizeof message);
    const Summary summary = new_summary();
    ASSERT_EQ(rehabcmg_summary_add_typed_table(summary.get(), columns.data(), columns.size(), table.rows(), 0, 0), 0);
    const nlohmann::json j = json_of(summary.get());
    EXPECT_EQ(j["assessments"]["read"], table.rows());
    EXPECT_EQ(j["assessments"]["grouped"], 0);
    EXPECT_EQ(j["by_return_code"], nlohmann::json::parse(R"([{"return_code":99,"text":")" +
                                                          std::string(rehabcmg_return_code_text(99)) +
                                                          R"(","assessments":20}])"));
    ASSERT_EQ(j["unusable_messages"]["messages"].size(), 1u);
    EXPECT_EQ(j["unusable_messages"]["messages"][0]["message"], message);
    EXPECT_EQ(j["unusable_messages"]["messages"][0]["assessments"], table.rows());
  }
}

TEST(SummaryOfTable, RefusedArgumentsCountNothing) {
  TextTable table;
  for (const std::string& record : assessment_mix(4, 5)) table.add(item_row(record));
  std::vector<rehabcmg_typed_column> columns = table.columns();
  const Summary summary = new_summary();
  const struct {
    const char* what;
    rehabcmg_summary* summary;
    const rehabcmg_typed_column* columns;
    std::size_t first_row;
    std::uint32_t options;
  } cases[] = {
      {"no summary", nullptr, columns.data(), 0, 0},
      {"no columns", summary.get(), nullptr, 0, 0},
      {"a first row past the table", summary.get(), columns.data(), 5, 0},
      {"an unknown option", summary.get(), columns.data(), 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rehabcmg_summary_add_typed_table(c.summary, c.columns, columns.size(), 4, c.first_row, c.options), -1);
  }
  EXPECT_EQ(json_of(summary.get())["assessments"]["read"], 0);
  // An empty range and a table without columns are no error.
  EXPECT_EQ(rehabcmg_summary_add_typed_table(summary.get(), columns.data(), columns.size(), 4, 4, 0), 0);
  EXPECT_EQ(rehabcmg_summary_add_typed_table(summary.get(), nullptr, 0, 2, 0, 0), 0);
  EXPECT_EQ(json_of(summary.get())["assessments"]["read"], 2);
}

}  // namespace
}  // namespace rehabcmg::testing
