/*
 * Sorts a table's column names into items, repeats, near misses and others, and words the warnings
 * for them. A name is an item only when find_field matches it exactly. Otherwise near_miss_field
 * compares loosened forms, upper-cased with blanks, quotes, dots, hyphens and underscores removed,
 * against each item's loosened name, built at compile time. match_column relies on the caller's
 * seen array, one flag per field kept across the table's columns in order, so the first column
 * naming an item wins. describe_no_item words the failure when no column is an item.
 */
#include "src/table_input/column_names.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "src/grouper/field_index.h"
#include "src/grouper/record_layout.h"
#include "src/table_input/shown_value.h"

namespace rehabcmg::table_input {
namespace {

constexpr std::size_t kLoose = 24;  // longer loosened names are no item's

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool is_dropped_mark(char c) {
  return c == ' ' || c == '\t' || c == '.' || c == '-' || c == '_' || c == '"' || c == '\'';
}

// A name upper-cased with the dropped marks removed; empty when too long.
struct Loose {
  char text[kLoose];
  std::size_t size = 0;
  constexpr std::string_view view() const { return {text, size}; }
};

// More than kLoose kept characters loosens to an empty Loose, which loose_field refuses, so such a
// name matches nothing. Example: "r_40" and "R 40" both loosen to "R40".
constexpr Loose loosened(std::string_view name) {
  Loose loose{};
  for (const char c : name) {
    if (is_dropped_mark(c)) continue;
    if (loose.size == kLoose) return Loose{};
    loose.text[loose.size++] = upper(c);
  }
  return loose;
}

// Built at compile time from xml_field_map in field order, so an index into it is a field index.
constexpr auto kLooseItems = [] {
  std::array<Loose, kFieldCount> items{};
  for (int i = 0; i < kFieldCount; ++i) items[i] = loosened(xml_field_map[i].name);
  return items;
}();

// Two items never loosen to the same text, so a near miss names one item.
static_assert([] {
  // Fails the build if two item names loosen alike, so the first match in loose_field is the only
  // one.
  for (int i = 0; i < kFieldCount; ++i) {
    for (int j = 0; j < i; ++j) {
      if (kLooseItems[i].view() == kLooseItems[j].view()) return false;
    }
  }
  return true;
}());

int loose_field(std::string_view name) {
  const Loose loose = loosened(name);
  if (loose.size == 0) return -1;
  for (int i = 0; i < kFieldCount; ++i) {
    if (kLooseItems[i].view() == loose.view()) return i;
  }
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The name without a suffix that readers add to repeated names: "." or "_"
// then digits, or then one letter x or y (merges).
std::string_view without_suffix(std::string_view name) {
  // Skips trailing blanks and quotes, then either digits or, when there are none, one x or y; only
  // a '.' or '_' before them makes a suffix. Example: "R40.1" and "R40_y" give "R40", while "R40"
  // stays whole because the letter R precedes its digits.
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '"' || name[end - 1] == '\'')) --end;
  std::size_t at = end;
  while (at > 0 && is_digit(name[at - 1])) --at;
  if (at == end && at > 0 && (upper(name[at - 1]) == 'X' || upper(name[at - 1]) == 'Y')) --at;
  if (at < end && at > 0 && (name[at - 1] == '.' || name[at - 1] == '_')) return name.substr(0, at - 1);
  return name;
}

}  // namespace

int near_miss_field(std::string_view name) {
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (name.substr(0, kByteOrderMark.size()) == kByteOrderMark) name.remove_prefix(kByteOrderMark.size());
  // Three tries in order: the whole name, the name without its suffix, then the part after its
  // last dot, so "t.R40" gives R40.
  if (const int field = loose_field(name); field >= 0) return field;
  if (const int field = loose_field(without_suffix(name)); field >= 0) return field;
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot + 1 < name.size()) {
    const std::string_view after = name.substr(dot + 1);
    if (const int field = loose_field(after); field >= 0) return field;
  }
  return -1;
}

void match_column(std::string_view name, bool* seen, rehabcmg_column_match& match) {
  // Defaults to an ordinary column with no item and no warning, which is what every early return
  // leaves.
  match.status = REHABCMG_COLUMN_OTHER;
  match.item = -1;
  match.warning[0] = '\0';
  // An exact name beats any near miss; only the first column naming an item is ITEM, and each
  // later one is REPEATED.
  if (const FieldLayout* field = find_field(name); field != nullptr) {
    const auto index = static_cast<int>(field - xml_field_map);
    match.item = index;
    if (!seen[index]) {
      seen[index] = true;
      match.status = REHABCMG_COLUMN_ITEM;
      return;
    }
    match.status = REHABCMG_COLUMN_REPEATED;
    std::snprintf(match.warning, sizeof match.warning, "two columns name the item %.*s; no row can be grouped",
                  static_cast<int>(field->name.size()), field->name.data());
    return;
  }
  const int field = near_miss_field(name);
  if (field < 0) return;
  match.status = REHABCMG_COLUMN_NEAR_MISS;
  match.item = field;
  std::size_t used = 0;
  // used tracks the bytes written so far, so append_shown_value and the last snprintf continue
  // after them.
  const int n = std::snprintf(match.warning, sizeof match.warning, "column ");
  used = n > 0 ? static_cast<std::size_t>(n) : 0;
  append_shown_value(match.warning, sizeof match.warning, used, name);
  const std::string_view item = xml_field_map[field].name;
  std::snprintf(match.warning + used, sizeof match.warning - used,
                " is not the item %.*s (names must match exactly, case and blanks included); it is ignored",
                static_cast<int>(item.size()), item.data());
}

void describe_no_item(std::size_t near_misses, std::string_view example, int example_field, char* message,
                      std::size_t size) {
  if (message == nullptr || size == 0) return;
  std::size_t used = 0;
  // Each part follows the last; used is capped at size - 1, so once the buffer is full later parts
  // write only the terminator.
  auto put = [&](const char* part) {
    const int n = std::snprintf(message + used, size - used, "%s", part);
    if (n > 0) used = std::min(size - 1, used + static_cast<std::size_t>(n));
  };
  put("no column names an IRF-PAI item (such as ASMT_SYS_CD, R21A or R40)");
  // The near-miss part needs both a count and an example; one near miss gets singular wording,
  // several give the count and name the example's item.
  if (near_misses > 0 && example_field >= 0) {
    char count[48];
    std::snprintf(count, sizeof count, "; %zu columns", near_misses);
    put(near_misses == 1 ? "; the column " : count);
    put(near_misses == 1 ? "" : " would name items but for case, blanks or marks, such as ");
    append_shown_value(message, size, used, example);
    char item[96];
    const std::string_view name = xml_field_map[example_field].name;
    std::snprintf(item, sizeof item, near_misses == 1 ? " would name %.*s but for case, blanks or marks" : " for %.*s",
                  static_cast<int>(name.size()), name.data());
    put(item);
    put(near_misses == 1 ? ": rename it to the item's exact name" : ": rename them to the items' exact names");
  }
  put("; the table is not read");
}

}  // namespace rehabcmg::table_input
