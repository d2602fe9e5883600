// A plain reference model of the comorbidity tier search, for tests.
//
// It does what the tier search does in the most direct way there is: each
// band's tables are materialised as row lists (row 0 a blank filler, rows 1 to N
// in table order), the diagnosis list CMRBD_COND_CD is built slot by slot with
// strip_blanks, every row's RIC exclusion list is copied into a 21-byte buffer
// and split at commas each time the row is tested, codes are compared as
// C strings, and the RIC is the two-digit RIC_Code text. No keys, no index, no
// bit sets. It is slow on purpose and meant to be read next to the rules it
// follows, so that a fast search can be checked against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/grouper/assessment.h"
#include "src/grouper/tiering/tier_decision.h"

namespace rehabcmg::testing {

struct LiteralTierRow {
  std::string code;       // as stored ("478.31", "J38.01^^")
  char tier;              // 'B', 'C' or 'D'; ' ' in the filler row
  std::string exclusion;  // RIC exclusion cell; begins with a blank when there is no list
};

struct LiteralPairRow {
  std::string code_a;
  std::string code_b;
  char tier;
  std::string exclusion;
};

// One band of the dispatch table with the tables it searches. Each table vector
// holds the blank row 0 followed by rows 1 to N.
struct LiteralBand {
  std::string version;       // "2.40" to "4.00"
  std::int32_t first;        // first discharge value, inclusive
  std::int32_t last;         // last discharge value, inclusive (INT32_MAX: open upward)
  int slots_scanned;         // 10 or 25
  bool caret_ends_scan;      // a slot that begins with "^" ends the list
  std::string tier_table_name;         // the version that names the single-code table
  std::string pair_table_name;         // empty in the ICD-9-CM bands
  std::string conditional_table_name;  // empty in the ICD-9-CM bands
  std::vector<LiteralTierRow> tier_table;
  std::vector<LiteralPairRow> pair_table;
  std::vector<LiteralTierRow> conditional_table;
};

// The nine bands, in the order the dispatch tests them.
const std::vector<LiteralBand>& literal_bands();

// The band a discharge value falls in, by testing the bands' date ranges in
// order; nullptr for a value in no band.
const LiteralBand* literal_band_of(std::int32_t discharge);

struct LiteralTierResult {
  char Tier_Code = 'A';
  tiering::TierDecision::Rule rule = tiering::TierDecision::Rule::none;
  int row = 0;            // 1-based row of the deciding table; for a pair, the first
                          // matching row that is not excluded
  std::string codes[2];   // the deciding code(s), as stored

  // What happened on the way, for reporting how a test's inputs exercised the
  // search; these do not take part in the result.
  bool pair_pass_ran = false;
  int pair_rows_matched = 0;         // not-excluded pair rows present in full
  int conditional_flags_set = 0;     // flags set by excluded pair rows present in full
  bool flag_passed_over_code = false;  // the conditional pass skipped a present code for its flag
  int excluded_rows_present = 0;     // rows of any pass whose code(s) were present but excluded
};

// The tier search over the 25 diagnosis fields (8 raw characters and a NUL each,
// as extracted from the record) for a discharge value and a RIC_Code ("01" to "21").
// With count_effects the model also scans the codes of rows it passes over, to
// fill the counters above; that is extra work the search itself never does.
LiteralTierResult literal_tier_search(const char (&fields)[kDiagnosisFields][9],
                                      std::int32_t discharge, const char* RIC_Code,
                                      bool count_effects = false);

}  // namespace rehabcmg::testing
