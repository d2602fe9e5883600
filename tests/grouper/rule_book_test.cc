// Next year's rule set as a data edit. A made-up rule set "4.10", from
// 2026-10-01, is added here the way a real one is added to the library's
// tables: the 4.00 band is closed, a band row is added, one ICD-10-CM tier row
// enters, and one CMG boundary of RIC 01 moves (rows 0101 and 0102 close at 4.00
// and return from 4.10 with new motor bounds). The grouping code is the
// library's own; only the rule book differs. Also: the checks that refuse a bad
// edit of the tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "src/grouper/classification/cmg_table_gg.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"
#include "src/grouper/tiering/tables/icd10_tier_rows.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/grouping.h"
#include "tests/support/record_builder.h"

namespace rehabcmg {
namespace {

using classification::GgCmgRow;
using tiering::TierRow;

constexpr RuleSet v410 = RuleSet{9};

// The bands: 4.00 ends on 2026-09-30, 4.10 is open upward.
constexpr auto kBands = [] {
  std::array<DateBand, std::size(date_bands) + 1> bands{};
  for (std::size_t i = 0; i < std::size(date_bands); ++i) bands[i] = date_bands[i];
  bands[std::size(date_bands) - 1].last = 20260930;
  bands.back() = {20261001, INT32_MAX, "4.10", v410, CodeSystem::icd10_cm, 25, true, Scoring::section_gg};
  return bands;
}();
static_assert(bands_are_consistent(kBands));

// The ICD-10-CM single-code rows with one row entering in 4.10: U07.1, tier C,
// at its place in byte order, which is the end of the C block.
constexpr TierRow kNewTierRow{"U07.1^^^", 'C', " ", v410, open};
constexpr auto kTierRows = [] {
  std::array<TierRow, std::size(tiering::icd10_tier_rows) + 1> rows{};
  std::size_t out = 0;
  bool placed = false;
  for (const TierRow& row : tiering::icd10_tier_rows) {
    if (!placed && row.tier == 'D') {
      rows[out++] = kNewTierRow;
      placed = true;
    }
    rows[out++] = row;
  }
  return rows;
}();
constexpr auto kIcd10 = tiering::build_single_code_index(std::span(kTierRows));

// The Section GG CMG rows with the 0101/0102 boundary of RIC 01 moved from
// 72.5 to 70 points in 4.10.
constexpr auto kCmgRows = [] {
  std::array<GgCmgRow, std::size(classification::cmg_table_gg) + 2> rows{};
  std::size_t out = 0;
  for (GgCmgRow row : classification::cmg_table_gg) {
    if (row.cmg == "0101" || row.cmg == "0102") {
      GgCmgRow changed = row;
      row.last = v400;
      changed.first = v410;
      if (row.cmg == "0101") changed.motor_low = "700";
      if (row.cmg == "0102") changed.motor_high = "0699";
      rows[out++] = row;
      rows[out++] = changed;
    } else {
      rows[out++] = row;
    }
  }
  return rows;
}();
constexpr auto kSectionGgCmgs = classification::build_cmg_index(
    std::span(kCmgRows), [](const GgCmgRow&) { return classification::CmgBound{false, 0, 0}; },
    [](const GgCmgRow& row) { return classification::bound_of(row.age_low, row.age_high); });
static_assert(classification::cmg_rows_partition(classification::table_of(kSectionGgCmgs), v400,
                                                  {180, 1040, 0, 0, 0, 140}));
static_assert(classification::cmg_rows_partition(classification::table_of(kSectionGgCmgs), v410,
                                                  {180, 1040, 0, 0, 0, 140}));

// The library's rule book with the edits above.
RuleBook next_year_rule_book() {
  RuleBook book = rule_book();
  book.bands = kBands;
  book.tiers[static_cast<int>(CodeSystem::icd10_cm)].single = tiering::table_of(kIcd10);
  book.cmg_tables[static_cast<int>(Scoring::section_gg)] = classification::table_of(kSectionGgCmgs);
  return book;
}

using testing::Grouped;
using testing::group;

// A stroke patient (RIC 01) with 72 Section GG points: sixteen items at 4 and
// both continence items at 4. `diagnosis` goes in R24A.
std::string stroke_record(const char* admission, const char* discharge, const char* diagnosis) {
  testing::RecordBuilder b;
  b.set("ASMT_SYS_CD", "IRF-PAI").set("TRANS_TYPE_CD", "1").set("R6", "19500101");
  b.set("R12", admission).set("R40", discharge).set("R21A", "  01.1").set("R24A", diagnosis);
  for (const char* item : testing::kSectionGgItems) b.set(item, "04");
  b.set("H0350", "0").set("H0400", "0");
  return b.str();
}

TEST(NextYearsRuleSet, GroupsByItsOwnRowsFromItsFirstDay) {
  const RuleBook book = next_year_rule_book();
  struct Case {
    const char* trace;
    const char* admission;
    const char* discharge;
    const char* diagnosis;
    const char* result;
    const char* grouper_version;
    int cmg_row;   // within the rule set's own CMG table
    int tier_row;  // within the rule set's own single-code table; 0 for no rule
                   // (the new row is the 25th of 4.10: 6 B rows and 18 C rows before it)
  };
  const Case kCases[] = {
      // 72 points: 0102 (63.5 to 72.4) in 4.00, 0101 (70 and up) in 4.10.
      {"4.00, last day", "20260915", "20260930", "U07.1^^^", "A0102", "4.00", 2, 0},
      {"4.10, first day", "20260920", "20261001", "U07.1^^^", "C0101", "4.10", 1, 25},
      {"4.10, later", "20301101", "20301120", "U07.1^^^", "C0101", "4.10", 1, 25},
      // A code in force in both rule sets keeps its tier and its row number
      // (6 B rows and 11 C rows), the new row standing after it.
      {"4.00, old code", "20260915", "20260930", "K91.2^^^", "C0102", "4.00", 2, 17},
      {"4.10, old code", "20261002", "20261010", "K91.2^^^", "C0101", "4.10", 1, 17},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.trace);
    const Grouped g = group(book, stroke_record(c.admission, c.discharge, c.diagnosis));
    EXPECT_EQ(g.code, REHABCMG_GROUPED);
    EXPECT_STREQ(g.out.grouper_version, c.grouper_version);
    EXPECT_STREQ(g.out.result, c.result);
    EXPECT_STREQ(g.out.motor_score, "72");
    EXPECT_EQ(g.trace.cmg_row, c.cmg_row);
    EXPECT_EQ(g.trace.tier.row, c.tier_row);
  }
}

TEST(NextYearsRuleSet, LeavesEveryEarlierRuleSetAsItWas) {
  const RuleBook book = next_year_rule_book();
  for (const std::string& record : testing::assessment_mix(3000, 7)) {
    const Grouped library = group(rule_book(), record);
    const Grouped edited = group(book, record);
    ASSERT_EQ(edited.code, library.code) << record;
    EXPECT_EQ(0, std::memcmp(&edited.out, &library.out, sizeof library.out)) << record;
    EXPECT_EQ(edited.trace.cmg_row, library.trace.cmg_row);
    EXPECT_EQ(edited.trace.tier.rule, library.trace.tier.rule);
    EXPECT_EQ(edited.trace.tier.row, library.trace.tier.row);
  }
}

// Records of the 4.00 band moved into 4.10 group as in 4.00 but for the moved
// boundary: 70 to 72 points in RIC 01 now give 0101.
TEST(NextYearsRuleSet, ChangesOnlyWhatItsRowsChange) {
  const RuleBook book = next_year_rule_book();
  int moved = 0, compared = 0;
  for (std::string record : testing::assessment_mix(6000, 11)) {
    const Grouped in_400 = group(rule_book(), record);
    if (std::string_view(in_400.out.grouper_version) != "4.00") continue;
    const std::size_t discharge = 995, admission = 687;  // R40 and R12, 0-based
    record.replace(discharge, 8, "20271015");
    record.replace(admission, 8, "20271001");
    const Grouped reference = group(rule_book(), record);  // the same stay under 4.00
    const Grouped in_410 = group(book, record);
    ASSERT_EQ(in_410.code, reference.code);
    EXPECT_STREQ(in_410.out.grouper_version, "4.10");
    std::string expected = reference.out.result;
    if (expected.substr(1) == "0102" && std::atoi(reference.out.motor_score) >= 70) {
      expected.replace(1, 4, "0101");
      ++moved;
    }
    EXPECT_EQ(in_410.out.result, expected) << record;
    EXPECT_STREQ(in_410.out.motor_score, reference.out.motor_score);
    ++compared;
  }
  EXPECT_GT(compared, 500);
  EXPECT_GT(moved, 0) << "no record of the mix crossed the moved boundary";
}

// ---------------------------------------------------------------------------
// Checks that refuse a bad edit. For the library's constant tables they run at
// compile time; here they run on small tables, at run time, to show what each
// refuses.

TEST(BadEdits, TierTablesThatARuleSetCouldNotSearchAreRefused) {
  struct Case {
    const char* trace;
    std::array<TierRow, 3> rows;
  };
  const Case kCases[] = {
      {"C row before a B row", {{{"A01.^^^^", 'C', " ", v282, open}, {"B01.^^^^", 'B', " ", v282, open},
                                 {"C01.^^^^", 'D', " ", v282, open}}}},
      {"codes out of byte order", {{{"B01.^^^^", 'D', " ", v282, open}, {"A01.^^^^", 'D', " ", v282, open},
                                    {"C01.^^^^", 'D', " ", v282, open}}}},
      {"one code twice in 4.00", {{{"A01.^^^^", 'C', " ", v282, open}, {"A01.^^^^", 'D', " ", v400, open},
                                   {"C01.^^^^", 'D', " ", v282, open}}}},
      {"range running backwards", {{{"A01.^^^^", 'D', " ", v400, v300}, {"B01.^^^^", 'D', " ", v282, open},
                                    {"C01.^^^^", 'D', " ", v282, open}}}},
      {"letter other than B, C, D", {{{"A01.^^^^", 'A', " ", v282, open}, {"B01.^^^^", 'D', " ", v282, open},
                                      {"C01.^^^^", 'D', " ", v282, open}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.trace);
    EXPECT_THROW(tiering::build_single_code_index<8>(std::span<const TierRow, 3>(c.rows)), const char*);
  }
  // The same code may change its tier between rule sets.
  const std::array<TierRow, 3> kChangedTier = {{{"A01.^^^^", 'C', " ", v282, v310},
                                                {"A01.^^^^", 'D', " ", v400, open},
                                                {"C01.^^^^", 'D', " ", v282, open}}};
  EXPECT_NO_THROW(tiering::build_single_code_index<8>(std::span<const TierRow, 3>(kChangedTier)));
}

TEST(BadEdits, CmgRowsThatLeaveAGapOrOverlapAreFound) {
  // Two rows of RIC 01 against the Section GG domain.
  auto partition = [](std::span<const GgCmgRow, 2> rows, RuleSet rule_set) {
    const auto built = classification::build_cmg_index(
        rows, [](const GgCmgRow&) { return classification::CmgBound{false, 0, 0}; },
        [](const GgCmgRow& row) { return classification::bound_of(row.age_low, row.age_high); });
    return classification::cmg_rows_partition(classification::table_of(built), rule_set, 1,
                                              {180, 1040, 0, 0, 0, 140});
  };
  const std::array<GgCmgRow, 2> kSplit = {{{"0101", "01", "700", "1040", " ", " ", v400, open},
                                           {"0102", "01", "180", "0699", " ", " ", v400, open}}};
  const std::array<GgCmgRow, 2> kGap = {{{"0101", "01", "700", "1040", " ", " ", v400, open},
                                         {"0102", "01", "180", "0689", " ", " ", v400, open}}};
  const std::array<GgCmgRow, 2> kOverlap = {{{"0101", "01", "700", "1040", " ", " ", v400, open},
                                             {"0102", "01", "180", "0700", " ", " ", v400, open}}};
  const std::array<GgCmgRow, 2> kAgeGap = {{{"0101", "01", "700", "1040", " ", " ", v400, open},
                                            {"0102", "01", "180", "0699", "0", "139", v400, open}}};
  const std::array<GgCmgRow, 2> kClosedWithoutSuccessor = {{{"0101", "01", "700", "1040", " ", " ", v400, v400},
                                                            {"0102", "01", "180", "0699", " ", " ", v400, open}}};
  EXPECT_TRUE(partition(kSplit, v400));
  EXPECT_FALSE(partition(kGap, v400));
  EXPECT_FALSE(partition(kOverlap, v400));
  EXPECT_FALSE(partition(kAgeGap, v400));
  EXPECT_TRUE(partition(kClosedWithoutSuccessor, v400));
  EXPECT_FALSE(partition(kClosedWithoutSuccessor, v410));
}

TEST(BadEdits, BandTablesMustBeOrderedOpenAndOneRuleSetEach) {
  auto edited = [](auto edit) {
    std::array<DateBand, std::size(date_bands)> bands{};
    for (std::size_t i = 0; i < bands.size(); ++i) bands[i] = date_bands[i];
    edit(bands);
    return bands_are_consistent(bands);
  };
  EXPECT_TRUE(edited([](auto&) {}));
  EXPECT_FALSE(edited([](auto& b) { b[3].last = b[4].first; }));                 // overlap
  EXPECT_FALSE(edited([](auto& b) { b.back().last = 20301231; }));               // latest band closed
  EXPECT_FALSE(edited([](auto& b) { b[5].rule_set = b[4].rule_set; }));          // rule set twice
  EXPECT_FALSE(edited([](auto& b) { b[6].version = b[7].version; }));            // version twice
  EXPECT_FALSE(edited([](auto& b) { b[2].diagnosis_fields = 12; }));             // 10 or 25 fields
}

}  // namespace
}  // namespace rehabcmg
