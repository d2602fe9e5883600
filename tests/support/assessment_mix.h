// A realistic mix of assessment records for benchmarks and tests: discharges in every
// band, every RIC, ordinary scores, and 5 to 25 diagnosis codes per record of
// which most stand in no tier table, as in real data.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/classification/ric_table.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/record.h"
#include "src/grouper/record_layout.h"
#include "src/grouper/field_index.h"
#include "src/grouper/tiering/tables/icd10_conditional_rows.h"
#include "src/grouper/tiering/tables/icd10_pair_rows.h"
#include "src/grouper/tiering/tables/icd10_tier_rows.h"
#include "src/grouper/tiering/tables/icd9_tier_rows.h"

namespace rehabcmg::testing {

inline void put(std::string& record, std::string_view element, const std::string& value) {
  const FieldLayout* field = find_field(element);
  record.replace(static_cast<std::size_t>(field->position - 1), value.size(), value);
}

inline std::vector<std::string> assessment_mix(std::size_t count, std::uint32_t seed = 20261211) {
  // The diagnosis and scored items, in the order the library lists them
  // (R24A to R24Y; the weighted items, then Section GG, then H0350 and
  // H0400, which are single characters and left out).
  std::vector<std::string> kDiagnosisElements, kScoreElements;
  std::size_t item_count = 0;
  const rehabcmg_item* items = rehabcmg_items(&item_count);
  for (std::size_t i = 0; i < item_count; ++i) {
    if (items[i].kind == REHABCMG_ITEM_DIAGNOSIS_CODE) kDiagnosisElements.push_back(items[i].name);
    if (items[i].kind == REHABCMG_ITEM_SCORE && items[i].length == 2) kScoreElements.push_back(items[i].name);
  }

  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto two_digits = [](unsigned v) { return std::string{char('0' + v / 10 % 10), char('0' + v % 10)}; };

  std::vector<std::string> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string record(kGroupedLength, ' ');
    const DateBand& band = date_bands[pick(std::size(date_bands))];
    // Two weeks into the band (band 2.60 spans three years).
    const std::int32_t first = band.first + (band.rule_set == v260 ? 10000 * static_cast<std::int32_t>(pick(3)) : 0);
    const int year = first / 10000;
    const std::string discharge = std::to_string(first + 14);
    const std::string admission = std::to_string(first + 1);
    const std::string birth = std::to_string(year - 40 - static_cast<int>(pick(55))) +
                              two_digits(1 + static_cast<unsigned>(pick(12))) + "14";
    put(record, "ASMT_SYS_CD", "IRF-PAI");
    put(record, "TRANS_TYPE_CD", "1");
    put(record, "R6", birth);
    put(record, "R12", admission);
    put(record, "R40", discharge);
    put(record, "R21A", "  " + std::string(classification::ric_table[pick(std::size(classification::ric_table))].impairment_group));
    for (const std::string& element : kScoreElements) put(record, element, two_digits(1 + static_cast<unsigned>(pick(6))));
    put(record, "H0350", std::to_string(pick(6)));
    put(record, "H0400", std::to_string(pick(5)));

    const bool icd9 = band.code_system == CodeSystem::icd9_cm;
    const std::size_t codes = 5 + pick(21);
    for (std::size_t slot = 0; slot < codes; ++slot) {
      std::string code;
      const std::size_t draw = pick(100);
      if (draw < 12) {  // a code of the single-code tables
        code = icd9 ? std::string(tiering::icd9_tier_rows[pick(std::size(tiering::icd9_tier_rows))].code)
                    : std::string(tiering::icd10_tier_rows[pick(std::size(tiering::icd10_tier_rows))].code);
      } else if (draw < 15 && !icd9) {  // a code of the paired or conditional tables
        code = draw < 14 ? std::string(tiering::icd10_pair_rows[pick(std::size(tiering::icd10_pair_rows))].code_b)
                         : std::string(tiering::icd10_conditional_rows[pick(std::size(tiering::icd10_conditional_rows))].code);
      } else if (icd9) {  // an ordinary code in no table
        code = std::to_string(700 + pick(100)) + "." + std::to_string(pick(100));
      } else {
        code = std::string{char('L' + pick(4))} + two_digits(static_cast<unsigned>(pick(100))) + "." +
               std::to_string(pick(10));
        code.resize(8, '^');
      }
      put(record, kDiagnosisElements[slot], code);
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace rehabcmg::testing
