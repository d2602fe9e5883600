// The shared table of cases, run through the command: each case that is all
// text is written as a CSV file (cells as a spreadsheet writes them: quoted
// only when they hold the delimiter, a quote at their start, or a line break),
// grouped by `rehabcmg group --format jsonl`, and its rows, warnings and
// refusal compared with the file's. The command reads text only, so cases with
// typed cells are the other hosts' (counted, so that none is lost unnoticed).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/cli/command_fixture.h"
#include "tests/support/table_cases.h"

#ifndef REHABCMG_CASES_FILE
#error "the build names the file of table cases"
#endif

namespace rehabcmg::testing {
namespace {

std::string csv_cell(const std::optional<std::string>& cell) {
  if (!cell) return "";
  const std::string& t = *cell;
  const bool quote = t.find_first_of(",\r\n") != std::string::npos || (!t.empty() && t.front() == '"');
  if (!quote) return t;
  std::string q = "\"";
  for (const char c : t) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string csv_of(const TableCase& c) {
  std::string text;
  for (std::size_t i = 0; i < c.columns.size(); ++i) text += (i ? "," : "") + csv_cell(c.columns[i].name);
  text += "\n";
  for (std::size_t row = 0; row < c.rows; ++row) {
    for (std::size_t i = 0; i < c.columns.size(); ++i) text += (i ? "," : "") + csv_cell(c.columns[i].text[row]);
    text += "\n";
  }
  return text;
}

using CommandCases = CommandTest;

TEST_F(CommandCases, EveryTextCaseGivesItsRowsWarningsAndErrors) {
  std::vector<TableCase> cases = load_table_cases(REHABCMG_CASES_FILE);
  std::size_t ran = 0, typed = 0;
  const std::string words = std::string(rehabcmg_unusable_text(REHABCMG_INPUT_TABLE_ROW)) + "; ";
  for (TableCase& c : cases) {
    if (!c.all_text()) {
      ++typed;
      continue;
    }
    SCOPED_TRACE(c.name);
    ++ran;
    const fs::path table = file("case.csv", csv_of(c));
    const Outcome got = run("group --format jsonl '" + table.string() + "'");
    std::vector<std::string> expected_err;
    for (const std::string& w : c.warnings) expected_err.push_back("rehabcmg: " + table.string() + ": " + w);
    if (c.error) expected_err.push_back("rehabcmg: " + table.string() + ": " + *c.error);
    EXPECT_EQ(lines_of(got.err), expected_err);
    EXPECT_EQ(got.status, c.error ? 1 : 0);
    const std::vector<std::string> lines = lines_of(got.out);
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t row = 0; row < lines.size(); ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      const nlohmann::json json = nlohmann::json::parse(lines[row]);
      const CaseRow& want = c.expected[row];
      EXPECT_EQ(json.at("line").get<int>(), static_cast<int>(row + 1));
      EXPECT_EQ(json.at("return_code").get<int>(), want.return_code);
      EXPECT_EQ(json.at("result").get<std::string>(), want.result);
      EXPECT_EQ(want.result.empty() ? "" : json.at("motor_score").get<std::string>(), want.motor_score);
      std::string message = json.at("message").get<std::string>();
      if (want.return_code == REHABCMG_UNUSABLE_INPUT) {
        EXPECT_EQ(message.substr(0, words.size()), words);
        message.erase(0, words.size());
      }
      EXPECT_EQ(message, want.message);
    }
  }
  // Every case is the command's or a typed one; at least the text cases ran.
  EXPECT_EQ(ran + typed, cases.size());
  EXPECT_GT(ran, 0u);
}

// `rehabcmg items` and `rehabcmg rule-sets` list what the library publishes:
// one row per item and rule set, which the command's own table reading and the
// grouping agree with.
TEST_F(CommandCases, ItemsAndRuleSetsAreTheLibrarys) {
  const Outcome items = run("items");
  ASSERT_EQ(items.status, 0) << items.err;
  const std::vector<std::string> item_lines = lines_of(items.out);
  std::size_t count = 0;
  const rehabcmg_item* library_items = rehabcmg_items(&count);
  ASSERT_EQ(item_lines.size(), count + 1);
  EXPECT_EQ(item_lines[0], "name,label,kind,position,length,value_position,value_length");
  EXPECT_EQ(item_lines[5], "R21A,impairment group,impairment group,720,8,722,7");
  EXPECT_EQ(item_lines[16], "R39AA,\"eating, admission\",score,882,2,882,2");
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(item_lines[i + 1].substr(0, item_lines[i + 1].find(',')), library_items[i].name);
  }
  const Outcome sets = run("rule-sets");
  ASSERT_EQ(sets.status, 0) << sets.err;
  const std::vector<std::string> set_lines = lines_of(sets.out);
  rehabcmg_rule_sets(&count);
  ASSERT_EQ(set_lines.size(), count + 1);
  EXPECT_EQ(set_lines[1], "2.40,20100701,20100930,ICD-9-CM,10,no,weighted");
  EXPECT_EQ(set_lines.back(), "4.00,20191001,,ICD-10-CM,25,yes,section GG");
  const Outcome unknown = run("itemz");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(lines_of(unknown.err).front(),
            "rehabcmg: unknown command 'itemz'; the commands are 'group', 'report', 'items', 'rule-sets' and 'serve'");
}

}  // namespace
}  // namespace rehabcmg::testing
