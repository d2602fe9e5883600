// Motor and cognitive scoring and the CMG lookup of the two eras.
#pragma once

#include <cstdint>

#include "src/grouper/assessment.h"
#include "src/grouper/classification/ric.h"
#include "src/grouper/classification/score_text.h"

namespace rehabcmg::classification {

struct Scoring {
  char motor_score[kMotorScoreSize];
  bool has_cognitive_score;  // the weighted era only
  std::int32_t cognitive_score;
  char CMG_Group_Number[5];  // "0000" when no row matches
  int cmg_row;               // the matching row, 1-based; 0 when none
};

// Weighted era (discharges before 2019-10-01): twelve weighted admission motor
// items in tenths of a point and five cognitive items, looked up in
// cmg_table_weighted.
void score_weighted(const Assessment& fields, const Ric& ric, std::int32_t age, Scoring& out);

// Section GG era (discharges from 2019-10-01): sixteen Section GG items with H0350
// and H0400 in whole points, looked up in cmg_table_gg at ten times the score.
void score_section_gg(const Assessment& fields, const Ric& ric, std::int32_t age, Scoring& out);

}  // namespace rehabcmg::classification
