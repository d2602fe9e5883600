#include "src/summary/source_tally.h"

#include <algorithm>
#include <cstring>

namespace rehabcmg::summary {
namespace {

// `name` cut to at most kSourceNameRoom bytes, before a whole UTF-8 character.
std::string_view kept_name(std::string_view name) {
  if (name.size() <= kSourceNameRoom) return name;
  std::size_t length = kSourceNameRoom;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return name.substr(0, length);
}

void add_into(SourceCount& into, const SourceCount& from) {
  into.read += from.read;
  into.grouped += from.grouped;
  into.not_grouped += from.not_grouped;
}

}  // namespace

std::size_t SourceTally::slot_of(std::int64_t index) const {
  for (std::size_t i = 0; i < used_; ++i) {
    if (slots_[i].index == index) return i;
  }
  return kOtherSlot;
}

std::size_t SourceTally::open(std::int64_t index, std::string_view name) {
  source_count_ = std::max(source_count_, index + 1);
  const std::size_t slot = slot_of(index);
  if (slot != kOtherSlot) return this->name(slot) == kept_name(name) ? slot : kNoSlot;
  return open_slot(index, name, SourceCount{});
}

// Keeps input `index` (not kept yet) with `counts` when it is among the
// kKeptSources smallest numbers seen, putting out the largest kept one into
// other() when there is no room; otherwise adds `counts` to other().
std::size_t SourceTally::open_slot(std::int64_t index, std::string_view name, const SourceCount& counts) {
  std::size_t slot = used_;
  if (used_ == kKeptSources) {
    slot = 0;
    for (std::size_t i = 1; i < used_; ++i) {
      if (slots_[i].index > slots_[slot].index) slot = i;
    }
    if (slots_[slot].index < index) {
      add_into(other_, counts);
      return kOtherSlot;
    }
    add_into(other_, slots_[slot].counts);
  } else {
    ++used_;
  }
  Slot& s = slots_[slot];
  name = kept_name(name);
  s.counts = counts;
  s.index = index;
  s.length = name.size();
  std::memcpy(s.name, name.data(), name.size());
  return slot;
}

void SourceTally::merge(const SourceTally& other) {
  source_count_ = std::max(source_count_, other.source_count_);
  add_into(other_, other.other_);
  for (std::size_t i = 0; i < other.used_; ++i) {
    const std::size_t slot = slot_of(other.index(i));
    if (slot != kOtherSlot) {
      add_into(slots_[slot].counts, other.counts(i));
    } else {
      open_slot(other.index(i), other.name(i), other.counts(i));
    }
  }
}

}  // namespace rehabcmg::summary
