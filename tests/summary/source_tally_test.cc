// The assessments of a batch by input: the 64 inputs of the smallest numbers
// named one by one, the rest together, whatever the order of the rows and
// however the batch is split between summaries (one input split too).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/summary/summary_support.h"

namespace rehabcmg::testing {
namespace {

using nlohmann::json;

struct SourcedRow {
  std::int64_t input;
  GroupedRow row;
};

// 100 inputs, input n holding n % 7 + 1 rows, every third row not grouped.
std::vector<SourcedRow> sourced_rows() {
  const rehabcmg_result grouped = result_of(REHABCMG_GROUPED, "A0101", "4.00", "40.0", 20, 70);
  const rehabcmg_result unusable = result_of(REHABCMG_UNUSABLE_INPUT, "", "", "");
  std::vector<SourcedRow> rows;
  for (std::int64_t input = 0; input < 100; ++input) {
    for (std::int64_t k = 0; k <= input % 7; ++k) {
      GroupedRow row;
      row.result = rows.size() % 3 == 2 ? unusable : grouped;
      row.message = "unreadable";
      rows.push_back({input, row});
    }
  }
  return rows;
}

void add_sourced(rehabcmg_summary* summary, const SourcedRow& row) {
  ASSERT_EQ(rehabcmg_summary_set_source(summary, row.input, ("part " + std::to_string(row.input) + ".txt").c_str()), 0);
  add_row(summary, row.row);
}

TEST(SourceTally, CountsEachOfTheFirst64InputsAndTheRestTogether) {
  const std::vector<SourcedRow> rows = sourced_rows();
  Summary whole = new_summary();
  for (const SourcedRow& row : rows) add_sourced(whole.get(), row);
  const json j = json_of(whole.get(), 1);
  EXPECT_EQ(j["source_count"], 100);
  ASSERT_EQ(j["by_source"].size(), 64u);
  std::vector<std::int64_t> read(100), grouped(100);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ++read[static_cast<std::size_t>(rows[i].input)];
    grouped[static_cast<std::size_t>(rows[i].input)] += rows[i].row.result.return_code == REHABCMG_GROUPED ? 1 : 0;
  }
  for (std::size_t n = 0; n < 64; ++n) {
    const json& source = j["by_source"][n];
    EXPECT_EQ(source["source"], n);
    EXPECT_EQ(source["name"], "part " + std::to_string(n) + ".txt");
    EXPECT_EQ(source["read"], read[n]);
    EXPECT_EQ(source["grouped"], grouped[n]);
    EXPECT_EQ(source["not_grouped"], read[n] - grouped[n]);
  }
  const std::int64_t other_read = std::accumulate(read.begin() + 64, read.end(), std::int64_t{0});
  const std::int64_t other_grouped = std::accumulate(grouped.begin() + 64, grouped.end(), std::int64_t{0});
  EXPECT_EQ(j["other_sources"],
            json({{"sources", 36}, {"read", other_read}, {"grouped", other_grouped},
                  {"not_grouped", other_read - other_grouped}}));
}

TEST(SourceTally, OrderAndSplitDoNotChangeTheCounts) {
  std::vector<SourcedRow> rows = sourced_rows();
  Summary whole = new_summary();
  for (const SourcedRow& row : rows) add_sourced(whole.get(), row);
  const std::string expected = json_text(whole.get(), 1);
  std::mt19937 random(7);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::shuffle(rows.begin(), rows.end(), random);
    // Three parts of uneven sizes; an input's rows land in several parts.
    std::vector<Summary> parts;
    for (int p = 0; p < 3; ++p) parts.push_back(new_summary());
    for (std::size_t i = 0; i < rows.size(); ++i) add_sourced(parts[(i * 7 + i / 5) % 3].get(), rows[i]);
    // Merged in a shuffled order into one of them, which goes on counting
    // under its input after the merge.
    std::vector<std::size_t> order = {0, 1, 2};
    std::shuffle(order.begin(), order.end(), random);
    rehabcmg_summary* into = parts[order[0]].get();
    ASSERT_EQ(rehabcmg_summary_merge(into, parts[order[1]].get()), 0);
    ASSERT_EQ(rehabcmg_summary_merge(into, parts[order[2]].get()), 0);
    EXPECT_EQ(json_text(into, 1), expected);
  }
}

TEST(SourceTally, AnInputStillCountedAfterAMergeLandsWhereItsNumberBelongs) {
  // `into` counts input 90 while a merge brings 64 inputs of smaller numbers:
  // what it adds next is counted with the other inputs.
  Summary into = new_summary(), from = new_summary();
  const rehabcmg_result grouped = result_of(REHABCMG_GROUPED, "A0101", "4.00", "40.0", 20, 70);
  ASSERT_EQ(rehabcmg_summary_set_source(into.get(), 90, "late.txt"), 0);
  rehabcmg_summary_add(into.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  for (int input = 0; input < 64; ++input) {
    ASSERT_EQ(rehabcmg_summary_set_source(from.get(), input, "early"), 0);
    rehabcmg_summary_add(from.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  }
  ASSERT_EQ(rehabcmg_summary_merge(into.get(), from.get()), 0);
  rehabcmg_summary_add(into.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  const json j = json_of(into.get(), 1);
  EXPECT_EQ(j["by_source"].size(), 64u);
  EXPECT_EQ(j["other_sources"]["read"], 2);
  EXPECT_EQ(j["source_count"], 91);
}

TEST(SourceTally, RefusesWhatItCannotCountAndKeepsNamesAsText) {
  Summary summary = new_summary();
  const rehabcmg_result grouped = result_of(REHABCMG_GROUPED, "A0101", "4.00", "40.0", 20, 70);
  EXPECT_EQ(rehabcmg_summary_set_source(nullptr, 0, "a"), -1);
  EXPECT_EQ(rehabcmg_summary_set_source(summary.get(), -2, "a"), -1);
  EXPECT_EQ(rehabcmg_summary_set_source(summary.get(), 0, nullptr), -1);
  // A long name is cut before a whole character; a byte of no UTF-8
  // character is written as \xNN.
  const std::string long_name = std::string(254, 'x') + "\xC3\xA9" + "tail";
  ASSERT_EQ(rehabcmg_summary_set_source(summary.get(), 0, long_name.c_str()), 0);
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  EXPECT_EQ(rehabcmg_summary_set_source(summary.get(), 0, "another name"), -1);
  ASSERT_EQ(rehabcmg_summary_set_source(summary.get(), 1, "caf\xE9.txt"), 0);
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  // Index -1: what follows is counted under no input.
  ASSERT_EQ(rehabcmg_summary_set_source(summary.get(), -1, nullptr), 0);
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  const json j = json_of(summary.get(), 1);
  ASSERT_EQ(j["by_source"].size(), 2u);
  EXPECT_EQ(j["by_source"][0]["name"], std::string(254, 'x'));
  EXPECT_EQ(j["by_source"][0]["read"], 1);
  EXPECT_EQ(j["by_source"][1]["name"], "caf\\xe9.txt");
  EXPECT_EQ(j["assessments"]["read"], 3);
  EXPECT_EQ(j["other_sources"]["read"], 0);
}

TEST(SourceTally, ABatchWithoutInputsShowsNone) {
  Summary summary = new_summary();
  const rehabcmg_result grouped = result_of(REHABCMG_GROUPED, "A0101", "4.00", "40.0", 20, 70);
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  const json j = json_of(summary.get(), 1);
  EXPECT_EQ(j["source_count"], 0);
  EXPECT_TRUE(j["by_source"].empty());
  EXPECT_EQ(j["other_sources"]["read"], 0);
}

}  // namespace
}  // namespace rehabcmg::testing
