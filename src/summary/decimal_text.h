// A count of millionths (a weight, a weight sum) as a decimal number with a
// given number of decimals, rounded half up: the one way the summary's
// writers put such a number down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/table_input/typed_cells.h"

namespace rehabcmg::summary {

// Holds any number decimal_text writes.
inline constexpr std::size_t kDecimalTextSize = table_input::kTypedTextSize + 8;

// Writes `micro` millionths with `decimals` (0 to 6) decimals into `buffer`
// (kDecimalTextSize bytes, no NUL) and returns the length written. `micro`
// is not negative.
inline std::size_t decimal_text(std::int64_t micro, int decimals, char* buffer) {
  std::int64_t unit = 1;
  for (int d = decimals; d < 6; ++d) unit *= 10;
  const std::int64_t scaled = (micro + unit / 2) / unit;
  std::int64_t power = 1;
  for (int d = 0; d < decimals; ++d) power *= 10;
  std::size_t length = table_input::write_digits(scaled / power, buffer);
  if (decimals == 0) return length;
  buffer[length++] = '.';
  std::int64_t fraction = scaled % power;
  for (std::int64_t p = power / 10; p > 0; p /= 10) {
    buffer[length++] = static_cast<char>('0' + fraction / p);
    fraction %= p;
  }
  return length;
}

}  // namespace rehabcmg::summary
