// Typed table cells (numbers, dates, logical values) turned into item text by
// the one rule every host shares: whole numbers become their digits, dates
// become YYYYMMDD in date items, and whatever would lose or change a value
// (a number that is not whole, any number in a code item, a date in an item
// that is no date, a logical value) makes the row unusable with a message
// that says how to read the column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/table_input/item_values.h"

namespace rehabcmg::table_input {

// Room for the text of any typed cell that can be placed.
inline constexpr std::size_t kTypedTextSize = 32;

enum class TypedCell { missing, text, unusable };

// The size in bytes of one cell of a typed column's type; 0 for text cells and
// unknown types.
std::size_t cell_size(std::int32_t type);

// The typed cell of row `row`: at data + row * stride, a stride of 0 being
// the type's size.
template <typename T>
[[gnu::always_inline]] inline T cell_value(const rehabcmg_typed_column& column, std::size_t row) {
  const std::size_t stride = column.stride == 0 ? sizeof(T) : column.stride;
  T value;
  std::memcpy(&value, static_cast<const char*>(column.data) + row * stride, sizeof value);
  return value;
}

// The missing markers of the hosts: R's NA in 32-bit integers and logical
// values, NaT (INT64_MIN) in numpy's 64-bit cells, and in doubles every NaN
// for numpy and pandas, only R's NA (a NaN whose low word is 1954) for R.
[[gnu::always_inline]] inline bool int32_missing(const rehabcmg_typed_column& column, std::int32_t value) {
  return column.missing == REHABCMG_MISSING_R && value == std::numeric_limits<std::int32_t>::min();
}
[[gnu::always_inline]] inline bool int64_missing(const rehabcmg_typed_column& column, std::int64_t value) {
  return column.missing == REHABCMG_MISSING_NAN && value == std::numeric_limits<std::int64_t>::min();
}
[[gnu::always_inline]] inline bool double_missing(const rehabcmg_typed_column& column, double value) {
  if (value == value) return false;
  if (column.missing == REHABCMG_MISSING_NAN) return true;
  if (column.missing != REHABCMG_MISSING_R) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0xffffffffU) == 1954;
}

// Whether row `row` of a column is missing by its validity bitmap.
[[gnu::always_inline]] inline bool marked_missing(const std::uint8_t* validity, std::size_t row) {
  return validity != nullptr && ((validity[row >> 3] >> (row & 7)) & 1) == 0;
}

namespace digits_detail {
// "00" to "99", two characters a pair: numbers are written two digits a step.
inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// How many decimal digits `value` has (1 for 0).
[[gnu::always_inline]] inline std::size_t digit_count(std::uint64_t value) {
  std::size_t count = 1;
  for (std::uint64_t bound = 10; count < 20 && value >= bound; bound *= 10) ++count;
  return count;
}
}  // namespace digits_detail

// Writes the decimal digits of `value` (a "-" first when negative) and a NUL
// to `buffer`, which holds kTypedTextSize bytes; returns how many digits and
// signs. By hand, two digits a step: a table of numbers makes one such call
// per cell, most of them a score of one or two digits or a date of eight.
[[gnu::always_inline]] inline std::size_t write_digits(std::int64_t value, char* buffer) {
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::size_t at = 0;
  if (value < 0) buffer[at++] = '-';
  const std::size_t count = digits_detail::digit_count(magnitude);
  char* const end = buffer + at + count;
  char* write = end;
  while (magnitude >= 100) {
    write -= 2;
    std::memcpy(write, digits_detail::kPairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    write -= 2;
    std::memcpy(write, digits_detail::kPairs + 2 * magnitude, 2);
  } else {
    *--write = static_cast<char>('0' + magnitude);
  }
  *end = '\0';
  return at + count;
}

// Whether an item's cells may be numbers: all but the impairment group and
// the diagnosis codes, whose codes lose their form as numbers.
bool takes_numbers(int field);

// Reads the typed (not text) cell of row `row` for item `field`: missing, its
// text in `buffer` (then `text` views it), or unusable with `error` filled.
TypedCell typed_cell_text(const rehabcmg_typed_column& column, std::size_t row, int field,
                          char (&buffer)[kTypedTextSize], std::string_view& text, RowError& error);

// Reads a number written in decimal (a REHABCMG_CELLS_DECIMAL_TEXT cell, its
// blanks dropped, not empty) for item `field`, exactly: its text in `buffer`,
// or unusable with `error` filled.
TypedCell decimal_text(std::string_view written, int field, char (&buffer)[kTypedTextSize], std::string_view& text,
                       RowError& error);

}  // namespace rehabcmg::table_input
