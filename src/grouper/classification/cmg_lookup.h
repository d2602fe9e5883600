// The CMG tables in the form the lookup compares: each text cell converted once,
// at compile time, by the leading-integer rule, and each RIC's run of rows located.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "src/grouper/record.h"

namespace rehabcmg::classification {

inline constexpr int kRicCount = 21;

struct CmgBound {
  bool applies;  // false for a cell whose first character is a blank
  std::int32_t low;
  std::int32_t high;

  constexpr bool admits(std::int32_t value) const {
    return !applies || (low <= value && value <= high);
  }
};

constexpr CmgBound bound_of(std::string_view low, std::string_view high) {
  const bool blank = low.empty() || high.empty() || low[0] == ' ' || high[0] == ' ';
  if (blank) return {false, 0, 0};
  return {true, leading_integer(low), leading_integer(high)};
}

struct CmgRowBounds {
  std::int32_t motor_low;
  std::int32_t motor_high;
  CmgBound cognitive;
  CmgBound age;
};

template <std::size_t N>
struct CmgIndex {
  std::array<CmgRowBounds, N> rows;
  // Rows of RIC r are rows[ric_begin[r]] up to rows[ric_begin[r + 1]], r = 1..21.
  std::array<std::uint16_t, kRicCount + 2> ric_begin;
};

constexpr int ric_number(std::string_view ric) {
  if (ric.size() != 2 || ric[0] < '0' || ric[0] > '9' || ric[1] < '0' || ric[1] > '9') return -1;
  return (ric[0] - '0') * 10 + (ric[1] - '0');
}

// Builds the index from any table whose rows carry ric, motor_low and motor_high
// cells; `cognitive` and `age` turn a row into its bounds. The table's rows must
// be grouped by RIC in ascending order, which the index build checks.
template <std::size_t N, typename Row, typename CognitiveOf, typename AgeOf>
constexpr CmgIndex<N> build_cmg_index(const Row (&table)[N], CognitiveOf cognitive, AgeOf age) {
  CmgIndex<N> index{};
  int previous = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const int ric = ric_number(table[i].ric);
    if (ric < 1 || ric > kRicCount || ric < previous) throw "CMG table rows must be grouped by RIC";
    for (int r = previous + 1; r <= ric; ++r) index.ric_begin[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(i);
    previous = ric;
    const CmgBound motor = bound_of(table[i].motor_low, table[i].motor_high);
    if (!motor.applies) throw "CMG table rows must bound the motor score";
    index.rows[i] = {motor.low, motor.high, cognitive(table[i]), age(table[i])};
  }
  for (int r = previous + 1; r <= kRicCount + 1; ++r) index.ric_begin[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(N);
  return index;
}

// The first row, in table order, of the patient's RIC whose bounds admit the
// scores and the age; -1 when none does.
template <std::size_t N>
constexpr int find_cmg_row(const CmgIndex<N>& index, int ric, std::int32_t motor,
                           std::int32_t cognitive, std::int32_t age) {
  for (std::size_t i = index.ric_begin[static_cast<std::size_t>(ric)];
       i < index.ric_begin[static_cast<std::size_t>(ric) + 1]; ++i) {
    const CmgRowBounds& row = index.rows[i];
    if (motor >= row.motor_low && motor <= row.motor_high && row.cognitive.admits(cognitive) &&
        row.age.admits(age)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace rehabcmg::classification
