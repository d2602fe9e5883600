#include "src/grouper/tiering/tier_search.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/grouper/code_key.h"
#include "src/grouper/record.h"
#include "src/grouper/tiering/tier_index.h"

namespace rehabcmg::tiering {
namespace {

// The patient's diagnosis list, CMRBD_COND_CD, as keys: the codes in item order
// with their blanks removed, as many fields as the band reads, and in the bands
// where a field beginning with "^" ends the list only up to that field.
struct DiagnosisKeys {
  CodeKey keys[kDiagnosisFields];
  int count;
};

// The key of one 8-character diagnosis field with its blanks removed, as
// strip_blanks would leave it (a NUL ends the code). Most fields are either full
// ("J38.01^^") or end in blanks ("478.31  "); those are read as one word, and
// only a field with a blank or NUL before its last character is closed up byte
// by byte.
CodeKey field_key(const char (&field)[9]) {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t raw;
  std::memcpy(&raw, field, 8);
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto zero_bytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
  const std::uint64_t special = zero_bytes(raw) | zero_bytes(raw ^ 0x2020202020202020ULL);
  if (special == 0) return raw;
  const int first = std::countr_zero(special) / 8;  // first blank or NUL
  const std::uint64_t tail_mask = ~std::uint64_t{0} << (8 * first);
  if ((special & tail_mask & kHigh) == (kHigh & tail_mask)) {
    return first == 0 ? 0 : raw & ~tail_mask;  // only blanks and NULs from there on
  }
  char code[9];
  std::memcpy(code, field, 9);
  strip_blanks(code);
  return code_key(code);
}

DiagnosisKeys diagnosis_keys(const Assessment& a, const DateBand& band) {
  const int limit = band.diagnosis_fields < kDiagnosisFields ? band.diagnosis_fields : kDiagnosisFields;
  DiagnosisKeys list{};
  for (int slot = 0; slot < limit; ++slot) {
    const CodeKey key = field_key(a.CMRBD_COND[slot]);
    if (band.caret_ends_list && (key & 0xFF) == '^') break;
    if (key == 0) continue;  // an empty code matches no row
    list.keys[list.count++] = key;
  }
  return list;
}

// The single-code pass: the first row of the band's table, not excluded for the
// RIC, whose code is among the patient's codes. Returns its position or -1.
std::ptrdiff_t single_code_pass(const SingleCodeTable& table, const DiagnosisKeys& list,
                                RuleSet rule_set, int ric) {
  std::size_t best = table.rows.size();
  for (int i = 0; i < list.count; ++i) {
    table.index->find(
        list.keys[i], [&](std::size_t p) { return table.rows[p].key; },
        [&](std::size_t p) {
          const IndexedTierRow& row = table.rows[p];
          if (!in_rule_set(row.first, row.last, rule_set)) return false;
          if (!excludes(row.excluded, ric) && p < best) best = p;
          return true;  // a band holds each code once
        });
  }
  return best == table.rows.size() ? -1 : static_cast<std::ptrdiff_t>(best);
}

char single_code_tier(const SingleCodeTable& table, const DiagnosisKeys& list, RuleSet rule_set,
                      int ric, TierDecision* why) {
  const std::ptrdiff_t found = single_code_pass(table, list, rule_set, ric);
  if (found < 0) return 'A';
  const auto p = static_cast<std::size_t>(found);
  if (why != nullptr) {
    why->rule = TierDecision::Rule::single_code;
    why->row = row_in_rule_set(table.rows, p, rule_set);
    why->codes[0] = table.stored[p].code;
  }
  return table.rows[p].tier;
}

// The pair pass and, when it finds nothing, the conditional pass.
char companion_tier(const CompanionTables& tables, const DiagnosisKeys& list, RuleSet rule_set,
                    int ric, TierDecision* why) {
  CompanionSet present;
  for (int i = 0; i < list.count; ++i) {
    tables.index->find(
        list.keys[i], [&](std::size_t c) { return tables.codes[c]; },
        [&](std::size_t c) {
          present.add(c);
          return true;
        });
  }
  if (present.empty()) return 'A';

  // A pair present in full but excluded for the RIC keeps both its codes from
  // counting alone in the conditional pass.
  CompanionSet flagged;
  std::ptrdiff_t matched = -1;
  for (std::size_t p = 0; p < tables.pairs.size(); ++p) {
    const IndexedPairRow& row = tables.pairs[p];
    if (!in_rule_set(row.first, row.last, rule_set)) continue;
    if (!present.has(row.code_a) || !present.has(row.code_b)) continue;
    if (excludes(row.excluded, ric)) {
      flagged.add(row.code_a);
      flagged.add(row.code_b);
    } else if (matched < 0) {
      matched = static_cast<std::ptrdiff_t>(p);
    }
  }
  if (matched >= 0) {
    const auto p = static_cast<std::size_t>(matched);
    if (why != nullptr) {
      why->rule = TierDecision::Rule::pair;
      why->row = row_in_rule_set(tables.pairs, p, rule_set);
      why->codes[0] = tables.stored_pairs[p].code_a;
      why->codes[1] = tables.stored_pairs[p].code_b;
    }
    return tables.pairs[p].tier;
  }

  for (std::size_t c = 0; c < tables.conditionals.size(); ++c) {
    const IndexedConditionalRow& row = tables.conditionals[c];
    if (!in_rule_set(row.first, row.last, rule_set)) continue;
    if (excludes(row.excluded, ric) || flagged.has(row.code) || !present.has(row.code)) continue;
    if (why != nullptr) {
      why->rule = TierDecision::Rule::conditional;
      why->row = row_in_rule_set(tables.conditionals, c, rule_set);
      why->codes[0] = tables.stored_conditionals[c].code;
    }
    return row.tier;
  }
  return 'A';
}

}  // namespace

char tier_search(const RuleBook& book, const Assessment& fields, const DateBand* band, int ric,
                 TierDecision* why) {
  if (why != nullptr) *why = TierDecision{};
  if (band == nullptr) return 'A';
  const TierTables& tables = book.tier_tables(band->code_system);
  const DiagnosisKeys list = diagnosis_keys(fields, *band);
  const char tier = single_code_tier(tables.single, list, band->rule_set, ric, why);
  if (tier != 'A' || tables.companions.empty()) return tier;
  return companion_tier(tables.companions, list, band->rule_set, ric, why);
}

char tier_search(const Assessment& fields, const DateBand* band, int ric, TierDecision* why) {
  return tier_search(rule_book(), fields, band, ric, why);
}

}  // namespace rehabcmg::tiering
