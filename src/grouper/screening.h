// Screening of the record before it is grouped: identity, transaction type,
// discharge date, birth date and date order, then the age at admission.
#pragma once

#include <cstdint>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/assessment.h"

namespace rehabcmg {

struct ScreeningResult {
  std::int32_t return_code;  // 0 when the record passes, else 1, 2, 3, 5, 6 or 7
  bool age_computed;         // the age was computed (code 7 or a pass)
  std::int32_t age;          // whole years at admission
};

inline constexpr std::int32_t kMaximumAge = 140;

// Runs the checks in their fixed order and returns the first failure's code.
// `discharge` is the leading-integer value of the discharge date. The birth date
// defaults (month "06", day "15") are applied to `fields`.
ScreeningResult screen(Assessment& fields, std::int32_t discharge);

}  // namespace rehabcmg
