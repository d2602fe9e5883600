// Randomized differential test of the tier search against the literal model.
//
// Diagnosis lists are drawn from the tier tables themselves (single, pair and
// conditional codes of both code systems, in every band, including codes that
// only another band knows), written in the stored form and in wrong forms, with
// blanks inside fields, "^" slots, empty slots, codes only in R24K to R24Y,
// repeated codes, and many lists built around pair rows so that the pair pass
// and its conditional flags are exercised. For every list the fast search and the
// model must agree on the letter and on the rule, row and codes that decided.
//
// Every case is generated from (seed, case number) alone, so a failure names
// both and can be regenerated with make_case(seed, case_number).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/grouper/assessment.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/tiering/tables/icd10_conditional_rows.h"
#include "src/grouper/tiering/tables/icd10_pair_rows.h"
#include "src/grouper/tiering/tables/icd10_tier_rows.h"
#include "src/grouper/tiering/tables/icd9_tier_rows.h"
#include "src/grouper/tiering/tier_decision.h"
#include "src/grouper/tiering/tier_search.h"
#include "tests/grouper/tiering/literal_tier_model.h"

namespace rehabcmg::testing {
namespace {

using tiering::TierDecision;
using Rule = TierDecision::Rule;

// ---------------------------------------------------------------------------
// A small deterministic generator (splitmix64), the same on every platform.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }
};

// ---------------------------------------------------------------------------
// Code pools, from the combined tables (every band's rows).

struct PoolEntry {
  std::string code;       // as stored
  std::string_view list;  // the row's exclusion cell, for choosing a RIC it names
  bool icd10;
};

struct PairEntry {
  std::string code_a;
  std::string code_b;
  std::string_view list;
  RuleSet first;
  RuleSet last;
};

struct Pools {
  std::vector<PoolEntry> icd9;
  std::vector<PoolEntry> icd10;
  std::vector<PoolEntry> conditional;
  std::vector<PoolEntry> pair_codes;
  std::vector<PairEntry> pairs;
};

const Pools& pools() {
  static const Pools p = [] {
    Pools built;
    for (const auto& row : tiering::icd9_tier_rows) {
      built.icd9.push_back({std::string(row.code), row.excluded_rics, false});
    }
    for (const auto& row : tiering::icd10_tier_rows) {
      built.icd10.push_back({std::string(row.code), row.excluded_rics, true});
    }
    for (const auto& row : tiering::icd10_conditional_rows) {
      built.conditional.push_back({std::string(row.code), row.excluded_rics, true});
    }
    std::set<std::string> seen;
    for (const auto& row : tiering::icd10_pair_rows) {
      built.pairs.push_back({std::string(row.code_a), std::string(row.code_b), row.excluded_rics,
                             row.first, row.last});
      for (std::string_view code : {row.code_a, row.code_b}) {
        if (seen.insert(std::string(code)).second) {
          built.pair_codes.push_back({std::string(code), row.excluded_rics, true});
        }
      }
    }
    return built;
  }();
  return p;
}

// ---------------------------------------------------------------------------
// Writing a code into an 8-character field.

std::string pad(std::string text, char fill) {
  if (text.size() < 8) text.append(8 - text.size(), fill);
  return text.substr(0, 8);
}

// The code without its "^" fill.
std::string core_of(const std::string& code) {
  std::string core = code;
  while (!core.empty() && core.back() == '^') core.pop_back();
  return core;
}

// The form a code must have in the record to match: ICD-9-CM codes followed by
// blanks, ICD-10-CM codes "^"-filled to 8 characters.
std::string stored_form(const std::string& code, bool icd10) {
  return icd10 ? pad(code, '^') : pad(code, ' ');
}

// Blanks put between and around the characters of the code as the record holds
// it, as far as the field has room (the "^"-filled ICD-10-CM codes have none).
std::string with_blanks_inside(Rng& rng, const std::string& code, bool icd10) {
  std::string text = icd10 ? stored_form(code, true) : code.substr(0, 8);
  while (text.size() < 8) {
    text.insert(static_cast<std::size_t>(rng.below(static_cast<int>(text.size()) + 1)), 1, ' ');
  }
  return text;
}

std::string wrong_form(Rng& rng, const std::string& code, bool icd10) {
  const std::string core = core_of(code);
  switch (rng.below(8)) {
    case 0: {  // lower case, one letter or all
      std::string text = stored_form(code, icd10);
      const bool all = rng.percent(50);
      for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c - 'A' + 'a');
          if (!all) break;
        }
      }
      return text;
    }
    case 1: {  // without the point
      std::string text = core;
      const auto dot = text.find('.');
      if (dot != std::string::npos) text.erase(dot, 1);
      return icd10 ? pad(text, '^') : pad(text, ' ');
    }
    case 2:  // the other system's fill: blanks after an ICD-10-CM code, "^" after an ICD-9-CM code
      return icd10 ? pad(core, ' ') : pad(core, '^');
    case 3: {  // truncated, then filled as the code system fills
      std::string text = core.substr(0, core.size() - static_cast<std::size_t>(rng.between(1, 2)));
      return icd10 ? pad(text, '^') : pad(text, ' ');
    }
    case 4:  // truncated raw: the first characters of the stored form, blanks after
      return pad(stored_form(code, icd10).substr(0, static_cast<std::size_t>(rng.between(1, 7))),
                 ' ');
    case 5: {  // a NUL inside the field ends the code there
      std::string text = stored_form(code, icd10);
      text[static_cast<std::size_t>(rng.between(1, 7))] = '\0';
      return text;
    }
    case 6: {  // one character changed
      std::string text = stored_form(code, icd10);
      const std::size_t at = static_cast<std::size_t>(rng.below(static_cast<int>(core.size())));
      text[at] = static_cast<char>(text[at] == '9' ? '0' : text[at] + 1);
      return text;
    }
    default:  // ICD-10-CM category written without point and fill ("B20"), or with its point only
      return pad(core.substr(0, rng.percent(50) ? 3 : 4), ' ');
  }
}

std::string field_for(Rng& rng, const std::string& code, bool icd10) {
  const int roll = rng.below(100);
  if (roll < 68) return stored_form(code, icd10);
  if (roll < 80) return with_blanks_inside(rng, code, icd10);
  return wrong_form(rng, code, icd10);
}

// Fields that are no code: a "^" slot, junk, a blank field.
std::string non_code_field(Rng& rng) {
  switch (rng.below(7)) {
    case 0: return "^^^^^^^^";
    case 1: return "^       ";
    case 2: return " ^^^^^^^";  // begins with "^" once the blank is gone
    case 3: {  // "^" in front of a table code
      const std::string& code = pools().icd10[static_cast<std::size_t>(rng.below(200))].code;
      return pad("^" + core_of(code), '^');
    }
    case 4: {
      std::string junk(8, ' ');
      for (char& c : junk) c = static_cast<char>(rng.between(0x21, 0x7E));
      return junk;
    }
    case 5: return std::string("\0^^^^^^^", 8);  // empty once cut at the NUL
    default: return "        ";
  }
}

// ---------------------------------------------------------------------------
// Cases.

struct Case {
  std::int32_t discharge = 0;
  int ric = 1;
  std::array<std::string, kDiagnosisFields> fields;
};

// Bands 0 to 8, or 9 for a discharge in no band.
constexpr int kNoBand = 9;
static_assert(kNoBand == static_cast<int>(std::size(date_bands)));
constexpr int kLatestBand = kNoBand - 1;

// Whether a band searches the ICD-9-CM tables; a discharge in no band reads none.
bool reads_icd9(int band) {
  return band != kNoBand && date_bands[band].code_system == CodeSystem::icd9_cm;
}

std::int32_t discharge_in(Rng& rng, int band) {
  if (band == kNoBand) {
    static constexpr std::int32_t kBetween[] = {20100931, 20100999, 20101000, 20110931, 20110965,
                                                20141000, 20140931, 20150931, 20160950, 20170999,
                                                20181000, 20190931, 20191000, 20100630, 19991231};
    return kBetween[rng.below(static_cast<int>(std::size(kBetween)))];
  }
  const DateBand& b = date_bands[band];
  switch (rng.below(8)) {
    case 0: return b.first;
    case 1: return band == kLatestBand ? 99991231 : b.last;
    default: break;
  }
  const int first_year = b.first / 10000;
  const int last_year = band == kLatestBand ? 2035 : b.last / 10000;
  for (;;) {
    const std::int32_t value =
        rng.between(first_year, last_year) * 10000 + rng.between(1, 12) * 100 + rng.between(1, 28);
    if (value >= b.first && value <= b.last) return value;
  }
}

// The RICs an exclusion cell names (two-digit pieces), or none.
std::vector<int> rics_in(std::string_view list) {
  std::vector<int> rics;
  if (list.empty() || list[0] == ' ') return rics;
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(list[i])) &&
        std::isdigit(static_cast<unsigned char>(list[i + 1]))) {
      rics.push_back((list[i] - '0') * 10 + (list[i + 1] - '0'));
      ++i;
    }
  }
  return rics;
}

class CaseBuilder {
 public:
  CaseBuilder(Rng& rng, Case& c, int band) : rng_(rng), c_(c), icd9_band_(reads_icd9(band)) {
    for (std::string& f : c_.fields) f = "        ";
  }

  void put(int slot, const std::string& text) { c_.fields[static_cast<std::size_t>(slot)] = text; }

  int any_slot() { return rng_.percent(55) ? rng_.below(10) : rng_.below(kDiagnosisFields); }

  void place(const PoolEntry& e, int slot) {
    put(slot, field_for(rng_, e.code, e.icd10));
    lists_.push_back(e.list);
  }
  void place(const PoolEntry& e) { place(e, any_slot()); }

  void place_pair(const PairEntry& p) {
    put(any_slot(), field_for(rng_, p.code_a, true));
    put(any_slot(), field_for(rng_, p.code_b, true));
    lists_.push_back(p.list);
  }

  // Mostly codes of the band's own system, some of the other.
  const PoolEntry& any_code() {
    const Pools& p = pools();
    const int roll = rng_.below(100);
    if (roll < (icd9_band_ ? 60 : 12)) return rng_.pick(p.icd9);
    if (roll < (icd9_band_ ? 75 : 55)) return rng_.pick(p.icd10);
    if (roll < 80) return rng_.pick(p.pair_codes);
    return rng_.pick(p.conditional);
  }

  // Half the time a RIC that one of the placed rows' lists names, else any RIC.
  void choose_ric() {
    if (rng_.percent(50)) {
      std::vector<int> named;
      for (std::string_view list : lists_) {
        for (int ric : rics_in(list)) named.push_back(ric);
      }
      if (!named.empty()) {
        c_.ric = rng_.pick(named);
        return;
      }
    }
    c_.ric = rng_.between(1, 21);
  }

 private:
  Rng& rng_;
  Case& c_;
  bool icd9_band_;
  std::vector<std::string_view> lists_;
};

const PairEntry& pair_row_for(Rng& rng, int band) {
  const std::vector<PairEntry>& pairs = pools().pairs;
  if (band != kNoBand && !reads_icd9(band) && rng.percent(80)) {
    const RuleSet version = date_bands[band].rule_set;
    for (;;) {
      const PairEntry& p = rng.pick(pairs);
      if (in_rule_set(p.first, p.last, version)) return p;
    }
  }
  return rng.pick(pairs);
}

Case make_case(std::uint64_t seed, std::uint64_t case_number) {
  Rng rng{seed * 0x100000001B3ULL ^ (case_number * 0x9E3779B97F4A7C15ULL)};
  rng.next();
  Case c;
  // Bands: a few lists in no band, the ICD-10-CM bands drawn more often.
  const int band_roll = rng.below(100);
  const int band = band_roll < 4    ? kNoBand
                   : band_roll < 36 ? (band_roll - 4) / 8
                                    : 4 + (band_roll - 36) % 5;
  c.discharge = discharge_in(rng, band);

  CaseBuilder b(rng, c, band);
  const Pools& p = pools();
  int mode = rng.below(22);
  // The ICD-9-CM bands have no pair rules: most of their lists are built otherwise.
  if (reads_icd9(band) && ((mode >= 5 && mode <= 10) || mode >= 18) && rng.percent(70)) mode = 0;
  switch (mode) {
    case 0: case 1: case 2: case 3: case 4: {  // mixed codes of every kind
      for (int n = rng.between(0, 10); n > 0; --n) b.place(b.any_code());
      for (int n = rng.between(0, 2); n > 0; --n) b.put(b.any_slot(), non_code_field(rng));
      break;
    }
    case 5: case 6: case 7: case 8: case 9: case 10: {  // built around pair rows
      for (int n = rng.between(1, 2); n > 0; --n) b.place_pair(pair_row_for(rng, band));
      if (rng.percent(55)) {
        for (int n = rng.between(1, 2); n > 0; --n) b.place(rng.pick(p.conditional));
      }
      if (rng.percent(30)) b.place(rng.pick(p.pair_codes));
      if (rng.percent(15)) b.place(rng.pick(p.icd10));
      if (rng.percent(20)) b.put(b.any_slot(), non_code_field(rng));
      break;
    }
    case 11: case 12: {  // only R24K to R24Y hold codes
      for (int slot = 0; slot < 10; ++slot) {
        if (rng.percent(15)) b.put(slot, non_code_field(rng));
      }
      for (int n = rng.between(1, 5); n > 0; --n) b.place(b.any_code(), rng.between(10, 24));
      break;
    }
    case 13: case 14: {  // repeated codes
      const PoolEntry& first = b.any_code();
      const PoolEntry& second = b.any_code();
      for (int n = rng.between(2, 25); n > 0; --n) b.place(rng.percent(70) ? first : second);
      break;
    }
    case 15: case 16: case 17: {  // several single codes of one system, from different blocks
      const bool own_system = rng.percent(85);
      const bool icd9 = reads_icd9(band) ? own_system : !own_system;
      const std::vector<PoolEntry>& system = icd9 ? p.icd9 : p.icd10;
      for (int n = rng.between(2, 4); n > 0; --n) {
        // The B and C rows stand first in the pools: draw them often.
        const int limit = rng.percent(50) ? 30 : static_cast<int>(system.size());
        b.place(system[static_cast<std::size_t>(rng.below(limit))]);
      }
      if (rng.percent(40)) b.place(rng.pick(p.conditional));
      break;
    }
    case 18: case 19: {  // a pair row with an exclusion list, present in full, for a RIC it names
      const PairEntry* row = &pair_row_for(rng, band);
      for (int tries = 0; tries < 20 && rics_in(row->list).empty(); ++tries) {
        row = &pair_row_for(rng, band);
      }
      b.place_pair(*row);
      if (rng.percent(60)) b.place(rng.pick(p.conditional));
      if (rng.percent(30)) b.place_pair(pair_row_for(rng, band));
      const std::vector<int> named = rics_in(row->list);
      b.choose_ric();
      if (!named.empty() && rng.percent(75)) c.ric = rng.pick(named);
      return c;
    }
    default: {  // codes on both sides of a "^" slot
      const int stop = rng.between(0, 20);
      for (int n = rng.between(1, 3); n > 0; --n) b.place(b.any_code(), rng.between(0, stop));
      b.put(stop, rng.percent(70) ? "^^^^^^^^" : " ^      ");
      for (int n = rng.between(1, 3); n > 0; --n) b.place(b.any_code(), rng.between(stop + 1, 24));
      if (rng.percent(50)) b.place_pair(pair_row_for(rng, band));
      break;
    }
  }
  b.choose_ric();
  return c;
}

std::string describe(const Case& c) {
  std::string out = "discharge " + std::to_string(c.discharge) + ", RIC " + std::to_string(c.ric) +
                    ", fields:";
  for (int i = 0; i < kDiagnosisFields; ++i) {
    const std::string& f = c.fields[static_cast<std::size_t>(i)];
    if (f == "        ") continue;
    out += " R24";
    out += static_cast<char>('A' + i);
    out += "=\"";
    for (char ch : f) {
      if (ch == '\0') {
        out += "\\0";
      } else {
        out += ch;
      }
    }
    out += '"';
  }
  return out;
}

std::string describe(char letter, Rule rule, int row, std::string_view a, std::string_view b) {
  return std::string(1, letter) + " by " + rule_name(rule) + " row " + std::to_string(row) + " [" +
         std::string(a) + "|" + std::string(b) + "]";
}

// ---------------------------------------------------------------------------

TEST(LiteralTierModel, MaterialisesEachBandsTablesWithTheDispatchTablesRowCounts) {
  struct Expected {
    const char* version;
    std::size_t single, pairs, conditionals;
  };
  static constexpr Expected kExpected[] = {
      {"2.40", 946, 0, 0},     {"2.50", 951, 0, 0},     {"2.60", 967, 0, 0},
      {"2.70", 967, 0, 0},     {"2.82", 1002, 63, 48},  {"2.90", 1156, 63, 48},
      {"3.00", 1157, 87, 48},  {"3.10", 1165, 87, 48},  {"4.00", 1167, 87, 48},
  };
  const auto& bands = literal_bands();
  ASSERT_EQ(bands.size(), std::size(kExpected));
  for (std::size_t i = 0; i < bands.size(); ++i) {
    SCOPED_TRACE(bands[i].version);
    EXPECT_EQ(bands[i].version, kExpected[i].version);
    // Row 0 is the blank filler row.
    EXPECT_EQ(bands[i].tier_table.size() - 1, kExpected[i].single);
    EXPECT_EQ(bands[i].pair_table.empty() ? 0 : bands[i].pair_table.size() - 1, kExpected[i].pairs);
    EXPECT_EQ(bands[i].conditional_table.empty() ? 0 : bands[i].conditional_table.size() - 1,
              kExpected[i].conditionals);
  }
}

TEST(TierDifferential, FastSearchAgreesWithLiteralModel) {
  static constexpr std::uint64_t kSeeds[] = {0x5EED0001, 0x5EED0002, 0x5EED0003, 0x5EED0004};
  static constexpr std::uint64_t kCasesPerSeed = 30'000;
  constexpr int kMaxReported = 10;
  constexpr std::size_t kBandSlots = 10;  // the nine bands, then "no band"

  const std::vector<LiteralBand>& bands = literal_bands();
  auto band_name = [&](std::size_t b) { return b < bands.size() ? bands[b].version : "none"; };

  std::array<std::array<long, 4>, kBandSlots> mix{};   // cases per band and deciding rule
  std::array<std::array<long, 22>, kBandSlots> band_ric{};  // cases per band and RIC
  std::array<std::set<int>, kBandSlots> single_rows_decided, pair_rows_decided,
      conditional_rows_decided;
  long total = 0, mismatches = 0, pair_pass_ran = 0, several_pairs = 0, flags_set = 0,
       flag_passed_over = 0, excluded_present = 0;

  for (const std::uint64_t seed : kSeeds) {
    for (std::uint64_t n = 0; n < kCasesPerSeed; ++n) {
      const Case c = make_case(seed, n);
      Assessment a{};
      for (int i = 0; i < kDiagnosisFields; ++i) {
        std::memcpy(a.CMRBD_COND[i], c.fields[static_cast<std::size_t>(i)].data(), 8);
        a.CMRBD_COND[i][8] = '\0';
      }
      char RIC_Code[3];
      std::snprintf(RIC_Code, sizeof RIC_Code, "%02d", c.ric);

      const DateBand* band = band_of(c.discharge);
      TierDecision why;
      const char letter = tiering::tier_search(a, band, c.ric, &why);
      const LiteralTierResult expected = literal_tier_search(a.CMRBD_COND, c.discharge, RIC_Code, true);
      const LiteralBand* literal_band = literal_band_of(c.discharge);
      const std::size_t b = literal_band != nullptr
                                ? static_cast<std::size_t>(literal_band - bands.data())
                                : kBandSlots - 1;

      ++total;
      ++mix[b][static_cast<std::size_t>(expected.rule)];
      ++band_ric[b][static_cast<std::size_t>(c.ric)];
      if (expected.rule == Rule::single_code) single_rows_decided[b].insert(expected.row);
      if (expected.rule == Rule::pair) pair_rows_decided[b].insert(expected.row);
      if (expected.rule == Rule::conditional) conditional_rows_decided[b].insert(expected.row);
      pair_pass_ran += expected.pair_pass_ran;
      several_pairs += expected.pair_rows_matched > 1;
      flags_set += expected.conditional_flags_set > 0;
      flag_passed_over += expected.flag_passed_over_code;
      excluded_present += expected.excluded_rows_present > 0;

      const bool same_band = (band == nullptr) == (literal_band == nullptr) &&
                             (band == nullptr || band->version == literal_band->version);
      const bool same = same_band && letter == expected.Tier_Code && why.rule == expected.rule &&
                        why.row == expected.row && why.codes[0] == expected.codes[0] &&
                        why.codes[1] == expected.codes[1];
      if (!same) {
        ++mismatches;
        if (mismatches <= kMaxReported) {
          ADD_FAILURE() << "seed 0x" << std::hex << seed << std::dec << " case " << n << ": "
                        << describe(c) << "\n  band " << (band ? band->version : "none")
                        << ", model band " << band_name(b) << "\n  tier_search: "
                        << describe(letter, why.rule, why.row, why.codes[0], why.codes[1])
                        << "\n  model:       "
                        << describe(expected.Tier_Code, expected.rule, expected.row,
                                    expected.codes[0], expected.codes[1]);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << total << " cases";

  std::printf("tier differential: %ld cases, %ld disagreements\n", total, mismatches);
  std::printf("  band    none  single    pair  conditional   rows decided: single  pair  cond\n");
  std::array<long, 4> icd10{};
  for (std::size_t b = 0; b < kBandSlots; ++b) {
    const bool in_band = b < bands.size();
    std::printf("  %-5s %6ld %7ld %7ld %12ld %20s %5s %5s\n", std::string(band_name(b)).c_str(),
                mix[b][0], mix[b][1], mix[b][2], mix[b][3],
                in_band ? (std::to_string(single_rows_decided[b].size()) + "/" +
                           std::to_string(bands[b].tier_table.size() - 1)).c_str() : "",
                in_band && !bands[b].pair_table.empty()
                    ? (std::to_string(pair_rows_decided[b].size()) + "/" +
                       std::to_string(bands[b].pair_table.size() - 1)).c_str() : "",
                in_band && !bands[b].conditional_table.empty()
                    ? (std::to_string(conditional_rows_decided[b].size()) + "/" +
                       std::to_string(bands[b].conditional_table.size() - 1)).c_str() : "");
    if (in_band && !bands[b].pair_table.empty()) {
      for (std::size_t r = 0; r < 4; ++r) icd10[r] += mix[b][r];
    }
  }
  std::printf("  pair pass ran %ld, several pair rows matched %ld, conditional flags set %ld,\n"
              "  a present conditional code passed over for its flag %ld,"
              " a present row excluded for the RIC %ld\n",
              pair_pass_ran, several_pairs, flags_set, flag_passed_over, excluded_present);

  // The inputs have to reach every part of the search, or agreement means little.
  EXPECT_GE(total, 100'000);
  EXPECT_GT(mix[kBandSlots - 1][0], 0) << "no discharge outside the bands";
  for (std::size_t b = 0; b < bands.size(); ++b) {
    SCOPED_TRACE(bands[b].version);
    for (std::size_t ric = 1; ric <= 21; ++ric) {
      EXPECT_GT(band_ric[b][ric], 0) << "no case for RIC " << ric;
    }
    if (bands[b].pair_table.empty()) {
      EXPECT_EQ(mix[b][2] + mix[b][3], 0) << "pair or conditional rule in an ICD-9-CM band";
      continue;
    }
    EXPECT_EQ(pair_rows_decided[b].size(), bands[b].pair_table.size() - 1)
        << "not every pair row decided";
    EXPECT_EQ(conditional_rows_decided[b].size(), bands[b].conditional_table.size() - 1)
        << "not every conditional row decided";
  }
  const long icd10_total = icd10[0] + icd10[1] + icd10[2] + icd10[3];
  EXPECT_GT(icd10[0], icd10_total / 20) << "too few ICD-10-CM lists that end with A";
  EXPECT_GT(icd10[1], icd10_total / 5) << "too few single-code decisions";
  EXPECT_GT(icd10[2], icd10_total / 10) << "too few pair decisions";
  EXPECT_GT(icd10[3], icd10_total / 10) << "too few conditional decisions";
  EXPECT_GT(flag_passed_over, total / 200) << "the conditional flags hardly ever mattered";
}

}  // namespace
}  // namespace rehabcmg::testing
