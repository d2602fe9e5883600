// How each scored item's code counts toward the motor and cognitive scores, and
// which codes each scoring knows. The scorings count every code by these rules;
// the checks of an assessment use them to say what an unknown code counted as.
#pragma once

#include <cstdint>

namespace rehabcmg::classification {

// Weighted scoring, motor slots 1 to 12 (R39AA to R39MA): 0, "activity did
// not occur", counts 1, except at the toilet transfer, where it counts 2.
inline constexpr int kToiletTransferSlot = 10;
constexpr std::int32_t weighted_motor_count(int slot, std::int32_t code) {
  if (code != 0) return code;
  return slot == kToiletTransferSlot ? 2 : 1;
}

// Weighted scoring, cognitive slots 1 to 5 (R39NA to R39RA): 0 counts 1.
constexpr std::int32_t weighted_cognitive_count(std::int32_t code) { return code == 0 ? 1 : code; }

// The codes of the weighted items: 1 to 7, and 0 for an activity that did not occur.
constexpr bool is_weighted_code(std::int32_t code) { return code >= 0 && code <= 7; }

// Section GG scoring, slots 1 to 16 (GG0130A1 to GG0170M1): the codes for "not
// attempted" and the like (07, 09, 10, 88, and 0) count as the lowest level,
// 1, except at walking 10 feet (GG0170F1), where they count 2.
inline constexpr int kWalkTenFeetSlot = 12;
constexpr bool is_not_attempted(std::int32_t code) {
  return code == 0 || code == 7 || code == 9 || code == 10 || code == 88;
}
constexpr std::int32_t section_gg_count(int slot, std::int32_t code) {
  if (!is_not_attempted(code)) return code;
  return slot == kWalkTenFeetSlot ? 2 : 1;
}

// The codes of the Section GG items: 01 to 06, and 07, 09, 10 and 88.
constexpr bool is_section_gg_code(std::int32_t code) {
  return (code >= 1 && code <= 6) || code == 7 || code == 9 || code == 10 || code == 88;
}

// H0350, bladder continence: 0, 1 and 5 count 4; 4 and 9 count 1; 2 counts 3; 3 counts 2.
constexpr std::int32_t recode_h0350(std::int32_t v) {
  if (v == 0 || v == 1 || v == 5) return 4;
  if (v == 4 || v == 9) return 1;
  if (v == 2) return 3;
  if (v == 3) return 2;
  return v;
}
constexpr bool is_h0350_code(std::int32_t v) { return (v >= 0 && v <= 5) || v == 9; }

// H0400, bowel continence: 0 counts 4; 1 counts 3; 2 counts 2; 3 counts 1; 9 counts 2.
constexpr std::int32_t recode_h0400(std::int32_t v) {
  if (v == 0) return 4;
  if (v == 1) return 3;
  if (v == 2) return 2;
  if (v == 3) return 1;
  if (v == 9) return 2;
  return v;
}
constexpr bool is_h0400_code(std::int32_t v) { return (v >= 0 && v <= 3) || v == 9; }

}  // namespace rehabcmg::classification
