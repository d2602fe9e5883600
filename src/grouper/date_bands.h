// The discharge-date bands, one per rule set, each stating as data everything
// in which its rule set differs from the others. A band is a closed range of
// discharge values (the leading-integer value of the discharge date, YYYYMMDD);
// the last band is open upward. Values below the first band, and the values
// between two bands (month and day 0931 to 1000, no calendar date), belong to
// no band.
//
// Adding a rule set: close the last band, add a row here and its enumerator in
// rule_set.h, and give table rows their ranges (docs/adding-a-rule-set.md).
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "src/grouper/rule_set.h"

namespace rehabcmg {

struct DateBand {
  std::int32_t first;
  std::int32_t last;
  std::string_view version;  // reported as grouper_version
  RuleSet rule_set;
  CodeSystem code_system;    // whose tier tables the tier search uses
  int diagnosis_fields;      // diagnosis fields read, from R24A: 10 (to R24J) or 25
  bool caret_ends_list;      // a field beginning with "^" ends the diagnosis list
  Scoring scoring;           // the motor scoring and with it the CMG table
};

// clang-format off
inline constexpr DateBand date_bands[] = {
  // first      last       version  rule set  codes                  fields  "^" ends  scoring
  {20100701, 20100930,  "2.40",  v240,  CodeSystem::icd9_cm,   10,  false,  Scoring::weighted},
  {20101001, 20110930,  "2.50",  v250,  CodeSystem::icd9_cm,   10,  false,  Scoring::weighted},
  {20111001, 20140930,  "2.60",  v260,  CodeSystem::icd9_cm,   10,  false,  Scoring::weighted},
  {20141001, 20150930,  "2.70",  v270,  CodeSystem::icd9_cm,   25,  true,   Scoring::weighted},
  {20151001, 20160930,  "2.82",  v282,  CodeSystem::icd10_cm,  25,  true,   Scoring::weighted},
  {20161001, 20170930,  "2.90",  v290,  CodeSystem::icd10_cm,  25,  true,   Scoring::weighted},
  {20171001, 20180930,  "3.00",  v300,  CodeSystem::icd10_cm,  25,  true,   Scoring::weighted},
  {20181001, 20190930,  "3.10",  v310,  CodeSystem::icd10_cm,  25,  true,   Scoring::weighted},
  {20191001, INT32_MAX, "4.00",  v400,  CodeSystem::icd10_cm,  25,  true,   Scoring::section_gg},
};
// clang-format on

// Band tables hold their bands in date order without overlap, one rule set
// each in enumerator order, versions of four characters that differ, the last
// band open upward, and a diagnosis scan of 10 or 25 fields.
constexpr bool bands_are_consistent(std::span<const DateBand> bands) {
  if (bands.empty() || bands.back().last != INT32_MAX) return false;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const DateBand& band = bands[i];
    if (band.first > band.last || band.version.size() != 4) return false;
    if (static_cast<std::size_t>(band.rule_set) != i || band.rule_set == RuleSet::open) return false;
    if (band.diagnosis_fields != 10 && band.diagnosis_fields != 25) return false;
    if (i > 0 && bands[i - 1].last >= band.first) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (bands[j].version == band.version) return false;
    }
  }
  return true;
}
static_assert(std::size(date_bands) == kRuleSetCount);
static_assert(bands_are_consistent(date_bands));

// Discharges before this value cannot be grouped (return code 3).
inline constexpr std::int32_t kEarliestDischarge = date_bands[0].first;

// The band of a discharge value, or nullptr when it lies in none.
constexpr const DateBand* band_of(std::span<const DateBand> bands, std::int32_t discharge) {
  for (const DateBand& band : bands) {
    if (band.first <= discharge && discharge <= band.last) return &band;
  }
  return nullptr;
}

constexpr const DateBand* band_of(std::int32_t discharge) { return band_of(date_bands, discharge); }

// The band whose scoring applies to a discharge value: its own band or, between
// two bands, the band before it; nullptr below the first band.
constexpr const DateBand* scoring_band_of(std::span<const DateBand> bands, std::int32_t discharge) {
  const DateBand* found = nullptr;
  for (const DateBand& band : bands) {
    if (band.first <= discharge) found = &band;
  }
  return found;
}

}  // namespace rehabcmg
