// The messages of assessments that could not be used, counted in fixed room.
// At most kKeptMessages distinct texts are counted one by one: those whose
// key (a 64-bit FNV-1a hash of the text, then the text) is smallest; every
// other text is counted in other(). Which texts are kept thus depends only on
// the set of texts seen, not on their order: tallies of the parts of a batch,
// merged in any order, give exactly the tally of the whole, and a batch of at
// most kKeptMessages distinct texts has every one counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::summary {

inline constexpr std::size_t kKeptMessages = 64;
// Holds any row message (rehabcmg_row_message), NUL excluded.
inline constexpr std::size_t kMessageRoom = REHABCMG_MESSAGE_SIZE + 128;

class MessageTally {
 public:
  // Counts `message` `count` times (a text longer than kMessageRoom is kept
  // cut there).
  void add(std::string_view message, std::int64_t count = 1);
  // Counts every message of `other`.
  void merge(const MessageTally& other);

  std::size_t kept() const { return used_; }
  std::string_view text(std::size_t i) const { return {slots_[i].text, slots_[i].length}; }
  std::int64_t count(std::size_t i) const { return slots_[i].count; }
  std::int64_t other() const { return other_; }

 private:
  struct Slot {
    std::uint64_t hash;
    std::size_t length;
    std::int64_t count;
    char text[kMessageRoom];
  };
  // Whether slot i's key is below (hash, text).
  bool below(std::size_t i, std::uint64_t hash, std::string_view message) const;
  void put(std::size_t i, std::uint64_t hash, std::string_view message, std::int64_t count);

  std::array<Slot, kKeptMessages> slots_{};
  std::size_t used_ = 0;
  std::int64_t other_ = 0;
};

}  // namespace rehabcmg::summary
