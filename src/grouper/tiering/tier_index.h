// The tier tables in the form the search uses, built at compile time from the
// rows as written: codes packed into 64-bit keys, RIC exclusion lists turned into
// sets of RICs, and an open-addressing index from code to row.
//
// The search answers with the row a plain scan of the band's table would find:
// the lowest-numbered row, not excluded for the patient's RIC, whose code is
// among the patient's codes. Rows of the combined table are in block and code
// order, so for one band the lowest combined position is the lowest row number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "src/grouper/code_key.h"
#include "src/grouper/tiering/tables/tier_row.h"

namespace rehabcmg::tiering {

// Bit r stands for RIC r (1 to 21).
using RicSet = std::uint32_t;

// An exclusion list: blanks are dropped, the rest is split at commas, and every
// piece that is a two-digit RIC joins the set. A list that begins with a blank
// names no RIC. Pieces that are not two-digit RICs can equal no patient's RIC,
// so leaving them out changes nothing.
constexpr RicSet ric_set(std::string_view list) {
  if (list.empty() || list[0] == ' ') return 0;
  RicSet set = 0;
  char piece[21] = {};
  std::size_t length = 0;
  auto flush = [&] {
    if (length == 2 && piece[0] >= '0' && piece[0] <= '9' && piece[1] >= '0' && piece[1] <= '9') {
      const int ric = (piece[0] - '0') * 10 + (piece[1] - '0');
      if (ric >= 1 && ric <= 21) set |= RicSet{1} << ric;
    }
    length = 0;
  };
  for (char c : list) {
    if (c == ' ') continue;
    if (c == ',') {
      flush();
    } else if (length < sizeof piece) {
      piece[length++] = c;
    } else {
      length = sizeof piece;  // too long to be a RIC
    }
  }
  flush();
  return set;
}

constexpr bool excludes(RicSet set, int ric) { return (set >> ric) & 1U; }

// A single-code row as the search sees it.
struct IndexedTierRow {
  CodeKey key;
  char tier;
  RicSet excluded;
  RuleSet first;
  RuleSet last;
};

// Slots of a single-code table's index: room for 2,048 rows of all rule sets
// of a code system, which the index build checks.
inline constexpr std::size_t kSingleCodeSlots = 4096;

template <std::size_t N, std::size_t Capacity = kSingleCodeSlots>
struct SingleCodeIndex {
  std::array<IndexedTierRow, N> rows;
  KeyIndex<Capacity> index;
  std::span<const TierRow> stored;  // the rows as written, for the codes a decision names
};

// Position of a tier letter's block in a single-code table: B, C, D; -1 for
// any other letter.
constexpr int block_of(char tier) {
  return tier == 'B' ? 0 : tier == 'C' ? 1 : tier == 'D' ? 2 : -1;
}

// Builds the index, and refuses (at compile time, for a constant table) a table
// that a rule set would not search correctly: a row whose range runs backwards,
// rows out of block and byte order (every rule set's table is read in that
// order), or a code with two rows in one rule set (the search takes a code's
// first row in the rule set as its only one).
template <std::size_t Capacity = kSingleCodeSlots, std::size_t N>
constexpr SingleCodeIndex<N, Capacity> build_single_code_index(std::span<const TierRow, N> table) {
  static_assert(N * 2 <= Capacity, "the index needs room to stay sparse");
  SingleCodeIndex<N, Capacity> built{};
  built.stored = table;
  for (std::size_t i = 0; i < N; ++i) {
    const TierRow& row = table[i];
    if (row.code.empty() || row.code.size() > 8) throw "a tier code has 1 to 8 characters";
    if (block_of(row.tier) < 0) throw "a tier row hands out B, C or D";
    if (row.last != RuleSet::open && row.last < row.first) throw "a row's rule sets run forward";
    if (i > 0) {
      const TierRow& prev = table[i - 1];
      const bool ordered = block_of(prev.tier) < block_of(row.tier) ||
                           (prev.tier == row.tier && prev.code <= row.code);
      if (!ordered) throw "tier rows run in blocks B, C, D, in byte order of the code within a block";
    }
    const CodeKey key = code_key(row.code);
    built.index.find(
        key, [&](std::size_t p) { return built.rows[p].key; },
        [&](std::size_t p) {
          if (ranges_overlap(built.rows[p].first, built.rows[p].last, row.first, row.last)) {
            throw "a code has one row per rule set";
          }
          return false;
        });
    built.rows[i] = {key, row.tier, ric_set(row.excluded_rics), row.first, row.last};
    built.index.insert(key, i);
  }
  return built;
}

// A built single-code table as the search reads it, whatever its length. The
// index keeps its fixed size so that probing costs no more than in a table of
// known length.
struct SingleCodeTable {
  std::span<const IndexedTierRow> rows;
  const KeyIndex<kSingleCodeSlots>* index;
  std::span<const TierRow> stored;
};

template <std::size_t N>
constexpr SingleCodeTable table_of(const SingleCodeIndex<N, kSingleCodeSlots>& built) {
  return {built.rows, &built.index, built.stored};
}

}  // namespace rehabcmg::tiering

namespace rehabcmg::tiering {

// The codes of the paired and conditional tables, numbered in order of first
// appearance, so that the patient's companion codes form a small set of bits.
inline constexpr std::size_t kMaxCompanionCodes = 128;

struct CompanionSet {
  std::uint64_t words[2] = {};
  constexpr void add(std::size_t code) { words[code >> 6] |= std::uint64_t{1} << (code & 63); }
  constexpr bool has(std::size_t code) const { return (words[code >> 6] >> (code & 63)) & 1U; }
  constexpr bool empty() const { return (words[0] | words[1]) == 0; }
};

struct IndexedPairRow {
  std::uint8_t code_a;
  std::uint8_t code_b;
  char tier;
  RicSet excluded;
  RuleSet first;
  RuleSet last;
};

struct IndexedConditionalRow {
  std::uint8_t code;
  char tier;
  RicSet excluded;
  RuleSet first;
  RuleSet last;
};

template <std::size_t Pairs, std::size_t Conditionals>
struct CompanionIndex {
  std::array<CodeKey, kMaxCompanionCodes> codes{};
  std::size_t code_count = 0;
  KeyIndex<2 * kMaxCompanionCodes> index;
  std::array<IndexedPairRow, Pairs> pairs{};
  std::array<IndexedConditionalRow, Conditionals> conditionals{};
  std::span<const TierPairRow> stored_pairs;
  std::span<const TierConditionalRow> stored_conditionals;

  constexpr std::uint8_t number_of(std::string_view code) {
    if (code.empty() || code.size() > 8) throw "a tier code has 1 to 8 characters";
    const CodeKey key = code_key(code);
    for (std::size_t i = 0; i < code_count; ++i) {
      if (codes[i] == key) return static_cast<std::uint8_t>(i);
    }
    if (code_count == kMaxCompanionCodes) throw "too many paired and conditional codes";
    codes[code_count] = key;
    index.insert(key, code_count);
    return static_cast<std::uint8_t>(code_count++);
  }
};

template <std::size_t Pairs, std::size_t Conditionals>
constexpr CompanionIndex<Pairs, Conditionals> build_companion_index(
    std::span<const TierPairRow, Pairs> pairs, std::span<const TierConditionalRow, Conditionals> conditionals) {
  CompanionIndex<Pairs, Conditionals> built{};
  built.stored_pairs = pairs;
  built.stored_conditionals = conditionals;
  for (std::size_t i = 0; i < Pairs; ++i) {
    const TierPairRow& row = pairs[i];
    if (row.last != RuleSet::open && row.last < row.first) throw "a row's rule sets run forward";
    built.pairs[i] = {built.number_of(row.code_a), built.number_of(row.code_b), row.tier,
                      ric_set(row.excluded_rics), row.first, row.last};
  }
  for (std::size_t i = 0; i < Conditionals; ++i) {
    const TierConditionalRow& row = conditionals[i];
    if (row.last != RuleSet::open && row.last < row.first) throw "a row's rule sets run forward";
    built.conditionals[i] = {built.number_of(row.code), row.tier, ric_set(row.excluded_rics),
                             row.first, row.last};
  }
  // The conditional flags are kept per code: the same as per row as long as no
  // code has two conditional rows in one rule set.
  for (std::size_t i = 0; i < Conditionals; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const IndexedConditionalRow& a = built.conditionals[i];
      const IndexedConditionalRow& b = built.conditionals[j];
      if (a.code == b.code && ranges_overlap(a.first, a.last, b.first, b.last)) {
        throw "a conditional code has one row per rule set";
      }
    }
  }
  return built;
}

// The paired and conditional tables as the search reads them, whatever their
// lengths. A code system without such rules has empty tables.
inline constexpr KeyIndex<2 * kMaxCompanionCodes> kNoCompanionCodes{};

struct CompanionTables {
  std::span<const CodeKey> codes;
  const KeyIndex<2 * kMaxCompanionCodes>* index = &kNoCompanionCodes;
  std::span<const IndexedPairRow> pairs;
  std::span<const IndexedConditionalRow> conditionals;
  std::span<const TierPairRow> stored_pairs;
  std::span<const TierConditionalRow> stored_conditionals;

  constexpr bool empty() const { return pairs.empty() && conditionals.empty(); }
};

template <std::size_t Pairs, std::size_t Conditionals>
constexpr CompanionTables table_of(const CompanionIndex<Pairs, Conditionals>& built) {
  return {std::span<const CodeKey>(built.codes.data(), built.code_count),
          &built.index,
          built.pairs,
          built.conditionals,
          built.stored_pairs,
          built.stored_conditionals};
}

// Everything the tier search reads for one code system.
struct TierTables {
  SingleCodeTable single;
  CompanionTables companions;
};

}  // namespace rehabcmg::tiering
