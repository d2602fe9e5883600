// A summary is made once: adding a million assessments to it, merging it and
// writing its JSON allocate nothing, so its memory does not grow with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/summary/summary_support.h"
#include "tests/support/assessment_table.h"
#include "tests/support/counted_allocations.h"

namespace rehabcmg::testing {
namespace {

TEST(SummaryMemory, AMillionAssessmentsAllocateNothingAfterTheSummaryIsMade) {
  // Realistic stays, checked, with unusable rows of more distinct messages
  // than are kept, weighed by fiscal year.
  const std::vector<GroupedRow> rows = grouped_rows(assessment_mix(4000, 3), 500);
  const Weights weights = read_weights("fiscal_year,cmg,tier,relative_weight\n2020,0101,A,1\n2016,0102,B,1.1\n");
  ASSERT_NE(weights, nullptr);
  rehabcmg_summary* summary = nullptr;
  rehabcmg_summary* other = nullptr;
  EXPECT_GT(allocations_during([&] {
              summary = rehabcmg_summary_new(weights.get());
              other = rehabcmg_summary_new(weights.get());
            }),
            0);
  std::vector<char> json(1 << 20);
  std::int64_t length = 0;
  const long during = allocations_during([&] {
    for (std::size_t i = 0; i < 1000000; ++i) {
      const GroupedRow& row = rows[i % rows.size()];
      rehabcmg_summary_add(i % 2 == 0 ? summary : other, row.kind, &row.result, row.discharge, row.message.c_str(),
                           row.warnings.data(), row.checked ? static_cast<std::int64_t>(row.warnings.size()) : -1);
    }
    rehabcmg_summary_merge(summary, other);
    length = rehabcmg_summary_json(summary, 0, json.data(), json.size());
  });
  EXPECT_EQ(during, 0);
  ASSERT_GT(length, 0);
  ASSERT_LT(static_cast<std::size_t>(length), json.size());
  const nlohmann::json j = nlohmann::json::parse(json.data());
  EXPECT_EQ(j["assessments"]["read"], 1000000);
  EXPECT_GT(j["unusable_messages"]["other_messages"], 0);
  rehabcmg_summary_free(summary);
  rehabcmg_summary_free(other);
}

TEST(SummaryMemory, ATableAddedInOneCallAllocatesNothing) {
  // The realistic stays as a table of text columns, checked with their codes
  // normalised, one row unusable.
  const std::vector<std::string> records = assessment_mix(2000, 5);
  const std::vector<std::string> names = item_names();
  std::vector<std::vector<std::string>> cells(names.size());
  for (const std::string& record : records) {
    const ItemRow row = item_row(record);
    for (std::size_t c = 0; c < names.size(); ++c) cells[c].push_back(row[c]);
  }
  cells[4][7] = "04.22111";
  std::vector<std::vector<const char*>> values(names.size());
  std::vector<rehabcmg_typed_column> columns(names.size());
  for (std::size_t c = 0; c < names.size(); ++c) {
    for (const std::string& cell : cells[c]) values[c].push_back(cell.c_str());
    columns[c].name = names[c].c_str();
    columns[c].values = values[c].data();
    columns[c].type = REHABCMG_CELLS_TEXT;
  }
  const Summary summary = new_summary();
  std::int32_t status = -1;
  EXPECT_EQ(allocations_during([&] {
              status = rehabcmg_summary_add_typed_table(summary.get(), columns.data(), columns.size(), records.size(),
                                                        0, REHABCMG_CHECK_ROWS | REHABCMG_NORMALIZE_CODES);
            }),
            0);
  EXPECT_EQ(status, 0);
  const nlohmann::json j = json_of(summary.get());
  EXPECT_EQ(j["assessments"]["read"], records.size());
  EXPECT_EQ(j["checks"]["checked"], records.size());
  EXPECT_EQ(j["by_return_code"].back()["return_code"], 99);
}

}  // namespace
}  // namespace rehabcmg::testing
