#include "src/grouper/classification/cmg_lookup.h"
#include "src/grouper/classification/item_counts.h"
#include "src/grouper/classification/scoring.h"

namespace rehabcmg::classification {
namespace {

// Weights of the admission motor items in tenths, slots 1 to 12 (slot 0 unused):
// eating, grooming, bathing, upper and lower body dressing, toileting, bladder,
// bowel, bed-chair-wheelchair transfer, toilet transfer, walk or wheelchair,
// stairs. They add up to 120.
constexpr std::int32_t dWeights[13] = {0, 6, 2, 9, 2, 14, 12, 5, 2, 22, 14, 16, 16};

constexpr bool weights_sum_to_120() {
  std::int32_t sum = 0;
  for (std::int32_t w : dWeights) sum += w;
  return sum == 120;
}
static_assert(weights_sum_to_120());

}  // namespace

void score_weighted(const Assessment& fields, const Ric& ric, std::int32_t age,
                    const CmgTable& table, RuleSet rule_set, Scoring& out) {
  std::int32_t iValue[13] = {};
  std::int32_t motor = 0;
  for (int slot = 1; slot <= kWeightedMotorItems; ++slot) {
    iValue[slot] = weighted_motor_count(slot, leading_integer(fields.motor_admission[slot - 1]));
    motor += iValue[slot] * dWeights[slot];
  }
  format_tenths(motor, out.motor_score);

  std::int32_t iCog[6] = {};
  std::int32_t cognitive = 0;
  for (int slot = 1; slot <= kCognitiveItems; ++slot) {
    iCog[slot] = weighted_cognitive_count(leading_integer(fields.cognitive_admission[slot - 1]));
    cognitive += iCog[slot];
  }
  out.has_cognitive_score = true;
  out.cognitive_score = cognitive;

  look_up_cmg(table, rule_set, ric.number, motor, cognitive, age, out);
}

}  // namespace rehabcmg::classification
