// The messages of assessments that could not be used, counted in fixed room:
// the first kKeptMessages distinct texts each with its own count, every later
// text counted together as "other messages".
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
  // Counts every message of `other` as if its rows came after those counted
  // here.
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
  std::array<Slot, kKeptMessages> slots_{};
  std::size_t used_ = 0;
  std::int64_t other_ = 0;
};

}  // namespace rehabcmg::summary
