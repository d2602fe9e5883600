/*
 * Reports the role a code plays in a band's rule set. The single-code table is searched first
 * through its key index. If that finds nothing, the code's companion number is looked up and the
 * pair rows, then the conditional rows, are scanned for it.
 */
#include "src/grouper/tiering/tier_code_lookup.h"

#include <cstddef>

#include "src/grouper/code_key.h"

namespace rehabcmg::tiering {

TierCodeRole tier_code_role(const RuleBook& book, const DateBand& band, std::string_view code) {
  TierCodeRole role;
  // Such a code cannot match a row, because the index builds reject tier codes that are empty or
  // longer than 8 characters.
  if (code.empty() || code.size() > 8) return role;
  const CodeKey key = code_key(code);
  const TierTables& tables = book.tier_tables(band.code_system);
  tables.single.index->find(
      key, [&](std::size_t p) { return tables.single.rows[p].key; },
      [&](std::size_t p) {
        const IndexedTierRow& row = tables.single.rows[p];
        // Returning false keeps probing, so the code's row for another rule set can still be
        // found.
        if (!in_rule_set(row.first, row.last, band.rule_set)) return false;
        role = {TierDecision::Rule::single_code, row.tier};
        return true;
      });
  // A single-code hit decides the role. Code systems without companion tables stop here.
  if (role.rule != TierDecision::Rule::none || tables.companions.empty()) return role;

  std::ptrdiff_t number = -1;
  tables.companions.index->find(
      key, [&](std::size_t c) { return tables.companions.codes[c]; },
      [&](std::size_t c) {
        number = static_cast<std::ptrdiff_t>(c);
        return true;
      });
  if (number < 0) return role;
  // The first pair row in the rule set that holds the code gives the letter. The patient's RIC and
  // whether the partner code is present are not considered.
  for (const IndexedPairRow& row : tables.companions.pairs) {
    if (!in_rule_set(row.first, row.last, band.rule_set)) continue;
    if (row.code_a == number || row.code_b == number) return {TierDecision::Rule::pair, row.tier};
  }
  for (const IndexedConditionalRow& row : tables.companions.conditionals) {
    if (in_rule_set(row.first, row.last, band.rule_set) && row.code == number) {
      return {TierDecision::Rule::conditional, row.tier};
    }
  }
  return role;
}

}  // namespace rehabcmg::tiering
