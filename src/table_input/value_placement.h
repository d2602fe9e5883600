// Placing one table value in the fields of an assessment. A row places up to
// 66 values of a few bytes each, so this is inline, and values are read and
// copied as machine words rather than through a library call each.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "src/grouper/assessment.h"
#include "src/table_input/item_values.h"

namespace rehabcmg::table_input {

// Fill `error` for the values place_value refuses: one that holds bytes other
// than NUL after a NUL byte (shown whole), and one longer than its item's slot
// (shown without the blanks around it).
void describe_nul_inside(int field, std::string_view value, RowError& error);
void describe_too_long(int field, std::string_view value, RowError& error);

namespace placement {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where each item's value goes in the fields: the byte offset of its slot's
// first position and the slot's length. A field holds its record positions,
// so the slot lies at the field's start, except for the impairment group,
// whose field starts two positions before its code.
struct FieldPlace {
  std::size_t offset;
  std::size_t length;
};

constexpr std::array<FieldPlace, kFieldCount> kFieldPlaces = [] {
  std::array<FieldPlace, kFieldCount> places{};
  std::size_t at = 0;
  // The slot's length is the item's (item_slot); the offset says where its
  // field lies in the fields, in the order of xml_field_map (record order).
  auto place = [&](std::size_t offset) {
    places[at] = {offset, static_cast<std::size_t>(item_slot(static_cast<int>(at)).length)};
    ++at;
  };
  place(offsetof(Assessment, ASMT_SYS_CD));
  place(offsetof(Assessment, TRANS_TYPE_CD));
  place(offsetof(Assessment, BIRTH_DT));
  place(offsetof(Assessment, ADMSN_DT));
  place(offsetof(Assessment, IMPRMNT_GRP_ADMSN_CD) + 2);  // the code's 7 positions
  for (std::size_t i = 0; i < 10; ++i) place(offsetof(Assessment, CMRBD_COND) + i * 9);
  for (std::size_t i = 0; i < kWeightedMotorItems; ++i) place(offsetof(Assessment, motor_admission) + i * 3);
  for (std::size_t i = 0; i < kCognitiveItems; ++i) place(offsetof(Assessment, cognitive_admission) + i * 3);
  place(offsetof(Assessment, DSCHGR_DT));
  for (std::size_t i = 10; i < kDiagnosisFields; ++i) place(offsetof(Assessment, CMRBD_COND) + i * 9);
  for (std::size_t i = 0; i < kSectionGgItems; ++i) place(offsetof(Assessment, section_gg) + i * 3);
  place(offsetof(Assessment, H0350));
  place(offsetof(Assessment, H0400));
  return places;
}();

// Every item has a place inside the fields. That the places are those
// extract_fields fills from the slots' record positions is checked by the
// tests, through whole assessments.
constexpr bool every_item_placed() {
  for (const FieldPlace& place : kFieldPlaces) {
    if (place.length == 0 || place.offset + place.length >= sizeof(Assessment)) return false;
  }
  return true;
}
static_assert(every_item_placed());

// Item values are a few bytes long, and a row has 66 of them: the helpers
// below read and copy them in place rather than through a library call per
// value, which cost more than the grouping of the row.

// The index of the first zero byte among the sizeof(Word) bytes loaded from
// `at`, or sizeof(Word) when none is. On a little-endian machine the lowest
// flagged byte of the classic test is exactly the first zero byte in memory.
template <typename Word>
[[gnu::always_inline]] inline std::size_t first_zero_byte(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xff;
  constexpr Word kHighBits = static_cast<Word>(kOnes * 0x80);
  const Word hit = static_cast<Word>((word - kOnes) & ~word & kHighBits);
  return hit == 0 ? sizeof(Word) : static_cast<std::size_t>(std::countr_zero(hit)) / 8;
}

// The same for the n bytes at `at`, sizeof(Word) <= n <= 2 * sizeof(Word): the
// first and the last sizeof(Word) bytes, which overlap; or n when none is zero.
template <typename Word>
[[gnu::always_inline]] inline std::size_t first_zero_byte(const char* at, std::size_t n) {
  const std::size_t first = first_zero_byte<Word>(at);
  if (first < sizeof(Word)) return first;
  const std::size_t last = first_zero_byte<Word>(at + n - sizeof(Word));
  return last < sizeof(Word) ? n - sizeof(Word) + last : n;
}

// The number of bytes of `value` before its first NUL byte (all of them when it
// has none). A long cell, such as a wide fixed-width column, goes to memchr.
[[gnu::always_inline]] inline std::size_t length_before_nul(std::string_view value) {
  const char* at = value.data();
  const std::size_t n = value.size();
  if (n > 16 || std::endian::native != std::endian::little) {
    const void* nul = std::memchr(at, '\0', n);
    return nul == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(nul) - at);
  }
  if (n >= 8) return first_zero_byte<std::uint64_t>(at, n);
  if (n >= 4) return first_zero_byte<std::uint32_t>(at, n);
  if (n >= 2) return first_zero_byte<std::uint16_t>(at, n);
  return n == 1 && at[0] == '\0' ? 0 : n;
}

// Whether the n bytes at `at` are all NUL, as the padding of a fixed-width
// cell is: short runs are read as two overlapping words.
template <typename Word>
[[gnu::always_inline]] inline bool words_are_zero(const char* at, std::size_t n) {
  Word first, last;
  std::memcpy(&first, at, sizeof first);
  std::memcpy(&last, at + n - sizeof last, sizeof last);
  return (first | last) == 0;
}

[[gnu::always_inline]] inline bool all_nul(const char* at, std::size_t n) {
  if (n > 16) {
    for (std::size_t i = 0; i < n; ++i) {
      if (at[i] != '\0') return false;
    }
    return true;
  }
  if (n >= 8) return words_are_zero<std::uint64_t>(at, n);
  if (n >= 4) return words_are_zero<std::uint32_t>(at, n);
  if (n >= 2) return words_are_zero<std::uint16_t>(at, n);
  return n == 0 || at[0] == '\0';
}

[[gnu::always_inline]] inline std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  return value;
}

// The longest slot, which a value that fits is no longer than.
constexpr std::int32_t longest_slot() {
  std::int32_t longest = 0;
  for (int i = 0; i < kFieldCount; ++i) longest = std::max(longest, item_slot(i).length);
  return longest;
}
static_assert(longest_slot() <= 16);

// Copies the n <= 16 bytes of a value as two overlapping moves of a fixed
// size, each a load and a store.
[[gnu::always_inline]] inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

}  // namespace placement

// Places one value in fields whose slot for it is blank (as kBlankAssessment's
// are), as the record holding it left-aligned in its item's slot would give
// them: blanks around it dropped, the slot's other positions left blank.
// Returns false, with `error` filled, when the value is longer than the slot or
// holds bytes other than NUL after a NUL byte; the fields are then incomplete
// and must not be grouped.
[[gnu::always_inline]] inline bool place_value(int field, std::string_view value, Assessment& fields,
                                               RowError& error) {
  using namespace placement;
  const FieldPlace place = kFieldPlaces[static_cast<std::size_t>(field)];
  char* const slot = reinterpret_cast<char*>(&fields) + place.offset;
  if (value.empty()) return true;
  if (const std::size_t at = length_before_nul(value); at < value.size()) {
    if (!all_nul(value.data() + at, value.size() - at)) {
      describe_nul_inside(field, value, error);
      return false;
    }
    value = value.substr(0, at);
  }
  value = trim_blanks(value);
  if (value.size() > place.length) {
    describe_too_long(field, value, error);
    return false;
  }
  copy_short(slot, value.data(), value.size());
  return true;
}

// Places a value that holds no NUL byte and no blanks around it, such as the
// digits of a number, as place_value would.
[[gnu::always_inline]] inline bool place_plain_value(int field, std::string_view value, Assessment& fields,
                                                     RowError& error) {
  using namespace placement;
  const FieldPlace place = kFieldPlaces[static_cast<std::size_t>(field)];
  if (value.size() > place.length) {
    describe_too_long(field, value, error);
    return false;
  }
  copy_short(reinterpret_cast<char*>(&fields) + place.offset, value.data(), value.size());
  return true;
}

using placement::trim_blanks;

}  // namespace rehabcmg::table_input
