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

// The scores and ages a CMG table answers for: every motor, cognitive and age
// value in these closed ranges must find exactly one row of the patient's RIC.
struct CmgDomain {
  std::int32_t motor_low, motor_high;
  std::int32_t cognitive_low, cognitive_high;
  std::int32_t age_low, age_high;
};

// Whether, in the rule set, the rows of one RIC split the domain without gap or
// overlap. Rows are boxes whose edges change which rows admit a point only at a
// row's low bound or one past its high bound, so testing every point built from
// those edges tests the whole domain.
constexpr bool cmg_rows_partition(const CmgTable& table, RuleSet rule_set, int ric,
                                  const CmgDomain& domain) {
  const RicRuns& runs = *table.ric_begin;
  const std::size_t begin = runs[static_cast<std::size_t>(ric)];
  const std::size_t end = runs[static_cast<std::size_t>(ric) + 1];
  constexpr std::size_t kMaxEdges = 64;
  std::int32_t motor[kMaxEdges] = {domain.motor_low};
  std::int32_t cognitive[kMaxEdges] = {domain.cognitive_low};
  std::int32_t age[kMaxEdges] = {domain.age_low};
  std::size_t motors = 1, cognitives = 1, ages = 1;
  auto add = [](std::int32_t (&edges)[kMaxEdges], std::size_t& count, std::int32_t value,
                std::int32_t low, std::int32_t high) {
    if (value < low || value > high) return;
    if (count == kMaxEdges) throw "too many CMG rows in one RIC";
    edges[count++] = value;
  };
  for (std::size_t i = begin; i < end; ++i) {
    const CmgRowBounds& row = table.rows[i];
    if (!in_rule_set(row.first, row.last, rule_set)) continue;
    add(motor, motors, row.motor_low, domain.motor_low, domain.motor_high);
    add(motor, motors, row.motor_high + 1, domain.motor_low, domain.motor_high);
    if (row.cognitive.applies) {
      add(cognitive, cognitives, row.cognitive.low, domain.cognitive_low, domain.cognitive_high);
      add(cognitive, cognitives, row.cognitive.high + 1, domain.cognitive_low, domain.cognitive_high);
    }
    if (row.age.applies) {
      add(age, ages, row.age.low, domain.age_low, domain.age_high);
      add(age, ages, row.age.high + 1, domain.age_low, domain.age_high);
    }
  }
  for (std::size_t m = 0; m < motors; ++m) {
    for (std::size_t c = 0; c < cognitives; ++c) {
      for (std::size_t a = 0; a < ages; ++a) {
        int admitting = 0;
        for (std::size_t i = begin; i < end; ++i) {
          const CmgRowBounds& row = table.rows[i];
          if (in_rule_set(row.first, row.last, rule_set) && motor[m] >= row.motor_low &&
              motor[m] <= row.motor_high && row.cognitive.admits(cognitive[c]) &&
              row.age.admits(age[a])) {
            ++admitting;
          }
        }
        if (admitting != 1) return false;
      }
    }
  }
  return true;
}

// The same for every RIC.
constexpr bool cmg_rows_partition(const CmgTable& table, RuleSet rule_set, const CmgDomain& domain) {
  for (int ric = 1; ric <= kRicCount; ++ric) {
    if (!cmg_rows_partition(table, rule_set, ric, domain)) return false;
  }
  return true;
}

}  // namespace rehabcmg::classification
