// The comorbidity tier search: the patient's diagnosis codes looked up in the
// tables of the discharge date's rule set.
#pragma once

#include "src/grouper/assessment.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/rule_book.h"
#include "src/grouper/tiering/tier_decision.h"

namespace rehabcmg::tiering {

// Returns the tier letter: 'A' when no tier applies (also for a discharge date in
// no band), else 'B', 'C' or 'D'. `ric` is the patient's RIC, 1 to 21. When
// `why` is given it receives the rule that decided. The band, one of
// book.bands, says which tables to search, how many diagnosis fields to read and
// whether a field beginning with "^" ends the list.
char tier_search(const RuleBook& book, const Assessment& fields, const DateBand* band, int ric,
                 TierDecision* why);

// The same with the library's rule book.
char tier_search(const Assessment& fields, const DateBand* band, int ric, TierDecision* why);

}  // namespace rehabcmg::tiering
