// The discharge-date bands. Each band is a closed range of discharge values
// (the leading-integer value of the discharge date, YYYYMMDD) and chooses one
// rule set. Values below the first band, and the values between two bands (month
// and day 0931 to 1000, no calendar date), belong to no band.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "src/grouper/rule_set.h"

namespace rehabcmg {

struct DateBand {
  std::int32_t first;
  std::int32_t last;
  std::string_view version;
  RuleSet rule_set;
};

inline constexpr DateBand date_bands[] = {
    {20100701, 20100930, "2.40", v240},
    {20101001, 20110930, "2.50", v250},
    {20111001, 20140930, "2.60", v260},
    {20141001, 20150930, "2.70", v270},
    {20151001, 20160930, "2.82", v282},
    {20161001, 20170930, "2.90", v290},
    {20171001, 20180930, "3.00", v300},
    {20181001, 20190930, "3.10", v310},
    {20191001, INT32_MAX, "4.00", v400},
};
static_assert(std::size(date_bands) == kRuleSetCount);

// First discharge value of the Section GG era; everything below is weighted.
inline constexpr std::int32_t kSectionGgEraStart = 20191001;
// Discharges before this value cannot be grouped (return code 3).
inline constexpr std::int32_t kEarliestDischarge = 20100701;

// The band of a discharge value, or nullptr when it lies in none.
constexpr const DateBand* band_of(std::int32_t discharge) {
  for (const DateBand& band : date_bands) {
    if (band.first <= discharge && discharge <= band.last) return &band;
  }
  return nullptr;
}

}  // namespace rehabcmg
