// The exported table functions: a table row groups as the fixed-width record
// holding its values, in either column layout; values that cannot be placed,
// items given twice and NUL bytes make that row a 99 with a message naming the
// item, and the other rows go on; names are matched exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"

namespace rehabcmg {
namespace {

using testing::ItemRow;

rehabcmg_result group_record(const std::string& record) {
  rehabcmg_result r;
  std::memset(&r, '#', sizeof r);
  CMG_400(record.c_str(), r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
          r.grouper_version, r.library_version);
  return r;
}

void expect_same(const rehabcmg_result& got, const rehabcmg_result& want, const std::string& trace) {
  SCOPED_TRACE(trace);
  EXPECT_EQ(got.return_code, want.return_code);
  EXPECT_EQ(got.cognitive_score, want.cognitive_score);
  EXPECT_EQ(got.age, want.age);
  EXPECT_STREQ(got.result, want.result);
  EXPECT_STREQ(got.motor_score, want.motor_score);
  EXPECT_STREQ(got.grouper_version, want.grouper_version);
  EXPECT_STREQ(got.library_version, want.library_version);
}

// A table held as one std::string per cell, handed over in the pointer layout
// (with lengths, or NUL-terminated) or in the fixed-width layout.
struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> cells;  // by column, then row
  std::size_t rows = 0;

  // Storage the column descriptions point into.
  std::vector<std::vector<const char*>> pointers;
  std::vector<std::vector<std::size_t>> lengths;
  std::vector<std::string> fixed;

  void add_row(const std::vector<std::string>& row) {
    if (cells.empty()) cells.resize(names.size());
    for (std::size_t c = 0; c < names.size(); ++c) cells[c].push_back(row[c]);
    ++rows;
  }

  enum class Layout { pointers_and_lengths, c_strings, fixed_nul_padded, fixed_blank_padded };

  std::vector<rehabcmg_column> columns(Layout layout) {
    std::vector<rehabcmg_column> out(names.size());
    pointers.assign(names.size(), {});
    lengths.assign(names.size(), {});
    fixed.assign(names.size(), {});
    for (std::size_t c = 0; c < names.size(); ++c) {
      rehabcmg_column& column = out[c];
      std::memset(&column, 0, sizeof column);
      column.name = names[c].c_str();
      if (layout == Layout::pointers_and_lengths || layout == Layout::c_strings) {
        for (const std::string& cell : cells[c]) {
          pointers[c].push_back(cell.c_str());
          lengths[c].push_back(cell.size());
        }
        column.values = pointers[c].data();
        if (layout == Layout::pointers_and_lengths) column.lengths = lengths[c].data();
        continue;
      }
      std::size_t width = 1;
      for (const std::string& cell : cells[c]) width = std::max(width, cell.size());
      // A stride wider than the cell, as a record array of several fields has.
      const std::size_t stride = width + 3;
      fixed[c].assign(rows * stride, '@');
      for (std::size_t r = 0; r < rows; ++r) {
        std::string cell = cells[c][r];
        cell.resize(width, layout == Layout::fixed_nul_padded ? '\0' : ' ');
        fixed[c].replace(r * stride, width, cell);
      }
      column.cells = fixed[c].data();
      column.width = width;
      column.stride = stride;
    }
    return out;
  }

  std::vector<rehabcmg_result> group(Layout layout) {
    const std::vector<rehabcmg_column> described = columns(layout);
    std::vector<rehabcmg_result> results(rows);
    std::memset(results.data(), '#', rows * sizeof(rehabcmg_result));
    EXPECT_EQ(rehabcmg_group_table(described.data(), described.size(), rows, results.data()), 0);
    return results;
  }

  // Row `row` through rehabcmg_group_table_row: its code and message.
  std::pair<int32_t, std::string> row_message(std::size_t row) {
    const std::vector<rehabcmg_column> described = columns(Layout::pointers_and_lengths);
    char message[REHABCMG_MESSAGE_SIZE];
    rehabcmg_result result;
    const int32_t code =
        rehabcmg_group_table_row(described.data(), described.size(), rows, row, &result, message, sizeof message);
    EXPECT_EQ(code, result.return_code);
    return {code, message};
  }
};

constexpr Table::Layout kLayouts[] = {Table::Layout::pointers_and_lengths, Table::Layout::c_strings,
                                      Table::Layout::fixed_nul_padded, Table::Layout::fixed_blank_padded};

// A table of every item from whole assessments.
Table item_table(const std::vector<ItemRow>& rows) {
  Table table;
  table.names = testing::item_names();
  for (const ItemRow& row : rows) table.add_row(std::vector<std::string>(row.begin(), row.end()));
  return table;
}

// A valid table row of an ordinary assessment that groups.
ItemRow grouped_row() { return testing::item_row(testing::assessment_mix(1, 7)[0]); }

std::size_t field_of(std::string_view name) { return static_cast<std::size_t>(find_field(name) - xml_field_map); }

// Random assessments, some items replaced by random text of up to the slot's
// length (interior blanks included), the cells given blanks around them at
// random: every row groups as CMG_400 groups the record holding the values
// left-aligned in their slots, in every layout.
TEST(GroupTable, RowsGroupAsTheRecordOfTheirValues) {
  const std::vector<std::string> records = testing::assessment_mix(2000, 20261212);
  std::mt19937 random(5);
  const std::string alphabet = "0123456789 .-ABCDEIRFPKZ^";
  std::vector<ItemRow> rows;
  std::vector<ItemRow> cells;
  for (const std::string& record : records) {
    ItemRow row = testing::item_row(record);
    for (int field = 0; field < kFieldCount; ++field) {
      if (random() % 12 != 0) continue;
      std::string value(random() % (table_input::item_slot(field).length + 1), ' ');
      for (char& c : value) c = alphabet[random() % alphabet.size()];
      row[static_cast<std::size_t>(field)] = std::string(table_input::trim_blanks(value));
    }
    ItemRow padded = row;
    for (std::string& cell : padded) {
      if (random() % 5 == 0) cell = std::string(random() % 3, ' ') + cell + std::string(random() % 3, '\t');
    }
    rows.push_back(row);
    cells.push_back(padded);
  }
  Table table = item_table(cells);
  std::size_t grouped = 0;
  for (const Table::Layout layout : kLayouts) {
    const std::vector<rehabcmg_result> results = table.group(layout);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      expect_same(results[i], group_record(testing::record_of(rows[i])),
                  "layout " + std::to_string(static_cast<int>(layout)) + ", row " + std::to_string(i));
      grouped += results[i].return_code == REHABCMG_GROUPED;
    }
  }
  // The mix is realistic enough that most rows get a CMG.
  EXPECT_GT(grouped, rows.size() * 2);
}

// The impairment group is read from where its code stands: a table holds the
// code itself, and a value of the field's eight positions is one too many.
TEST(GroupTable, ImpairmentGroupIsTheCodeItself) {
  struct Case {
    const char* value;
    int32_t code;
  } cases[] = {
      {"01.1", REHABCMG_GROUPED},    {"  01.1  ", REHABCMG_GROUPED},           {"04.2211", REHABCMG_GROUPED},
      {"\t04.2211", REHABCMG_GROUPED}, {"", REHABCMG_IMPAIRMENT_GROUP_UNKNOWN}, {"99.9", REHABCMG_IMPAIRMENT_GROUP_UNKNOWN},
      {"  04.2211", REHABCMG_GROUPED}, {"04.22111", REHABCMG_UNUSABLE_INPUT},
  };
  for (const Case& c : cases) {
    ItemRow row = grouped_row();
    row[field_of("R21A")] = c.value;
    Table table = item_table({row});
    EXPECT_EQ(table.group(Table::Layout::pointers_and_lengths)[0].return_code, c.code) << '"' << c.value << '"';
  }
}

// A value longer than its item's slot is neither cut nor run into the next
// item: its row is a 99 whose message names the item and shows the value, and
// the rows around it group.
TEST(GroupTable, OverlongValueMakesOnlyItsRowUnusable) {
  struct Case {
    const char* item;
    std::string value;
    const char* message;
  } cases[] = {
      {"R21A", "04.22111", "R21A value \"04.22111\" is 8 bytes long; the grouper reads 7 for this item"},
      {"ASMT_SYS_CD", "IRF-PAI-XYZ", "ASMT_SYS_CD value \"IRF-PAI-XYZ\" is 11 bytes long; the grouper reads 10 for this item"},
      {"R40", "2021-01-05", "R40 value \"2021-01-05\" is 10 bytes long; the grouper reads 8 for this item"},
      {"R24A", "I63.9 I10", "R24A value \"I63.9 I10\" is 9 bytes long; the grouper reads 8 for this item"},
      {"H0350", "12", "H0350 value \"12\" is 2 bytes long; the grouper reads 1 for this item"},
      {"GG0130A1", "06\"", "GG0130A1 value \"06\\x22\" is 3 bytes long; the grouper reads 2 for this item"},
      {"R39AA", std::string(100, '7'),
       "R39AA value \"777777777777777777777777777777777777777777777777\"... is 100 bytes long; the grouper reads 2 for this item"},
      // A long value is shown cut before the character the 48th byte would split.
      {"R24B", "a" + [] { std::string e; for (int i = 0; i < 30; ++i) e += "\xc3\xa9"; return e; }(),
       "R24B value \"a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\"... is 61 bytes "
       "long; the grouper reads 8 for this item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ItemRow bad = grouped_row();
    bad[field_of(c.item)] = c.value;
    Table table = item_table({grouped_row(), bad, grouped_row()});
    for (const Table::Layout layout : kLayouts) {
      const std::vector<rehabcmg_result> results = table.group(layout);
      EXPECT_EQ(results[0].return_code, REHABCMG_GROUPED);
      EXPECT_EQ(results[2].return_code, REHABCMG_GROUPED);
      EXPECT_EQ(results[1].return_code, REHABCMG_UNUSABLE_INPUT);
      EXPECT_STREQ(results[1].result, "");
      EXPECT_STREQ(results[1].motor_score, "");
      EXPECT_EQ(results[1].age, 0);
    }
    EXPECT_EQ(table.row_message(1), std::make_pair(int32_t{REHABCMG_UNUSABLE_INPUT}, std::string(c.message)));
    EXPECT_EQ(table.row_message(0).second, "");
  }
}

// Names are matched exactly; other columns are ignored; a missing column or
// one without cells leaves its item blank; an item named twice makes every
// row a 99.
TEST(GroupTable, ColumnsAreFoundByTheirExactName) {
  const ItemRow row = grouped_row();
  const rehabcmg_result want = group_record(testing::record_of(row));
  const std::size_t r21a = field_of("R21A");

  Table extra = item_table({row});
  extra.names.push_back("stay_id");
  extra.cells.push_back({"A-17"});
  extra.names.push_back("r21a");  // not the item
  extra.cells.push_back({"99.9"});
  expect_same(extra.group(Table::Layout::pointers_and_lengths)[0], want, "extra columns");

  Table renamed = item_table({row});
  renamed.names[r21a] = "R21A ";
  EXPECT_EQ(renamed.group(Table::Layout::c_strings)[0].return_code, REHABCMG_IMPAIRMENT_GROUP_UNKNOWN);

  Table twice = item_table({row, row});
  twice.names.push_back("R21A");
  twice.cells.push_back({"01.1", "01.1"});
  for (const rehabcmg_result& r : twice.group(Table::Layout::fixed_nul_padded)) {
    EXPECT_EQ(r.return_code, REHABCMG_UNUSABLE_INPUT);
  }
  EXPECT_EQ(twice.row_message(1).second, "the item R21A is given twice");

  // A column that is named but has neither layout is blank in every row.
  std::vector<rehabcmg_column> columns = item_table({row}).columns(Table::Layout::pointers_and_lengths);
  Table source = item_table({row});
  columns = source.columns(Table::Layout::pointers_and_lengths);
  columns[r21a].values = nullptr;
  columns[r21a].lengths = nullptr;
  rehabcmg_result result;
  ASSERT_EQ(rehabcmg_group_table(columns.data(), columns.size(), 1, &result), 0);
  EXPECT_EQ(result.return_code, REHABCMG_IMPAIRMENT_GROUP_UNKNOWN);
  // So is one whose name is NULL: it is ignored.
  columns = source.columns(Table::Layout::pointers_and_lengths);
  columns[r21a].name = nullptr;
  ASSERT_EQ(rehabcmg_group_table(columns.data(), columns.size(), 1, &result), 0);
  EXPECT_EQ(result.return_code, REHABCMG_IMPAIRMENT_GROUP_UNKNOWN);
}

// A table naming an item twice refuses every row alike, however many blocks
// of rows the whole-table functions work through, and whichever function it
// goes through: grouped, explained, typed, row by row or checked.
TEST(GroupTable, ItemGivenTwiceRefusesEveryRowOfEveryFunction) {
  constexpr std::size_t kRows = 150;  // more than two blocks of rows
  Table twice = item_table(std::vector<ItemRow>(kRows, grouped_row()));
  twice.names.push_back("R40");
  twice.cells.push_back(std::vector<std::string>(kRows, "20230101"));
  const std::vector<rehabcmg_column> columns = twice.columns(Table::Layout::pointers_and_lengths);
  std::vector<rehabcmg_typed_column> typed(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    typed[c] = {columns[c].name, columns[c].values, columns[c].lengths, nullptr, 0, 0, REHABCMG_CELLS_TEXT,
                REHABCMG_MISSING_NONE, nullptr, nullptr};
  }

  std::vector<rehabcmg_result> results(kRows);
  std::vector<rehabcmg_explanation> why(kRows);
  const auto expect_all_refused = [&](const std::string& function, bool explained) {
    SCOPED_TRACE(function);
    for (std::size_t r = 0; r < kRows; ++r) {
      EXPECT_EQ(results[r].return_code, REHABCMG_UNUSABLE_INPUT) << "row " << r;
      if (explained) {
        EXPECT_EQ(why[r].cmg_row, 0) << "row " << r;
        EXPECT_STREQ(why[r].rule_set, "") << "row " << r;
      }
    }
    std::memset(results.data(), '#', kRows * sizeof(rehabcmg_result));
    std::memset(why.data(), '#', kRows * sizeof(rehabcmg_explanation));
  };
  std::memset(results.data(), '#', kRows * sizeof(rehabcmg_result));
  std::memset(why.data(), '#', kRows * sizeof(rehabcmg_explanation));
  ASSERT_EQ(rehabcmg_group_table(columns.data(), columns.size(), kRows, results.data()), 0);
  expect_all_refused("group_table", false);
  ASSERT_EQ(rehabcmg_group_typed_table(typed.data(), typed.size(), kRows, results.data()), 0);
  expect_all_refused("group_typed_table", false);
  ASSERT_EQ(rehabcmg_explain_table(columns.data(), columns.size(), kRows, results.data(), why.data()), 0);
  expect_all_refused("explain_table", true);
  ASSERT_EQ(rehabcmg_explain_typed_table(typed.data(), typed.size(), kRows, results.data(), why.data()), 0);
  expect_all_refused("explain_typed_table", true);

  std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS);
  size_t warning_count = 1;
  ASSERT_EQ(rehabcmg_check_table(columns.data(), columns.size(), kRows, 0, 0, results.data(), warnings.data(),
                                 warnings.size(), &warning_count),
            static_cast<int64_t>(kRows));
  EXPECT_EQ(warning_count, 0U);
  expect_all_refused("check_table", false);

  for (const std::size_t row : {std::size_t{0}, std::size_t{64}, kRows - 1}) {
    EXPECT_EQ(twice.row_message(row), std::make_pair(int32_t{REHABCMG_UNUSABLE_INPUT},
                                                     std::string("the item R40 is given twice")))
        << "row " << row;
    char message[REHABCMG_MESSAGE_SIZE];
    rehabcmg_result result;
    EXPECT_EQ(rehabcmg_check_typed_table_row(typed.data(), typed.size(), kRows, row, 0, &result, warnings.data(),
                                             warnings.size(), &warning_count, message, sizeof message),
              REHABCMG_UNUSABLE_INPUT);
    EXPECT_STREQ(message, "the item R40 is given twice");
  }
}

// A value ends at its first NUL byte (a fixed-width cell's padding); anything
// but NUL after it would be lost, so the row is a 99.
TEST(GroupTable, NulBytesEndAValueOrMakeItUnusable) {
  struct Case {
    std::string value;
    int32_t code;
  } cases[] = {
      {std::string("01.1\0\0\0", 7), REHABCMG_GROUPED},
      {std::string("01.1\0 ", 6), REHABCMG_UNUSABLE_INPUT},
      {std::string("\0" "01.1", 5), REHABCMG_UNUSABLE_INPUT},
      {std::string("\0\0", 2), REHABCMG_IMPAIRMENT_GROUP_UNKNOWN},
  };
  for (const Case& c : cases) {
    ItemRow row = grouped_row();
    row[field_of("R21A")] = c.value;
    Table table = item_table({row});
    EXPECT_EQ(table.group(Table::Layout::pointers_and_lengths)[0].return_code, c.code) << c.value.size();
  }
  ItemRow row = grouped_row();
  row[field_of("R21A")] = std::string("01.1\0x", 6);
  EXPECT_EQ(item_table({row}).row_message(0).second,
            "R21A value \"01.1\\x00x\" holds a NUL byte before other characters");
}

TEST(GroupTable, MissingArraysAndEmptyTables) {
  rehabcmg_result result;
  rehabcmg_column column{};
  column.name = "R21A";
  EXPECT_EQ(rehabcmg_group_table(nullptr, 1, 1, &result), -1);
  EXPECT_EQ(rehabcmg_group_table(&column, 1, 1, nullptr), -1);
  EXPECT_EQ(rehabcmg_group_table(nullptr, 0, 0, nullptr), 0);
  // No columns at all: every item blank, which is not an IRF-PAI assessment.
  EXPECT_EQ(rehabcmg_group_table(nullptr, 0, 1, &result), 0);
  EXPECT_EQ(result.return_code, REHABCMG_NOT_IRF_PAI);

  char message[8] = "#######";
  EXPECT_EQ(rehabcmg_group_table_row(&column, 1, 1, 1, &result, message, sizeof message), -1);
  EXPECT_EQ(rehabcmg_group_table_row(nullptr, 1, 1, 0, &result, message, sizeof message), -1);
  EXPECT_STREQ(message, "#######");
  EXPECT_EQ(rehabcmg_group_table_row(&column, 1, 1, 0, nullptr, nullptr, 0), REHABCMG_NOT_IRF_PAI);
}

// One assessment as names and values groups as the one-row table of them.
TEST(GroupItems, PairsGroupAsATableRow) {
  const ItemRow row = grouped_row();
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (int field = 0; field < kFieldCount; ++field) {
    names.push_back(xml_field_map[field].name.data());
    values.push_back(row[static_cast<std::size_t>(field)].c_str());
  }
  // xml_field_map's names are views of string literals, so they are NUL-terminated.
  rehabcmg_result result;
  char message[REHABCMG_MESSAGE_SIZE] = "#";
  EXPECT_EQ(rehabcmg_group_items(names.data(), values.data(), names.size(), &result, message, sizeof message),
            REHABCMG_GROUPED);
  expect_same(result, group_record(testing::record_of(row)), "all items");
  EXPECT_STREQ(message, "");

  // A NULL value is an empty one.
  values[field_of("R21A")] = nullptr;
  EXPECT_EQ(rehabcmg_group_items(names.data(), values.data(), names.size(), &result, nullptr, 0),
            REHABCMG_IMPAIRMENT_GROUP_UNKNOWN);

  // An item given twice.
  names.push_back("R40");
  values.push_back("20230101");
  EXPECT_EQ(rehabcmg_group_items(names.data(), values.data(), names.size(), &result, message, sizeof message),
            REHABCMG_UNUSABLE_INPUT);
  EXPECT_STREQ(message, "the item R40 is given twice");
  EXPECT_EQ(result.return_code, REHABCMG_UNUSABLE_INPUT);

  EXPECT_EQ(rehabcmg_group_items(nullptr, values.data(), 1, &result, message, sizeof message), -1);
  EXPECT_EQ(rehabcmg_group_items(nullptr, nullptr, 0, &result, message, sizeof message), REHABCMG_NOT_IRF_PAI);
}

// A message cut to a small buffer ends before a whole character.
TEST(GroupItems, MessageIsCutToTheBuffer) {
  const char* names[] = {"ASMT_SYS_CD"};
  const char* values[] = {"IRF-PAI\xc3\xa9\xc3\xa9\xc3\xa9"};
  char message[REHABCMG_MESSAGE_SIZE];
  rehabcmg_result result;
  ASSERT_EQ(rehabcmg_group_items(names, values, 1, &result, message, sizeof message), REHABCMG_UNUSABLE_INPUT);
  const std::string whole = message;
  EXPECT_EQ(whole.substr(0, 33), "ASMT_SYS_CD value \"IRF-PAI\xc3\xa9\xc3\xa9\xc3\xa9\"");
  char small[30];  // 29 bytes: the second é would be cut in two
  rehabcmg_group_items(names, values, 1, &result, small, sizeof small);
  EXPECT_EQ(std::string(small), "ASMT_SYS_CD value \"IRF-PAI\xc3\xa9");
}

}  // namespace
}  // namespace rehabcmg
