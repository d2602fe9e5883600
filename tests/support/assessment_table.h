// Assessments as table rows for tests and benchmarks: the value of each of the
// 66 items that a fixed-width record holds, read from where the grouper reads
// it, and the record that a row of values stands for.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "src/grouper/record.h"
#include "src/grouper/record_layout.h"
#include "src/table_input/value_placement.h"

namespace rehabcmg::testing {

using ItemRow = std::array<std::string, kFieldCount>;

// The value of every item of `record`, without the blanks around it.
inline ItemRow item_row(std::string_view record) {
  ItemRow row;
  for (int field = 0; field < kFieldCount; ++field) {
    const table_input::ItemSlot slot = table_input::item_slot(field);
    const std::size_t start = static_cast<std::size_t>(slot.position - 1);
    const std::string_view text = start < record.size() ? record.substr(start, slot.length) : std::string_view();
    row[static_cast<std::size_t>(field)] = std::string(table_input::trim_blanks(text));
  }
  return row;
}

// The record holding each value left-aligned in its item's positions.
inline std::string record_of(const ItemRow& row) {
  std::string record(kGroupedLength, ' ');
  for (int field = 0; field < kFieldCount; ++field) {
    const table_input::ItemSlot slot = table_input::item_slot(field);
    const std::string& value = row[static_cast<std::size_t>(field)];
    record.replace(static_cast<std::size_t>(slot.position - 1), value.size(), value);
  }
  return record;
}

// The item names in record order, as a table's header names its columns.
inline std::vector<std::string> item_names() {
  std::vector<std::string> names;
  for (const FieldLayout& field : xml_field_map) names.emplace_back(field.name);
  return names;
}

}  // namespace rehabcmg::testing
