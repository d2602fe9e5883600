// Edge cases of the comorbidity tier search: the diagnosis list and its scan
// limits, the "^" end of list, code forms, tie-breaks by table order, RIC
// exclusion lists, the differences between the rule sets' tables, and the pair
// and conditional passes with their flags. Each case is run through the fast
// search and through the literal model, and both must give the expected letter
// and the rule, row and codes that decided. A few cases go through the whole
// grouping routine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/grouper/assessment.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/grouping.h"
#include "src/grouper/tiering/tier_decision.h"
#include "src/grouper/tiering/tier_search.h"
#include "tests/grouper/tiering/literal_tier_model.h"
#include "tests/support/grouping.h"
#include "tests/support/record_builder.h"

namespace rehabcmg::testing {
namespace {

using tiering::TierDecision;
using Rule = TierDecision::Rule;

// A discharge date in each band.
constexpr std::int32_t k240 = 20100815;
// Each constant is a YYYYMMDD integer, and its name gives the band it falls in: k282 = 20160115 is
// in band 2.82.
constexpr std::int32_t k250 = 20110315;
constexpr std::int32_t k260 = 20130615;
constexpr std::int32_t k270 = 20150115;
constexpr std::int32_t k282 = 20160115;
constexpr std::int32_t k290 = 20170115;
constexpr std::int32_t k300 = 20180115;
constexpr std::int32_t k310 = 20190115;
constexpr std::int32_t k400 = 20191115;

// One diagnosis field: its item name and up to 8 characters, blanks after.
struct Dx {
  const char* item;  // "R24A" to "R24Y"
  // Up to 8 characters, copied without a terminator. A shorter text leaves the rest of the field
  // blank, and a view with an embedded NUL copies that NUL as well.
  std::string_view text;
};

// Builds an Assessment whose CMRBD_COND fields all start as eight blanks plus a NUL. Each Dx is
// then written into the slot named by the item's last letter, for example "R24C" gives 'C' - 'A' =
// 2. Slots that no Dx names stay blank, which is how the cases put a code in R24K with R24A to
// R24J empty.
Assessment with_diagnoses(const std::vector<Dx>& dx) {
  Assessment a{};
  // Blanking every field first means an unnamed slot reads as empty. The cases rely on an empty
  // slot not ending the list.
  for (auto& field : a.CMRBD_COND) {
    std::memset(field, ' ', 8);
    field[8] = '\0';
  }
  for (const Dx& d : dx) {
    const int slot = d.item[3] - 'A';
    // Rejects an item that is not four characters long, a letter outside the kDiagnosisFields
    // slots, or a text longer than the 8-byte field.
    if (std::strlen(d.item) != 4 || slot < 0 || slot >= kDiagnosisFields || d.text.size() > 8) {
      // ADD_FAILURE records a non-fatal failure, so the bad field is skipped and the remaining
      // fields are still filled.
      ADD_FAILURE() << "bad field " << d.item << " \"" << d.text << "\"";
      continue;
    }
    // Only text.size() bytes are copied. The blanks after them and the terminator at index 8 set
    // above remain.
    std::memcpy(a.CMRBD_COND[slot], d.text.data(), d.text.size());
  }
  return a;
}

// The outcome a case must produce, checked against both the fast search and the literal model.
struct Expect {
  // The tier letter. 'A' is what a search returns when no rule decides.
  char letter;
  Rule rule = Rule::none;
  int row = 0;  // -1: not checked (a D row deep in a long table)
  // For a single-code or conditional rule only code_a is filled. A pair fills both codes in the
  // order the pair row lists them, which can differ from field order.
  std::string_view code_a = {};
  std::string_view code_b = {};
};

// No rule decided: letter 'A', Rule::none, row 0 and both codes empty.
Expect none() { return {'A'}; }
Expect single(char letter, int row, std::string_view code) {
  return {letter, Rule::single_code, row, code};
}
// A D-letter single-code row whose row number is not checked, because row is -1.
Expect d_row(std::string_view code) { return {'D', Rule::single_code, -1, code}; }
Expect pair(int row, std::string_view a, std::string_view b) {
  return {'D', Rule::pair, row, a, b};
}
// A conditional-pass decision: letter 'D' and the one code that decided.
Expect conditional(int row, std::string_view code) {
  return {'D', Rule::conditional, row, code};
}

// One case: a label for the trace, the discharge date that picks the band, the RIC, the diagnosis
// fields and the expected result.
struct TierCase {
  const char* label;
  std::int32_t discharge;
  int ric;
  std::vector<Dx> dx;
  Expect expect;
};

// Compares one implementation's letter, rule, row and codes with the Expect. Rules are compared
// through rule_name strings, so a failure prints readable names.
void expect_decision(const char* who, char letter, Rule rule, int row, std::string_view a,
                     std::string_view b, const Expect& e) {
  // Names the implementation in any failure, since both are checked against the same Expect in a
  // single run.
  SCOPED_TRACE(who);
  EXPECT_EQ(letter, e.letter);
  EXPECT_STREQ(rule_name(rule), rule_name(e.rule));
  // A negative expected row skips only the row check; the letter, rule and codes are still
  // compared.
  if (e.row >= 0) {
    EXPECT_EQ(row, e.row);
  }
  EXPECT_EQ(a, e.code_a);
  EXPECT_EQ(b, e.code_b);
}

// Runs one case through tiering::tier_search and through literal_tier_search on the same fields,
// and requires both to give the same expected decision.
void run(const TierCase& c) {
  SCOPED_TRACE(c.label);
  const Assessment a = with_diagnoses(c.dx);

  TierDecision why;
  // band_of may return nullptr for a date in no band, and that null is passed straight to the
  // search. DischargeInNoBandGivesA expects 'A' in that case.
  const char letter = tiering::tier_search(a, band_of(c.discharge), c.ric, &why);
  expect_decision("tier_search", letter, why.rule, why.row, why.codes[0], why.codes[1], c.expect);

  // Room for two digits and a NUL. "%02d" turns RIC 7 into "07", the form the literal model takes.
  char RIC_Code[3];
  std::snprintf(RIC_Code, sizeof RIC_Code, "%02d", c.ric);
  // The literal model gets the raw fields, the raw discharge date and the RIC string, and finds
  // the band from the date on its own.
  const LiteralTierResult model = literal_tier_search(a.CMRBD_COND, c.discharge, RIC_Code);
  expect_decision("literal model", model.Tier_Code, model.rule, model.row, model.codes[0],
                  model.codes[1], c.expect);
}

// Runs each case in order. A failing case does not stop the ones after it, because run uses EXPECT
// checks only.
void run_all(const std::vector<TierCase>& cases) {
  for (const TierCase& c : cases) run(c);
}

// ---------------------------------------------------------------------------

TEST(TierFrame, BlankListGivesAInEveryBand) {
  // With no diagnoses every band and every RIC tried must give 'A', with no rule and no codes.
  for (const std::int32_t d : {k240, k250, k260, k270, k282, k290, k300, k310, k400}) {
    for (const int ric : {1, 7, 15, 21}) {
      // The label is a temporary std::string. Its c_str() stays valid until the end of the full
      // expression, which covers the whole run call.
      run({("discharge " + std::to_string(d) + " RIC " + std::to_string(ric)).c_str(), d, ric, {},
           none()});
    }
  }
}

// Covers how many fields each band reads, and that "^" at the start of a field ends the list only
// from band 2.70 on. The 4.00 cases show that leading blanks are stripped before the "^" test, and
// that a code before the "^" still counts.
TEST(TierFrame, ScanLimitsAndTheCaretEndOfList) {
  run_all({
      // Bands 2.40 to 2.60 read R24A to R24J only; 2.70 on read all 25 fields.
      {"2.40 R24K only", k240, 7, {{"R24K", "V44.0"}}, none()},
      {"2.50 R24K only", k250, 7, {{"R24K", "V44.0"}}, none()},
      {"2.60 R24K only", k260, 7, {{"R24K", "V44.0"}}, none()},
      {"2.60 R24J, the last slot read", k260, 7, {{"R24J", "V44.0"}}, single('B', 6, "V44.0")},
      {"2.70 R24K only", k270, 7, {{"R24K", "V44.0"}}, single('B', 6, "V44.0")},
      {"2.70 R24Y only", k270, 7, {{"R24Y", "V44.0"}}, single('B', 6, "V44.0")},
      {"4.00 R24Y only", k400, 7, {{"R24Y", "J38.01^^"}}, single('B', 1, "J38.01^^")},

      // "^" ends the list from 2.70 on; before that it is a code that matches nothing.
      {"2.70 ^ in R24A ends the list", k270, 7, {{"R24A", "^^^^^^^^"}, {"R24B", "V44.0"}}, none()},
      {"2.60 ^ in R24A is only a code", k260, 7, {{"R24A", "^^^^^^^^"}, {"R24B", "V44.0"}},
       single('B', 6, "V44.0")},
      {"2.50 single ^ then code in R24J", k250, 7, {{"R24A", "^"}, {"R24J", "V44.0"}},
       single('B', 6, "V44.0")},
      {"2.70 code before the ^ counts", k270, 7, {{"R24A", "V44.0"}, {"R24B", "^^^^^^^^"}},
       single('B', 6, "V44.0")},
      {"2.70 empty slot does not end the list", k270, 7, {{"R24C", "V44.0"}},
       single('B', 6, "V44.0")},
      {"4.00 blank then ^ begins with ^ once stripped", k400, 7,
       {{"R24A", " ^^^^^^^"}, {"R24B", "J38.01^^"}}, none()},
      {"4.00 ^ in R24K hides R24L", k400, 7, {{"R24K", "^"}, {"R24L", "J38.01^^"}}, none()},
      {"4.00 ^ in R24K, code in R24J", k400, 7, {{"R24J", "J38.01^^"}, {"R24K", "^"}},
       single('B', 1, "J38.01^^")},
      {"4.00 ^ hides a better tier after it", k400, 7,
       {{"R24A", "A41.9^^^"}, {"R24B", "^^^^^^^^"}, {"R24C", "J38.01^^"}}, d_row("A41.9^^^")},
      {"4.00 a ^ that follows other characters is part of a code", k400, 7,
       {{"R24A", "X^^^^^^^"}, {"R24B", "J38.01^^"}}, single('B', 1, "J38.01^^")},
  });
}

// Checks the exact stored form each code set needs. Blanks are dropped anywhere in the field and a
// NUL ends the text. ICD-9 codes keep their point with no fill; ICD-10 codes keep the point and
// the "^" fill to eight characters.
TEST(TierFrame, CodeFormsAndBlanksInsideFields) {
  run_all({
      // Blanks anywhere in the field are dropped before the comparison.
      {"ICD-9 code, blanks after", k260, 7, {{"R24A", "V44.0   "}}, single('B', 6, "V44.0")},
      {"ICD-9 code, blanks before", k260, 7, {{"R24A", "   V44.0"}}, single('B', 6, "V44.0")},
      {"ICD-9 code, blanks inside", k260, 7, {{"R24A", "V 4 4.0 "}}, single('B', 6, "V44.0")},
      {"ICD-9 code, blank after the point", k270, 7, {{"R24M", "478. 31 "}},
       single('B', 1, "478.31")},
      {"NUL inside the field ends the code", k260, 7,
       {{"R24A", std::string_view("V44.0\0ZZ", 8)}}, single('B', 6, "V44.0")},

      // ICD-9-CM codes match only with their point, in capitals, without fill.
      {"430. with its point", k260, 7, {{"R24A", "430."}}, d_row("430.")},
      {"430 without the point", k260, 7, {{"R24A", "430"}}, none()},
      {"430. with ^ fill", k260, 7, {{"R24A", "430.^^^^"}}, none()},
      {"V44.0 with ^ fill", k260, 7, {{"R24A", "V44.0^^^"}}, none()},
      {"lower-case v44.0", k260, 7, {{"R24A", "v44.0"}}, none()},
      {"V440 without the point", k260, 7, {{"R24A", "V440"}}, none()},
      {"ICD-10 code in an ICD-9 band", k260, 7, {{"R24A", "J38.01^^"}}, none()},

      // ICD-10-CM codes match only in the stored form: capitals, point, "^" fill.
      {"B20.^^^^", k400, 7, {{"R24A", "B20.^^^^"}}, d_row("B20.^^^^")},
      {"B20 alone", k400, 7, {{"R24A", "B20"}}, none()},
      {"B20. blank-filled", k400, 7, {{"R24A", "B20.    "}}, none()},
      {"J38.01 blank-filled", k400, 7, {{"R24A", "J38.01  "}}, none()},
      {"lower-case j38.01^^", k400, 7, {{"R24A", "j38.01^^"}}, none()},
      {"J3801 without the point", k400, 7, {{"R24A", "J3801^^^"}}, none()},
      {"J38.01^ one fill short", k400, 7, {{"R24A", "J38.01^ "}}, none()},
      {"ICD-9 code in an ICD-10 band", k400, 7, {{"R24A", "478.31"}}, none()},
      {"NUL inside an ICD-10 field", k400, 7, {{"R24A", std::string_view("J38.01^\0", 8)}},
       none()},

      // A repeated code counts once.
      {"J38.01 in all 25 fields, RIC 15", k400, 15,
       {{"R24A", "J38.01^^"}, {"R24B", "J38.01^^"}, {"R24C", "J38.01^^"}, {"R24D", "J38.01^^"},
        {"R24E", "J38.01^^"}, {"R24F", "J38.01^^"}, {"R24G", "J38.01^^"}, {"R24H", "J38.01^^"},
        {"R24I", "J38.01^^"}, {"R24J", "J38.01^^"}, {"R24K", "J38.01^^"}, {"R24L", "J38.01^^"},
        {"R24M", "J38.01^^"}, {"R24N", "J38.01^^"}, {"R24O", "J38.01^^"}, {"R24P", "J38.01^^"},
        {"R24Q", "J38.01^^"}, {"R24R", "J38.01^^"}, {"R24S", "J38.01^^"}, {"R24T", "J38.01^^"},
        {"R24U", "J38.01^^"}, {"R24V", "J38.01^^"}, {"R24W", "J38.01^^"}, {"R24X", "J38.01^^"},
        {"R24Y", "J38.01^^"}},
       none()},
      {"V44.0 twice", k260, 7, {{"R24A", "V44.0"}, {"R24B", "V44.0"}}, single('B', 6, "V44.0")},
  });
}

// When two matching rows share a letter, the earlier table row decides, not the earlier field. A C
// row beats a D row even when the D code comes first. A single-code row beats a pair whose codes
// are also present.
TEST(TierFrame, TableOrderDecidesWhicheverFieldHoldsTheCode) {
  run_all({
      {"2.60 996.66 then V55.0", k260, 7, {{"R24A", "996.66"}, {"R24B", "V55.0"}},
       single('B', 8, "V55.0")},
      {"2.60 V55.0 then 996.66", k260, 7, {{"R24A", "V55.0"}, {"R24B", "996.66"}},
       single('B', 8, "V55.0")},
      {"2.60 V44.0 then 478.31", k260, 7, {{"R24A", "V44.0"}, {"R24J", "478.31"}},
       single('B', 1, "478.31")},
      {"2.60 C row beats D row", k260, 7, {{"R24A", "996.66"}, {"R24B", "041.7"}},
       single('C', 11, "041.7")},
      {"4.00 A41.9 then Z43.0", k400, 7, {{"R24A", "A41.9^^^"}, {"R24B", "Z43.0^^^"}},
       single('B', 4, "Z43.0^^^")},
      {"4.00 Z43.0 then A41.9", k400, 7, {{"R24A", "Z43.0^^^"}, {"R24B", "A41.9^^^"}},
       single('B', 4, "Z43.0^^^")},
      {"4.00 two B rows, the later row's code first", k400, 7,
       {{"R24A", "J38.02^^"}, {"R24Y", "J38.01^^"}}, single('B', 1, "J38.01^^")},
      {"4.00 C row beats D row", k400, 7, {{"R24A", "A41.9^^^"}, {"R24B", "I69.091^"}},
       single('C', 11, "I69.091^")},
      {"4.00 C row after D code, RIC 01 excludes it", k400, 1,
       {{"R24A", "I69.091^"}, {"R24B", "A41.9^^^"}}, d_row("A41.9^^^")},
      {"4.00 single-code row beats a present pair", k400, 7,
       {{"R24A", "K25.0^^^"}, {"R24B", "K56.600^"}, {"R24C", "A41.9^^^"}}, d_row("A41.9^^^")},
  });
}

// A row excluded for the RIC is skipped and the search goes on to later rows. RIC lists match only
// whole two-digit pieces, including lists with blanks after commas or a trailing blank.
TEST(TierFrame, RicExclusionLists) {
  run_all({
      // A row excluded for the RIC is passed over; a later row may still decide.
      {"2.60 478.31 RIC 15", k260, 15, {{"R24A", "478.31"}}, none()},
      {"2.60 478.31 RIC 01", k260, 1, {{"R24A", "478.31"}}, single('B', 1, "478.31")},
      {"2.60 478.31 and V44.0 RIC 15", k260, 15, {{"R24A", "478.31"}, {"R24B", "V44.0"}},
       single('B', 6, "V44.0")},
      {"2.60 478.31 and 041.7 RIC 15", k260, 15, {{"R24A", "478.31"}, {"R24B", "041.7"}},
       single('C', 11, "041.7")},
      {"2.60 787.20 and 342.00 RIC 01", k260, 1, {{"R24A", "787.20"}, {"R24B", "342.00"}},
       none()},
      {"2.60 787.20 and 342.00 RIC 02", k260, 2, {{"R24A", "787.20"}, {"R24B", "342.00"}},
       single('C', 14, "787.20")},
      {"4.00 J38.01 RIC 15, nothing else", k400, 15, {{"R24A", "J38.01^^"}}, none()},
      {"4.00 J38.01 and A41.9 RIC 15", k400, 15, {{"R24A", "J38.01^^"}, {"R24B", "A41.9^^^"}},
       d_row("A41.9^^^")},

      // Lists are compared piece by piece, as whole RICs.
      {"2.60 list 10,11 RIC 01", k260, 1, {{"R24A", "440.23"}}, d_row("440.23")},
      {"2.60 list 10,11 RIC 10", k260, 10, {{"R24A", "440.23"}}, none()},
      {"2.60 list 10,11 RIC 11", k260, 11, {{"R24A", "440.23"}}, none()},
      {"2.60 list 09,10,11 RIC 01", k260, 1, {{"R24A", "015.50"}}, d_row("015.50")},
      {"2.60 list 09,10,11 RIC 10", k260, 10, {{"R24A", "015.50"}}, none()},
      {"2.60 list 01,02,03 RIC 02", k260, 2, {{"R24A", "430."}}, none()},
      {"2.60 list 01,02,03 RIC 20", k260, 20, {{"R24A", "430."}}, d_row("430.")},
      {"4.00 list 03, 05 RIC 05", k400, 5, {{"R24A", "A17.0^^^"}}, none()},
      {"4.00 list 03, 05 RIC 03", k400, 3, {{"R24A", "A17.0^^^"}}, none()},
      {"4.00 list 03, 05 RIC 04", k400, 4, {{"R24A", "A17.0^^^"}}, d_row("A17.0^^^")},
      {"4.00 list 03, 05 RIC 13", k400, 13, {{"R24A", "A17.0^^^"}}, d_row("A17.0^^^")},
      {"4.00 list 01, 02, 03 + trailing blank RIC 03", k400, 3, {{"R24A", "I60.00^^"}}, none()},
      {"4.00 list 01, 02, 03 + trailing blank RIC 02", k400, 2, {{"R24A", "I60.00^^"}}, none()},
      {"4.00 list 01, 02, 03 + trailing blank RIC 01", k400, 1, {{"R24A", "I60.00^^"}}, none()},
      {"4.00 list 01, 02, 03 + trailing blank RIC 04", k400, 4, {{"R24A", "I60.00^^"}},
       d_row("I60.00^^")},
      {"4.00 list 01, 02, 03 + trailing blank RIC 10", k400, 10, {{"R24A", "I60.00^^"}},
       d_row("I60.00^^")},
      {"4.00 list 01, 02, 03 + trailing blank RIC 20", k400, 20, {{"R24A", "I60.00^^"}},
       d_row("I60.00^^")},
      {"2.82 list 01, 02, 03 RIC 03", k282, 3, {{"R24A", "I60.00^^"}}, none()},
      {"4.00 list 09, 10, 11 RIC 01", k400, 1, {{"R24A", "A18.03^^"}}, d_row("A18.03^^")},
      {"4.00 list 09, 10, 11 RIC 11", k400, 11, {{"R24A", "A18.03^^"}}, none()},
      {"4.00 list 01, 03 RIC 13", k400, 13, {{"R24A", "A52.19^^"}}, d_row("A52.19^^")},
  });
}

// The same code is looked for only in the tables of the band its date falls in. Pairs such as
// E08.321^ in 2.82 and E08.3211 in 2.90 show a row changing between neighbouring bands.
TEST(TierFrame, EachRuleSetSearchesItsOwnTables) {
  run_all({
      {"2.40 488.01", k240, 7, {{"R24A", "488.01"}}, none()},
      {"2.50 488.01", k250, 7, {{"R24A", "488.01"}}, d_row("488.01")},
      {"2.70 488.01", k270, 7, {{"R24A", "488.01"}}, d_row("488.01")},
      {"2.50 488.01 RIC 15", k250, 15, {{"R24A", "488.01"}}, none()},
      {"2.40 488.0", k240, 7, {{"R24A", "488.0"}}, d_row("488.0")},
      {"2.50 488.0", k250, 7, {{"R24A", "488.0"}}, none()},
      {"2.40 780.66", k240, 7, {{"R24A", "780.66"}}, none()},
      {"2.50 780.66", k250, 7, {{"R24A", "780.66"}}, d_row("780.66")},
      {"2.50 284.1", k250, 7, {{"R24A", "284.1"}}, d_row("284.1")},
      {"2.60 284.1", k260, 7, {{"R24A", "284.1"}}, none()},
      {"2.50 998.00", k250, 7, {{"R24A", "998.00"}}, none()},
      {"2.70 998.00", k270, 7, {{"R24A", "998.00"}}, d_row("998.00")},

      {"2.82 E08.3211", k282, 7, {{"R24A", "E08.3211"}}, none()},
      {"2.82 E08.321", k282, 7, {{"R24A", "E08.321^"}}, d_row("E08.321^")},
      {"2.90 E08.321", k290, 7, {{"R24A", "E08.321^"}}, none()},
      {"2.90 E08.3211", k290, 7, {{"R24A", "E08.3211"}}, d_row("E08.3211")},
      {"2.82 I60.20", k282, 7, {{"R24A", "I60.20^^"}}, d_row("I60.20^^")},
      {"2.90 I60.20", k290, 7, {{"R24A", "I60.20^^"}}, none()},
      {"2.90 I60.2", k290, 7, {{"R24A", "I60.2^^^"}}, d_row("I60.2^^^")},
      {"2.82 J98.5", k282, 7, {{"R24A", "J98.5^^^"}}, d_row("J98.5^^^")},
      {"2.90 J98.5", k290, 7, {{"R24A", "J98.5^^^"}}, none()},
      {"2.82 K55.0", k282, 7, {{"R24A", "K55.0^^^"}}, d_row("K55.0^^^")},
      {"2.90 K55.0", k290, 7, {{"R24A", "K55.0^^^"}}, none()},
      {"2.90 K55.011", k290, 7, {{"R24A", "K55.011^"}}, d_row("K55.011^")},
      {"2.82 I63.013", k282, 7, {{"R24A", "I63.013^"}}, none()},
      {"2.90 I63.013", k290, 7, {{"R24A", "I63.013^"}}, d_row("I63.013^")},
      {"2.90 A04.7", k290, 7, {{"R24A", "A04.7^^^"}}, single('C', 7, "A04.7^^^")},
      {"2.90 A04.71", k290, 7, {{"R24A", "A04.71^^"}}, none()},
      {"3.00 A04.7", k300, 7, {{"R24A", "A04.7^^^"}}, none()},
      {"3.00 A04.71", k300, 7, {{"R24A", "A04.71^^"}}, single('C', 7, "A04.71^^")},
      {"3.00 A04.72", k300, 7, {{"R24A", "A04.72^^"}}, single('C', 8, "A04.72^^")},
      {"3.00 I63.8", k300, 7, {{"R24A", "I63.8^^^"}}, d_row("I63.8^^^")},
      {"3.10 I63.8", k310, 7, {{"R24A", "I63.8^^^"}}, none()},
      {"3.10 I63.81", k310, 7, {{"R24A", "I63.81^^"}}, d_row("I63.81^^")},
      {"3.00 I63.81", k300, 7, {{"R24A", "I63.81^^"}}, none()},
      {"3.00 K35.2", k300, 7, {{"R24A", "K35.2^^^"}}, d_row("K35.2^^^")},
      {"3.10 K35.2", k310, 7, {{"R24A", "K35.2^^^"}}, none()},
      {"3.00 T81.4XXA", k300, 7, {{"R24A", "T81.4XXA"}}, d_row("T81.4XXA")},
      {"3.10 T81.4XXA", k310, 7, {{"R24A", "T81.4XXA"}}, none()},
      {"3.10 I26.93 RIC 07", k310, 7, {{"R24A", "I26.93^^"}}, none()},
      {"4.00 I26.93 RIC 07", k400, 7, {{"R24A", "I26.93^^"}}, d_row("I26.93^^")},
      {"4.00 I26.93 RIC 15", k400, 15, {{"R24A", "I26.93^^"}}, none()},
  });
}

// Dates that fall in no band give 'A' even with codes that would match in a neighbouring band.
TEST(TierFrame, DischargeInNoBandGivesA) {
  for (const std::int32_t d : {20100931, 20101000, 20140931, 20150931, 20150999, 20161000,
                               20191000, 20100630}) {
    // Traces the date, so a failure shows which date was used.
    SCOPED_TRACE(d);
    // Confirms the precondition first: band_of finds no band for this date.
    EXPECT_EQ(band_of(d), nullptr);
    run({"J38.01 and V44.0, no band", d, 7, {{"R24A", "J38.01^^"}, {"R24B", "V44.0"}}, none()});
  }
  // The last and first days of neighbouring bands still search.
  run({"2.70 last day", 20150930, 7, {{"R24A", "V44.0"}}, single('B', 6, "V44.0")});
  // 20151001 is already band 2.82, so an ICD-10 code matches and the next case shows an ICD-9 code
  // no longer does.
  run({"2.82 first day", 20151001, 7, {{"R24A", "J38.01^^"}}, single('B', 1, "J38.01^^")});
  run({"2.82 first day, ICD-9 code", 20151001, 7, {{"R24A", "V44.0"}}, none()});
  // A date far past 20191115 still lands in band 4.00, so that band has no upper end among these
  // cases.
  run({"4.00 far ahead", 99991231, 7, {{"R24A", "J38.01^^"}}, single('B', 1, "J38.01^^")});
}

// The pair and conditional passes in band 4.00 run only when the single-code pass finds nothing. A
// pair row excluded for the RIC flags its codes, and a flagged code cannot decide in the
// conditional pass. So RIC 14 with B39.4 and I32. gives 'A', while B39.4 alone gives conditional
// row 1.
TEST(PairAndConditionalPasses, Band400) {
  // The last two cases show a pair code must match in full stored form. "K25.0" without fill finds
  // nothing. "K56.60 0" becomes "K56.600" without its fill, so only K25.0 decides, through the
  // conditional row.
  run_all({
      {"K25.0 and K56.600", k400, 7, {{"R24A", "K25.0^^^"}, {"R24B", "K56.600^"}},
       pair(42, "K25.0^^^", "K56.600^")},
      {"K56.600 and K25.0, codes in R24A and R24Y", k400, 7,
       {{"R24A", "K56.600^"}, {"R24Y", "K25.0^^^"}}, pair(42, "K25.0^^^", "K56.600^")},
      {"pair codes only in R24K to R24Y", k400, 7, {{"R24K", "K25.0^^^"}, {"R24X", "K56.600^"}},
       pair(42, "K25.0^^^", "K56.600^")},
      {"two pair rows present: the first is reported", k400, 7,
       {{"R24A", "K25.1^^^"}, {"R24B", "K56.601^"}, {"R24C", "K25.0^^^"}},
       pair(43, "K25.0^^^", "K56.601^")},
      {"K25.0 alone", k400, 7, {{"R24A", "K25.0^^^"}}, conditional(36, "K25.0^^^")},
      {"K56.600 alone", k400, 7, {{"R24A", "K56.600^"}}, none()},
      {"H32. alone", k400, 7, {{"R24A", "H32.^^^^"}}, none()},
      {"B39.4 and H32.", k400, 7, {{"R24A", "B39.4^^^"}, {"R24B", "H32.^^^^"}},
       pair(2, "B39.4^^^", "H32.^^^^")},
      {"RIC 14 B39.4 and I32.: excluded pair flags B39.4", k400, 14,
       {{"R24A", "B39.4^^^"}, {"R24B", "I32.^^^^"}}, none()},
      {"RIC 14 B39.4 alone", k400, 14, {{"R24A", "B39.4^^^"}}, conditional(1, "B39.4^^^")},
      {"RIC 14 B39.4, I32. and K25.0: a flagged code passed over", k400, 14,
       {{"R24A", "B39.4^^^"}, {"R24B", "I32.^^^^"}, {"R24C", "K25.0^^^"}},
       conditional(36, "K25.0^^^")},
      {"RIC 14 B39.4 and I39.: both flagged", k400, 14,
       {{"R24A", "B39.4^^^"}, {"R24B", "I39.^^^^"}}, none()},
      {"RIC 15 B39.4 alone: conditional row excluded", k400, 15, {{"R24A", "B39.4^^^"}}, none()},
      {"RIC 15 B39.5 alone", k400, 15, {{"R24A", "B39.5^^^"}}, conditional(2, "B39.5^^^")},
      {"RIC 15 B39.5 and J17.: flags rows 2 and 35", k400, 15,
       {{"R24A", "B39.5^^^"}, {"R24B", "J17.^^^^"}}, none()},
      {"RIC 06 E11.40 and E11.65", k400, 6, {{"R24A", "E11.40^^"}, {"R24B", "E11.65^^"}},
       none()},
      {"RIC 06 E11.65 alone", k400, 6, {{"R24A", "E11.65^^"}}, conditional(29, "E11.65^^")},
      {"RIC 06 E11.40, E11.65 and E11.21", k400, 6,
       {{"R24A", "E11.40^^"}, {"R24B", "E11.65^^"}, {"R24C", "E11.21^^"}},
       pair(25, "E11.21^^", "E11.65^^")},
      {"RIC 06 E11.40, E11.65 and E08.65: unflagged code decides", k400, 6,
       {{"R24A", "E11.40^^"}, {"R24B", "E11.65^^"}, {"R24C", "E08.65^^"}},
       conditional(7, "E08.65^^")},
      {"RIC 15 T80.0XXA and I26.90", k400, 15, {{"R24A", "T80.0XXA"}, {"R24B", "I26.90^^"}},
       none()},
      {"RIC 15 T80.0XXA alone", k400, 15, {{"R24A", "T80.0XXA"}}, conditional(48, "T80.0XXA")},
      {"RIC 03 T80.0XXA alone", k400, 3, {{"R24A", "T80.0XXA"}}, none()},
      {"RIC 03 T80.0XXA and I26.90: pair not excluded", k400, 3,
       {{"R24A", "T80.0XXA"}, {"R24B", "I26.90^^"}}, pair(78, "T80.0XXA", "I26.90^^")},
      {"RIC 15 T81.718A and I26.90: flag through code B only", k400, 15,
       {{"R24A", "T81.718A"}, {"R24B", "I26.90^^"}}, none()},
      {"RIC 15 T81.718A, I26.90 and I26.99", k400, 15,
       {{"R24A", "T81.718A"}, {"R24B", "I26.90^^"}, {"R24C", "I26.99^^"}}, none()},
      {"RIC 07 T81.718A and I26.90", k400, 7, {{"R24A", "T81.718A"}, {"R24B", "I26.90^^"}},
       pair(79, "T81.718A", "I26.90^^")},
      {"RIC 03 B39.4, G02. and H32.", k400, 3,
       {{"R24A", "B39.4^^^"}, {"R24B", "G02.^^^^"}, {"R24C", "H32.^^^^"}},
       pair(2, "B39.4^^^", "H32.^^^^")},
      {"RIC 03 B39.4 and G02.: both flagged", k400, 3,
       {{"R24A", "B39.4^^^"}, {"R24B", "G02.^^^^"}}, none()},
      {"B39.4, ^, H32.: H32. after the end of the list", k400, 7,
       {{"R24A", "B39.4^^^"}, {"R24B", "^^^^^^^^"}, {"R24C", "H32.^^^^"}},
       conditional(1, "B39.4^^^")},
      {"^ first: the pair and conditional passes see nothing", k400, 7,
       {{"R24A", "^^^^^^^^"}, {"R24B", "K25.0^^^"}, {"R24C", "K56.600^"}}, none()},
      {"A41.9 and K25.0: single-code pass decides", k400, 7,
       {{"R24A", "K25.0^^^"}, {"R24B", "A41.9^^^"}}, d_row("A41.9^^^")},
      {"RIC 15 J38.01 excluded, then K25.0 and K56.600", k400, 15,
       {{"R24A", "J38.01^^"}, {"R24B", "K25.0^^^"}, {"R24C", "K56.600^"}},
       pair(42, "K25.0^^^", "K56.600^")},
      {"RIC 01 I69.091 excluded, then B39.4", k400, 1,
       {{"R24A", "I69.091^"}, {"R24B", "B39.4^^^"}}, conditional(1, "B39.4^^^")},
      {"pair code written blank-filled", k400, 7, {{"R24A", "K25.0"}, {"R24B", "K56.600^"}},
       none()},
      {"pair code with a blank inside loses a fill character", k400, 7,
       {{"R24A", "K25.0^^^"}, {"R24B", "K56.60 0"}}, conditional(36, "K25.0^^^")},
  });
}

// Each band has its own pair table, and row numbers differ between bands: T80.0XXA with I26.90 is
// row 54 in 2.82 but row 78 in 4.00. ICD-9 bands have no pair pass at all.
TEST(PairAndConditionalPasses, PairTablesPerRuleSet) {
  run_all({
      {"2.90 K25.0 and K56.60", k290, 7, {{"R24A", "K25.0^^^"}, {"R24B", "K56.60^^"}},
       pair(42, "K25.0^^^", "K56.60^^")},
      {"2.82 K26.6 and K56.60: last K56.60 row", k282, 7,
       {{"R24A", "K26.6^^^"}, {"R24B", "K56.60^^"}}, pair(53, "K26.6^^^", "K56.60^^")},
      {"4.00 K25.0 and K56.60", k400, 7, {{"R24A", "K25.0^^^"}, {"R24B", "K56.60^^"}},
       conditional(36, "K25.0^^^")},
      {"2.82 K25.0 and K56.600", k282, 7, {{"R24A", "K25.0^^^"}, {"R24B", "K56.600^"}},
       conditional(36, "K25.0^^^")},
      {"3.00 K25.0 and K56.600", k300, 7, {{"R24A", "K25.0^^^"}, {"R24B", "K56.600^"}},
       pair(42, "K25.0^^^", "K56.600^")},
      {"3.10 K26.6 and K56.609: row 77", k310, 7, {{"R24A", "K26.6^^^"}, {"R24B", "K56.609^"}},
       pair(77, "K26.6^^^", "K56.609^")},
      {"2.82 RIC 07 T80.0XXA and I26.90: row 54 of 63", k282, 7,
       {{"R24A", "T80.0XXA"}, {"R24B", "I26.90^^"}}, pair(54, "T80.0XXA", "I26.90^^")},
      {"4.00 RIC 07 T80.0XXA and I26.90: row 78 of 87", k400, 7,
       {{"R24A", "T80.0XXA"}, {"R24B", "I26.90^^"}}, pair(78, "T80.0XXA", "I26.90^^")},
      {"2.90 RIC 07 T82.818A and I26.99: row 63", k290, 7,
       {{"R24A", "T82.818A"}, {"R24B", "I26.99^^"}}, pair(63, "T82.818A", "I26.99^^")},
      {"2.82 RIC 15 T80.0XXA and I26.90", k282, 15, {{"R24A", "T80.0XXA"}, {"R24B", "I26.90^^"}},
       none()},
      {"2.82 RIC 14 B39.4 and I32.", k282, 14, {{"R24A", "B39.4^^^"}, {"R24B", "I32.^^^^"}},
       none()},
      {"2.70 pair codes: no pair pass in ICD-9 bands", k270, 7,
       {{"R24A", "K25.0^^^"}, {"R24B", "K56.600^"}}, none()},
  });
}

// The conditional flags belong to one call: a call that sets them leaves nothing
// for the next one, whichever RIC or band that call has.
TEST(PairAndConditionalPasses, FlagsNeverCarryOverBetweenCalls) {
  // Band 4.00, RIC 14: the excluded pair flags B39.4, so this case expects 'A'.
  const TierCase flagging{"RIC 14 B39.4 and I32.", k400, 14,
                          {{"R24A", "B39.4^^^"}, {"R24B", "I32.^^^^"}}, none()};
  // The same flagging effect in band 2.82 with RIC 15, so both bands leave flags behind when a
  // call ends.
  const TierCase flagging_282{"2.82 RIC 15 B39.5 and J17.", k282, 15,
                              {{"R24A", "B39.5^^^"}, {"R24B", "J17.^^^^"}}, none()};
  // Each follow-up expects a conditional 'D'. It would come out 'A' if a flag from the calls
  // before it were still set.
  const std::vector<TierCase> after = {
      {"then RIC 07 B39.4 alone", k400, 7, {{"R24A", "B39.4^^^"}}, conditional(1, "B39.4^^^")},
      {"then RIC 14 B39.4 alone", k400, 14, {{"R24A", "B39.4^^^"}}, conditional(1, "B39.4^^^")},
      {"then 2.90 RIC 14 B39.4 alone", k290, 14, {{"R24A", "B39.4^^^"}},
       conditional(1, "B39.4^^^")},
      {"then RIC 15 B39.5 alone", k400, 15, {{"R24A", "B39.5^^^"}}, conditional(2, "B39.5^^^")},
      {"then 2.82 RIC 07 J17. alone", k282, 7, {{"R24A", "J17.^^^^"}}, conditional(35, "J17.^^^^")},
  };
  // Each follow-up runs right after both flagging calls, so a flag left by either band or RIC
  // would show up as a wrong letter.
  for (const TierCase& next : after) {
    run(flagging);
    run(flagging_282);
    run(next);
  }
}

// A decision reused for a later search holds only that search's rule.
TEST(TierFrame, ReusedDecisionIsClearedBeforeEachSearch) {
  // Goes through the record parser instead of with_diagnoses, so the fields come from
  // extract_fields.
  testing::RecordBuilder b;
  b.set("R24A", "J38.01^^");
  Assessment fields;
  // Fills the Assessment from the built record. Only R24A is set, so it holds J38.01^^.
  extract_fields(RecordView{b.str()}, fields);
  // The same decision object is passed to both searches below.
  TierDecision why;
  // RIC 01 does not exclude J38.01^^, so row 1 decides with a single code.
  ASSERT_EQ(tiering::tier_search(fields, band_of(20191115), 1, &why), 'B');
  ASSERT_EQ(why.rule, Rule::single_code);
  // RIC 15 excludes the J38.01 row and nothing else is present. The reused decision must therefore
  // be reset to Rule::none, row 0 and empty codes, not keep the first search's values.
  EXPECT_EQ(tiering::tier_search(fields, band_of(20191115), 15, &why), 'A');
  EXPECT_EQ(why.rule, Rule::none);
  EXPECT_EQ(why.row, 0);
  EXPECT_TRUE(why.codes[0].empty());
}

// Two threads search at once in band 4.00 with RIC 14, one input that sets flags and one that
// needs none. Shared flag state would make the plain thread's B39.4 read as flagged and turn its
// 'D' into 'A'.
TEST(PairAndConditionalPasses, CallsOnSeveralThreadsDoNotMeet) {
  const Assessment flagging = with_diagnoses({{"R24A", "B39.4^^^"}, {"R24B", "I32.^^^^"}});
  const Assessment alone = with_diagnoses({{"R24A", "B39.4^^^"}});
  // Both threads share one band pointer.
  const DateBand* band = band_of(k400);
  // Each thread adds only to its own counter, so the counters need no locking.
  int wrong[2] = {0, 0};
  std::thread flagger([&] {
    for (int i = 0; i < 20000; ++i) {
      // A null decision pointer is passed, so only the letter is checked. The flagging input must
      // stay 'A' on every call.
      wrong[0] += tiering::tier_search(flagging, band, 14, nullptr) != 'A';
    }
  });
  std::thread plain([&] {
    for (int i = 0; i < 20000; ++i) {
      // B39.4 alone with RIC 14 must keep its conditional 'D' on every call while the other thread
      // is setting flags.
      wrong[1] += tiering::tier_search(alone, band, 14, nullptr) != 'D';
    }
  });
  // Both joins come before the counters are read, so every increment has finished.
  flagger.join();
  plain.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

// ---------------------------------------------------------------------------
// Through the whole grouping routine.

// Section GG items that add up to a motor score of 70: sixteen items "04" (64),
// bladder "2" (counts 3) and bowel "1" (counts 3).
RecordBuilder band_400_record(std::string_view impairment_group) {
  // grouped_record supplies the discharge date and impairment group. 20191115 puts the record in
  // band 4.00.
  RecordBuilder b = grouped_record("20191115", impairment_group);
  for (const char* item : kSectionGgItems) b.set(item, "04");
  // set returns the builder, so calls can be chained.
  b.set("H0350", "2").set("H0400", "1");
  return b;
}

TEST(TierThroughGrouping, TypicalBand400Call) {
  // Impairment group 01.1 with J38.01^^ in R24A: row 1 of band 4.00 gives tier B.
  const Grouped g = group(band_400_record("01.1").set("R24A", "J38.01^^"));
  // Stops the test unless grouping returned code 0, before its output is read.
  ASSERT_EQ(g.code, 0);
  EXPECT_STREQ(g.out.motor_score, "70");
  EXPECT_STREQ(g.out.grouper_version, "4.00");
  // The tier letter B comes first, then the four-character CMG 0102.
  EXPECT_STREQ(g.out.result, "B0102");
  EXPECT_STREQ(rule_name(g.trace.tier.rule), "single code");
  // The grouping trace holds the same decision fields tier_search fills, so the row and code can
  // be checked here too.
  EXPECT_EQ(g.trace.tier.row, 1);
  EXPECT_EQ(g.trace.tier.codes[0], "J38.01^^");
}

TEST(TierThroughGrouping, TierLetterInFrontOfTheCmg) {
  // Each case gives the impairment group and the RIC it should group into, the fields to set, and
  // the expected letter, rule and row.
  struct Case {
    const char* label;
    const char* impairment_group;
    const char* ric;
    std::vector<std::pair<const char*, const char*>> fields;
    char letter;
    Rule rule;
    int row;
  } cases[] = {
      {"J38.01 blank-filled", "01.1", "01", {{"R24A", "J38.01"}}, 'A', Rule::none, 0},
      {"J38.01 in R24Y", "01.1", "01", {{"R24Y", "J38.01^^"}}, 'B', Rule::single_code, 1},
      {"RIC 15 J38.01", "10.1", "15", {{"R24A", "J38.01^^"}}, 'A', Rule::none, 0},
      {"RIC 07 K25.0 in R24A, K56.600 in R24Y", "08.11", "07",
       {{"R24A", "K25.0^^^"}, {"R24Y", "K56.600^"}}, 'D', Rule::pair, 42},
      {"RIC 14 B39.4 and I32.", "09", "14", {{"R24A", "B39.4^^^"}, {"R24B", "I32.^^^^"}}, 'A',
       Rule::none, 0},
      {"RIC 14 B39.4", "09", "14", {{"R24A", "B39.4^^^"}}, 'D', Rule::conditional, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordBuilder b = band_400_record(c.impairment_group);
    for (const auto& [item, value] : c.fields) b.set(item, value);
    // Every case starts from band_400_record, so all are graded in band 4.00 with motor score 70.
    const Grouped g = group(b);
    ASSERT_EQ(g.code, 0);
    // The result is always one letter plus four CMG characters.
    EXPECT_EQ(std::strlen(g.out.result), 5u);
    EXPECT_EQ(g.out.result[0], c.letter);
    const std::string_view cmg(g.out.result + 1);
    // The CMG either starts with the case's RIC or is "0000". This checks that the tier letter
    // sits in front of the CMG and does not replace part of it.
    EXPECT_TRUE(cmg == "0000" || cmg.substr(0, 2) == c.ric) << "CMG " << cmg;
    EXPECT_STREQ(rule_name(g.trace.tier.rule), rule_name(c.rule));
    // The row is checked exactly here; an expected row of 0 means no rule decided.
    EXPECT_EQ(g.trace.tier.row, c.row);
  }
}

// Only R24K holds a code. Discharge 20130615 is band 2.60, which reads ten fields, so the result
// is 'A'. Discharge 20150115 is band 2.70, which reads all 25 fields, so V44.0 gives 'B'.
TEST(TierThroughGrouping, IcdNineBandsScanTenOrTwentyFiveFields) {
  struct Case {
    const char* discharge;
    char letter;
  } cases[] = {{"20130615", 'A'}, {"20150115", 'B'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discharge);
    RecordBuilder b = grouped_record(c.discharge, "01.1");
    // R24K is the first field past the ten read by band 2.60.
    b.set("R24K", "V44.0");
    const Grouped g = group(b);
    ASSERT_EQ(g.code, 0);
    // Only the tier letter, the first character of the result, is checked.
    EXPECT_EQ(g.out.result[0], c.letter);
  }
}

}  // namespace
}  // namespace rehabcmg::testing
