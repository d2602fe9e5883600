// The shared table of cases, run through the C table functions: the column
// names' warnings and the refusal of a table without items, then every row's
// code, result, motor score and message, grouped as a whole table, row by
// row, explained and checked; tables of text also through the text-only
// functions, which must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/table_cases.h"

#ifndef REHABCMG_CASES_FILE
#error "the build names the file of table cases"
#endif

namespace rehabcmg {
namespace {

using testing::TableCase;

// Strips only spaces from both ends, not tabs, so that fixed-width result fields padded with
// blanks compare equal to the file's bare values.
std::string trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The message of a row as every host shows it, with a 99's kind words taken
// off, as the file holds it.
std::string message_of(int32_t code, const rehabcmg_result& result, const std::string& detail) {
  // The buffer has 128 bytes beyond REHABCMG_MESSAGE_SIZE, so the kind words put before a 99's
  // detail still leave the detail whole.
  char message[REHABCMG_MESSAGE_SIZE + 128];
  rehabcmg_row_message(REHABCMG_INPUT_TABLE_ROW, code, &result, detail.c_str(), message, sizeof message);
  const std::string words = std::string(rehabcmg_unusable_text(REHABCMG_INPUT_TABLE_ROW)) + "; ";
  std::string text = message;
  // Only a 99 must begin with the kind words and a semicolon; they are checked and then removed.
  // Every other code's message is returned as it is.
  if (code == REHABCMG_UNUSABLE_INPUT) {
    EXPECT_EQ(text.substr(0, words.size()), words);
    text.erase(0, words.size());
  }
  return text;
}

// Matches only the column names, with nullptr as the second argument. `items` receives the call's
// result, which is 0 for a refused table. `why` receives its message. The result is the non-empty
// warnings, in column order.
std::vector<std::string> warnings_of(const std::vector<rehabcmg_typed_column>& columns, int64_t& items,
                                     std::string& why) {
  std::vector<const char*> names;
  for (const rehabcmg_typed_column& c : columns) names.push_back(c.name);
  // One match slot per column name, so each column can report its own warning.
  std::vector<rehabcmg_column_match> matches(names.size());
  char message[REHABCMG_MESSAGE_SIZE];
  items = rehabcmg_match_columns(names.data(), nullptr, names.size(), matches.data(), message, sizeof message);
  why = message;
  std::vector<std::string> warnings;
  for (const rehabcmg_column_match& m : matches) {
    if (m.warning[0] != '\0') warnings.push_back(m.warning);
  }
  return warnings;
}

// Compares every field of a result. The text fields are compared as strings, so bytes after each
// terminator do not count.
bool same(const rehabcmg_result& a, const rehabcmg_result& b) {
  return a.return_code == b.return_code && a.cognitive_score == b.cognitive_score && a.age == b.age &&
         std::string(a.result) == b.result && std::string(a.motor_score) == b.motor_score &&
         std::string(a.grouper_version) == b.grouper_version && std::string(a.library_version) == b.library_version;
}

// Compares an explanation field by field, including both tier codes.
bool same(const rehabcmg_explanation& a, const rehabcmg_explanation& b) {
  return std::string(a.rule_set) == b.rule_set && std::string(a.ric) == b.ric &&
         std::string(a.cmg_table) == b.cmg_table && a.cmg_row == b.cmg_row &&
         std::string(a.tier_rule) == b.tier_rule && a.tier_row == b.tier_row &&
         std::string(a.tier_codes[0]) == b.tier_codes[0] && std::string(a.tier_codes[1]) == b.tier_codes[1];
}

class TableCases : public ::testing::Test {
 protected:
  // The file is loaded once, on first use, into a function-local static that every test of the
  // fixture shares.
  static std::vector<TableCase>& cases() {
    static std::vector<TableCase> loaded = testing::load_table_cases(REHABCMG_CASES_FILE);
    return loaded;
  }
};

TEST_F(TableCases, EveryCaseGivesItsRowsWarningsAndErrors) {
  // Without this assert, an empty case file would pass the loop below without checking anything.
  ASSERT_FALSE(cases().empty());
  for (TableCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<rehabcmg_typed_column> columns = c.typed();
    int64_t items = 0;
    std::string why;
    EXPECT_EQ(warnings_of(columns, items, why), c.warnings);
    // A refused table must give 0 items and the expected error, and must expect no rows. Its
    // grouping is skipped.
    if (c.error) {
      EXPECT_EQ(items, 0);
      EXPECT_EQ(why, *c.error);
      EXPECT_TRUE(c.expected.empty()) << "a refused table has no rows";
      continue;
    }
    EXPECT_GT(items, 0);
    EXPECT_EQ(why, "");
    // Asserted rather than expected, so that `c.expected[row]` below stays in bounds.
    ASSERT_EQ(c.expected.size(), c.rows);
    std::vector<rehabcmg_result> whole(c.rows), explained(c.rows), checked(c.rows);
    std::vector<rehabcmg_explanation> explanations(c.rows);
    ASSERT_EQ(rehabcmg_group_typed_table(columns.data(), columns.size(), c.rows, whole.data()), 0);
    ASSERT_EQ(rehabcmg_explain_typed_table(columns.data(), columns.size(), c.rows, explained.data(),
                                           explanations.data()),
              0);
    // Room for REHABCMG_MAX_WARNINGS warnings per row, so the check cannot run out of slots. It
    // must return the number of rows it checked.
    std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS * c.rows);
    size_t warning_count = 0;
    ASSERT_EQ(rehabcmg_check_typed_table(columns.data(), columns.size(), c.rows, 0, 0, checked.data(),
                                         warnings.data(), warnings.size(), &warning_count),
              static_cast<int64_t>(c.rows));
    for (size_t row = 0; row < c.rows; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      rehabcmg_result one;
      char detail[REHABCMG_MESSAGE_SIZE];
      // The single-row function returns the row's code and writes its detail, which message_of
      // turns into the row's message.
      const int32_t code = rehabcmg_group_typed_table_row(columns.data(), columns.size(), c.rows, row, &one,
                                                          detail, sizeof detail);
      const testing::CaseRow& want = c.expected[row];
      EXPECT_EQ(code, want.return_code);
      EXPECT_EQ(whole[row].return_code, want.return_code);
      EXPECT_EQ(trimmed(whole[row].result), want.result);
      // Motor score is compared only for rows with a result. A row without one must expect an
      // empty motor score.
      EXPECT_EQ(want.result.empty() ? std::string() : trimmed(whole[row].motor_score), want.motor_score);
      EXPECT_EQ(message_of(code, whole[row], detail), want.message);
      // The single-row, explained and checked results must equal the whole-table result field for
      // field.
      EXPECT_TRUE(same(one, whole[row]));
      EXPECT_TRUE(same(explained[row], whole[row]));
      EXPECT_TRUE(same(checked[row], whole[row]));

      // The same row checked alone, and explained alone, says the same.
      char again[REHABCMG_MESSAGE_SIZE];
      rehabcmg_result alone;
      size_t count = 0;
      rehabcmg_warning row_warnings[REHABCMG_MAX_WARNINGS];
      // Checking the row alone must give the same code and a detail byte-identical to the grouped
      // row's.
      EXPECT_EQ(rehabcmg_check_typed_table_row(columns.data(), columns.size(), c.rows, row, 0, &alone, row_warnings,
                                               REHABCMG_MAX_WARNINGS, &count, again, sizeof again),
                code);
      EXPECT_STREQ(again, detail);
      rehabcmg_explanation explanation;
      // Reuses `alone` as output. The explanation of the row alone must equal the whole-table
      // explanation of that row.
      EXPECT_EQ(rehabcmg_explain_typed_table_row(columns.data(), columns.size(), c.rows, row, &alone, &explanation,
                                                 again, sizeof again),
                code);
      EXPECT_TRUE(same(explanation, explanations[row]));
    }
    // Only tables whose columns are all text can also be run through the text-only functions.
    if (!c.all_text()) continue;
    // A table of text gives the same through the functions of text columns,
    // missing cells being NULL pointers there.
    std::vector<rehabcmg_column> text;
    for (const rehabcmg_typed_column& t : columns) {
      // Keeps the typed column's name, values and lengths, and sets the remaining three members to
      // null or zero.
      text.push_back({t.name, t.values, t.lengths, nullptr, 0, 0});
    }
    std::vector<rehabcmg_result> as_text(c.rows);
    ASSERT_EQ(rehabcmg_group_table(text.data(), text.size(), c.rows, as_text.data()), 0);
    // Each text-only row must equal the typed whole-table result.
    for (size_t row = 0; row < c.rows; ++row) EXPECT_TRUE(same(as_text[row], whole[row])) << "row " << row;
  }
}

}  // namespace
}  // namespace rehabcmg
