// What a summary counts: a small batch written by hand, whose counts the test
// works out itself row by row; messages kept in bounded room; warnings; and
// accumulators of parts of a batch merged into the summary of the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/summary/summary_support.h"

namespace rehabcmg::testing {
namespace {

using nlohmann::json;

// One hand-written call to rehabcmg_summary_add, with the motor bin and scoring the test expects
// that stay to land in.
struct Row {
  std::int32_t kind;
  std::int32_t code;
  std::string result, version, motor;
  std::int32_t cognitive, age, discharge;
  const char* detail;
  int motor_bin;  // the bin's first score, -1 when the stay is in no motor histogram
  // "section GG" or "weighted" names the motor histogram the stay is counted in. It is empty
  // exactly when motor_bin is -1.
  std::string scoring;
};

// clang-format off
const std::vector<Row> kBatch = {
  // kind                      code result   version motor   cog age discharge  detail  bin scoring
  {REHABCMG_INPUT_RECORD,      0, "B0102", "4.00", "70",   0,  69, 20241015, nullptr, 70, "section GG"},
  {REHABCMG_INPUT_RECORD,      0, "B0102", "4.00", "74",   0,  70, 20241020, nullptr, 70, "section GG"},
  {REHABCMG_INPUT_RECORD,      0, "A0101", "4.00", "90",   0,  55, 20240930, nullptr, 90, "section GG"},
  {REHABCMG_INPUT_RECORD,      0, "D0503", "3.10", "48.0", 25, 80, 20190115, nullptr, 45, "weighted"},
  {REHABCMG_INPUT_XML,         0, "C0103", "2.70", "52.3", 15, 75, 20150101, nullptr, 50, "weighted"},
  {REHABCMG_INPUT_XML,         0, "C0103", "2.70", "44.9", 15, 75, 20150102, nullptr, 40, "weighted"},
  {REHABCMG_INPUT_RECORD,      0, "A0000", "4.00", "10",   0,  90, 20241101, nullptr, -1, ""},
  {REHABCMG_INPUT_RECORD,      0, "ZZZZZ", "4.00", "70",   0,  60, 20241101, nullptr, -1, ""},
  {REHABCMG_INPUT_RECORD,      0, "B0102", "    ", "70",   0,  69, 20100931, nullptr, 70, "section GG"},
  {REHABCMG_INPUT_RECORD,      1, "     ", "4.00", " 0.0", 0,  0, 20241101, nullptr, -1, ""},
  {REHABCMG_INPUT_RECORD,      9, "     ", "4.00", " 0.0", 0, 69,        0, nullptr, -1, ""},
  {REHABCMG_INPUT_RECORD,      3, "     ", "    ", " 0.0", 0,  0, 20091231, nullptr, -1, ""},
  {REHABCMG_INPUT_RECORD,      7, "     ", "4.00", " 0.0", 0,141, 21010101, nullptr, -1, ""},
  {REHABCMG_INPUT_TABLE_ROW,  99, "",      "",     "",     0,  0, 20241101, "R40 value \"2024-11-01\" is 10 bytes long", -1, ""},
  {REHABCMG_INPUT_TABLE_ROW,  99, "",      "",     "",     0,  0,        0, "R40 value \"2024-11-01\" is 10 bytes long", -1, ""},
  {REHABCMG_INPUT_ITEMS,      99, "",      "",     "",     0,  0,        0, "an item is given twice", -1, ""},
};
// clang-format on

const char* kind_name(std::int32_t kind) {
  // Names as the summary's by_input_kind list gives them. Any kind that is not a record, XML
  // document or table row is named "items".
  return kind == REHABCMG_INPUT_RECORD ? "record" : kind == REHABCMG_INPUT_XML ? "XML document"
                                               : kind == REHABCMG_INPUT_TABLE_ROW ? "table row" : "items";
}

// A JSON list of objects as a map from one member's text to another member.
std::map<std::string, json> keyed(const json& list, const std::string& key, const std::string& value) {
  std::map<std::string, json> out;
  // Keys that are not strings, such as numeric return codes, are keyed by their JSON text. A
  // return code of 0 thus becomes "0", the same as std::to_string. A repeated key keeps the last
  // value.
  for (const json& e : list) out[e[key].is_string() ? e[key].get<std::string>() : e[key].dump()] = e[value];
  return out;
}

TEST(SummaryCounts, EveryCountOfASmallBatchIsTheOneWorkedOutByHand) {
  // Made without weights, so the "weights" member is expected to be null.
  Summary summary = new_summary();
  for (const Row& row : kBatch) {
    const rehabcmg_result r = result_of(row.code, row.result, row.version, row.motor, row.cognitive, row.age);
    // Each row must be accepted. A refused row would make every count below disagree.
    ASSERT_EQ(rehabcmg_summary_add(summary.get(), row.kind, &r, row.discharge, row.detail, nullptr, -1), 0);
  }
  const json j = json_of(summary.get());

  std::map<std::string, std::int64_t> kinds, codes, rule_sets, months, fiscal_years, tiers, rics, cmgs, ages, cognitive;
  std::map<std::string, std::int64_t> motor, messages;
  std::int64_t grouped = 0, unrecognised = 0, unknown_month = 0, outside_month = 0;
  for (const Row& row : kBatch) {
    ++kinds[kind_name(row.kind)];
    ++codes[std::to_string(row.code)];
    // Rows with return code 99 count only by kind, by code and by message. The message is the one
    // rehabcmg_row_message builds, so the test follows the library's wording rather than copying
    // it.
    if (row.code == 99) {
      char message[REHABCMG_MESSAGE_SIZE + 128];
      const rehabcmg_result r = result_of(99);
      rehabcmg_row_message(row.kind, 99, &r, row.detail, message, sizeof message);
      ++messages[message];
      continue;
    }
    // A blank rule set of four spaces is counted as "none".
    ++rule_sets[row.version == "    " ? "none" : row.version];
    // For example, 20241015 gives year 2024 and month 10.
    const int year = row.discharge / 10000, month = row.discharge / 100 % 100;
    // Rows with a non-zero code, but not 99, still count by rule set and month. 0 is an unknown
    // month, and 21010101 (year 2101) is outside. 20100931 still counts under month "2010-09",
    // since only the year and month are read.
    if (row.discharge == 0) {
      ++unknown_month;
    } else if (year < 1990 || year > 2100) {
      ++outside_month;
    } else {
      ++months[std::to_string(year) + "-" + (month < 10 ? "0" : "") + std::to_string(month)];
      // October onward belongs to the next fiscal year. So 20241015 counts in 2025, and 20190115
      // counts in 2019.
      ++fiscal_years[std::to_string(month >= 10 ? year + 1 : year)];
    }
    // Only code 0 counts as grouped, and only grouped stays count by age.
    if (row.code != 0) continue;
    ++grouped;
    ++ages[std::to_string(row.age)];
    // ZZZZZ counts as grouped and by age, but in no tier, CMG, RIC or histogram.
    if (row.result == "ZZZZZ") {
      ++unrecognised;
      continue;
    }
    // The first letter is the tier and the other four characters are the CMG. A0000 counts under
    // tier A and CMG "0000" but under no RIC.
    ++tiers[row.result.substr(0, 1)];
    ++cmgs[row.result.substr(1)];
    if (row.result.substr(1) != "0000") ++rics[row.result.substr(1, 2)];
    // Keyed as "scoring RIC bin", for example "weighted 01 40" for the XML stay scoring 44.9. This
    // is the same form the loop at 377 builds from the JSON.
    if (row.motor_bin >= 0) ++motor[row.scoring + " " + row.result.substr(1, 2) + " " + std::to_string(row.motor_bin)];
    // Cognitive scores are counted only for stays under weighted scoring.
    if (row.scoring == "weighted") ++cognitive[std::to_string(row.cognitive)];
  }

  EXPECT_EQ(j["format"], 1);
  EXPECT_EQ(j["assessments"]["read"], kBatch.size());
  EXPECT_EQ(j["assessments"]["grouped"], grouped);
  // 9 of the 16 rows have code 0, so 7 are expected as not grouped.
  EXPECT_EQ(j["assessments"]["not_grouped"], static_cast<std::int64_t>(kBatch.size()) - grouped);
  const auto as_map = [](const std::map<std::string, json>& m) {
    std::map<std::string, std::int64_t> out;
    for (const auto& [k, v] : m) out[k] = v.get<std::int64_t>();
    return out;
  };
  EXPECT_EQ(as_map(keyed(j["by_input_kind"], "input_kind", "assessments")), kinds);
  EXPECT_EQ(as_map(keyed(j["by_return_code"], "return_code", "assessments")), codes);
  EXPECT_EQ(as_map(keyed(j["by_rule_set"], "rule_set", "assessments")), rule_sets);
  EXPECT_EQ(as_map(keyed(j["by_discharge_month"]["months"], "month", "assessments")), months);
  EXPECT_EQ(j["by_discharge_month"]["unknown"]["assessments"], unknown_month);
  EXPECT_EQ(j["by_discharge_month"]["outside"]["assessments"], outside_month);
  EXPECT_EQ(as_map(keyed(j["by_fiscal_year"], "fiscal_year", "assessments")), fiscal_years);
  EXPECT_EQ(as_map(keyed(j["by_ric"], "ric", "stays")), rics);
  EXPECT_EQ(as_map(keyed(j["by_cmg"], "cmg", "stays")), cmgs);
  EXPECT_EQ(j["unrecognised_results"], unrecognised);
  EXPECT_EQ(as_map(keyed(j["age"]["bins"], "age", "stays")), ages);
  EXPECT_EQ(as_map(keyed(j["cognitive_score"]["bins"], "score", "stays")), cognitive);
  EXPECT_EQ(as_map(keyed(j["unusable_messages"]["messages"], "message", "assessments")), messages);
  std::map<std::string, std::int64_t> tier_totals;
  // by_tier lists each letter even at zero. Zeros are dropped because tiers holds only letters
  // that were seen.
  for (const auto& [letter, n] : j["by_tier"].items()) {
    if (n != 0) tier_totals[letter] = n.get<std::int64_t>();
  }
  EXPECT_EQ(tier_totals, tiers);
  std::map<std::string, std::int64_t> bins;
  // Flattens scorings, then RICs, then bins into the keys built at 345. Each bin must be exactly
  // bin_width wide.
  for (const json& scoring : j["motor_score"]["scorings"]) {
    for (const json& ric : scoring["by_ric"]) {
      for (const json& bin : ric["bins"]) {
        EXPECT_EQ(bin["to"].get<int>() - bin["from"].get<int>(), j["motor_score"]["bin_width"].get<int>());
        bins[scoring["scoring"].get<std::string>() + " " + ric["ric"].get<std::string>() + " " +
             std::to_string(bin["from"].get<int>())] = bin["stays"];
      }
    }
  }
  EXPECT_EQ(bins, motor);
  // The tier mix of a RIC: "01" holds B0102 three times, A0101 once and C0103 twice.
  const json ric01 = j["by_ric"][0];
  EXPECT_EQ(ric01["ric"], "01");
  EXPECT_EQ(ric01["tiers"], (json{{"A", 1}, {"B", 3}, {"C", 2}, {"D", 0}}));
  EXPECT_TRUE(j["weights"].is_null());
  // Every row was added with warnings null and count -1, so none counts as checked.
  EXPECT_EQ(j["checks"]["checked"], 0);
}

TEST(SummaryCounts, RefusesWhatItCannotCount) {
  Summary summary = new_summary();
  const rehabcmg_result r = result_of(0, "B0102");
  // A null summary, a null result, a kind above REHABCMG_INPUT_GROUPED_ROW or below zero, and a
  // warning count of 2 with no warnings are each refused.
  EXPECT_EQ(rehabcmg_summary_add(nullptr, REHABCMG_INPUT_RECORD, &r, 20241001, nullptr, nullptr, -1), -1);
  EXPECT_EQ(rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, nullptr, 20241001, nullptr, nullptr, -1), -1);
  EXPECT_EQ(rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_GROUPED_ROW + 1, &r, 20241001, nullptr, nullptr, -1), -1);
  EXPECT_EQ(rehabcmg_summary_add(summary.get(), -1, &r, 20241001, nullptr, nullptr, -1), -1);
  EXPECT_EQ(rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &r, 20241001, nullptr, nullptr, 2), -1);
  // Refused adds leave nothing counted.
  EXPECT_EQ(json_of(summary.get())["assessments"]["read"], 0);
  // A summary cannot merge itself or null, and an unweighted summary does not take in a weighted
  // one.
  EXPECT_EQ(rehabcmg_summary_merge(summary.get(), summary.get()), -1);
  EXPECT_EQ(rehabcmg_summary_merge(summary.get(), nullptr), -1);
  Weights weights = read_weights("cmg,tier,relative_weight\n0102,B,1.0\n");
  Summary weighed = new_summary(weights);
  EXPECT_EQ(rehabcmg_summary_merge(summary.get(), weighed.get()), -1);
  EXPECT_EQ(rehabcmg_summary_json(nullptr, 0, nullptr, 0), -1);
  // A negative min_cell is refused.
  EXPECT_EQ(rehabcmg_summary_json(summary.get(), -1, nullptr, 0), -1);
}

// At most 64 distinct messages are counted one by one, each exactly, the
// rest together; which are kept does not depend on the order they come in.
TEST(SummaryMessages, AtMost64AreKeptEachCountedExactlyWhateverTheOrder) {
  std::vector<std::string> details;
  std::map<std::string, std::int64_t> expected;
  // Value i is given i % 3 + 1 times, so 199 details come from 100 distinct values.
  for (int i = 0; i < 100; ++i) {
    for (int n = 0; n <= i % 3; ++n) details.push_back("value " + std::to_string(i));
    // The expected text is what a table row's message becomes: the library's prefix, then the
    // detail.
    expected["table row could not be used; value " + std::to_string(i)] = i % 3 + 1;
  }
  const rehabcmg_result r = result_of(REHABCMG_UNUSABLE_INPUT, "", "", "");
  json first;
  for (int order = 0; order < 3; ++order) {
    if (order == 1) std::reverse(details.begin(), details.end());
    // order 2 rotates the already-reversed list, so each pass feeds the same details in a new
    // order.
    if (order == 2) std::rotate(details.begin(), details.begin() + 77, details.end());
    Summary summary = new_summary();
    for (const std::string& detail : details) {
      rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_TABLE_ROW, &r, 0, detail.c_str(), nullptr, -1);
    }
    const json m = json_of(summary.get())["unusable_messages"];
    EXPECT_EQ(m["kept_distinct"], 64);
    ASSERT_EQ(m["messages"].size(), 64u);
    std::int64_t kept = 0;
    for (const json& message : m["messages"]) {
      EXPECT_EQ(message["assessments"], expected.at(message["message"])) << message["message"];
      kept += message["assessments"].get<std::int64_t>();
    }
    EXPECT_EQ(m["other_messages"], static_cast<std::int64_t>(details.size()) - kept);
    // Listed most frequent first.
    for (std::size_t i = 1; i < 64; ++i) EXPECT_GE(m["messages"][i - 1]["assessments"], m["messages"][i]["assessments"]);
    if (order == 0) first = m;
    // The whole message section, including which 64 are kept and their order, must match the first
    // pass.
    EXPECT_EQ(m, first) << "order " << order;
  }
}

TEST(SummaryChecks, WarningsAreCountedByKindAndItem) {
  Summary summary = new_summary();
  // w[0] and w[1] share a kind. The lowercase "r40" is expected to be counted under item "other".
  rehabcmg_warning w[3]{};
  std::strcpy(w[0].kind, "code form");
  std::strcpy(w[0].item, "R24C");
  std::strcpy(w[1].kind, "code form");
  std::strcpy(w[1].item, "R24A");
  std::strcpy(w[2].kind, "item name");
  std::strcpy(w[2].item, "r40");
  const rehabcmg_result r = result_of(0, "B0102", "4.00", "70", 0, 69);
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_XML, &r, 20241001, nullptr, w, 3);
  // Passes only w[0], so R24C ends with two warnings.
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_XML, &r, 20241001, nullptr, w, 1);
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_XML, &r, 20241001, nullptr, nullptr, 0);
  // A count of -1 means the stay was not checked, even with w given. So 3 of the 4 adds are
  // checked, 2 of those have warnings, and 4 warnings come from 3 + 1.
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_XML, &r, 20241001, nullptr, w, -1);
  const json c = json_of(summary.get())["checks"];
  EXPECT_EQ(c["checked"], 3);
  EXPECT_EQ(c["with_warnings"], 2);
  EXPECT_EQ(c["warnings"], 4);
  // Kinds are listed in name order, and items in name order with "other" last.
  EXPECT_EQ(c["by_kind"], (json::parse(R"([{"kind":"code form","warnings":3},{"kind":"item name","warnings":1}])")));
  EXPECT_EQ(c["by_item"], (json::parse(
                              R"([{"item":"R24A","warnings":1},{"item":"R24C","warnings":2},{"item":"other","warnings":1}])")));
}

// The bundled example records and a realistic mix, checked, with unusable
// rows of 80 distinct messages among them, and weights for some of the CMGs.
std::vector<GroupedRow> batch() {
  std::vector<std::string> records;
  std::ifstream examples(REHABCMG_EXAMPLES "/assessments.txt");
  for (std::string line; std::getline(examples, line);) records.push_back(line);
  // The example file is expected to hold exactly ten records.
  EXPECT_EQ(records.size(), 10u);
  const std::vector<std::string> mix = assessment_mix(3000, 23);
  records.insert(records.end(), mix.begin(), mix.end());
  // grouped_rows is given 80 here, matching the 80 distinct messages among the unusable rows.
  std::vector<GroupedRow> rows = grouped_rows(records, 80);
  // The examples again through the batch function, as a host grouping a file would.
  std::string block;
  for (std::size_t i = 0; i < 10; ++i) {
    std::string padded = records[i];
    // resize cuts or pads each example to one record length with spaces, making one contiguous
    // block of ten.
    padded.resize(REHABCMG_RECORD_LENGTH, ' ');
    block += padded;
  }
  std::vector<rehabcmg_result> results(10);
  EXPECT_EQ(rehabcmg_group_records(block.data(), REHABCMG_RECORD_LENGTH, 10, results.data()), 0);
  for (std::size_t i = 0; i < 10; ++i) {
    GroupedRow row;
    row.result = results[i];
    // The date comes from the record itself, as a host grouping a file would take it.
    row.discharge = discharge_of(records[i]);
    rows.push_back(row);
  }
  return rows;
}

// Weights keyed by rule set, CMG and tier. Only some CMGs get one, so the test covers stays both
// with and without a weight.
const char* const kSomeWeights =
    "rule_set,cmg,tier,relative_weight\n4.00,0101,A,0.9\n4.00,0102,B,1.25\n3.10,0102,B,1.3333\n2.60,0501,A,2.000001\n";

TEST(SummaryMerge, PartsMergedGiveTheSummaryOfTheWhole) {
  const std::vector<GroupedRow> rows = batch();
  const Weights weights = read_weights(kSomeWeights);
  ASSERT_NE(weights, nullptr);
  Summary whole = new_summary(weights);
  for (const GroupedRow& row : rows) add_row(whole.get(), row);
  // The whole batch's JSON at min_cell 1 is the text every merged result must match byte for byte.
  const std::string expected = json_text(whole.get(), 1);
  const json j = json::parse(expected);
  ASSERT_EQ(j["assessments"]["read"], rows.size());
  // These asserts make sure the batch reaches the overflow messages, the warning counts and the
  // weighted stays, so merging covers each of them.
  ASSERT_GT(j["unusable_messages"]["other_messages"], 0);  // more distinct messages than are kept
  ASSERT_GT(j["checks"]["with_warnings"], 0);
  ASSERT_GT(j["weights"]["weighted_stays"], 0);

  const std::size_t n = rows.size();
  for (const std::vector<std::size_t>& cuts : std::vector<std::vector<std::size_t>>{
           {n / 2}, {1, n - 1}, {n / 3, 2 * n / 3}, {7, 64, 2000}, {0, n / 4, n}}) {
    std::vector<Summary> parts;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      parts.push_back(new_summary(weights));
      for (std::size_t i = from; i < cut; ++i) add_row(parts.back().get(), rows[i]);
      from = cut;
    }
    parts.push_back(new_summary(weights));
    // The last part runs from the final cut to the end.
    for (std::size_t i = from; i < n; ++i) add_row(parts.back().get(), rows[i]);
    // Everything merges into parts[0] in order. Each merge must succeed.
    for (std::size_t p = 1; p < parts.size(); ++p) ASSERT_EQ(rehabcmg_summary_merge(parts[0].get(), parts[p].get()), 0);
    const std::string merged = json_text(parts[0].get(), 1);
    // The texts must be equal, not just the parsed JSON. On failure the JSON diff shows which
    // counts differ.
    EXPECT_TRUE(merged == expected) << "parts cut at " << json(cuts).dump() << " differ from the whole: "
                                    << json::diff(j, json::parse(merged)).dump();
  }
}

TEST(SummaryMerge, PartsMergedInAnotherOrderGiveTheSameSummary) {
  const std::vector<GroupedRow> rows = batch();
  Summary whole = new_summary();
  std::vector<Summary> parts;
  for (int p = 0; p < 4; ++p) parts.push_back(new_summary());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    add_row(whole.get(), rows[i]);
    // i * 7 % 4 deals rows to parts 0, 3, 2, 1 in turn. No part holds a run of neighbouring rows.
    add_row(parts[i * 7 % 4].get(), rows[i]);  // rows dealt out of order
  }
  // The merge order is a tree, 3 into 2 and 0 into 1, then 1 into 2. It follows neither the deal
  // nor the row order.
  ASSERT_EQ(rehabcmg_summary_merge(parts[2].get(), parts[3].get()), 0);
  ASSERT_EQ(rehabcmg_summary_merge(parts[1].get(), parts[0].get()), 0);
  ASSERT_EQ(rehabcmg_summary_merge(parts[2].get(), parts[1].get()), 0);
  EXPECT_EQ(json_text(parts[2].get(), 1), json_text(whole.get(), 1));
}

// One summary per thread, all reading the same weights, merged at the end.
TEST(SummaryMerge, SummariesOfThreadsSharingWeightsMergeIntoTheWhole) {
  const std::vector<GroupedRow> rows = batch();
  const Weights weights = read_weights(kSomeWeights);
  Summary whole = new_summary(weights);
  for (const GroupedRow& row : rows) add_row(whole.get(), row);
  std::vector<Summary> parts;
  for (int t = 0; t < 4; ++t) parts.push_back(new_summary(weights));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < parts.size(); ++t) {
    threads.emplace_back([&, t] {
      // Each thread adds rows t, t + 4, and so on to its own summary. Only the weights are shared
      // between threads.
      for (std::size_t i = t; i < rows.size(); i += parts.size()) add_row(parts[t].get(), rows[i]);
    });
  }
  // All threads finish before any merge reads their summaries.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 1; t < parts.size(); ++t) ASSERT_EQ(rehabcmg_summary_merge(parts[0].get(), parts[t].get()), 0);
  EXPECT_EQ(json_text(parts[0].get(), 1), json_text(whole.get(), 1));
}

}  // namespace
}  // namespace rehabcmg::testing
