// Motor and cognitive scoring, the two ways, and the CMG lookup.
#pragma once

#include <cstdint>

#include "src/grouper/assessment.h"
#include "src/grouper/classification/cmg_lookup.h"
#include "src/grouper/classification/ric.h"
#include "src/grouper/classification/score_text.h"

namespace rehabcmg::classification {

struct Scoring {
  char motor_score[kMotorScoreSize];
  bool has_cognitive_score;  // the weighted era only
  std::int32_t cognitive_score;
  char CMG_Group_Number[5];  // "0000" when no row matches
  int cmg_position;          // the matching row's position in the table; -1 when none
};

// Weighted scoring: twelve weighted admission motor items in tenths of a point
// and five cognitive items, looked up in the rule set's rows of `table` (built
// from cmg_table_weighted).
void score_weighted(const Assessment& fields, const Ric& ric, std::int32_t age,
                    const CmgTable& table, RuleSet rule_set, Scoring& out);

// Section GG scoring: sixteen Section GG items with H0350 and H0400 in whole
// points, looked up in the rule set's rows of `table` (built from cmg_table_gg)
// at ten times the score.
void score_section_gg(const Assessment& fields, const Ric& ric, std::int32_t age,
                      const CmgTable& table, RuleSet rule_set, Scoring& out);

}  // namespace rehabcmg::classification
