// How a table's columns are bound to the grouper's items: found once per
// table, then used for every row, by the library's grouping, explain and check
// functions and by the command's table rows alike. A row's cells are placed
// through place_cell, whatever holds them: a column of text, a typed column,
// or a cell the command split from a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/assessment.h"
#include "src/table_input/item_columns.h"
#include "src/table_input/item_values.h"
#include "src/table_input/typed_cells.h"
#include "src/table_input/value_placement.h"

namespace rehabcmg::table_input {

template <typename Column>
ItemColumns columns_of(const Column* columns, size_t column_count) {
  return find_item_columns(column_count, [columns](size_t i) {
    const char* name = columns[i].name;
    return name == nullptr ? std::nullopt : std::optional<std::string_view>(name);
  });
}

[[gnu::always_inline]] inline std::string_view cell_of(const rehabcmg_column& column, size_t row) {
  if (column.values != nullptr) {
    const char* value = column.values[row];
    if (value == nullptr) return {};
    if (column.lengths != nullptr) return {value, column.lengths[row]};
    return value;
  }
  if (column.cells != nullptr) {
    const size_t stride = column.stride == 0 ? column.width : column.stride;
    return {column.cells + row * stride, column.width};
  }
  return {};
}

// The text layouts of a typed column, as a column of text.
[[gnu::always_inline]] inline rehabcmg_column text_layout(const rehabcmg_typed_column& column) {
  return {column.name, column.values, column.lengths, column.cells, column.width, column.stride};
}

// Places the cell of row `row` of a column in `fields`, as the item `field`;
// false, with `error` filled, when the row cannot be used. A split row's cells
// are each a column of one row.
[[gnu::always_inline]] inline bool place_cell(std::string_view cell, size_t /*row*/, int field, Assessment& fields,
                                              RowError& error) {
  return place_value(field, cell, fields, error);
}

// One assessment given as item names and values: value i is a column of one
// row, NULL reading as a missing value.
[[gnu::always_inline]] inline bool place_cell(const char* value, size_t /*row*/, int field, Assessment& fields,
                                              RowError& error) {
  return place_value(field, value == nullptr ? std::string_view() : std::string_view(value), fields, error);
}

[[gnu::always_inline]] inline bool place_cell(const rehabcmg_column& column, size_t row, int field,
                                              Assessment& fields, RowError& error) {
  return place_value(field, cell_of(column, row), fields, error);
}

[[gnu::always_inline]] inline bool place_cell(const rehabcmg_typed_column& column, size_t row, int field,
                                              Assessment& fields, RowError& error) {
  if (column.type == REHABCMG_CELLS_TEXT) {
    if (marked_missing(column.validity, row)) return true;
    return place_value(field, cell_of(text_layout(column), row), fields, error);
  }
  char buffer[kTypedTextSize];
  std::string_view text;
  if (column.type == REHABCMG_CELLS_DECIMAL_TEXT) {
    if (marked_missing(column.validity, row)) return true;
    const std::string_view written = trim_blanks(cell_of(text_layout(column), row));
    if (written.empty()) return true;
    if (decimal_text(written, field, buffer, text, error) == TypedCell::unusable) {
      return false;
    }
    return place_value(field, text, fields, error);
  }
  switch (typed_cell_text(column, row, field, buffer, text, error)) {
    case TypedCell::missing: return true;
    case TypedCell::text: return place_value(field, text, fields, error);
    case TypedCell::unusable: return false;
  }
  return false;
}

// The items a table has columns for, each with its column: found once per
// call, so that each row goes through these alone.
struct Bindings {
  int field[kFieldCount];
  size_t column[kFieldCount];
  int count = 0;
  int repeated_field = -1;
};

inline Bindings bindings_of(const ItemColumns& items) {
  Bindings b;
  b.repeated_field = items.repeated_field;
  for (int field = 0; field < kFieldCount; ++field) {
    const size_t column = items.column[static_cast<size_t>(field)];
    if (column == kNoColumn) continue;
    b.field[b.count] = field;
    b.column[b.count] = column;
    ++b.count;
  }
  return b;
}

// Whether the rows of a table are unusable because it names an item twice:
// true, with `error` filled, for every one of its rows alike.
inline bool item_repeated(const Bindings& bound, RowError& error) {
  if (bound.repeated_field < 0) return false;
  describe_repeated_item(bound.repeated_field, error);
  return true;
}

// Fills `fields` with row `row` of a table. False, with `error` filled, for a
// row that cannot be used. The values of one assessment given as item names
// and values are a one-row table whose column i holds values[i].
template <typename Column>
bool fill_row(const Bindings& bound, const Column* columns, size_t row, Assessment& fields, RowError& error) {
  if (item_repeated(bound, error)) return false;
  fields = kBlankAssessment;
  for (int i = 0; i < bound.count; ++i) {
    if (!place_cell(columns[bound.column[i]], row, bound.field[i], fields, error)) return false;
  }
  return true;
}

}  // namespace rehabcmg::table_input
