// The CMG tables in the form the lookup compares: each text cell converted once,
// at compile time, by the leading-integer rule, and each RIC's run of rows located.
// A row belongs to the rule sets of its range; the lookup sees only the rows of
// the discharge date's rule set.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/grouper/record.h"
#include "src/grouper/rule_set.h"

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
  RuleSet first;
  RuleSet last;
  std::string_view cmg;  // the four-digit CMG, as stored
};

// Rows of RIC r are rows[ric_begin[r]] up to rows[ric_begin[r + 1]], r = 1..21.
using RicRuns = std::array<std::uint16_t, kRicCount + 2>;

template <std::size_t N>
struct CmgIndex {
  std::array<CmgRowBounds, N> rows;
  RicRuns ric_begin;
};

// A built CMG table as the lookup reads it, whatever its length.
struct CmgTable {
  std::span<const CmgRowBounds> rows;
  const RicRuns* ric_begin;
};

template <std::size_t N>
constexpr CmgTable table_of(const CmgIndex<N>& index) {
  return {index.rows, &index.ric_begin};
}

constexpr int ric_number(std::string_view ric) {
  if (ric.size() != 2 || ric[0] < '0' || ric[0] > '9' || ric[1] < '0' || ric[1] > '9') return -1;
  return (ric[0] - '0') * 10 + (ric[1] - '0');
}

// Builds the index from any table whose rows carry cmg, ric, motor_low,
// motor_high, first and last cells; `cognitive` and `age` turn a row into its
// bounds. The table's rows must be grouped by RIC in ascending order, which the
// index build checks.
template <typename Row, std::size_t N, typename CognitiveOf, typename AgeOf>
constexpr CmgIndex<N> build_cmg_index(std::span<const Row, N> table, CognitiveOf cognitive, AgeOf age) {
  CmgIndex<N> index{};
  int previous = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const int ric = ric_number(table[i].ric);
    if (ric < 1 || ric > kRicCount || ric < previous) throw "CMG table rows must be grouped by RIC";
    for (int r = previous + 1; r <= ric; ++r) index.ric_begin[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(i);
    previous = ric;
    const CmgBound motor = bound_of(table[i].motor_low, table[i].motor_high);
    if (!motor.applies) throw "CMG table rows must bound the motor score";
    if (table[i].cmg.size() != 4) throw "a CMG has four digits";
    if (table[i].last != RuleSet::open && table[i].last < table[i].first) throw "a row's rule sets run forward";
    index.rows[i] = {motor.low, motor.high, cognitive(table[i]), age(table[i]),
                     table[i].first, table[i].last, table[i].cmg};
  }
  for (int r = previous + 1; r <= kRicCount + 1; ++r) index.ric_begin[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(N);
  return index;
}

// The first row, in table order, of the patient's RIC in the rule set whose
// bounds admit the scores and the age; -1 when none does.
constexpr int find_cmg_row(const CmgTable& table, RuleSet rule_set, int ric, std::int32_t motor,
                           std::int32_t cognitive, std::int32_t age) {
  const RicRuns& runs = *table.ric_begin;
  for (std::size_t i = runs[static_cast<std::size_t>(ric)]; i < runs[static_cast<std::size_t>(ric) + 1]; ++i) {
    const CmgRowBounds& row = table.rows[i];
    if (motor >= row.motor_low && motor <= row.motor_high && row.cognitive.admits(cognitive) &&
        row.age.admits(age) && in_rule_set(row.first, row.last, rule_set)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The 1-based number of a table position among the rule set's own rows.
constexpr int row_in_rule_set(const CmgTable& table, std::size_t position, RuleSet rule_set) {
  int row = 0;
  for (std::size_t i = 0; i <= position; ++i) {
    if (in_rule_set(table.rows[i].first, table.rows[i].last, rule_set)) ++row;
  }
  return row;
}

}  // namespace rehabcmg::classification
