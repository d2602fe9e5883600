// Which column of a table holds each item, found once per table from the
// column names. Names are matched exactly, case included; a name that is no
// item is ignored. An item named by two columns makes every row unusable, since
// neither column can be preferred without losing the other's values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/grouper/field_index.h"
#include "src/grouper/record_layout.h"
#include "src/table_input/item_values.h"

namespace rehabcmg::table_input {

inline constexpr std::size_t kNoColumn = SIZE_MAX;

struct ItemColumns {
  std::array<std::size_t, kFieldCount> column;  // by field; kNoColumn when no column names it
  int repeated_field = -1;                      // the first item named twice, or -1
  std::size_t item_count = 0;                   // the columns that name an item
};

// `name_of(i)` gives the name of column i, or nothing for a column without one.
template <typename NameOf>
ItemColumns find_item_columns(std::size_t column_count, NameOf name_of) {
  ItemColumns found;
  found.column.fill(kNoColumn);
  for (std::size_t i = 0; i < column_count; ++i) {
    const std::optional<std::string_view> name = name_of(i);
    if (!name) continue;
    const FieldLayout* field = find_field(*name);
    if (field == nullptr) continue;
    const auto index = static_cast<std::size_t>(field - xml_field_map);
    if (found.column[index] != kNoColumn) {
      if (found.repeated_field < 0) found.repeated_field = static_cast<int>(index);
      continue;
    }
    found.column[index] = i;
    ++found.item_count;
  }
  return found;
}

}  // namespace rehabcmg::table_input
