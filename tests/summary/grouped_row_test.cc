// rehabcmg_summary_add_row: a row written of a grouped assessment, read back,
// counts as rehabcmg_summary_add counts the outputs it shows; what is no such
// row is refused, counting nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/summary/summary_support.h"

namespace rehabcmg {
namespace {

using testing::GroupedRow;
using testing::json_of;
using testing::new_summary;
using testing::result_of;

// Keeps the columns in insertion order, so a column added later with a name already used (see the
// "named twice" case) comes after the first one.
struct Cells {
  std::vector<std::pair<std::string, std::string>> columns;

  // Adds the row through names and NUL-terminated cells; the library's answer.
  std::int32_t add(rehabcmg_summary* summary, std::string* message = nullptr) const {
    // Both vectors are filled in step, so names[i] and cells[i] describe the same column. The
    // c_str pointers stay valid through the call because add is const and leaves columns
    // unchanged.
    std::vector<const char*> names, cells;
    for (const auto& [name, cell] : columns) {
      names.push_back(name.c_str());
      cells.push_back(cell.c_str());
    }
    // Starting from "unwritten" shows whether the library wrote the buffer at all. Accepted rows
    // are expected to come back with "", and refused rows with their reason.
    char why[REHABCMG_MESSAGE_SIZE] = "unwritten";
    // The column count passed is names.size(), and the library may write at most
    // REHABCMG_MESSAGE_SIZE bytes into why.
    const std::int32_t status =
        rehabcmg_summary_add_row(summary, names.data(), cells.data(), nullptr, names.size(), why, sizeof why);
    // The message is optional; callers that only need the status pass nothing.
    if (message != nullptr) *message = why;
    return status;
  }
};

// The columns every grouped row has, with `extra` after them.
Cells row(std::string code, std::string result, std::string motor, std::string cognitive, std::string age,
          std::string version, std::string message,
          std::vector<std::pair<std::string, std::string>> extra = {}) {
  // Every row built here shares the source "in.csv" and line "1", so rows differ only in the cells
  // passed in.
  Cells cells{{{"source", "in.csv"},
               {"line", "1"},
               {"return_code", std::move(code)},
               {"result", std::move(result)},
               {"motor_score", std::move(motor)},
               {"cognitive_score", std::move(cognitive)},
               {"age", std::move(age)},
               {"grouper_version", std::move(version)},
               {"message", std::move(message)}}};
  // Extra columns follow the nine standard ones, which is how a duplicate or a lowercase "r40" is
  // placed after them.
  for (auto& column : extra) cells.columns.push_back(std::move(column));
  return cells;
}

// The bounded snprintf cuts an over-long kind or item and still ends each with NUL. w{} leaves
// every other field zeroed.
rehabcmg_warning warning(const char* kind, const char* item) {
  rehabcmg_warning w{};
  std::snprintf(w.kind, sizeof w.kind, "%s", kind);
  std::snprintf(w.item, sizeof w.item, "%s", item);
  return w;
}

// Each case adds its cells by name and, separately, the GroupedRow it should read as. Equal JSON
// from the two summaries shows the row counted exactly as that row would.
TEST(GroupedRow, CountsAsTheOutputsItShows) {
  // The first warning carries fields beyond kind and item. The expected checked row keeps only
  // kind and item, so those extra fields must not change any count.
  const std::string warnings =
      R"([{"kind":"code form","item":"R24A","value":"j38.01","read":"j38.01","intended":"J38.01^^",)"
      R"("tier_code":true,"text":"R24A \"j38.01\" ..."},{"kind":"date","item":"R12","tier_code":false}])";
  struct Case {
    const char* label;
    Cells cells;
    GroupedRow expected;
  };
  // These outputs mirror the cells "0", "B0102", "70", "0", "69", "4.00" passed to row in the
  // first four cases; only the discharge date varies.
  auto grouped = [](std::int32_t discharge) {
    GroupedRow r;
    r.kind = REHABCMG_INPUT_GROUPED_ROW;
    r.result = result_of(0, "B0102", "4.00", "70", 0, 69);
    // Zero means no date kept. The "r40" case expecting 0 shows the date is taken only from a
    // column named exactly "R40".
    r.discharge = discharge;
    return r;
  };
  GroupedRow checked = grouped(20191115);
  checked.checked = true;
  checked.warnings = {warning("code form", "R24A"), warning("date", "R12")};
  GroupedRow unusable;
  unusable.kind = REHABCMG_INPUT_GROUPED_ROW;
  // Return code 99 with empty outputs; the message string is reused as the row's cell, so both
  // sides count the same text.
  unusable.result = result_of(99, "", "", "");
  unusable.message = "table row could not be used; R21A value \"04.22111\" is 8 bytes long";
  const Case cases[] = {
      {"no date kept", row("0", "B0102", "70", "0", "69", "4.00", ""), grouped(0)},
      {"the date kept", row("0", "B0102", "70", "0", "69", "4.00", "", {{"R40", "20191115"}}), grouped(20191115)},
      {"a column named like it", row("0", "B0102", "70", "0", "69", "4.00", "", {{"r40", "20191115"}}), grouped(0)},
      {"warnings as JSON", row("0", "B0102", "70", "0", "69", "4.00", "", {{"R40", "20191115"}, {"warnings", warnings}}),
       checked},
      {"a 99 and its message, empty outputs",
       row("99", "", "", "", "", "", unusable.message), unusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testing::Summary got = new_summary(), expected = new_summary();
    std::string message;
    // A refused row stops the test rather than comparing a summary that never counted it.
    ASSERT_EQ(c.cells.add(got.get(), &message), 0);
    EXPECT_EQ(message, "");
    testing::add_row(expected.get(), c.expected);
    EXPECT_EQ(json_of(got.get()), json_of(expected.get()));
  }
}

// In CSV the warnings are sentences joined by "; ", which one sentence may
// hold too: the assessment counts as checked, with warnings or not.
TEST(GroupedRow, CsvWarningsSayWhetherThereAreAny) {
  const testing::Summary summary = new_summary();
  // One cell holding two sentences still gives one checked assessment with warnings. The empty
  // cell gives a checked assessment without any.
  ASSERT_EQ(row("0", "B0102", "70", "0", "69", "4.00", "", {{"warnings", "R24A \"j38.01\" is ...; rule set 4.00"}})
                .add(summary.get()),
            0);
  ASSERT_EQ(row("0", "B0102", "70", "0", "69", "4.00", "", {{"warnings", ""}}).add(summary.get()), 0);
  const nlohmann::json checks = json_of(summary.get()).at("checks");
  EXPECT_EQ(checks.at("checked"), 2);
  EXPECT_EQ(checks.at("with_warnings"), 1);
  // CSV sentences are not split into separate warnings, so the warning total stays 0.
  EXPECT_EQ(checks.at("warnings"), 0);
}

TEST(GroupedRow, WhatIsNoGroupedRowCountsNothing) {
  // Each case pairs a row with the exact refusal text. A read count of 0 afterwards shows that a
  // refused row changes nothing.
  const struct {
    Cells cells;
    const char* message;
  } cases[] = {
      {Cells{{{"stay_id", "S-1"}, {"R40", "20191115"}}}, "no return_code column: not a row that grouping wrote"},
      {row("7x", "", "0.0", "0", "0", "4.00", ""), "return_code \"7x\" is no return code (0 to 99)"},
      {row("100", "", "0.0", "0", "0", "4.00", ""), "return_code \"100\" is no return code (0 to 99)"},
      {row("0", "B0102", "70", "", "69", "4.00", ""), "cognitive_score \"\" is no whole number"},
      {row("0", "B0102", "70.0000", "0", "69", "4.00", ""), "motor_score \"70.0000\" is longer than 6 characters"},
      {row("0", "B0102", "70", "0", "69", "4.00", "", {{"result", "B0102"}}), "the column result is named twice"},
      {row("0", "B0102", "70", "0", "69", "4.00", "", {{"warnings", "[{\"kind\":\"date\""}}),
       "warnings \"[{\"kind\":\"date\"\" is not a JSON array of warnings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const testing::Summary summary = new_summary();
    std::string message;
    EXPECT_EQ(c.cells.add(summary.get(), &message), 1);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(json_of(summary.get()).at("assessments").at("read"), 0);
  }
  // A null summary gets -1, distinct from the 1 returned for a row that is refused.
  EXPECT_EQ(rehabcmg_summary_add_row(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), -1);
  const testing::Summary summary = new_summary();
  // Null names or cells with a nonzero count are also answered with -1.
  EXPECT_EQ(rehabcmg_summary_add_row(summary.get(), nullptr, nullptr, nullptr, 1, nullptr, 0), -1);
}

}  // namespace
}  // namespace rehabcmg
