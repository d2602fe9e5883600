#include <cstring>

#include "src/grouper/classification/cmg_lookup.h"
#include "src/grouper/classification/scoring.h"

namespace rehabcmg::classification {
namespace {

constexpr int kWalkTenFeetSlot = 12;  // GG0170F1: the one item whose codes 0, 7, 9, 10, 88 count 2

// Codes for "not attempted" and the like, which count as the lowest level.
constexpr bool is_not_attempted(std::int32_t code) {
  return code == 0 || code == 7 || code == 9 || code == 10 || code == 88;
}

// H0350, bladder continence: 0, 1 and 5 count 4; 4 and 9 count 1; 2 counts 3; 3 counts 2.
constexpr std::int32_t recode_h0350(std::int32_t v) {
  if (v == 0 || v == 1 || v == 5) return 4;
  if (v == 4 || v == 9) return 1;
  if (v == 2) return 3;
  if (v == 3) return 2;
  return v;
}

// H0400, bowel continence: 0 counts 4; 1 counts 3; 2 counts 2; 3 counts 1; 9 counts 2.
constexpr std::int32_t recode_h0400(std::int32_t v) {
  if (v == 0) return 4;
  if (v == 1) return 3;
  if (v == 2) return 2;
  if (v == 3) return 1;
  if (v == 9) return 2;
  return v;
}

}  // namespace

void score_section_gg(const Assessment& fields, const Ric& ric, std::int32_t age,
                      const CmgTable& table, RuleSet rule_set, Scoring& out) {
  std::int32_t iValue[19] = {};
  std::int32_t motor = 0;
  for (int slot = 1; slot <= kSectionGgItems; ++slot) {
    iValue[slot] = leading_integer(fields.section_gg[slot - 1]);
    if (is_not_attempted(iValue[slot])) iValue[slot] = slot == kWalkTenFeetSlot ? 2 : 1;
    motor += iValue[slot];
  }
  iValue[17] = recode_h0350(leading_integer(fields.H0350));
  iValue[18] = recode_h0400(leading_integer(fields.H0400));
  motor += iValue[17] + iValue[18];
  format_points(motor, out.motor_score);
  out.has_cognitive_score = false;
  out.cognitive_score = 0;

  const int row = find_cmg_row(table, rule_set, ric.number, motor * 10, 0, age);
  out.cmg_position = row;
  std::memcpy(out.CMG_Group_Number,
              row < 0 ? "0000" : table.rows[static_cast<std::size_t>(row)].cmg.data(), 4);
  out.CMG_Group_Number[4] = '\0';
}

}  // namespace rehabcmg::classification
