// Codes of up to 8 characters packed into one 64-bit key, so that two codes are
// equal as whole strings exactly when their keys are equal (codes never hold a
// NUL; the bytes after the last character are zero), and an index from keys to
// table rows built at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rehabcmg {

using CodeKey = std::uint64_t;

constexpr CodeKey code_key(std::string_view code) {
  CodeKey key = 0;
  for (std::size_t i = 0; i < code.size() && i < 8; ++i) {
    key |= static_cast<CodeKey>(static_cast<unsigned char>(code[i])) << (8 * i);
  }
  return key;
}

// An index from code key to the positions of a table's entries with that key,
// by open addressing with linear probing. `Capacity` is a power of two well above
// the number of entries.
template <std::size_t Capacity>
struct KeyIndex {
  static_assert((Capacity & (Capacity - 1)) == 0);
  std::array<std::uint16_t, Capacity> slots{};  // entry position + 1; 0 is empty

  static constexpr std::size_t home(CodeKey key) {
    int bits = 0;
    while ((std::size_t{1} << bits) < Capacity) ++bits;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
  }

  constexpr void insert(CodeKey key, std::size_t position) {
    std::size_t slot = home(key);
    while (slots[slot] != 0) slot = (slot + 1) & (Capacity - 1);
    slots[slot] = static_cast<std::uint16_t>(position + 1);
  }

  // Calls visit(position) for every entry whose key is `key`, in probe order,
  // until visit returns true. `key_at(position)` gives an entry's key.
  template <typename KeyAt, typename Visit>
  constexpr void find(CodeKey key, KeyAt key_at, Visit visit) const {
    for (std::size_t slot = home(key);; slot = (slot + 1) & (Capacity - 1)) {
      const std::uint16_t entry = slots[slot];
      if (entry == 0) return;
      if (key_at(entry - 1U) == key && visit(std::size_t{entry} - 1U)) return;
    }
  }
};

}  // namespace rehabcmg
