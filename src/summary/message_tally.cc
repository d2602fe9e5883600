/*
 * Counts messages in a fixed array of 64 slots, keeping the texts with the smallest (hash, text)
 * keys and adding every other count to one sum. add scans the used slots once, both to find the
 * same text and to track the slot with the largest key. A new, smaller key evicts that slot into
 * the other count.
 */
#include "src/summary/message_tally.h"

#include <cstring>

namespace rehabcmg::summary {
namespace {

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

}  // namespace

bool MessageTally::below(std::size_t i, std::uint64_t hash, std::string_view message) const {
  return slots_[i].hash != hash ? slots_[i].hash < hash : text(i) < message;
}

void MessageTally::put(std::size_t i, std::uint64_t hash, std::string_view message, std::int64_t count) {
  Slot& slot = slots_[i];
  slot.hash = hash;
  slot.length = message.size();
  slot.count = count;
  std::memcpy(slot.text, message.data(), message.size());
}

void MessageTally::add(std::string_view message, std::int64_t count) {
  // The text is cut before hashing, so two texts that agree in their first kMessageRoom bytes are
  // counted as one.
  if (message.size() > kMessageRoom) message = message.substr(0, kMessageRoom);
  const std::uint64_t hash = fnv1a(message);
  std::size_t largest = 0;
  for (std::size_t i = 0; i < used_; ++i) {
    if (slots_[i].hash == hash && text(i) == message) {
      slots_[i].count += count;
      return;
    }
    if (below(largest, slots_[i].hash, text(i))) largest = i;
  }
  if (used_ < kKeptMessages) {
    put(used_++, hash, message, count);
  } else if (below(largest, hash, message)) {
    other_ += count;  // 64 kept texts have smaller keys: this one is never kept
  } else {
    other_ += slots_[largest].count;
    put(largest, hash, message, count);
  }
}

void MessageTally::merge(const MessageTally& other) {
  for (std::size_t i = 0; i < other.used_; ++i) add(other.text(i), other.count(i));
  other_ += other.other_;
}

}  // namespace rehabcmg::summary
