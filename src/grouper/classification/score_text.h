// The motor score as text. Buffers hold at most 6 characters and a NUL: every
// score that two-character item fields can produce fits.
#pragma once

#include <cstdint>

namespace rehabcmg::classification {

inline constexpr int kMotorScoreSize = 7;

// A score in tenths of a point with exactly one decimal and no zero before the
// point: 523 gives "52.3", 5 gives ".5", -5 gives "-.5".
void format_tenths(std::int32_t tenths, char (&text)[kMotorScoreSize]);

// A score in whole points: digits, a leading "-" when negative (55 gives "55").
void format_points(std::int32_t points, char (&text)[kMotorScoreSize]);

}  // namespace rehabcmg::classification
