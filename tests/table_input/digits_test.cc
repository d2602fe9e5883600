// The digits a whole number of a typed cell becomes: exactly what the standard
// library writes, at every length and at both ends of 64 bits.
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "src/table_input/typed_cells.h"

namespace {

using rehabcmg::table_input::kTypedTextSize;
using rehabcmg::table_input::write_digits;

std::string expected_digits(std::int64_t value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  EXPECT_EQ(error, std::errc());
  return std::string(text, end);
}

void expect_digits(std::int64_t value) {
  char buffer[kTypedTextSize];
  std::memset(buffer, 'x', sizeof buffer);
  const std::size_t n = write_digits(value, buffer);
  EXPECT_EQ(std::string(buffer, n), expected_digits(value)) << value;
  EXPECT_EQ(buffer[n], '\0') << value;
}

TEST(WriteDigits, EdgesOfEveryLength) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t value : {std::int64_t{0}, std::int64_t{5}, std::int64_t{-7}, kMin, kMin + 1, kMax}) {
    expect_digits(value);
  }
  // 10^k - 1, 10^k and 10^k + 1 on both sides of zero: each change of length.
  std::int64_t power = 1;
  for (int digits = 1; digits <= 18; ++digits) {
    power *= 10;
    for (const std::int64_t value : {power - 1, power, power + 1}) {
      expect_digits(value);
      expect_digits(-value);
    }
  }
}

TEST(WriteDigits, EveryScoreAndCommonDates) {
  for (std::int64_t value = -1000; value <= 1000; ++value) expect_digits(value);
  for (const std::int64_t date : {19190714, 20101002, 20241001, 99991231, 10000101}) expect_digits(date);
}

}  // namespace
