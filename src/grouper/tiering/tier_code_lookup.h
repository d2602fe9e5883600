// Whether a code is a tier code of a rule set: a code of its single-code table,
// or one of the codes of its paired and conditional rules. For checks of an
// assessment's codes, not for grouping.
#pragma once

#include <string_view>

#include "src/grouper/date_bands.h"
#include "src/grouper/rule_book.h"
#include "src/grouper/tiering/tier_decision.h"

namespace rehabcmg::tiering {

struct TierCodeRole {
  TierDecision::Rule rule = TierDecision::Rule::none;  // none: not a tier code
  char tier = 'A';  // the letter of its single-code row, or of its first pair or conditional row
};

// The role of `code`, compared whole as the tier search compares it, in the
// rule set of `band`.
TierCodeRole tier_code_role(const RuleBook& book, const DateBand& band, std::string_view code);

}  // namespace rehabcmg::tiering
