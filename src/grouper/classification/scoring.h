// Motor and cognitive scoring, the two ways, and the CMG lookup.
#pragma once

#include <cstdint>
#include <cstring>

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

// The CMG of the scores: the first of the rule set's rows of `table` for the
// RIC that admits them, its number and position in `out` ("0000" and -1 when
// none does). Both scorings end in it.
inline void look_up_cmg(const CmgTable& table, RuleSet rule_set, int ric, std::int32_t motor,
                        std::int32_t cognitive, std::int32_t age, Scoring& out) {
  const int row = find_cmg_row(table, rule_set, ric, motor, cognitive, age);
  out.cmg_position = row;
  std::memcpy(out.CMG_Group_Number, row < 0 ? "0000" : table.rows[static_cast<std::size_t>(row)].cmg.data(), 4);
  out.CMG_Group_Number[4] = '\0';
}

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
