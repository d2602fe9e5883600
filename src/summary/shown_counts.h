// Which counts of a summary may be shown. A count from 1 to min_cell - 1 is
// hidden; so is, where needed, a second count of the same sum, so that no
// hidden count can be worked out from a sum and the counts shown beside it
// (the grand total minus the other rows, a row's total minus its other
// cells). Every writer of a summary (the JSON, the report) asks this one
// place, so that they hide the same counts.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "src/summary/accumulator.h"

namespace rehabcmg::summary {

// The counts that are sums of the accumulator's: the totals of rows and
// columns that a summary shows, and a few that it never shows but that can be
// worked out (which the hiding must take into account).
struct Derived {
  std::int64_t not_grouped = 0;
  std::array<std::array<std::int64_t, kTierCount>, kRicCount + 1> ric_tier{};  // [0]: CMGs of no RIC
  std::array<std::int64_t, kRicCount + 1> ric{};
  std::array<std::int64_t, kTierCount> tier{};
  std::array<std::int64_t, kCmgCount> cmg{};
  std::array<std::array<std::int64_t, kRicCount + 1>, kScorings> motor_ric{};
  // Never shown.
  std::int64_t usable = 0;                // read, less return code 99
  std::int64_t recognised = 0;            // grouped stays with a tier letter and CMG
  std::int64_t cognitive = 0;             // stays of the cognitive histogram
  std::int64_t weighted_no_month = 0;     // weighted stays without a discharge month
  SourceCount unsourced;                  // assessments added under no input
};

class ShownCounts {
 public:
  // min_cell 1 hides nothing; min_cell must be at least 1.
  ShownCounts(const Counts& counts, std::int64_t min_cell);

  const Counts& counts() const { return counts_; }
  const Derived& derived() const { return derived_; }
  std::int64_t min_cell() const { return min_cell_; }

  // Whether the count `cell`, one of counts() or derived(), is hidden.
  bool hidden(const std::int64_t& cell) const;

  // The messages shown, most frequent first: indexes into counts().messages,
  // each counted at least min_cell times; every other message is counted in
  // other_messages(). When the count of unusable assessments is hidden, no
  // message count is shown (messages_hidden()).
  std::size_t messages_shown() const { return messages_shown_; }
  std::size_t message(std::size_t i) const { return message_order_[i]; }
  std::int64_t other_messages() const { return other_messages_; }
  bool messages_hidden() const { return messages_hidden_; }

  // The number of counts in counts() and derived(), for the hidden flags.
  static constexpr std::size_t kCountCells = sizeof(Counts) / sizeof(std::int64_t);
  static constexpr std::size_t kDerivedCells = sizeof(Derived) / sizeof(std::int64_t);

 private:
  // The index of `cell`'s flag, or kNoFlag when it is no count of counts()
  // or derived().
  static constexpr std::size_t kNoFlag = kCountCells + kDerivedCells;
  std::size_t flag_of(const std::int64_t& cell) const;
  // Whether `cell` is one of the derived counts that are never shown, which
  // hiding cannot protect anything with.
  bool never_shown(const std::int64_t& cell) const;
  bool small(std::int64_t n) const { return n > 0 && n < min_cell_; }
  void derive();
  void hide_second_cells();
  void choose_messages();

  const Counts& counts_;
  Derived derived_;
  std::int64_t min_cell_;
  std::bitset<kCountCells + kDerivedCells> second_;  // hidden beside a small count
  std::array<std::size_t, kKeptMessages> message_order_{};
  std::size_t messages_shown_ = 0;
  std::int64_t other_messages_ = 0;
  bool messages_hidden_ = false;
};

}  // namespace rehabcmg::summary
