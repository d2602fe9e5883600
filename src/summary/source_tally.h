// The assessments of a batch by the input they came from (a file, standard
// input), in fixed room. A caller numbers its inputs 0, 1, 2... and names
// them; at most kKeptSources are counted one by one: those of the smallest
// numbers. Every other input is counted in other(). Which inputs are kept
// thus depends only on the numbers seen, not on their order: tallies of the
// parts of a batch (an input split between threads included), merged in any
// order, give exactly the tally of the whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rehabcmg::summary {

inline constexpr std::size_t kKeptSources = 64;
// The longest name kept, in bytes; a longer one is cut before a whole UTF-8
// character.
inline constexpr std::size_t kSourceNameRoom = 255;

struct SourceCount {
  std::int64_t read = 0;
  std::int64_t grouped = 0;
  std::int64_t not_grouped = 0;
};

class SourceTally {
 public:
  // Where the counts of input `index` go: a slot of its own (below
  // kKeptSources) or other() (kOtherSlot). Returns kNoSlot, changing
  // nothing, when the input is already kept under another name.
  static constexpr std::size_t kOtherSlot = kKeptSources;
  static constexpr std::size_t kNoSlot = kKeptSources + 1;
  std::size_t open(std::int64_t index, std::string_view name);

  // The slot that now holds input `index`'s counts (kOtherSlot when it is not
  // kept), without opening one.
  std::size_t slot_of(std::int64_t index) const;

  void count(std::size_t slot, bool grouped) {
    SourceCount& s = slot < kKeptSources ? slots_[slot].counts : other_;
    ++s.read;
    ++(grouped ? s.grouped : s.not_grouped);
  }

  // Counts every input of `other` (a name already kept for an index stays).
  void merge(const SourceTally& other);

  std::size_t kept() const { return used_; }
  std::int64_t index(std::size_t i) const { return slots_[i].index; }
  std::string_view name(std::size_t i) const { return {slots_[i].name, slots_[i].length}; }
  const SourceCount& counts(std::size_t i) const { return slots_[i].counts; }
  const SourceCount& other() const { return other_; }
  // One more than the highest number given: the number of inputs, when they
  // are numbered from 0 without a gap. 0 when no input was named.
  std::int64_t source_count() const { return source_count_; }

 private:
  struct Slot {
    SourceCount counts;
    std::int64_t index;
    std::size_t length;
    char name[kSourceNameRoom];
  };
  std::size_t open_slot(std::int64_t index, std::string_view name, const SourceCount& counts);

  std::array<Slot, kKeptSources> slots_{};
  std::size_t used_ = 0;
  SourceCount other_;
  std::int64_t source_count_ = 0;
};

}  // namespace rehabcmg::summary
