// The rule sets of the grouper, one per discharge-date band, in date order.
#pragma once

#include <cstdint>

namespace rehabcmg {

enum RuleSet : std::uint8_t {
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

inline constexpr int kRuleSetCount = 9;

}  // namespace rehabcmg
