// The comorbidity tier search: the patient's 25 diagnosis codes looked up in the
// tables of the discharge date's rule set.
#pragma once

#include "src/grouper/assessment.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/tiering/tier_decision.h"

namespace rehabcmg::tiering {

// Returns the tier letter: 'A' when no tier applies (also for a discharge date in
// no band), else 'B', 'C' or 'D'. `ric` is the patient's RIC, 1 to 21. When
// `why` is given it receives the rule that decided.
char tier_search(const Assessment& fields, const DateBand* band, int ric, TierDecision* why);

}  // namespace rehabcmg::tiering
