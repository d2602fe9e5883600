// Assessments held as tables: one value per IRF-PAI item, named by the item.
// A table value is the item's value, not a slice of the record: blanks (spaces
// and tabs) around it are dropped, and it is placed left-aligned where the
// grouper reads that item. An empty or missing value leaves the item blank; a
// value longer than the positions read for it makes the row unusable rather
// than being cut or running into the next field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/assessment.h"
#include "src/grouper/record_layout.h"

namespace rehabcmg::table_input {

// The positions where the grouper reads an item, 1-based. They are the field's
// own, except for the impairment group (R21A), whose code is read from the 7
// positions 722 to 728: a table holds "04.2211" where a record holds "  04.2211".
struct ItemSlot {
  std::int32_t position;
  std::int32_t length;
};

inline constexpr int kImpairmentGroupField = 4;  // R21A in xml_field_map
inline constexpr ItemSlot kImpairmentGroupSlot{722, 7};
static_assert(xml_field_map[kImpairmentGroupField].name == "R21A");

constexpr ItemSlot item_slot(int field) {
  if (field == kImpairmentGroupField) return kImpairmentGroupSlot;
  return {xml_field_map[field].position, xml_field_map[field].length};
}

// Returned for a row that cannot be used.
inline constexpr std::int32_t kUnusableRow = REHABCMG_UNUSABLE_INPUT;

// Why a row cannot be used; it names the item and shows the value.
struct RowError {
  char description[REHABCMG_MESSAGE_SIZE];
};

// The fields of an assessment whose every item is blank: where a row's
// values are placed.
extern const Assessment kBlankAssessment;

// Fills `error` for an item named by two columns (or given twice in one call).
void describe_repeated_item(int field, RowError& error);

}  // namespace rehabcmg::table_input
