#include "src/table_input/item_values.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "src/grouper/record.h"

namespace rehabcmg::table_input {
namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A record of blanks, copied into each row's record before its values.
constexpr RowRecord kBlankRecord = [] {
  RowRecord record{};
  for (char& c : record) c = ' ';
  return record;
}();

// The slots of the 66 items lie inside the record and apart from each other.
constexpr bool slots_are_consistent() {
  for (int i = 0; i < kFieldCount; ++i) {
    const ItemSlot slot = item_slot(i);
    if (slot.position < 1 || slot.length < 1 ||
        slot.position + slot.length - 1 > static_cast<std::int32_t>(kRowRecordLength)) {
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

// Item values are a few bytes long, and a row has 66 of them: the helpers
// below read and copy them in place rather than through a library call per
// value, which cost more than the grouping of the row.

// The index of the first zero byte among the sizeof(Word) bytes loaded from
// `at`, or sizeof(Word) when none is. On a little-endian machine the lowest
// flagged byte of the classic test is exactly the first zero byte in memory.
template <typename Word>
inline std::size_t first_zero_byte(const char* at) {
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
inline std::size_t first_zero_byte(const char* at, std::size_t n) {
  const std::size_t first = first_zero_byte<Word>(at);
  if (first < sizeof(Word)) return first;
  const std::size_t last = first_zero_byte<Word>(at + n - sizeof(Word));
  return last < sizeof(Word) ? n - sizeof(Word) + last : n;
}

// The number of bytes of `value` before its first NUL byte (all of them when it
// has none). A long cell, such as a wide fixed-width column, goes to memchr.
inline std::size_t length_before_nul(std::string_view value) {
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
inline bool words_are_zero(const char* at, std::size_t n) {
  Word first, last;
  std::memcpy(&first, at, sizeof first);
  std::memcpy(&last, at + n - sizeof last, sizeof last);
  return (first | last) == 0;
}

inline bool all_nul(const char* at, std::size_t n) {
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

inline std::string_view without_blanks(std::string_view value) {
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
inline void copy_short(char* to, const char* from, std::size_t n) {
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

// Appends `value` to the description as a quoted, printable text: control
// bytes and the quote are escaped, and a long value is cut after 48 bytes.
void append_shown_value(char* text, std::size_t size, std::size_t& used, std::string_view value) {
  constexpr std::size_t kShown = 48;
  auto put = [&](const char* part) {
    const int n = std::snprintf(text + used, size - used, "%s", part);
    if (n > 0) used = std::min(size - 1, used + static_cast<std::size_t>(n));
  };
  put("\"");
  std::size_t shown = 0;
  for (const char c : value) {
    if (shown == kShown) break;
    const auto byte = static_cast<unsigned char>(c);
    char piece[8];
    if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
      std::snprintf(piece, sizeof piece, "\\x%02x", byte);
    } else {
      piece[0] = c;
      piece[1] = '\0';
    }
    put(piece);
    ++shown;
  }
  put(value.size() > kShown ? "\"..." : "\"");
}

void describe_value(int field, std::string_view value, const char* problem, RowError& error) {
  std::size_t used = 0;
  const std::size_t size = sizeof error.description;
  const std::string_view name = xml_field_map[field].name;
  int n = std::snprintf(error.description, size, "%.*s value ", static_cast<int>(name.size()), name.data());
  used = n > 0 ? static_cast<std::size_t>(n) : 0;
  append_shown_value(error.description, size, used, value);
  n = std::snprintf(error.description + used, size - used, " %s", problem);
  (void)n;
}

}  // namespace

std::string_view trim_blanks(std::string_view value) { return without_blanks(value); }

bool record_from_values(const RowValues& values, RowRecord& record, RowError& error) {
  record = kBlankRecord;
  for (int field = 0; field < kFieldCount; ++field) {
    std::string_view value = values[static_cast<std::size_t>(field)];
    if (value.empty()) continue;
    if (const std::size_t at = length_before_nul(value); at < value.size()) {
      if (!all_nul(value.data() + at, value.size() - at)) {
        describe_value(field, value, "holds a NUL byte before other characters", error);
        return false;
      }
      value = value.substr(0, at);
    }
    value = without_blanks(value);
    const ItemSlot slot = item_slot(field);
    if (value.size() > static_cast<std::size_t>(slot.length)) {
      char problem[96];
      std::snprintf(problem, sizeof problem, "is %zu characters long; the grouper reads %d for this item",
                    value.size(), slot.length);
      describe_value(field, value, problem, error);
      return false;
    }
    copy_short(record.data() + (slot.position - 1), value.data(), value.size());
  }
  return true;
}

void describe_repeated_item(int field, RowError& error) {
  const std::string_view name = xml_field_map[field].name;
  std::snprintf(error.description, sizeof error.description, "the item %.*s is given twice",
                static_cast<int>(name.size()), name.data());
}

std::int32_t group_values(const RowValues& values, GroupingOutputs& out, GroupingTrace* trace,
                          RowError& error) {
  RowRecord record;
  if (!record_from_values(values, record, error)) return kUnusableRow;
  return cmg_400(RecordView{std::string_view(record.data(), record.size())}, out, trace);
}

}  // namespace rehabcmg::table_input
