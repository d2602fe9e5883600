// Which rule gave a tier letter, for callers that want to explain a result.
#pragma once

#include <string_view>

namespace rehabcmg::tiering {

struct TierDecision {
  enum class Rule : unsigned char {
    none,         // no rule applied: the letter is "A"
    single_code,  // a row of the band's single-code table
    pair,         // a row of the band's paired-code table
    conditional,  // a row of the conditional table
  };
  Rule rule = Rule::none;
  int row = 0;                 // the row within the band's table, 1-based
  std::string_view codes[2];   // the deciding code, or both codes of a pair, as stored
};

// The rule in words, as an explanation of a result shows it.
constexpr const char* rule_name(TierDecision::Rule rule) {
  switch (rule) {
    case TierDecision::Rule::single_code: return "single code";
    case TierDecision::Rule::pair: return "pair";
    case TierDecision::Rule::conditional: return "conditional";
    case TierDecision::Rule::none: break;
  }
  return "none";
}

}  // namespace rehabcmg::tiering
