// The CMGs the grouper can give, numbered once at compile time: every CMG of
// the CMG tables, in ascending order, and "0000" for a grouped stay that no
// CMG row matched. The summary's counts by CMG are arrays indexed by this
// number, so they are as long as the tables make them and no longer.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "src/grouper/classification/cmg_table_gg.h"
#include "src/grouper/classification/cmg_table_weighted.h"

namespace rehabcmg::summary {

inline constexpr int kRicCount = 21;  // RICs "01" to "21"
inline constexpr int kTierCount = 4;  // tier letters A to D
inline constexpr std::string_view kTierLetters = "ABCD";

namespace detail {

// A CMG text as RIC * 100 + number, or -1 when it is not four digits of a RIC
// from "00" to "21".
constexpr int cmg_key(std::string_view cmg) {
  if (cmg.size() != 4) return -1;
  for (char c : cmg) {
    if (c < '0' || c > '9') return -1;
  }
  const int ric = (cmg[0] - '0') * 10 + (cmg[1] - '0');
  if (ric > kRicCount) return -1;
  return ric * 100 + (cmg[2] - '0') * 10 + (cmg[3] - '0');
}

inline constexpr int kKeyCount = (kRicCount + 1) * 100;

constexpr std::array<bool, kKeyCount> keys_given() {
  std::array<bool, kKeyCount> given{};
  given[0] = true;  // "0000"
  for (const auto& row : classification::cmg_table_weighted) given[cmg_key(row.cmg)] = true;
  for (const auto& row : classification::cmg_table_gg) given[cmg_key(row.cmg)] = true;
  return given;
}

constexpr int count_given() {
  int n = 0;
  for (bool given : keys_given()) n += given ? 1 : 0;
  return n;
}

}  // namespace detail

inline constexpr int kCmgCount = detail::count_given();

struct CmgCatalog {
  std::array<std::array<char, 4>, kCmgCount> names;
  std::array<std::int16_t, detail::kKeyCount> index_of_key;  // -1: no such CMG
};

inline constexpr CmgCatalog kCmgCatalog = [] {
  CmgCatalog catalog{};
  const auto given = detail::keys_given();
  int next = 0;
  for (int key = 0; key < detail::kKeyCount; ++key) {
    catalog.index_of_key[key] = -1;
    if (!given[key]) continue;
    catalog.names[next] = {char('0' + key / 1000), char('0' + key / 100 % 10), char('0' + key / 10 % 10),
                           char('0' + key % 10)};
    catalog.index_of_key[key] = static_cast<std::int16_t>(next++);
  }
  return catalog;
}();

// The catalog number of a CMG (its four bytes), or -1 when the grouper gives
// no such CMG.
constexpr int cmg_index(std::string_view cmg) {
  const int key = detail::cmg_key(cmg);
  return key < 0 ? -1 : kCmgCatalog.index_of_key[key];
}

constexpr std::string_view cmg_name(int index) { return {kCmgCatalog.names[index].data(), 4}; }

// The RIC of a catalog CMG, its first two digits: 1 to 21, 0 for "0000".
constexpr int cmg_ric(int index) { return (kCmgCatalog.names[index][0] - '0') * 10 + kCmgCatalog.names[index][1] - '0'; }

// A tier letter as 0 to 3, or -1.
constexpr int tier_index(char letter) {
  const auto at = kTierLetters.find(letter);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

static_assert(cmg_index("0000") == 0 && cmg_index("0101") == 1 && cmg_name(1) == "0101" && cmg_ric(1) == 1);
static_assert(cmg_index("0199") == -1 && cmg_index("2201") == -1 && cmg_index("01a1") == -1);

}  // namespace rehabcmg::summary
