#include "tests/grouper/tiering/literal_tier_model.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "src/grouper/record.h"
#include "src/grouper/rule_set.h"
#include "src/grouper/tiering/tables/icd10_conditional_rows.h"
#include "src/grouper/tiering/tables/icd10_pair_rows.h"
#include "src/grouper/tiering/tables/icd10_tier_rows.h"
#include "src/grouper/tiering/tables/icd9_tier_rows.h"
#include "src/grouper/tiering/tables/tier_row.h"

namespace rehabcmg::testing {
namespace {

using rehabcmg::in_rule_set;
using Rule = tiering::TierDecision::Rule;

// The rule set a table is named after: table 2.60 is the rows in force in 2.60.
RuleSet rule_set_named(std::string_view version) {
  static constexpr std::string_view kNames[kRuleSetCount] = {
      "2.40", "2.50", "2.60", "2.70", "2.82", "2.90", "3.00", "3.10", "4.00"};
  for (int i = 0; i < kRuleSetCount; ++i) {
    if (kNames[i] == version) return static_cast<RuleSet>(i);
  }
  throw std::invalid_argument("no rule set " + std::string(version));
}

const LiteralTierRow kBlankRow{" ", ' ', " "};

// A table as the combined rows whose rule-set range holds the table's version,
// in file order, behind the blank row 0.
template <typename Row, std::size_t N>
std::vector<LiteralTierRow> single_rows(const Row (&combined)[N], std::string_view table) {
  const RuleSet version = rule_set_named(table);
  std::vector<LiteralTierRow> rows{kBlankRow};
  for (const Row& row : combined) {
    if (!in_rule_set(row.first, row.last, version)) continue;
    rows.push_back({std::string(row.code), row.tier, std::string(row.excluded_rics)});
  }
  return rows;
}

std::vector<LiteralPairRow> pair_rows(std::string_view table) {
  const RuleSet version = rule_set_named(table);
  std::vector<LiteralPairRow> rows{{" ", " ", ' ', " "}};
  for (const tiering::TierPairRow& row : tiering::icd10_pair_rows) {
    if (!in_rule_set(row.first, row.last, version)) continue;
    rows.push_back({std::string(row.code_a), std::string(row.code_b), row.tier,
                    std::string(row.excluded_rics)});
  }
  return rows;
}

LiteralBand icd9_band(std::string version, std::int32_t first, std::int32_t last, int slots,
                      bool caret_ends, std::string table) {
  LiteralBand band{version, first, last, slots, caret_ends, table, "", "", {}, {}, {}};
  band.tier_table = single_rows(tiering::icd9_tier_rows, table);
  return band;
}

LiteralBand icd10_band(std::string version, std::int32_t first, std::int32_t last,
                       std::string pair_table, std::string conditional_table) {
  LiteralBand band{version, first, last, 25, true, version, pair_table, conditional_table,
                   {}, {}, {}};
  band.tier_table = single_rows(tiering::icd10_tier_rows, version);
  band.pair_table = pair_rows(pair_table);
  band.conditional_table = single_rows(tiering::icd10_conditional_rows, conditional_table);
  return band;
}

std::vector<LiteralBand> make_bands() {
  return {
      icd9_band("2.40", 20100701, 20100930, 10, false, "2.40"),
      icd9_band("2.50", 20101001, 20110930, 10, false, "2.50"),
      icd9_band("2.60", 20111001, 20140930, 10, false, "2.60"),
      icd9_band("2.70", 20141001, 20150930, 25, true, "2.60"),
      icd10_band("2.82", 20151001, 20160930, "2.82", "2.82"),
      icd10_band("2.90", 20161001, 20170930, "2.90", "2.90"),
      icd10_band("3.00", 20171001, 20180930, "3.00", "2.90"),
      icd10_band("3.10", 20181001, 20190930, "3.00", "2.90"),
      icd10_band("4.00", 20191001, INT32_MAX, "3.00", "2.90"),
  };
}

// Exclusion test: a cell that begins with a blank holds no list; otherwise the
// list is copied into tokenStr without its blanks and split at commas, and the
// row is excluded when a piece equals RIC_Code as a whole string.
bool row_excluded(const std::string& cell, const char* RIC_Code) {
  if (cell.c_str()[0] == ' ') return false;
  char tokenStr[21];
  std::size_t length = 0;
  for (const char c : cell) {
    if (c == ' ') continue;
    if (length == sizeof tokenStr - 1) throw std::length_error("exclusion list over 20 characters");
    tokenStr[length++] = c;
  }
  tokenStr[length] = '\0';
  char* piece = tokenStr;
  for (;;) {
    char* comma = std::strchr(piece, ',');
    if (comma != nullptr) *comma = '\0';
    if (piece[0] != '\0' && std::strcmp(piece, RIC_Code) == 0) return true;
    if (comma == nullptr) return false;
    piece = comma + 1;
  }
}

using DiagnosisList = char[kDiagnosisFields][9];

// List scan: slots 0 up to the scan limit; where "^" ends the scan, a slot whose
// first character is "^" and every later slot are not looked at.
bool list_scan(const DiagnosisList& CMRBD_COND_CD, const std::string& code, int slots_scanned,
               bool caret_ends_scan) {
  for (int slot = 0; slot < slots_scanned; ++slot) {
    if (caret_ends_scan && CMRBD_COND_CD[slot][0] == '^') return false;
    if (std::strcmp(CMRBD_COND_CD[slot], code.c_str()) == 0) return true;
  }
  return false;
}

// The pair and conditional passes look codes up over all 25 slots with the "^" rule.
bool whole_list_scan(const DiagnosisList& CMRBD_COND_CD, const std::string& code) {
  return list_scan(CMRBD_COND_CD, code, 25, true);
}

}  // namespace

const std::vector<LiteralBand>& literal_bands() {
  static const std::vector<LiteralBand> bands = make_bands();
  return bands;
}

const LiteralBand* literal_band_of(std::int32_t discharge) {
  for (const LiteralBand& band : literal_bands()) {
    if (discharge >= band.first && discharge <= band.last) return &band;
  }
  return nullptr;
}

LiteralTierResult literal_tier_search(const char (&fields)[kDiagnosisFields][9],
                                      std::int32_t discharge, const char* RIC_Code,
                                      bool count_effects) {
  LiteralTierResult result;
  char Tier_Code[2] = "A";

  // The diagnosis list: field i, its blanks removed, in slot i.
  DiagnosisList CMRBD_COND_CD;
  for (int i = 0; i < kDiagnosisFields; ++i) {
    std::memcpy(CMRBD_COND_CD[i], fields[i], 9);
    strip_blanks(CMRBD_COND_CD[i]);
  }

  const LiteralBand* band = literal_band_of(discharge);
  if (band == nullptr) {
    result.Tier_Code = Tier_Code[0];
    return result;
  }

  // Single-code pass: rows outer, slots inner; the first row not excluded whose
  // code is in the list decides.
  bool found = false;
  const std::vector<LiteralTierRow>& table = band->tier_table;
  for (std::size_t r = 1; r < table.size() && !found; ++r) {
    if (row_excluded(table[r].exclusion, RIC_Code)) {
      if (count_effects && list_scan(CMRBD_COND_CD, table[r].code, band->slots_scanned, band->caret_ends_scan)) {
        ++result.excluded_rows_present;
      }
      continue;
    }
    if (list_scan(CMRBD_COND_CD, table[r].code, band->slots_scanned, band->caret_ends_scan)) {
      Tier_Code[0] = table[r].tier;
      found = true;
      result.rule = Rule::single_code;
      result.row = static_cast<int>(r);
      result.codes[0] = table[r].code;
    }
  }
  if (found || band->pair_table_name.empty()) {
    result.Tier_Code = Tier_Code[0];
    return result;
  }

  // Pair pass: every row is visited, also after a match. An excluded row with
  // both codes present sets the flag of the first conditional row holding code A
  // and of the first holding code B; a row not excluded with both codes present
  // writes its letter.
  result.pair_pass_ran = true;
  const std::vector<LiteralPairRow>& pairs = band->pair_table;
  const std::vector<LiteralTierRow>& conditionals = band->conditional_table;
  std::vector<char> flags(conditionals.size(), '0');  // one per conditional row; [0] unused
  bool pair_found = false;
  for (std::size_t r = 1; r < pairs.size(); ++r) {
    const bool excluded = row_excluded(pairs[r].exclusion, RIC_Code);
    const bool a_present = whole_list_scan(CMRBD_COND_CD, pairs[r].code_a);
    const bool b_present = whole_list_scan(CMRBD_COND_CD, pairs[r].code_b);
    if (excluded && a_present && b_present) {
      ++result.excluded_rows_present;
      for (std::size_t c = 1; c < conditionals.size(); ++c) {
        if (conditionals[c].code == pairs[r].code_a) {
          if (flags[c] == '0') ++result.conditional_flags_set;
          flags[c] = '1';
          break;
        }
      }
      for (std::size_t c = 1; c < conditionals.size(); ++c) {
        if (conditionals[c].code == pairs[r].code_b) {
          if (flags[c] == '0') ++result.conditional_flags_set;
          flags[c] = '1';
          break;
        }
      }
    }
    if (!excluded && a_present && b_present) {
      Tier_Code[0] = pairs[r].tier;
      ++result.pair_rows_matched;
      if (!pair_found) {
        result.rule = Rule::pair;
        result.row = static_cast<int>(r);
        result.codes[0] = pairs[r].code_a;
        result.codes[1] = pairs[r].code_b;
      }
      pair_found = true;
    }
  }
  if (pair_found) {
    result.Tier_Code = Tier_Code[0];
    return result;
  }

  // Conditional pass: the first row not excluded, not flagged, whose code is present.
  for (std::size_t r = 1; r < conditionals.size(); ++r) {
    if (row_excluded(conditionals[r].exclusion, RIC_Code)) {
      if (count_effects && whole_list_scan(CMRBD_COND_CD, conditionals[r].code)) {
        ++result.excluded_rows_present;
      }
      continue;
    }
    if (flags[r] == '1') {
      if (count_effects && whole_list_scan(CMRBD_COND_CD, conditionals[r].code)) {
        result.flag_passed_over_code = true;
      }
      continue;
    }
    if (whole_list_scan(CMRBD_COND_CD, conditionals[r].code)) {
      Tier_Code[0] = conditionals[r].tier;
      result.rule = Rule::conditional;
      result.row = static_cast<int>(r);
      result.codes[0] = conditionals[r].code;
      break;
    }
  }
  result.Tier_Code = Tier_Code[0];
  return result;
}

}  // namespace rehabcmg::testing
