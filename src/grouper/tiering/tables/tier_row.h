// Row shapes of the comorbidity tier tables.
//
// Each code system keeps one table in which every row appears once, with the
// range of rule-set versions (date bands) it belongs to. A band's own table is
// the subsequence of rows whose range contains the band; because the combined
// table is written in block order (all "B" rows, then "C", then "D") and in
// ascending byte order of the stored code within a block, every band sees its
// rows in exactly that order too.
//
// Adding next year's rule set is a data edit: rows that leave get their last
// version closed, new rows start at the new version and stay `open`
// (docs/adding-a-rule-set.md).
#pragma once

#include <cstdint>
#include <string_view>

#include "src/grouper/rule_set.h"

namespace rehabcmg::tiering {

// A row of a single-code table: the diagnosis code as stored, the tier letter it
// hands out, and its RIC exclusion list (" " when it counts for every RIC).
struct TierRow {
  std::string_view code;
  char tier;
  std::string_view excluded_rics;
  RuleSet first;
  RuleSet last;
};

// A row of a paired-code table: both codes must be among the patient's codes.
struct TierPairRow {
  std::string_view code_a;
  std::string_view code_b;
  char tier;
  std::string_view excluded_rics;
  RuleSet first;
  RuleSet last;
};

// A row of the conditional table: one code that counts unless a pair holding it
// is present in full but excluded for the patient's RIC.
struct TierConditionalRow {
  std::string_view code;
  char tier;
  std::string_view excluded_rics;
  RuleSet first;
  RuleSet last;
};

}  // namespace rehabcmg::tiering
