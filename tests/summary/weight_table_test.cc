// CMG relative weights: the case-mix index worked out by hand, stays without
// a weight named and left out of it (never counted as weighing 0), weights by
// rule set and by fiscal year, and the files that cannot be read, each with
// the library's message and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/summary/weight_table.h"
#include "tests/summary/summary_support.h"

namespace rehabcmg::testing {
namespace {

using nlohmann::json;

// Adds count identical stays, unchecked (-1), with return code 0 and age 70. The result text is
// the tier letter and then the CMG, so "C0103" is tier C of CMG 0103, as the missing list below
// shows.
void add_stays(rehabcmg_summary* summary, int count, const char* result, const char* version, std::int32_t discharge) {
  const rehabcmg_result r = result_of(0, result, version, "70", 0, 70);
  for (int i = 0; i < count; ++i) rehabcmg_summary_add(summary, REHABCMG_INPUT_RECORD, &r, discharge, nullptr, nullptr, -1);
}

TEST(SummaryWeights, TheCaseMixIndexIsTheMeanWeightOfTheWeightedStays) {
  std::string message = "unset";
  // The header's capitals and spaces are accepted, and so is an extra description column. Lines
  // may end in CRLF, a blank line is skipped, and quoted cells may hold commas.
  const Weights weights = read_weights("CMG, Tier ,relative_weight,description\n"
                                       "0101,A,1.2,stroke\r\n"
                                       "\n"
                                       "\"0102\",B,0.9000,\"stroke, lower\"\n"
                                       "5001,A,0.1,short stay\n",
                                       &message);
  ASSERT_NE(weights, nullptr) << message;
  // A successful read leaves an empty message.
  EXPECT_EQ(message, "");
  Summary summary = new_summary(weights);
  add_stays(summary.get(), 3, "A0101", "4.00", 20241015);
  add_stays(summary.get(), 2, "B0102", "4.00", 20241115);
  add_stays(summary.get(), 1, "C0103", "4.00", 20241115);  // no weight
  add_stays(summary.get(), 1, "A0000", "4.00", 20241115);  // no CMG, no weight
  const json w = json_of(summary.get())["weights"];
  // 3 * 1.2 + 2 * 0.9 = 5.4 over 5 stays; counting the two without a weight
  // as 0 would give 5.4 / 7 = 0.7714.
  EXPECT_EQ(w["key"], "none");
  EXPECT_EQ(w["rows"], 3);
  EXPECT_EQ(w["rows_of_other_cmgs"], 1);
  EXPECT_EQ(w["weighted_stays"], 5);
  EXPECT_DOUBLE_EQ(w["weight_sum"].get<double>(), 5.4);
  EXPECT_DOUBLE_EQ(w["case_mix_index"].get<double>(), 1.08);
  EXPECT_EQ(w["missing_weights"], 2);
  EXPECT_EQ(w["missing"], json::parse(R"([{"cmg":"0000","tier":"A","stays":1},{"cmg":"0103","tier":"C","stays":1}])"));
  // Only RIC 01 appears, since both weighted CMGs begin with 01. The sum is written with six
  // decimals and the index with four.
  EXPECT_EQ(w["by_ric"], json::parse(R"([{"ric":"01","weighted_stays":5,"weight_sum":5.400000,"case_mix_index":1.0800}])"));
  EXPECT_EQ(w["by_discharge_month"].size(), 2u);
  // October has 3 stays at 1.2, so its index is 1.2. November's 2 stays at 0.9 give 1.8 / 2 = 0.9,
  // with its two unweighted stays left out.
  EXPECT_DOUBLE_EQ(w["by_discharge_month"][0]["case_mix_index"].get<double>(), 1.2);
  EXPECT_DOUBLE_EQ(w["by_discharge_month"][1]["case_mix_index"].get<double>(), 0.9);
}

TEST(SummaryWeights, TheIndexIsRoundedFromTheExactSum) {
  // 1.00005 twice and 1.0 once: 3.0001 / 3 = 1.000033..., written 1.0000; and
  // sums stay exact however many stays are added.
  const Weights weights = read_weights("cmg,tier,relative_weight\n0101,A,1.00005\n0102,A,1\n");
  Summary summary = new_summary(weights);
  add_stays(summary.get(), 2, "A0101", "4.00", 20241015);
  add_stays(summary.get(), 1, "A0102", "4.00", 20241015);
  const std::string text = json_text(summary.get(), 1);
  // Checked as text, since parsing would hide how many decimals are written.
  EXPECT_NE(text.find(R"("weighted_stays":3,"weight_sum":3.000100,"case_mix_index":1.0000)"), std::string::npos) << text;
}

TEST(SummaryWeights, AKeyPicksTheWeightsOfTheStaysRuleSetOrFiscalYear) {
  const Weights by_year = read_weights("fiscal_year,cmg,tier,relative_weight\n2024,0101,A,1.0\n2025,0101,A,2.0\n");
  ASSERT_NE(by_year, nullptr);
  Summary summary = new_summary(by_year);
  // These two dates show the fiscal year changing between September 30 and October 1.
  add_stays(summary.get(), 1, "A0101", "4.00", 20240930);  // fiscal year 2024
  add_stays(summary.get(), 3, "A0101", "4.00", 20241001);  // fiscal year 2025
  add_stays(summary.get(), 1, "A0101", "4.00", 0);         // no date, no year: no weight
  json w = json_of(summary.get())["weights"];
  EXPECT_EQ(w["key"], "fiscal_year");
  EXPECT_EQ(w["weighted_stays"], 4);
  // (1 * 1.0 + 3 * 2.0) / 4 = 7 / 4 = 1.75; the undated stay adds nothing.
  EXPECT_DOUBLE_EQ(w["case_mix_index"].get<double>(), 1.75);
  EXPECT_EQ(w["by_fiscal_year"], json::parse(R"([{"fiscal_year":2024,"weighted_stays":1,"weight_sum":1.000000,"case_mix_index":1.0000},
                                                 {"fiscal_year":2025,"weighted_stays":3,"weight_sum":6.000000,"case_mix_index":2.0000}])"));
  EXPECT_EQ(w["missing_weights"], 1);

  const Weights by_rule_set = read_weights("rule_set,cmg,tier,relative_weight\n3.10,0101,A,1.5\n4.00,0101,A,0.5\n");
  ASSERT_NE(by_rule_set, nullptr);
  // Replacing the summary frees the first one through its deleter.
  summary = new_summary(by_rule_set);
  add_stays(summary.get(), 1, "A0101", "3.10", 20190101);
  add_stays(summary.get(), 1, "A0101", "4.00", 20200101);
  add_stays(summary.get(), 1, "A0101", "    ", 20200931);  // in no band: no rule set, no weight
  add_stays(summary.get(), 1, "A0101", "2.90", 20170101);  // no weight for 2.90
  w = json_of(summary.get())["weights"];
  // Only the 3.10 and 4.00 stays are weighed: 1.5 + 0.5 = 2.0.
  EXPECT_EQ(w["weighted_stays"], 2);
  EXPECT_DOUBLE_EQ(w["weight_sum"].get<double>(), 2.0);
  // The two unweighted stays share one CMG and tier, so missing lists them as one entry of 2
  // stays, whichever reason left each without a weight.
  EXPECT_EQ(w["missing"], json::parse(R"([{"cmg":"0101","tier":"A","stays":2}])"));
}

TEST(SummaryWeights, AFileThatCannotBeReadIsRefusedWithItsLine) {
  const std::string header = "cmg,tier,relative_weight\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the weights file is empty; the columns are cmg, tier and relative_weight, and optionally rule_set or "
           "fiscal_year"},
      {header, "the weights file has a header but no rows of weights"},
      {"cmg,tier,weight\n0101,A,1\n",
       "weights file line 1: no column is named relative_weight; the columns are cmg, tier and relative_weight, and "
       "optionally rule_set or fiscal_year"},
      {"cmg,cmg,tier,relative_weight\n", "weights file line 1: the column cmg is named twice"},
      {"rule_set,fiscal_year,cmg,tier,relative_weight\n",
       "weights file line 1: both rule_set and fiscal_year are named, or one twice; give one key column or none"},
      {header + "0101,A,1\n101,A,1\n",
       "weights file line 3: CMG \"101\" is not four digits, e.g. 0101 (a spreadsheet may have dropped a leading zero)"},
      {header + "\n\n0101,E,1\n", "weights file line 4: tier \"E\" is not one of A, B, C, D"},
      {header + "0101,a,1\n", "weights file line 2: tier \"a\" is not one of A, B, C, D"},
      {header + "0101,A,\"1,2\"\n",
       "weights file line 2: relative weight \"1,2\" is not a decimal number above 0 with at most 6 decimals, e.g. "
       "1.2345"},
      {header + "0101,A,0\n",
       "weights file line 2: relative weight \"0\" is not a decimal number above 0 with at most 6 decimals, e.g. "
       "1.2345"},
      {header + "0101,A,1.0000001\n",
       "weights file line 2: relative weight \"1.0000001\" is not a decimal number above 0 with at most 6 decimals, "
       "e.g. 1.2345"},
      {header + "0101,A,1e0\n",
       "weights file line 2: relative weight \"1e0\" is not a decimal number above 0 with at most 6 decimals, e.g. "
       "1.2345"},
      {header + "0101,A\n", "weights file line 2: 2 cells, fewer than the 3 the header's columns need"},
      {header + "0101,A,\"1\n", "weights file line 2: a quoted cell is not closed on its line"},
      {header + "0101,A,1.0\r\n0102,A,1\r\n0101,A,1.1\r\n",
       "weights file line 4: CMG 0101 tier A is given a weight again (first on line 2)"},
      {"rule_set,cmg,tier,relative_weight\n4.00,0101,A,1\n3.10,0101,A,1\n4.00,0101,A,1\n",
       "weights file line 4: CMG 0101 tier A of rule set 4.00 is given a weight again (first on line 2)"},
      {"fiscal_year,cmg,tier,relative_weight\n2025,0101,A,1\n2025,0101,A,1\n",
       "weights file line 3: CMG 0101 tier A of fiscal year 2025 is given a weight again (first on line 2)"},
      {"rule_set,cmg,tier,relative_weight\n4.1,0101,A,1\n",
       "weights file line 2: rule set \"4.1\" is none of the library's (2.40, 2.50, 2.60, 2.70, 2.82, 2.90, 3.00, 3.10, "
       "4.00)"},
      {"fiscal_year,cmg,tier,relative_weight\nFY24,0101,A,1\n",
       "weights file line 2: fiscal year \"FY24\" is not a year from 1990 to 2101"},
  };
  // Each file must be refused, returning null, with exactly the expected message.
  for (const auto& [csv, expected] : cases) {
    std::string message;
    EXPECT_EQ(read_weights(csv, &message), nullptr) << csv;
    EXPECT_EQ(message, expected) << csv;
  }
}

TEST(SummaryWeights, AGivenWeightIsKeptToTheMillionth) {
  // A weight is kept as a whole number of millionths, or -1 when refused: "2.5" gives 2500000,
  // "1000000" is accepted and "1000001" refused. A point may start or end the number, but signs,
  // spaces, a seventh decimal and zero are refused.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"1", 1000000}, {"0.000001", 1}, {"2.5", 2500000}, {".5", 500000}, {"3.", 3000000}, {"1000000", 1000000000000},
      {"0", -1},      {"0.0000001", -1}, {"-1", -1},      {"+1", -1},     {"", -1},         {".", -1},
      {"1.2.3", -1},  {"1000001", -1},   {"1 000", -1}};
  for (const auto& [text, micro] : cases) EXPECT_EQ(summary::decimal_millionths(text), micro) << text;
}

}  // namespace
}  // namespace rehabcmg::testing
