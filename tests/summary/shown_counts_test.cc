// Hidden counts cannot be worked out from the JSON: no sum that the JSON
// shows (a total and its parts) holds exactly one hidden count, and every
// count shown is the exact one. The sums are found here from the JSON's
// shape, as a reader of it would find them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/summary/summary_support.h"

namespace rehabcmg::testing {
namespace {

using nlohmann::json;

// One sum read from the JSON: its total, then its parts (a part the JSON
// leaves out is 0 and not listed).
struct JsonSum {
  std::string name;
  std::vector<json> cells;
};

void add_sum(std::vector<JsonSum>& sums, std::string name, const json& total, std::vector<json> parts) {
  parts.insert(parts.begin(), total);
  sums.push_back({std::move(name), std::move(parts)});
}

std::vector<json> members(const json& list, const char* key) {
  std::vector<json> out;
  for (const json& entry : list) out.push_back(entry[key]);
  return out;
}

int fiscal_year_of(const std::string& month) {
  const int year = std::stoi(month.substr(0, 4)), number = std::stoi(month.substr(5, 2));
  return number >= 10 ? year + 1 : year;
}

std::vector<JsonSum> sums_of(const json& j) {
  std::vector<JsonSum> sums;
  const json& a = j["assessments"];
  add_sum(sums, "read = grouped + not grouped", a["read"], {a["grouped"], a["not_grouped"]});
  add_sum(sums, "read by input kind", a["read"], members(j["by_input_kind"], "assessments"));
  add_sum(sums, "read by return code", a["read"], members(j["by_return_code"], "assessments"));
  for (const char* of : {"read", "grouped", "not_grouped"}) {
    std::vector<json> parts = members(j["by_source"], of);
    parts.push_back(j["other_sources"][of]);
    add_sum(sums, std::string(of) + " by input", a[of], parts);
  }
  std::vector<json> sources = j["by_source"];
  sources.push_back(j["other_sources"]);
  for (const json& source : sources) {
    add_sum(sums, "input " + source.value("name", "others"), source["read"], {source["grouped"], source["not_grouped"]});
  }
  std::vector<json> grouped_code;  // the grouped assessments are those of return code 0
  for (const json& code : j["by_return_code"]) {
    if (code["return_code"] == REHABCMG_GROUPED) grouped_code.push_back(code["assessments"]);
  }
  add_sum(sums, "grouped = return code 0", a["grouped"], grouped_code);
  std::vector<json> tiers;
  for (const auto& [letter, n] : j["by_tier"].items()) tiers.push_back(n);
  tiers.push_back(j["unrecognised_results"]);
  std::vector<json> cmgs_of_no_ric;
  for (const json& cmg : j["by_cmg"]) {
    if (cmg["ric"].is_null()) cmgs_of_no_ric.push_back(cmg["stays"]);
  }
  tiers.insert(tiers.end(), cmgs_of_no_ric.begin(), cmgs_of_no_ric.end());
  std::vector<json> rics = members(j["by_ric"], "stays");
  rics.push_back(j["unrecognised_results"]);
  add_sum(sums, "grouped by RIC", a["grouped"], rics);
  std::vector<json> tier_parts;
  for (const auto& [letter, n] : j["by_tier"].items()) tier_parts.push_back(n);
  tier_parts.push_back(j["unrecognised_results"]);
  add_sum(sums, "grouped by tier", a["grouped"], tier_parts);
  for (const json& ric : j["by_ric"]) {
    std::vector<json> parts;
    for (const auto& [letter, n] : ric["tiers"].items()) parts.push_back(n);
    add_sum(sums, "RIC " + ric["ric"].get<std::string>() + " by tier", ric["stays"], parts);
    std::vector<json> cmgs, scorings;
    for (const json& cmg : j["by_cmg"]) {
      if (cmg["ric"] == ric["ric"]) cmgs.push_back(cmg["stays"]);
    }
    add_sum(sums, "RIC " + ric["ric"].get<std::string>() + " by CMG", ric["stays"], cmgs);
    for (const json& scoring : j["motor_score"]["scorings"]) {
      for (const json& r : scoring["by_ric"]) {
        if (r["ric"] == ric["ric"]) scorings.push_back(r["stays"]);
      }
    }
    add_sum(sums, "RIC " + ric["ric"].get<std::string>() + " by scoring", ric["stays"], scorings);
    for (const char* letter : {"A", "B", "C", "D"}) {
      std::vector<json> column;
      for (const json& cmg : j["by_cmg"]) {
        if (cmg["ric"] == ric["ric"]) column.push_back(cmg["tiers"][letter]);
      }
      add_sum(sums, "RIC " + ric["ric"].get<std::string>() + " tier " + letter, ric["tiers"][letter], column);
    }
  }
  for (const json& cmg : j["by_cmg"]) {
    std::vector<json> parts;
    for (const auto& [letter, n] : cmg["tiers"].items()) parts.push_back(n);
    add_sum(sums, "CMG " + cmg["cmg"].get<std::string>(), cmg["stays"], parts);
  }
  for (const char* letter : {"A", "B", "C", "D"}) {
    std::vector<json> column;
    for (const json& cmg : j["by_cmg"]) column.push_back(cmg["tiers"][letter]);
    add_sum(sums, std::string("tier ") + letter + " by CMG", j["by_tier"][letter], column);
  }
  for (const json& scoring : j["motor_score"]["scorings"]) {
    for (const json& ric : scoring["by_ric"]) {
      std::vector<json> parts = members(ric["bins"], "stays");
      parts.push_back(ric["outside"]);
      add_sum(sums, "motor bins of RIC " + ric["ric"].get<std::string>(), ric["stays"], parts);
    }
  }
  std::vector<json> ages = members(j["age"]["bins"], "stays");
  ages.push_back(j["age"]["outside"]);
  add_sum(sums, "grouped by age", a["grouped"], ages);
  add_sum(sums, "warnings by kind", j["checks"]["warnings"], members(j["checks"]["by_kind"], "warnings"));
  add_sum(sums, "warnings by item", j["checks"]["warnings"], members(j["checks"]["by_item"], "warnings"));
  for (const char* of : {"assessments", "grouped"}) {
    for (const json& year : j["by_fiscal_year"]) {
      std::vector<json> months;
      for (const json& month : j["by_discharge_month"]["months"]) {
        if (fiscal_year_of(month["month"]) == year["fiscal_year"]) months.push_back(month[of]);
      }
      add_sum(sums, "fiscal year " + year["fiscal_year"].dump() + " " + of, year[of], months);
    }
  }
  json unusable;
  for (const json& code : j["by_return_code"]) {
    if (code["return_code"] == REHABCMG_UNUSABLE_INPUT) unusable = code["assessments"];
  }
  if (!unusable.is_null() || !j["unusable_messages"]["messages"].empty()) {
    std::vector<json> parts = members(j["unusable_messages"]["messages"], "assessments");
    parts.push_back(j["unusable_messages"]["other_messages"]);
    add_sum(sums, "unusable by message", unusable, parts);
  }
  if (!j["weights"].is_null()) {
    const json& w = j["weights"];
    add_sum(sums, "missing weights", w["missing_weights"], members(w["missing"], "stays"));
    add_sum(sums, "weighted by RIC", w["weighted_stays"], members(w["by_ric"], "weighted_stays"));
  }
  return sums;
}

// The number of hidden counts in a sum; 0 and absent parts are known.
int hidden_in(const JsonSum& sum) {
  int hidden = 0;
  for (const json& cell : sum.cells) hidden += cell.is_null() ? 1 : 0;
  return hidden;
}

// Every count shown in `shown` equals the count at the same place in `exact`
// (the messages apart: some of them are counted with the others).
void expect_exact(const json& shown, const json& exact, const std::string& path) {
  if (path == "/unusable_messages") return;
  if (shown.is_null()) {
    // A weight sum or index is hidden with the count of its stays.
    const bool beside_a_count = path.ends_with("/weight_sum") || path.ends_with("/case_mix_index");
    EXPECT_TRUE(beside_a_count || (exact.is_number_integer() && exact.get<std::int64_t>() > 0))
        << path << " hides " << exact;
    return;
  }
  if (shown.is_object()) {
    for (const auto& [key, value] : shown.items()) expect_exact(value, exact[key], path + "/" + key);
  } else if (shown.is_array()) {
    ASSERT_EQ(shown.size(), exact.size()) << path;
    for (std::size_t i = 0; i < shown.size(); ++i) expect_exact(shown[i], exact[i], path + "/" + std::to_string(i));
  } else if (path.find("suppressed_below") == std::string::npos) {
    EXPECT_EQ(shown, exact) << path;
  }
}

TEST(ShownCounts, NoSumOfTheJsonHoldsALoneHiddenCountAndEveryCountShownIsExact) {
  const std::vector<GroupedRow> rows = grouped_rows(assessment_mix(3000, 21), 40);
  const Weights weights = read_weights("cmg,tier,relative_weight\n0101,A,1\n0102,B,1.1\n0401,C,1.2\n0501,A,0.8\n");
  Summary summary = new_summary(weights);
  // 80 inputs, drawn at random: about 20 rows each for most, hundreds for
  // the first 8; the last 16 counted together.
  std::mt19937 random(3);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto input = static_cast<std::int64_t>(random() % (i < 1600 ? 80 : 8));
    ASSERT_EQ(rehabcmg_summary_set_source(summary.get(), input, ("input " + std::to_string(input)).c_str()), 0);
    add_row(summary.get(), rows[i]);
  }
  const json exact = json_of(summary.get(), 1);
  ASSERT_EQ(exact["by_source"].size(), 64u);
  ASSERT_EQ(exact["other_sources"]["sources"], 16);
  for (const std::int64_t min_cell : {2, 5, 11, 40, 400}) {
    SCOPED_TRACE("min_cell " + std::to_string(min_cell));
    const json j = json_of(summary.get(), min_cell);
    int sums_with_hidden = 0;
    for (const JsonSum& sum : sums_of(j)) {
      const int hidden = hidden_in(sum);
      EXPECT_NE(hidden, 1) << sum.name << ": " << json(sum.cells);
      sums_with_hidden += hidden > 0 ? 1 : 0;
    }
    EXPECT_GT(sums_with_hidden, 0) << "the batch has small counts";
    expect_exact(j, exact, "");
  }
}

// Two CMGs of one RIC: a lone small count (tier C) makes its row and column
// hide one more count each, and so on until every sum hides none or two.
TEST(ShownCounts, ASmallCellHidesTheSmallestOtherCellOfItsRowAndColumn) {
  Summary summary = new_summary();
  const std::vector<std::pair<const char*, int>> stays = {{"A0101", 50}, {"B0101", 30}, {"C0101", 5},
                                                          {"A0102", 40}, {"B0102", 20}};
  for (const auto& [result, count] : stays) {
    const rehabcmg_result r = result_of(REHABCMG_GROUPED, result, "4.00", "40.0", 20, 70);
    for (int i = 0; i < count; ++i) rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &r, 0, "", nullptr, -1);
  }
  const json j = json_of(summary.get(), 11);
  EXPECT_EQ(j["assessments"]["grouped"], 145);
  EXPECT_EQ(j["by_tier"], json::parse(R"({"A": 90, "B": null, "C": null, "D": 0})"));
  ASSERT_EQ(j["by_ric"].size(), 1u);
  EXPECT_EQ(j["by_ric"][0]["stays"], 145);
  EXPECT_EQ(j["by_ric"][0]["tiers"], json::parse(R"({"A": 90, "B": null, "C": null, "D": 0})"));
  ASSERT_EQ(j["by_cmg"].size(), 2u);
  EXPECT_EQ(j["by_cmg"][0]["stays"], 85);
  EXPECT_EQ(j["by_cmg"][0]["tiers"], json::parse(R"({"A": null, "B": null, "C": null, "D": 0})"));
  EXPECT_EQ(j["by_cmg"][1]["stays"], 60);
  EXPECT_EQ(j["by_cmg"][1]["tiers"], json::parse(R"({"A": null, "B": null, "C": 0, "D": 0})"));
  // With nothing small, nothing is hidden.
  json all_shown = json_of(summary.get(), 1);
  all_shown["suppressed_below"] = 5;
  EXPECT_EQ(json_of(summary.get(), 5), all_shown);
}

// The grouped assessments are counted twice, as such and under return code 0:
// hiding one hides the other, or read less return code 0 gives the few not
// grouped away.
TEST(ShownCounts, ReturnCodeZeroIsHiddenWithTheGroupedCount) {
  Summary summary = new_summary();
  const rehabcmg_result grouped = result_of(REHABCMG_GROUPED, "A0101", "4.00", "40.0", 20, 70);
  // Two small codes hide each other in the sum of the return codes.
  const rehabcmg_result too_old = result_of(7, "", "4.00", ""), no_ric = result_of(9, "", "4.00", "");
  for (int i = 0; i < 30; ++i) rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  for (int i = 0; i < 2; ++i) {
    rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &too_old, 0, "", nullptr, -1);
    rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &no_ric, 0, "", nullptr, -1);
  }
  const json j = json_of(summary.get(), 11);
  EXPECT_EQ(j["assessments"], json::parse(R"({"read": 34, "grouped": null, "not_grouped": null})"));
  EXPECT_EQ(members(j["by_return_code"], "assessments"), std::vector<json>({nullptr, nullptr, nullptr}));
}

// Messages seen fewer than min_cell times join the other messages; when those
// are then few, the least frequent message shown joins them too.
TEST(ShownCounts, OtherMessagesNeverHoldASmallCountBesideMessagesShown) {
  Summary summary = new_summary();
  const rehabcmg_result unusable = result_of(REHABCMG_UNUSABLE_INPUT, "", "", "");
  const std::vector<std::pair<const char*, int>> messages = {{"first", 30}, {"second", 12}, {"third", 3}};
  for (const auto& [detail, count] : messages) {
    for (int i = 0; i < count; ++i) {
      rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_TABLE_ROW, &unusable, 0, detail, nullptr, -1);
    }
  }
  const json m = json_of(summary.get(), 11)["unusable_messages"];
  ASSERT_EQ(m["messages"].size(), 1u);
  EXPECT_EQ(m["messages"][0]["assessments"], 30);
  EXPECT_EQ(m["other_messages"], 15);
  // Few unusable assessments in all: no message count is shown.
  const json few = json_of(summary.get(), 50)["unusable_messages"];
  EXPECT_TRUE(few["messages"].empty());
  EXPECT_TRUE(few["other_messages"].is_null());
}

}  // namespace
}  // namespace rehabcmg::testing
