// ICD-10-CM conditional tier rows, rule sets 2.82 to 4.00.
//
// Each row is {code, tier, RIC exclusion list, first rule set, last rule set}.
// A conditional code counts on its own unless a pair row holding it is present
// in full but excluded for the patient's RIC. The same 48 rows serve every
// rule set, in search order.
#pragma once

#include "src/grouper/tiering/tables/tier_row.h"

namespace rehabcmg::tiering {

inline constexpr TierConditionalRow icd10_conditional_rows[] = {
  {"B39.4^^^", 'D', "15",     v282, open},
  {"B39.5^^^", 'D', " ",      v282, open},
  {"B39.9^^^", 'D', "15",     v282, open},
  {"E08.21^^", 'D', " ",      v282, open},
  {"E08.40^^", 'D', "06",     v282, open},
  {"E08.51^^", 'D', " ",      v282, open},
  {"E08.65^^", 'D', " ",      v282, open},
  {"E08.69^^", 'D', " ",      v282, open},
  {"E09.21^^", 'D', " ",      v282, open},
  {"E09.40^^", 'D', "06",     v282, open},
  {"E09.51^^", 'D', " ",      v282, open},
  {"E09.69^^", 'D', " ",      v282, open},
  {"E10.21^^", 'D', " ",      v282, open},
  {"E10.311^", 'D', " ",      v282, open},
  {"E10.319^", 'D', " ",      v282, open},
  {"E10.36^^", 'D', " ",      v282, open},
  {"E10.39^^", 'D', " ",      v282, open},
  {"E10.40^^", 'D', "06",     v282, open},
  {"E10.51^^", 'D', " ",      v282, open},
  {"E10.65^^", 'D', " ",      v282, open},
  {"E10.69^^", 'D', " ",      v282, open},
  {"E11.21^^", 'D', " ",      v282, open},
  {"E11.311^", 'D', " ",      v282, open},
  {"E11.319^", 'D', " ",      v282, open},
  {"E11.36^^", 'D', " ",      v282, open},
  {"E11.39^^", 'D', " ",      v282, open},
  {"E11.40^^", 'D', "06",     v282, open},
  {"E11.51^^", 'D', " ",      v282, open},
  {"E11.65^^", 'D', " ",      v282, open},
  {"E11.69^^", 'D', " ",      v282, open},
  {"G02.^^^^", 'D', "03, 05", v282, open},
  {"I26.90^^", 'D', "15",     v282, open},
  {"I26.99^^", 'D', "15",     v282, open},
  {"I39.^^^^", 'D', "14",     v282, open},
  {"J17.^^^^", 'D', "15",     v282, open},
  {"K25.0^^^", 'D', " ",      v282, open},
  {"K25.1^^^", 'D', " ",      v282, open},
  {"K25.2^^^", 'D', " ",      v282, open},
  {"K25.4^^^", 'D', " ",      v282, open},
  {"K25.5^^^", 'D', " ",      v282, open},
  {"K25.6^^^", 'D', " ",      v282, open},
  {"K26.0^^^", 'D', " ",      v282, open},
  {"K26.1^^^", 'D', " ",      v282, open},
  {"K26.2^^^", 'D', " ",      v282, open},
  {"K26.4^^^", 'D', " ",      v282, open},
  {"K26.5^^^", 'D', " ",      v282, open},
  {"K26.6^^^", 'D', " ",      v282, open},
  {"T80.0XXA", 'D', "03",     v282, open},
};

}  // namespace rehabcmg::tiering
