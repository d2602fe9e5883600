// What the names of a table's columns say: which columns are items, which
// look like an item without naming it (a near miss, never ignored without a
// word), which name an item a second time, and whether any names an item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::table_input {

// The item a column name spells once what spreadsheets and data-frame readers
// add or change is disregarded: case, blanks, quotes around it, a UTF-8
// byte-order mark before it, the marks ".", "-" and "_", a suffix such as
// ".1", "_2", ".x" or "_y" (added to repeated names), and a prefix ending in
// "." (a table's name). The field index, or -1. Used only for warnings: a
// column is read only under its exact name.
int near_miss_field(std::string_view name);

// Classifies column `name`; `seen[field]` records the items named before it.
// Fills `match` (warning included).
void match_column(std::string_view name, bool* seen, rehabcmg_column_match& match);

// Why a table with no item column cannot be read; `near_misses` counts the
// columns that are near misses, `example` one of them (shown in the message).
void describe_no_item(std::size_t near_misses, std::string_view example, int example_field, char* message,
                      std::size_t size);

}  // namespace rehabcmg::table_input
