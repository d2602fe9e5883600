// Invariant checks of the comorbidity tier tables: the rows each rule set sees,
// their search order, the stored forms of codes and RIC exclusion lists, and
// how a rule set's single-code, pair and conditional tables relate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/grouper/date_bands.h"
#include "src/grouper/tiering/tables/icd10_conditional_rows.h"
#include "src/grouper/tiering/tables/icd10_pair_rows.h"
#include "src/grouper/tiering/tables/icd10_tier_rows.h"
#include "src/grouper/tiering/tables/icd9_tier_rows.h"
#include "src/grouper/tiering/tables/tier_row.h"
#include "src/grouper/tiering/tier_index.h"

namespace rehabcmg::tiering {
namespace {

// The rule sets whose bands search a code system's tables, in date order.
std::vector<RuleSet> rule_sets_of(CodeSystem system) {
  std::vector<RuleSet> found;
  // Bands are visited in the order date_bands lists them, so the result keeps that order. A rule
  // set that two bands of the system share would appear twice.
  for (const DateBand& band : date_bands) {
    if (band.code_system == system) found.push_back(band.rule_set);
  }
  return found;
}
// The range test uses front() and back() of these vectors as each system's first and last rule
// set. It asserts that both vectors are nonempty before using them.
const std::vector<RuleSet> kIcd9RuleSets = rule_sets_of(CodeSystem::icd9_cm);
const std::vector<RuleSet> kIcd10RuleSets = rule_sets_of(CodeSystem::icd10_cm);

std::string name_of(RuleSet version) {
  // `open` marks a range with no end rather than a band, so it is named before any indexing.
  if (version == open) return "open";
  // Any other value is used directly as a position in date_bands, so it must lie within that
  // array.
  return std::string(date_bands[static_cast<std::size_t>(version)].version);
}

// The rows of a combined table that one rule set searches, in table order.
template <typename Row, std::size_t N>
std::vector<Row> rows_for(const Row (&table)[N], RuleSet version) {
  std::vector<Row> rows;
  for (const Row& row : table) {
    // in_rule_set decides from the row's first..last range alone. Kept rows stay in table order,
    // so the order checks apply to exactly the sequence a rule set sees.
    if (in_rule_set(row.first, row.last, version)) rows.push_back(row);
  }
  return rows;
}

std::vector<TierRow> single_code_rows(RuleSet version) {
  // The band at the rule set's position names its code system. That system selects which combined
  // single-code table gets filtered.
  const CodeSystem system = date_bands[static_cast<std::size_t>(version)].code_system;
  return system == CodeSystem::icd9_cm ? rows_for(icd9_tier_rows, version)
                                       : rows_for(icd10_tier_rows, version);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Three digits, the point and one or two digits ("478.31"); three digits and
// the point for a category without subdivision ("037."); or "V", two digits,
// the point and one or two digits ("V44.0", "V45.11").
bool is_icd9_code(std::string_view code) {
  const bool v_code = code.starts_with('V');
  // The size check comes before code[3] is read. Codes shorter than four characters, such as "430"
  // or "V44", are rejected here.
  if (code.size() < 4 || code[3] != '.') return false;
  // For a V code, index 0 holds the letter and only indices 1 and 2 must be digits. Otherwise all
  // three leading characters must be digits, so a letter-led code like "E11.65" fails.
  for (std::size_t i = v_code ? 1 : 0; i < 3; ++i) {
    if (!is_digit(code[i])) return false;
  }
  const std::string_view tail = code.substr(4);
  // "037." has an empty tail and passes. "V44." fails, because a V code always needs at least one
  // digit after the point.
  if (tail.empty()) return !v_code;
  // "478.31" gives the tail "31" and passes. "478.312" has a three-character tail and fails.
  return tail.size() <= 2 && std::all_of(tail.begin(), tail.end(), is_digit);
}

// Eight characters: a letter, two digits or letters, the point, up to four
// digits or letters, then "^" fill to the end ("B20.^^^^", "T79.5XXA").
bool is_icd10_stored_code(std::string_view code) {
  // Exactly eight characters are required, so the short, unfilled forms "B20" and "B20." are
  // rejected even though they are otherwise well shaped.
  if (code.size() != 8 || !is_upper(code[0]) || code[3] != '.') return false;
  for (std::size_t i : {1u, 2u}) {
    if (!is_digit(code[i]) && !is_upper(code[i])) return false;
  }
  // Scanning starts right after the point. The index moves first over letters and digits, then
  // over "^" fill; it must land exactly on 8. "T79.5XXA" reaches 8 on alphanumerics alone, and
  // "B20.^^^^" reaches it on fill alone. "B20.5^X^" stops at the X at index 6 and fails.
  std::size_t i = 4;
  while (i < 8 && (is_digit(code[i]) || is_upper(code[i]))) ++i;
  while (i < 8 && code[i] == '^') ++i;
  return i == 8;
}

// The form selects the separator and whether one trailing blank is allowed. Single-code ICD-10-CM
// rows are checked as kIcd10Padded, while pair and conditional rows must use kIcd10 exactly.
enum class ListForm {
  kIcd9,         // "03,05"
  kIcd10,        // "03, 05"
  kIcd10Padded,  // "03, 05", or with one trailing blank
};

// The RICs an exclusion list names, or nothing when the list is not written in
// the code system's form. A single blank names none.
std::optional<std::vector<std::string>> rics_named(std::string_view list,
                                                   ListForm form) {
  // Only a single blank means an empty list. The empty string is not caught here: it fails the
  // two-digit test below and yields nullopt.
  if (list == " ") return std::vector<std::string>{};
  // At most one blank is removed. For "01, 02, 03  " the remaining blank after "03" is neither the
  // end nor ", ", so the list is rejected.
  if (form == ListForm::kIcd10Padded && list.size() > 1 && list.back() == ' ') {
    list.remove_suffix(1);
  }
  const std::string_view separator = form == ListForm::kIcd9 ? "," : ", ";
  std::vector<std::string> rics;
  // Each round takes two digits, then either finishes at the end or consumes one separator. After
  // "03," the remainder is empty, and the next round's length test rejects that trailing
  // separator.
  while (true) {
    if (list.size() < 2 || !is_digit(list[0]) || !is_digit(list[1])) {
      return std::nullopt;
    }
    rics.emplace_back(list.substr(0, 2));
    list.remove_prefix(2);
    if (list.empty()) return rics;
    if (!list.starts_with(separator)) return std::nullopt;
    list.remove_prefix(separator.size());
  }
}

void expect_well_formed_list(std::string_view code, std::string_view list,
                             ListForm form) {
  // These eleven RICs are exactly the ones named across the sixteen distinct ICD-9-CM lists
  // checked further down.
  static const std::set<std::string> kRicsNamedInLists = {
      "01", "02", "03", "05", "06", "08", "09", "10", "11", "14", "15"};
  SCOPED_TRACE(std::string(code) + " \"" + std::string(list) + "\"");
  const auto rics = rics_named(list, form);
  // An ASSERT inside this helper returns only from the helper. The row's length and RIC checks are
  // then skipped, but the caller's loop goes on to the next row.
  ASSERT_TRUE(rics.has_value()) << "list not in the code system's form";
  // Eleven characters is the longest accepted form: "01, 02, 03 " is three RICs, two separators
  // and the trailing blank.
  EXPECT_LE(list.size(), 11u);
  EXPECT_LE(rics->size(), 3u);
  const std::set<std::string> distinct(rics->begin(), rics->end());
  // Collecting into a set drops repeats, so a list like "03,03" makes the two sizes differ.
  EXPECT_EQ(distinct.size(), rics->size()) << "a RIC named twice";
  for (const std::string& ric : *rics) {
    EXPECT_TRUE(kRicsNamedInLists.contains(ric)) << "RIC " << ric;
  }
}

// B rows, then C rows, then D rows; each block strictly ascending in byte order
// of the stored code, which also rules out a code standing twice.
void expect_search_order(const std::vector<TierRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A tier letter that block_of maps to -1 belongs to no block. It ends the check for this rule
    // set, since the comparisons below would otherwise be meaningless.
    ASSERT_NE(block_of(rows[i].tier), -1) << "row " << i + 1 << " tier " << rows[i].tier;
    if (i == 0) continue;
    const TierRow& prev = rows[i - 1];
    const TierRow& row = rows[i];
    // Moving to a later block always passes. Within one tier the code must compare strictly
    // greater byte by byte, so an equal code standing twice fails. A step back to an earlier block
    // also fails.
    const bool in_order =
        block_of(prev.tier) < block_of(row.tier) ||
        (prev.tier == row.tier && prev.code.compare(row.code) < 0);
    // The row numbers printed are 1-based: prev is row i and the current row is i + 1.
    EXPECT_TRUE(in_order) << "row " << i << " " << prev.code << " (" << prev.tier
                          << ") before row " << i + 1 << " " << row.code << " ("
                          << row.tier << ")";
  }
}

std::size_t count_tier(const std::vector<TierRow>& rows, char tier) {
  return static_cast<std::size_t>(std::count_if(
      rows.begin(), rows.end(), [tier](const TierRow& r) { return r.tier == tier; }));
}

// The set holds views into the table strings. Each code is counted once, whichever side of a pair
// it stands on.
std::set<std::string_view> pair_codes(const std::vector<TierPairRow>& pairs) {
  std::set<std::string_view> codes;
  for (const TierPairRow& p : pairs) {
    codes.insert(p.code_a);
    codes.insert(p.code_b);
  }
  return codes;
}

bool same_row(const TierPairRow& a, const TierPairRow& b) {
  // The first..last range is deliberately not compared. Rows from rule sets whose ranges differ
  // still count as the same when their content matches.
  return a.code_a == b.code_a && a.code_b == b.code_b && a.tier == b.tier &&
         a.excluded_rics == b.excluded_rics;
}

// ---------------------------------------------------------------------------
// Size and make-up of each rule set's tables

TEST(Icd9TierRows, EachRuleSetHasItsRowsBlocksAndListedRows) {
  struct Shape {
    RuleSet version;
    std::size_t rows, b, c, d, with_list;
  };
  // Each row count is the sum of its tier counts. For example, v240 has 946 = 8 + 11 + 927, which
  // shows that every row carries tier B, C or D.
  const Shape kShapes[] = {
      {v240, 946, 8, 11, 927, 513},
      {v250, 951, 8, 11, 932, 517},
      {v260, 967, 8, 11, 948, 526},
      {v270, 967, 8, 11, 948, 526},
  };
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(name_of(s.version));
    const std::vector<TierRow> rows = single_code_rows(s.version);
    EXPECT_EQ(rows.size(), s.rows);
    EXPECT_EQ(count_tier(rows, 'B'), s.b);
    EXPECT_EQ(count_tier(rows, 'C'), s.c);
    EXPECT_EQ(count_tier(rows, 'D'), s.d);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                  rows.begin(), rows.end(),
                  [](const TierRow& r) { return r.excluded_rics != " "; })),
              s.with_list);
  }
}

TEST(Icd10TierRows, EachRuleSetHasItsRowsBlocksPairsAndConditionals) {
  struct Shape {
    RuleSet version;
    std::size_t rows, b, c, d, trailing_blank, pairs, conditionals;
  };
  // For example, v300 has 1157 = 6 + 18 + 1133. The pair table grows from 63 to 87 rows at v300,
  // and the ten lists with a trailing blank first appear at v290.
  const Shape kShapes[] = {
      {v282, 1002, 6, 17, 979, 0, 63, 48},
      {v290, 1156, 6, 17, 1133, 10, 63, 48},
      {v300, 1157, 6, 18, 1133, 10, 87, 48},
      {v310, 1165, 6, 18, 1141, 10, 87, 48},
      {v400, 1167, 6, 18, 1143, 10, 87, 48},
  };
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(name_of(s.version));
    const std::vector<TierRow> rows = single_code_rows(s.version);
    EXPECT_EQ(rows.size(), s.rows);
    EXPECT_EQ(count_tier(rows, 'B'), s.b);
    EXPECT_EQ(count_tier(rows, 'C'), s.c);
    EXPECT_EQ(count_tier(rows, 'D'), s.d);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                  rows.begin(), rows.end(),
                  [](const TierRow& r) {
                    // The size test keeps the single-blank "no list" value from counting as a
                    // trailing blank.
                    return r.excluded_rics.size() > 1 && r.excluded_rics.ends_with(' ');
                  })),
              s.trailing_blank);
    EXPECT_EQ(rows_for(icd10_pair_rows, s.version).size(), s.pairs);
    EXPECT_EQ(rows_for(icd10_conditional_rows, s.version).size(), s.conditionals);
  }
}

TEST(Icd9TierRows, BAndCBlocksAreTheSameInEveryRuleSet) {
  for (const TierRow& row : icd9_tier_rows) {
    // Only D rows may start or end between ICD-9-CM rule sets. This matches the constant B and C
    // counts of 8 and 11 in the shape test above.
    if (row.tier == 'D') continue;
    EXPECT_TRUE(row.first == v240 && row.last == v270) << row.code;
  }
}

// ---------------------------------------------------------------------------
// Search order

TEST(TierRows, EveryRuleSetSeesBlockOrderAndByteOrderWithinABlock) {
  for (RuleSet version : kIcd9RuleSets) {
    SCOPED_TRACE(name_of(version));
    expect_search_order(single_code_rows(version));
  }
  for (RuleSet version : kIcd10RuleSets) {
    SCOPED_TRACE(name_of(version));
    expect_search_order(single_code_rows(version));
  }
}

// ---------------------------------------------------------------------------
// Rule-set ranges

TEST(TierRows, RangesLieInsideTheirCodeSystemsRuleSets) {
  ASSERT_FALSE(kIcd9RuleSets.empty());
  ASSERT_FALSE(kIcd10RuleSets.empty());
  for (const TierRow& row : icd9_tier_rows) {
    SCOPED_TRACE(std::string(row.code));
    EXPECT_GE(row.first, kIcd9RuleSets.front());
    EXPECT_LE(row.first, row.last);
    EXPECT_LE(row.last, kIcd9RuleSets.back());  // never `open`: no later band reads ICD-9-CM
  }
  // ICD-10-CM rows start with its first rule set; a row still in the latest
  // rule set is `open`, never closed at it, so that next year's rule set
  // inherits it.
  auto expect_icd10_range = [](std::string_view code, RuleSet first, RuleSet last) {
    SCOPED_TRACE(std::string(code));
    EXPECT_GE(first, kIcd10RuleSets.front());
    EXPECT_LE(first, kIcd10RuleSets.back());
    EXPECT_TRUE(last == open || (first <= last && last < kIcd10RuleSets.back()))
        << name_of(first) << ".." << name_of(last);
  };
  for (const TierRow& r : icd10_tier_rows) expect_icd10_range(r.code, r.first, r.last);
  for (const TierPairRow& r : icd10_pair_rows) {
    // The pair's two codes are joined with "+" only to label failures in the trace.
    expect_icd10_range(std::string(r.code_a) + "+" + std::string(r.code_b), r.first,
                       r.last);
  }
  for (const TierConditionalRow& r : icd10_conditional_rows) {
    expect_icd10_range(r.code, r.first, r.last);
  }
}

// ---------------------------------------------------------------------------
// Stored forms of codes and exclusion lists

TEST(Icd9TierRows, CodesAndListsHaveTheirStoredForm) {
  for (const TierRow& row : icd9_tier_rows) {
    EXPECT_TRUE(is_icd9_code(row.code)) << "\"" << row.code << "\"";
    // ICD-9-CM rows use the comma-only form with no trailing blank.
    expect_well_formed_list(row.code, row.excluded_rics, ListForm::kIcd9);
  }
}

TEST(Icd9TierRows, SixteenDistinctListsOccur) {
  std::set<std::string_view> lists;
  for (const TierRow& row : icd9_tier_rows) {
    // The set compares the text of the views, so rows that share a list add it once.
    if (row.excluded_rics != " ") lists.insert(row.excluded_rics);
  }
  const std::set<std::string_view> kExpected = {
      "01", "01,02,03", "01,03", "02,03", "03", "03,05", "03,09", "05",
      "06", "08", "09", "09,10,11", "10", "10,11", "14", "15"};
  EXPECT_EQ(lists, kExpected);
}

TEST(Icd10Rows, CodesAndListsHaveTheirStoredForm) {
  for (const TierRow& row : icd10_tier_rows) {
    EXPECT_TRUE(is_icd10_stored_code(row.code)) << "\"" << row.code << "\"";
    // Only single-code rows may carry the one trailing blank counted in the shape test.
    expect_well_formed_list(row.code, row.excluded_rics, ListForm::kIcd10Padded);
  }
  for (const TierPairRow& row : icd10_pair_rows) {
    EXPECT_TRUE(is_icd10_stored_code(row.code_a)) << "\"" << row.code_a << "\"";
    EXPECT_TRUE(is_icd10_stored_code(row.code_b)) << "\"" << row.code_b << "\"";
    // Only code_a labels the list check; code_b appears in the code checks on the two lines above.
    expect_well_formed_list(row.code_a, row.excluded_rics, ListForm::kIcd10);
  }
  for (const TierConditionalRow& row : icd10_conditional_rows) {
    EXPECT_TRUE(is_icd10_stored_code(row.code)) << "\"" << row.code << "\"";
    expect_well_formed_list(row.code, row.excluded_rics, ListForm::kIcd10);
  }
}

TEST(ListForms, ParserAcceptsOnlyEachSystemsForm) {
  struct Case {
    std::string_view list;
    ListForm form;
    bool well_formed;
  };
  const Case kCases[] = {
      {" ", ListForm::kIcd9, true},
      {"09,10,11", ListForm::kIcd9, true},
      {"09, 10", ListForm::kIcd9, false},
      {"03,", ListForm::kIcd9, false},
      {"3", ListForm::kIcd9, false},
      {"03, 05", ListForm::kIcd10, true},
      {"03,05", ListForm::kIcd10, false},
      {"01, 02, 03 ", ListForm::kIcd10, false},
      {"01, 02, 03 ", ListForm::kIcd10Padded, true},
      {"01, 02, 03  ", ListForm::kIcd10Padded, false},
      {"", ListForm::kIcd10Padded, false},
  };
  for (const Case& c : kCases) {
    // Each case is judged only on whether the list parses, not on which RICs it names.
    EXPECT_EQ(rics_named(c.list, c.form).has_value(), c.well_formed)
        << "\"" << c.list << "\"";
  }
}

// ---------------------------------------------------------------------------
// Pair and conditional tables

TEST(Icd10PairRows, EveryRuleSetsPairsAreDistinctTierDPairsOfTwoCodes) {
  for (RuleSet version : kIcd10RuleSets) {
    SCOPED_TRACE(name_of(version));
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (const TierPairRow& row : rows_for(icd10_pair_rows, version)) {
      // A pair row whose two codes are the same is rejected.
      EXPECT_NE(row.code_a, row.code_b);
      EXPECT_EQ(row.tier, 'D') << row.code_a << "+" << row.code_b;
      // Ordering the two codes makes A+B and B+A the same key, so a pair stored in both orders
      // counts as a repeat.
      const auto key = std::minmax(row.code_a, row.code_b);
      EXPECT_TRUE(seen.insert(key).second)
          << "pair twice: " << row.code_a << "+" << row.code_b;
    }
  }
}

TEST(Icd10PairRows, RuleSetsShareRowsInTheirStatedOrder) {
  const auto early = rows_for(icd10_pair_rows, v282);
  const auto late = rows_for(icd10_pair_rows, v400);
  ASSERT_EQ(early.size(), 63u);
  ASSERT_EQ(late.size(), 87u);

  // 2.82 and 2.90 hold the same rows; so do 3.00, 3.10 and 4.00.
  for (RuleSet version : kIcd10RuleSets) {
    SCOPED_TRACE(name_of(version));
    const auto rows = rows_for(icd10_pair_rows, version);
    // The choice relies on RuleSet ordering: every ICD-10-CM rule set before v300 must match the
    // 63-row table, and every later one the 87-row table.
    const auto& same = version < v300 ? early : late;
    ASSERT_EQ(rows.size(), same.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(same_row(rows[i], same[i])) << "row " << i + 1;
    }
  }

  // Rows 1-41 and the last ten are common; in between, twelve ulcer codes are
  // paired with K56.60 in the 63-row table and with K56.600, K56.601 and
  // K56.609 in turn in the 87-row table.
  for (std::size_t i = 0; i < 41; ++i) {
    EXPECT_TRUE(same_row(early[i], late[i])) << "row " << i + 1;
  }
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(same_row(early[53 + i], late[77 + i])) << "last rows, " << i + 1;
  }
  const std::string_view kUlcerCodes[] = {"K25.0^^^", "K25.1^^^", "K25.2^^^",
                                          "K25.4^^^", "K25.5^^^", "K25.6^^^",
                                          "K26.0^^^", "K26.1^^^", "K26.2^^^",
                                          "K26.4^^^", "K26.5^^^", "K26.6^^^"};
  const std::string_view kObstructionCodes[] = {"K56.600^", "K56.601^", "K56.609^"};
  for (std::size_t u = 0; u < 12; ++u) {
    SCOPED_TRACE(std::string(kUlcerCodes[u]));
    const TierPairRow& e = early[41 + u];
    EXPECT_EQ(e.code_a, kUlcerCodes[u]);
    EXPECT_EQ(e.code_b, "K56.60^^");
    EXPECT_EQ(e.excluded_rics, " ");
    for (std::size_t k = 0; k < 3; ++k) {
      // Each ulcer code takes three consecutive late rows. For u = 1 and k = 2 the index is 41 + 3
      // + 2 = 46.
      const TierPairRow& l = late[41 + 3 * u + k];
      EXPECT_EQ(l.code_a, kUlcerCodes[u]);
      EXPECT_EQ(l.code_b, kObstructionCodes[k]);
      EXPECT_EQ(l.excluded_rics, " ");
    }
  }

  // A few rows by number.
  EXPECT_EQ(late[0].code_a, "B39.4^^^");
  EXPECT_EQ(late[0].code_b, "G02.^^^^");
  EXPECT_EQ(late[0].excluded_rics, "03, 05");
  // late[34] is row 35, one of the rows listed with an exclusion list in the next test.
  EXPECT_EQ(late[34].code_a, "E11.40^^");
  EXPECT_EQ(late[34].code_b, "E11.65^^");
  EXPECT_EQ(late[34].excluded_rics, "06");
  // late[77] is row 78, the first of the last ten rows; 78 through 87 all carry lists.
  EXPECT_EQ(late[77].code_a, "T80.0XXA");
  EXPECT_EQ(late[77].code_b, "I26.90^^");
  EXPECT_EQ(late[77].excluded_rics, "15");
}

TEST(Icd10PairRows, OnlyTheNamedRowsCarryAnExclusionList) {
  std::set<std::size_t> with_list;
  // Only v400 is checked, since the previous test shows that 3.00, 3.10 and 4.00 hold the same
  // pair rows.
  const auto rows = rows_for(icd10_pair_rows, v400);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].excluded_rics != " ") with_list.insert(i + 1);
  }
  const std::set<std::size_t> kExpected = {1,  3,  4,  5,  7,  8,  9,  10, 12, 13, 14, 35,
                                           36, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87};
  EXPECT_EQ(with_list, kExpected);
}

TEST(Icd10ConditionalRows, CodesAreDistinctTierDAndListsStandOnTheirRows) {
  for (RuleSet version : kIcd10RuleSets) {
    SCOPED_TRACE(name_of(version));
    const auto rows = rows_for(icd10_conditional_rows, version);
    std::set<std::string_view> codes;
    for (const TierConditionalRow& row : rows) {
      EXPECT_EQ(row.tier, 'D') << row.code;
      // The insert reports false for a code already in the set, so a repeated code fails within
      // each rule set.
      EXPECT_TRUE(codes.insert(row.code).second) << "twice: " << row.code;
    }
  }
  struct Spot {
    // Spot row numbers match the 1-based numbers in kRowsWithList: rows 1, 31 and 48 carry lists,
    // while rows 2, 29 and 36 hold the single blank.
    std::size_t row;  // 1-based
    std::string_view code, excluded_rics;
  };
  const Spot kSpots[] = {{1, "B39.4^^^", "15"},  {2, "B39.5^^^", " "},
                         {29, "E11.65^^", " "},  {31, "G02.^^^^", "03, 05"},
                         {36, "K25.0^^^", " "},  {48, "T80.0XXA", "03"}};
  const auto rows = rows_for(icd10_conditional_rows, v400);
  std::set<std::size_t> with_list;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].excluded_rics != " ") with_list.insert(i + 1);
  }
  const std::set<std::size_t> kRowsWithList = {1, 3, 5, 10, 18, 27, 31, 32, 33, 34, 35, 48};
  EXPECT_EQ(with_list, kRowsWithList);
  for (const Spot& s : kSpots) {
    ASSERT_LE(s.row, rows.size());
    EXPECT_EQ(rows[s.row - 1].code, s.code) << "row " << s.row;
    EXPECT_EQ(rows[s.row - 1].excluded_rics, s.excluded_rics) << "row " << s.row;
  }
}

TEST(Icd10Tables, ConditionalCodesArePairCodesAndSingleCodesAreNeither) {
  std::set<std::string_view> without_conditional;
  for (RuleSet version : kIcd10RuleSets) {
    SCOPED_TRACE(name_of(version));
    // The checks run per rule set. A code that is paired in one rule set and single in another
    // does not fail.
    const std::set<std::string_view> paired = pair_codes(rows_for(icd10_pair_rows, version));
    std::set<std::string_view> conditional;
    for (const TierConditionalRow& row : rows_for(icd10_conditional_rows, version)) {
      conditional.insert(row.code);
      // Every conditional code must stand in at least one pair row of the same rule set.
      EXPECT_TRUE(paired.contains(row.code)) << row.code << " in no pair row";
    }
    for (const TierRow& row : single_code_rows(version)) {
      EXPECT_FALSE(paired.contains(row.code)) << row.code << " also in a pair row";
      EXPECT_FALSE(conditional.contains(row.code)) << row.code << " also conditional";
    }
    for (std::string_view code : paired) {
      // Codes are gathered across all rule sets. A code that is conditional in one rule set but
      // not in another still lands here.
      if (!conditional.contains(code)) without_conditional.insert(code);
    }
  }
  const std::set<std::string_view> kPairOnlyCodes = {
      "E08.8^^^", "E09.8^^^", "E11.8^^^", "H32.^^^^", "I32.^^^^",
      "K56.60^^", "K56.600^", "K56.601^", "K56.609^", "T81.718A",
      "T81.72XA", "T82.817A", "T82.818A"};
  EXPECT_EQ(without_conditional, kPairOnlyCodes);
}

// ---------------------------------------------------------------------------
// Rows that come and go between rule sets

TEST(TierRows, CodesStandInTheRuleSetsThatHaveThem) {
  // Absent spots expect no row with that code. Their empty excluded_rics value is never compared.
  constexpr char kAbsent = '-';
  struct Spot {
    RuleSet version;
    std::string_view code;
    char tier;  // kAbsent: the rule set has no row for the code
    std::string_view excluded_rics;
  };
  const Spot kSpots[] = {
      // ICD-9-CM
      {v260, "478.31", 'B', "15"},
      {v240, "V55.0", 'B', " "},
      {v270, "787.20", 'C', "01"},
      {v260, "430.", 'D', "01,02,03"},
      {v260, "430", kAbsent, ""},
      {v240, "037.", 'D', "06"},
      {v270, "996.66", 'D', "08"},
      {v240, "488.01", kAbsent, ""},
      {v250, "488.01", 'D', "15"},
      {v270, "488.01", 'D', "15"},
      {v240, "488.0", 'D', "15"},
      {v250, "488.0", kAbsent, ""},
      {v240, "780.66", kAbsent, ""},
      {v250, "780.66", 'D', " "},
      {v240, "518.5", 'D', "15"},
      {v250, "518.5", 'D', "15"},
      {v260, "518.5", kAbsent, ""},
      {v250, "518.51", kAbsent, ""},
      {v260, "518.51", 'D', "15"},
      {v250, "284.1", 'D', " "},
      {v260, "284.1", kAbsent, ""},
      {v250, "998.00", kAbsent, ""},
      {v270, "998.00", 'D', " "},
      // ICD-10-CM
      {v400, "J38.01^^", 'B', "15"},
      {v282, "Z99.2^^^", 'B', " "},
      {v400, "I69.091^", 'C', "01"},
      {v400, "B20.^^^^", 'D', " "},
      {v400, "B20", kAbsent, ""},
      {v400, "B20.", kAbsent, ""},
      {v400, "A17.0^^^", 'D', "03, 05"},
      {v400, "T79.5XXA", 'D', " "},
      {v310, "I26.93^^", kAbsent, ""},
      {v400, "I26.93^^", 'D', "15"},
      {v310, "I26.92^^", 'D', "15"},
      {v282, "E08.321^", 'D', " "},
      {v290, "E08.321^", kAbsent, ""},
      {v282, "E08.3211", kAbsent, ""},
      {v290, "E08.3211", 'D', " "},
      {v290, "A04.7^^^", 'C', " "},
      {v300, "A04.7^^^", kAbsent, ""},
      {v290, "A04.71^^", kAbsent, ""},
      {v300, "A04.71^^", 'C', " "},
      {v282, "I60.00^^", 'D', "01, 02, 03"},
      {v290, "I60.00^^", 'D', "01, 02, 03 "},
      {v400, "I60.00^^", 'D', "01, 02, 03 "},
      {v400, "I60.32^^", 'D', "01, 02, 03 "},
      {v400, "I60.4^^^", 'D', "01, 02, 03"},
      {v282, "I60.2^^^", kAbsent, ""},
      {v282, "I60.20^^", 'D', "01, 02, 03"},
      {v290, "I60.20^^", kAbsent, ""},
      {v290, "I60.2^^^", 'D', "01, 02, 03 "},
      {v282, "I63.8^^^", 'D', "01"},
      {v300, "I63.8^^^", 'D', "01"},
      {v310, "I63.8^^^", kAbsent, ""},
      {v300, "I63.81^^", kAbsent, ""},
      {v310, "I63.81^^", 'D', "01"},
      {v282, "I63.013^", kAbsent, ""},
      {v290, "I63.013^", 'D', "01"},
      {v282, "J98.5^^^", 'D', "15"},
      {v282, "J98.51^^", kAbsent, ""},
      {v290, "J98.51^^", 'D', "15"},
      {v282, "K55.0^^^", 'D', " "},
      {v290, "K55.0^^^", kAbsent, ""},
      {v290, "K55.011^", 'D', " "},
      {v300, "K35.2^^^", 'D', " "},
      {v310, "K35.2^^^", kAbsent, ""},
      {v310, "K35.20^^", 'D', " "},
      {v300, "K82.A1^^", kAbsent, ""},
      {v310, "K82.A1^^", 'D', " "},
      {v300, "T81.4XXA", 'D', " "},
      {v310, "T81.4XXA", kAbsent, ""},
      {v300, "T81.41XA", kAbsent, ""},
      {v310, "T81.41XA", 'D', " "},
  };
  for (const Spot& s : kSpots) {
    SCOPED_TRACE(name_of(s.version) + " \"" + std::string(s.code) + "\"");
    const std::vector<TierRow> rows = single_code_rows(s.version);
    // The match is exact against the stored code. That is why "430" and "B20" are absent while
    // "430." and "B20.^^^^" are present.
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const TierRow& r) { return r.code == s.code; });
    if (s.tier == kAbsent) {
      EXPECT_EQ(it, rows.end());
      continue;
    }
    // An ASSERT in the test body ends the whole test, so the spots after a missing row go
    // unchecked.
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->tier, s.tier);
    EXPECT_EQ(it->excluded_rics, s.excluded_rics);
  }
}

}  // namespace
}  // namespace rehabcmg::tiering
