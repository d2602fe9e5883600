// The rule book: every constant the grouper reads that can differ from one rule
// set to the next, in one place. The date bands say what each rule set uses; the
// tables hold rows for all rule sets, each row with the range it belongs to.
// The grouping routine and the tier search read only this, so a rule set that
// changes only data is added by editing tables, never code.
#pragma once

#include <span>

#include "src/grouper/classification/cmg_lookup.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/tiering/tier_index.h"

namespace rehabcmg {

struct RuleBook {
  std::span<const DateBand> bands;
  tiering::TierTables tiers[2];           // by CodeSystem
  classification::CmgTable cmg_tables[2];  // by Scoring

  constexpr const tiering::TierTables& tier_tables(CodeSystem system) const {
    return tiers[static_cast<int>(system)];
  }
  constexpr const classification::CmgTable& cmg_table(Scoring scoring) const {
    return cmg_tables[static_cast<int>(scoring)];
  }
};

// The rule book compiled into the library.
const RuleBook& rule_book();

}  // namespace rehabcmg
