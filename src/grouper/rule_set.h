// The rule sets of the grouper, one per discharge-date band, in date order, and
// the properties in which rule sets differ. What each band uses is stated in the
// band table (date_bands.h); table rows state the rule sets they belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rehabcmg {

enum class RuleSet : std::uint8_t {
  v240,
  v250,
  v260,
  v270,
  v282,
  v290,
  v300,
  v310,
  v400,
  open = 0xFF,  // in table rows: still in force in the latest rule set
};
using enum RuleSet;

inline constexpr int kRuleSetCount = 9;

// The code system of a rule set's comorbidity tier tables.
enum class CodeSystem : std::uint8_t { icd9_cm, icd10_cm };

// How a rule set scores the motor items, and with it which CMG table it uses:
// weighted scoring (with a cognitive score) looks its CMG up in
// cmg_table_weighted, Section GG scoring in cmg_table_gg.
enum class Scoring : std::uint8_t { weighted, section_gg };

// Whether a table row whose rule-set range is first..last belongs to `version`.
constexpr bool in_rule_set(RuleSet first, RuleSet last, RuleSet version) {
  return first <= version && (last == RuleSet::open || version <= last);
}

// The number (1-based) of the combined table's row at `position` among the
// rows of `version`: its row number in that rule set's own table.
template <typename Row>
constexpr int row_in_rule_set(std::span<const Row> rows, std::size_t position, RuleSet version) {
  int row = 0;
  for (std::size_t i = 0; i <= position; ++i) {
    if (in_rule_set(rows[i].first, rows[i].last, version)) ++row;
  }
  return row;
}

// Whether two rows' rule-set ranges share a rule set.
constexpr bool ranges_overlap(RuleSet first_a, RuleSet last_a, RuleSet first_b, RuleSet last_b) {
  return (last_b == RuleSet::open || first_a <= last_b) &&
         (last_a == RuleSet::open || first_b <= last_a);
}

}  // namespace rehabcmg
