// What each of the 66 items holds: its kind and a label in words, by field of
// xml_field_map. The library publishes this with the layout, so that hosts,
// forms and checks read the items from one place.
#pragma once

#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/record_layout.h"

namespace rehabcmg {

// Row i describes xml_field_map[i]; the array holds exactly kFieldCount rows, and
// catalog_is_consistent checks each one against its layout row.
struct ItemDescription {
  // One of the five REHABCMG_ITEM_ values that item_kind_name names; any other value fails
  // catalog_is_consistent.
  std::int32_t kind;  // enum rehabcmg_item_kind
  // Must not be empty. The comorbid-condition numbers follow R24A to R24Y, though the record
  // splits them: R24K comes after R40.
  std::string_view label;
};

// clang-format off
inline constexpr ItemDescription item_descriptions[kFieldCount] = {
    {REHABCMG_ITEM_IDENTITY, "assessment system code"},
    {REHABCMG_ITEM_IDENTITY, "transaction type code"},
    {REHABCMG_ITEM_DATE, "birth date"},
    {REHABCMG_ITEM_DATE, "admission date"},
    {REHABCMG_ITEM_IMPAIRMENT_GROUP, "impairment group"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 1"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 2"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 3"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 4"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 5"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 6"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 7"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 8"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 9"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 10"},
    {REHABCMG_ITEM_SCORE, "eating, admission"},
    {REHABCMG_ITEM_SCORE, "grooming, admission"},
    {REHABCMG_ITEM_SCORE, "bathing, admission"},
    {REHABCMG_ITEM_SCORE, "dressing upper body, admission"},
    {REHABCMG_ITEM_SCORE, "dressing lower body, admission"},
    {REHABCMG_ITEM_SCORE, "toileting, admission"},
    {REHABCMG_ITEM_SCORE, "bladder, admission"},
    {REHABCMG_ITEM_SCORE, "bowel, admission"},
    {REHABCMG_ITEM_SCORE, "bed, chair, wheelchair transfer, admission"},
    {REHABCMG_ITEM_SCORE, "toilet transfer, admission"},
    {REHABCMG_ITEM_SCORE, "walk or wheelchair, admission"},
    {REHABCMG_ITEM_SCORE, "stairs, admission"},
    {REHABCMG_ITEM_SCORE, "comprehension, admission"},
    {REHABCMG_ITEM_SCORE, "expression, admission"},
    {REHABCMG_ITEM_SCORE, "social interaction, admission"},
    {REHABCMG_ITEM_SCORE, "problem solving, admission"},
    {REHABCMG_ITEM_SCORE, "memory, admission"},
    {REHABCMG_ITEM_DATE, "discharge date"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 11"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 12"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 13"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 14"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 15"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 16"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 17"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 18"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 19"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 20"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 21"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 22"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 23"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 24"},
    {REHABCMG_ITEM_DIAGNOSIS_CODE, "comorbid condition 25"},
    {REHABCMG_ITEM_SCORE, "eating, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "oral hygiene, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "toileting hygiene, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "shower or bathe self, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "upper body dressing, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "lower body dressing, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "putting on and taking off footwear, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "sit to lying, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "lying to sitting on side of bed, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "sit to stand, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "chair, bed-to-chair transfer, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "toilet transfer, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "walk 10 feet, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "walk 50 feet with two turns, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "walk 150 feet, admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "1 step (curb), admission (Section GG)"},
    {REHABCMG_ITEM_SCORE, "bladder continence (H0350)"},
    {REHABCMG_ITEM_SCORE, "bowel continence (H0400)"},
};
// clang-format on

constexpr std::string_view item_kind_name(std::int32_t kind) {
  // An unknown kind gives the empty string, which catalog_is_consistent treats as a failure.
  switch (kind) {
    case REHABCMG_ITEM_IDENTITY: return "identity";
    case REHABCMG_ITEM_DATE: return "date";
    case REHABCMG_ITEM_IMPAIRMENT_GROUP: return "impairment group";
    case REHABCMG_ITEM_DIAGNOSIS_CODE: return "diagnosis code";
    case REHABCMG_ITEM_SCORE: return "score";
    default: return "";
  }
}

// field must be a 0-based index below kFieldCount; for example, field 32 (R40) gives
// REHABCMG_ITEM_DATE.
constexpr std::int32_t item_kind(int field) { return item_descriptions[field].kind; }

// The kinds agree with the layout: dates and codes are 8 positions, scores 1
// or 2, the impairment group is R21A, and the diagnosis codes are the R24s.
constexpr bool catalog_is_consistent() {
  // Each catalog row is checked against the layout row at the same index. If one table is shifted
  // a row against the other, a kind lands on a field of the wrong name or length.
  for (int i = 0; i < kFieldCount; ++i) {
    const std::string_view name = xml_field_map[i].name;
    const std::int32_t length = xml_field_map[i].length;
    const ItemDescription& d = item_descriptions[i];
    if (d.label.empty() || item_kind_name(d.kind).empty()) return false;
    // True only for a four-character name starting with R24, so R24A to R24Y match and R21A and
    // R39AA do not.
    const bool r24 = name.size() == 4 && name.substr(0, 3) == "R24";
    // The diagnosis-code kind and an R24 name must go together both ways, so all 25 R24 fields,
    // and no others, carry that kind.
    if ((d.kind == REHABCMG_ITEM_DIAGNOSIS_CODE) != r24) return false;
    // Exactly one field, R21A, may be the impairment group.
    if ((d.kind == REHABCMG_ITEM_IMPAIRMENT_GROUP) != (name == "R21A")) return false;
    // Dates and R24 codes must span 8 positions; identity fields such as ASMT_SYS_CD, of length
    // 10, have no length check.
    if ((d.kind == REHABCMG_ITEM_DATE || r24) && length != 8) return false;
    // A score spans 1 or 2 positions: 1 for H0350 and H0400, 2 for the others.
    if (d.kind == REHABCMG_ITEM_SCORE && length > 2) return false;
  }
  return true;
}
// Evaluated at compile time, so any mismatch between the catalog and the layout stops the build.
static_assert(catalog_is_consistent());
// catalog_is_consistent does not require R6, R12 or R40 to be dates, since an identity kind there
// would pass it. These three rows are therefore pinned by index and by name.
static_assert(item_descriptions[2].kind == REHABCMG_ITEM_DATE && xml_field_map[2].name == "R6" &&
              item_descriptions[3].kind == REHABCMG_ITEM_DATE && xml_field_map[3].name == "R12" &&
              item_descriptions[32].kind == REHABCMG_ITEM_DATE && xml_field_map[32].name == "R40");

}  // namespace rehabcmg
