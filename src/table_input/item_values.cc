/*
 * Checks at compile time that the item slots fit the record, and words the errors that make a
 * table row unusable. describe_value builds their shared form, the item's name, the shown value
 * and then the problem, and each describe function supplies the problem text. kBlankAssessment
 * holds the fields of an all-blank record, the starting point that a row's values are placed over.
 */
#include "src/table_input/item_values.h"

#include <cstdio>
#include <cstring>

#include "src/grouper/record.h"
#include "src/table_input/shown_value.h"
#include "src/table_input/value_placement.h"

namespace rehabcmg::table_input {
namespace {

// The slots of the 66 items lie inside the record and apart from each other.
constexpr bool slots_are_consistent() {
  // Each slot must start at 1 or later and end within the record, and start after the previous one
  // ends: a slot at 10 of length 3 covers 10 to 12, so the next must start at 13 or later. This
  // also requires the fields to be in position order.
  for (int i = 0; i < kFieldCount; ++i) {
    const ItemSlot slot = item_slot(i);
    if (slot.position < 1 || slot.length < 1 ||
        slot.position + slot.length - 1 > REHABCMG_RECORD_LENGTH) {
      return false;
    }
    if (i > 0) {
      const ItemSlot before = item_slot(i - 1);
      if (before.position + before.length > slot.position) return false;
    }
  }
  return true;
}
static_assert(slots_are_consistent());

void describe_value(int field, std::string_view value, const char* problem, RowError& error) {
  std::size_t used = 0;
  const std::size_t size = sizeof error.description;
  const std::string_view name = xml_field_map[field].name;
  int n = std::snprintf(error.description, size, "%.*s value ", static_cast<int>(name.size()), name.data());
  // A negative snprintf result counts as nothing written, so the shown value and the problem still
  // follow in order.
  used = n > 0 ? static_cast<std::size_t>(n) : 0;
  append_shown_value(error.description, size, used, value);
  std::snprintf(error.description + used, size - used, " %s", problem);
}

}  // namespace

void describe_nul_inside(int field, std::string_view value, RowError& error) {
  describe_value(field, value, "holds a NUL byte before other characters", error);
}

void describe_too_long(int field, std::string_view value, RowError& error) {
  char problem[96];
  std::snprintf(problem, sizeof problem, "is %zu bytes long; the grouper reads %d for this item", value.size(),
                item_slot(field).length);
  describe_value(field, value, problem, error);
}

// A record of spaces run through extract_fields once, at static initialization, so every row
// starts from the same blank fields.
const Assessment kBlankAssessment = [] {
  Assessment fields;
  char record[REHABCMG_RECORD_LENGTH];
  std::memset(record, ' ', sizeof record);
  extract_fields(RecordView{std::string_view(record, sizeof record)}, fields);
  return fields;
}();


void describe_repeated_item(int field, RowError& error) {
  const std::string_view name = xml_field_map[field].name;
  std::snprintf(error.description, sizeof error.description, "the item %.*s is given twice",
                static_cast<int>(name.size()), name.data());
}

}  // namespace rehabcmg::table_input
