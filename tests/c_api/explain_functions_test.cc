// The exported explain functions: the same outputs as the grouping functions,
// and an explanation that says what the grouping's own trace says, for
// records, XML documents and table rows alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_document.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"
#include "tests/support/grouping.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg {
namespace {

std::string text(const char* field) { return field; }

// The explanation as one line, for comparing and for messages.
std::string shown(const rehabcmg_explanation& e) {
  return text(e.rule_set) + "|" + e.ric + "|" + e.cmg_table + "|" + std::to_string(e.cmg_row) + "|" +
         e.tier_rule + "|" + std::to_string(e.tier_row) + "|" + e.tier_codes[0] + "|" + e.tier_codes[1];
}

std::string shown(const rehabcmg_result& r) {
  return std::to_string(r.return_code) + "|" + r.result + "|" + r.motor_score + "|" +
         std::to_string(r.cognitive_score) + "|" + std::to_string(r.age) + "|" + r.grouper_version;
}

// What the grouping's trace says of a record, in the explanation's words: all
// empty unless the record was grouped.
std::string from_trace(const std::string& record) {
  const testing::Grouped g = testing::group(record);
  if (g.code != REHABCMG_GROUPED) return "|||0||0||";
  const tiering::TierDecision& tier = g.trace.tier;
  const bool none = tier.rule == tiering::TierDecision::Rule::none;
  char ric[3] = {static_cast<char>('0' + g.trace.ric / 10), static_cast<char>('0' + g.trace.ric % 10), '\0'};
  return std::string(g.trace.rule_set) + "|" + ric + "|" + (g.trace.section_gg_era ? "section GG" : "weighted") +
         "|" + std::to_string(g.trace.cmg_row) + "|" + tiering::rule_name(tier.rule) + "|" +
         std::to_string(none ? 0 : tier.row) + "|" + std::string(tier.codes[0]) + "|" + std::string(tier.codes[1]);
}

rehabcmg_result group_record(const std::string& record) {
  rehabcmg_result r{};
  CMG_400(record.c_str(), r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
          r.grouper_version, r.library_version);
  return r;
}

// The example records' first three, as the command's --explain shows them.
TEST(Explain, ExampleRecords) {
  struct Case {
    const char* trace;
    std::string record;
    const char* explanation;
  } cases[] = {
      {"single code", testing::typical_record().str(), "4.00|01|section GG|2|single code|1|J38.01^^|"},
      {"no tier code", testing::typical_record().set("R24A", "        ").str(), "4.00|01|section GG|2|none|0||"},
      {"screened out", testing::typical_record().set("ASMT_SYS_CD", "irf-pai").str(), "|||0||0||"},
      {"impairment group unknown", testing::typical_record().set("R21A", "  99.9").str(), "|||0||0||"},
  };
  for (const Case& c : cases) {
    rehabcmg_result result;
    rehabcmg_explanation why;
    std::memset(&why, '#', sizeof why);
    const int32_t code = rehabcmg_explain(c.record.c_str(), &result, &why);
    EXPECT_EQ(code, result.return_code) << c.trace;
    EXPECT_EQ(shown(why), c.explanation) << c.trace;
    EXPECT_EQ(shown(result), shown(group_record(c.record))) << c.trace;
  }
}

// Over the realistic mix, through every door: the outputs are the grouping
// function's, the explanation is the trace's, and an XML document or a table
// row of the same assessment is explained as its record is.
TEST(Explain, EveryDoorSaysWhatTheTraceSays) {
  const std::vector<std::string> records = testing::assessment_mix(600, 31);
  std::vector<testing::ItemRow> rows;
  for (const std::string& record : records) rows.push_back(testing::item_row(record));
  std::vector<std::vector<const char*>> cells(kFieldCount);
  std::vector<rehabcmg_column> columns(kFieldCount);
  for (std::size_t field = 0; field < cells.size(); ++field) {
    for (const testing::ItemRow& row : rows) cells[field].push_back(row[field].c_str());
    columns[field] = rehabcmg_column{xml_field_map[field].name.data(), cells[field].data(), nullptr, nullptr, 0, 0};
  }
  // The whole table in one call, row by row below.
  rows[77][4] = "04.22111";  // an unusable row (R21A)
  cells[4][77] = rows[77][4].c_str();
  std::vector<rehabcmg_result> table_results(rows.size());
  std::vector<rehabcmg_explanation> table_whys(rows.size());
  ASSERT_EQ(rehabcmg_explain_table(columns.data(), columns.size(), rows.size(), table_results.data(),
                                   table_whys.data()),
            0);
  EXPECT_EQ(table_results[77].return_code, REHABCMG_UNUSABLE_INPUT);
  EXPECT_EQ(shown(table_whys[77]), "|||0||0||");

  std::size_t explained = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i == 77) continue;
    SCOPED_TRACE(i);
    // The table row stands for the record of its values, left-aligned.
    const std::string record = testing::record_of(rows[i]);
    rehabcmg_result result;
    rehabcmg_explanation why;
    ASSERT_EQ(rehabcmg_explain(record.c_str(), &result, &why), result.return_code);
    EXPECT_EQ(shown(result), shown(group_record(record)));
    EXPECT_EQ(shown(why), from_trace(record));
    explained += result.return_code == REHABCMG_GROUPED;

    rehabcmg_result from_row;
    rehabcmg_explanation row_why;
    char message[REHABCMG_MESSAGE_SIZE];
    ASSERT_EQ(rehabcmg_explain_table_row(columns.data(), columns.size(), rows.size(), i, &from_row, &row_why,
                                         message, sizeof message),
              result.return_code);
    EXPECT_EQ(shown(from_row), shown(result));
    EXPECT_EQ(shown(row_why), shown(why));
    EXPECT_EQ(shown(table_results[i]), shown(result));
    EXPECT_EQ(shown(table_whys[i]), shown(why));

    const std::string document = testing::assessment_document(record);
    rehabcmg_result from_xml;
    rehabcmg_explanation xml_why;
    ASSERT_EQ(rehabcmg_explain_xml_text(document.c_str(), &from_xml, &xml_why, message, sizeof message),
              result.return_code);
    EXPECT_EQ(shown(from_xml), shown(result));
    EXPECT_EQ(shown(xml_why), shown(why));
  }
  EXPECT_GT(explained, records.size() / 2);
}

// Unusable inputs: the XML document and the table row give 99 and a message;
// NULL outputs are skipped.
TEST(Explain, UnusableInputsAndNullOutputs) {
  rehabcmg_result result;
  std::memset(&result, '#', sizeof result);
  rehabcmg_explanation why;
  std::memset(&why, '#', sizeof why);
  char message[REHABCMG_MESSAGE_SIZE];
  EXPECT_EQ(rehabcmg_explain_xml_text("<OTHER/>", &result, &why, message, sizeof message), REHABCMG_UNUSABLE_INPUT);
  EXPECT_STREQ(message, "the document has no top-level ASSESSMENT element");
  EXPECT_EQ(result.return_code, static_cast<int32_t>(0x23232323));  // untouched, as for the XML functions
  EXPECT_EQ(why.cmg_row, static_cast<int32_t>(0x23232323));

  const char* groups[] = {"04.22111"};
  rehabcmg_column column{"R21A", groups, nullptr, nullptr, 0, 0};
  EXPECT_EQ(rehabcmg_explain_table_row(&column, 1, 1, 0, &result, &why, message, sizeof message),
            REHABCMG_UNUSABLE_INPUT);
  EXPECT_EQ(shown(why), "|||0||0||");
  EXPECT_EQ(rehabcmg_explain_table_row(&column, 1, 1, 1, &result, &why, message, sizeof message), -1);
  EXPECT_EQ(rehabcmg_explain_table(&column, 1, 1, &result, nullptr), -1);

  EXPECT_EQ(rehabcmg_explain(testing::typical_record().str().c_str(), nullptr, nullptr), REHABCMG_GROUPED);
  EXPECT_EQ(rehabcmg_explain(nullptr, &result, &why), REHABCMG_NOT_IRF_PAI);
}

}  // namespace
}  // namespace rehabcmg
