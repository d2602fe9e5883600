/*
 * Sums the sixteen Section GG item counts and the recoded H0350 and H0400 into a whole-point motor
 * score, writes it as text, and looks up the CMG with no cognitive score.
 */
#include "src/grouper/classification/cmg_lookup.h"
#include "src/grouper/classification/item_counts.h"
#include "src/grouper/classification/scoring.h"

namespace rehabcmg::classification {

void score_section_gg(const Assessment& fields, const Ric& ric, std::int32_t age,
                      const CmgTable& table, RuleSet rule_set, Scoring& out) {
  std::int32_t iValue[19] = {};
  std::int32_t motor = 0;
  for (int slot = 1; slot <= kSectionGgItems; ++slot) {
    iValue[slot] = section_gg_count(slot, leading_integer(fields.section_gg[slot - 1]));
    motor += iValue[slot];
  }
  iValue[17] = recode_h0350(leading_integer(fields.H0350));
  iValue[18] = recode_h0400(leading_integer(fields.H0400));
  motor += iValue[17] + iValue[18];
  format_points(motor, out.motor_score);
  out.has_cognitive_score = false;
  out.cognitive_score = 0;

  // The rows are compared at ten times the score, so 55 points are looked up as 550; the cognitive
  // score is passed as 0.
  look_up_cmg(table, rule_set, ric.number, motor * 10, 0, age, out);
}

}  // namespace rehabcmg::classification
