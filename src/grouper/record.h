// The fixed-width assessment record and the routines that read and write it.
//
// Positions are counted from 1. The grouper reads 66 fields and no position
// after kGroupedLength.
#pragma once

#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg {

inline constexpr int kGroupedLength = REHABCMG_RECORD_LENGTH;  // highest position the grouper reads

// A record as the grouper sees it: positions past the end of `text` read as blanks.
// Callers cut `text` at its first NUL (a C string ends there).
struct RecordView {
  std::string_view text;
};

// Copies `length` characters starting at 1-based `position` into dest[0..length-1]
// and writes a NUL at dest[length]. Positions past the end of the record read as
// blanks.
void field_get(RecordView record, char* dest, int position, int length);

// Copies value[0..length-1] into the record starting at 1-based `position`.
// Writes no terminator and touches nothing outside the range.
void field_put(char* record, const char* value, int position, int length);

// Removes every blank among the first 8 characters of an 8-character code and
// NUL-terminates the rest in place; a NUL among the 8 ends the code there.
void strip_blanks(char* code);

// The leading-integer rule for every numeric text of the system: skip leading
// white space (C locale), take one optional sign, then decimal digits up to the
// first other character. Text without digits reads 0. Values that would not fit
// 32 bits saturate (no field of the record is long enough to reach them).
constexpr std::int32_t leading_integer(std::string_view text) {
  std::size_t i = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 10'000'000'000) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// Same rule over an extracted field: all of its characters. A NUL would end the
// number like any other character that is neither white space nor a digit.
template <std::size_t N>
constexpr std::int32_t leading_integer(const char (&field)[N]) {
  return leading_integer(std::string_view(field, N - 1));
}

}  // namespace rehabcmg
