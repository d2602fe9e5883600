// The rehabcmg command's checks: a warnings column for records, XML documents
// and table rows alike, a summary on standard error whose counts hold with any
// number of jobs, codes normalised only when asked, and nothing changed for a
// run without them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/csv_row.h"
#include "tests/cli/command_fixture.h"
#include "tests/support/assessment_table.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg {
namespace {

using testing::CommandTest;
using testing::lines_of;
using testing::Outcome;

// The cells of a CSV output line.
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string_view> cells;
  std::string unquoted;
  cli::split_csv_row(line, ',', cells, unquoted);
  return {cells.begin(), cells.end()};
}

// The typical assessment with R24A written as "j3801": compared as written it
// matches no tier row (A0102); in its compared form it is tier B.
std::string mistyped_record() { return testing::typical_record().set("R24A", "j3801   ").str(); }

std::string table_of(const std::vector<std::string>& records) {
  std::string text;
  const std::vector<std::string> names = testing::item_names();
  for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? "," : "") + names[i];
  text += "\n";
  for (const std::string& record : records) {
    const testing::ItemRow row = testing::item_row(record);
    for (std::size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "," : "") + row[i];
    text += "\n";
  }
  return text;
}

TEST_F(CommandTest, CheckNamesTheMistakeInEveryKindOfInputAndNormalizingChangesTheTier) {
  const auto records = file("records.txt", mistyped_record() + "\n" + testing::typical_record().str() + "\n");
  const auto document = file(
      "stay.xml", "<ASSESSMENT>" + testing::typical_item_elements() + "<r24b>J38.4^^^</r24b></ASSESSMENT>");
  const auto table = file("stays.csv", table_of({mistyped_record()}));
  const std::string inputs = "'" + records.string() + "' '" + document.string() + "' '" + table.string() + "'";

  const Outcome checked = run("group -q --check " + inputs);
  ASSERT_EQ(checked.status, 0) << checked.err;
  const std::vector<std::string> lines = lines_of(checked.out);
  ASSERT_EQ(lines.size(), 5U) << checked.out;
  EXPECT_EQ(cells_of(lines[0]).back(), "warnings");
  struct Row {
    const char* result;
    const char* warnings;
  } expected[] = {
      {"A0102", "R24A \"j3801\" is compared as \"j3801\", which matches no tier row; rule set 4.00 compares the "
                "code as \"J38.01^^\", a tier code of rule set 4.00 (tier B)"},
      {"B0102", ""},
      {"B0102", "element \"r24b\" is not read: item names are matched with their case, and the item is \"R24B\""},
      {"A0102", "R24A \"j3801\" is compared as \"j3801\", which matches no tier row; rule set 4.00 compares the "
                "code as \"J38.01^^\", a tier code of rule set 4.00 (tier B)"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(lines[i + 1]);
    const std::vector<std::string> cells = cells_of(lines[i + 1]);
    ASSERT_EQ(cells.size(), 13U);
    EXPECT_EQ(cells[3], expected[i].result);
    EXPECT_EQ(cells[12], expected[i].warnings);
  }
  EXPECT_EQ(checked.err, "rehabcmg: checked 4 assessments: 3 with warnings; code form 2, item name 1\n");

  const Outcome normalized = run("group -q --normalize-codes " + inputs);
  ASSERT_EQ(normalized.status, 0) << normalized.err;
  const std::vector<std::string> fixed = lines_of(normalized.out);
  ASSERT_EQ(fixed.size(), 5U);
  EXPECT_EQ(cells_of(fixed[1])[3], "B0102");
  EXPECT_EQ(cells_of(fixed[1])[12],
            "R24A \"j3801\" was grouped as \"J38.01^^\", the form rule set 4.00 compares; it is a tier code of rule "
            "set 4.00 (tier B)");
  EXPECT_EQ(cells_of(fixed[4])[3], "B0102");
  EXPECT_EQ(normalized.err, "rehabcmg: checked 4 assessments: 3 with warnings; code normalized 2, item name 1\n");

  // Without the options nothing changes: no column, no summary.
  const Outcome plain = run("group -q " + inputs);
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(cells_of(lines_of(plain.out)[0]).back(), "message");
  EXPECT_EQ(cells_of(lines_of(plain.out)[1])[3], "A0102");
}

TEST_F(CommandTest, CheckAsJsonLinesGivesAnArrayOfWarnings) {
  const auto records = file("records.txt", mistyped_record() + "\n" + testing::typical_record().str() + "\n");
  const auto broken = file("broken.xml", "<ASSESSMENT><R24A>");
  const Outcome got = run("group -q --check --format jsonl '" + records.string() + "' '" + broken.string() + "'");
  ASSERT_EQ(got.status, 0) << got.err;
  const std::vector<std::string> lines = lines_of(got.out);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_NE(lines[0].find(R"("warnings":[{"kind":"code form","item":"R24A","value":"j3801","read":"j3801",)"
                          R"("intended":"J38.01^^","tier_code":true,"text":"R24A \"j3801\" is compared as)"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"("warnings":[]})"), std::string::npos) << lines[1];
  // A document that cannot be used is not checked, and not counted.
  EXPECT_NE(lines[2].find(R"("return_code":99)"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("warnings":[]})"), std::string::npos) << lines[2];
  EXPECT_EQ(got.err, "rehabcmg: checked 2 assessments: 1 with warnings; code form 1\n");
}

// The summary adds up the shares of every batch, whichever thread checked them.
TEST_F(CommandTest, CheckSummaryCountsEveryRowWithAnyNumberOfJobs) {
  std::string records;
  for (int i = 0; i < 3000; ++i) records += (i % 3 == 0 ? mistyped_record() : testing::typical_record().str()) + "\n";
  const auto input = file("many.txt", records);
  for (const char* jobs : {"1", "2", "3"}) {
    SCOPED_TRACE(jobs);
    const Outcome got = run("group -q --check -j " + std::string(jobs) + " '" + input.string() + "'");
    ASSERT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "rehabcmg: checked 3000 assessments: 1000 with warnings; code form 1000\n");
    const std::vector<std::string> lines = lines_of(got.out);
    ASSERT_EQ(lines.size(), 3001U);
    for (std::size_t i = 1; i < lines.size(); i += 1) {
      ASSERT_EQ(cells_of(lines[i])[3], (i - 1) % 3 == 0 ? "A0102" : "B0102") << i;
    }
  }
}

// The bundled file of mistyped stays: each stay's warning says its code is a
// tier code in its compared form, and with normalised codes the stay gets the
// group of the correctly typed example it was copied from.
TEST_F(CommandTest, MistypedExampleStaysGetTheirExamplesGroupsOnceNormalized) {
  const std::string mistyped = "'" REHABCMG_EXAMPLES "/mistyped_codes.csv'";
  const Outcome original = run("group -q --keep stay_id '" REHABCMG_EXAMPLES "/assessments.csv'");
  const Outcome checked = run("group -q --check --keep stay_id " + mistyped);
  const Outcome normalized = run("group -q --normalize-codes --keep stay_id " + mistyped);
  ASSERT_EQ(checked.status, 0) << checked.err;
  ASSERT_EQ(normalized.status, 0) << normalized.err;
  std::map<std::string, std::string> example_result;
  for (const std::string& line : lines_of(original.out)) example_result[cells_of(line)[2]] = cells_of(line)[4];
  const std::vector<std::string> before = lines_of(checked.out), after = lines_of(normalized.out);
  ASSERT_EQ(before.size(), after.size());
  // typed-01 is stay-01 with "j38.01", and so on; the stays whose codes are
  // not read or whose mistake is no code keep their group.
  const std::map<std::string, std::string> copied_from = {{"typed-01", "stay-01"}, {"typed-02", "stay-02"},
                                                          {"typed-04", "stay-04"}, {"typed-05", "stay-05"},
                                                          {"typed-07", "stay-07"}};
  for (std::size_t i = 1; i < before.size(); ++i) {
    const std::vector<std::string> was = cells_of(before[i]), now = cells_of(after[i]);
    SCOPED_TRACE(was[2]);
    EXPECT_NE(was.back(), "");  // every stay of the file has something to say
    const auto from = copied_from.find(was[2]);
    if (from == copied_from.end()) {
      EXPECT_EQ(now[4], was[4]);
      continue;
    }
    EXPECT_EQ(was[5], "A");
    EXPECT_NE(was.back().find("(tier "), std::string::npos) << was.back();  // a tier code once compared
    EXPECT_EQ(now[4], example_result.at(from->second));
    EXPECT_NE(now.back().find("was grouped as"), std::string::npos) << now.back();
  }
}

TEST_F(CommandTest, WarningsIsAnOutputColumnNoTableColumnMayTake) {
  const auto table = file("stays.csv", "warnings," + table_of({testing::typical_record().str()}));
  const Outcome got = run("group --keep warnings '" + table.string() + "'");
  EXPECT_EQ(got.status, 2);
  EXPECT_NE(got.err.find("warnings"), std::string::npos) << got.err;
}

}  // namespace
}  // namespace rehabcmg
