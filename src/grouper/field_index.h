// Finding an item's field from its name (the IRF-PAI item identifier, which is
// also its XML element name and its table column name). Each name is hashed
// once and found through a small index built at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/grouper/code_key.h"
#include "src/grouper/record_layout.h"

namespace rehabcmg {

constexpr std::uint64_t item_name_hash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

inline constexpr auto kItemIndex = [] {
  KeyIndex<256> index{};
  for (std::size_t i = 0; i < kFieldCount; ++i) index.insert(item_name_hash(xml_field_map[i].name), i);
  return index;
}();

// The field of an item name, or nullptr. Names are matched exactly, case
// counting.
constexpr const FieldLayout* find_field(std::string_view name) {
  if (name.size() > 15) return nullptr;
  const FieldLayout* found = nullptr;
  kItemIndex.find(
      item_name_hash(name), [](std::size_t i) { return item_name_hash(xml_field_map[i].name); },
      [&](std::size_t i) {
        if (xml_field_map[i].name != name) return false;
        found = &xml_field_map[i];
        return true;
      });
  return found;
}

// The item a name spells once case and blanks (spaces and tabs) are
// disregarded, or nullptr: how a near miss of an item name, such as "r24a" or
// "R24 A", is recognised for a warning. It is never used to read an item.
constexpr const FieldLayout* find_field_loosely(std::string_view name) {
  char folded[16];
  std::size_t n = 0;
  for (const char c : name) {
    if (c == ' ' || c == '\t') continue;
    if (n == sizeof folded - 1) return nullptr;  // longer than any item name
    folded[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return find_field(std::string_view(folded, n));
}

static_assert(find_field("R24K") == &xml_field_map[33] && find_field("r24k") == nullptr &&
              find_field("R24") == nullptr && find_field("GG0170M1") == &xml_field_map[63]);
static_assert(find_field_loosely(" r24 k\t") == &xml_field_map[33] && find_field_loosely("R24") == nullptr);

}  // namespace rehabcmg
