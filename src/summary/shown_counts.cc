#include "src/summary/shown_counts.h"

#include <algorithm>
#include <cstdint>

namespace rehabcmg::summary {
namespace {

// One sum that a summary shows or lets be worked out: total = members.
// The most members a sum has: the discharge months with the unknown and
// outside ones.
constexpr std::size_t kMostMembers = kMonthCount + 2;

struct Sum {
  const std::int64_t* total = nullptr;
  std::array<const std::int64_t*, kMostMembers> members{};
  std::size_t size = 0;

  void start(const std::int64_t& of) {
    total = &of;
    size = 0;
  }
  void add(const std::int64_t& member) { members[size++] = &member; }
};

bool in_fiscal_year(int month, int year) { return fiscal_year_index(month) == year; }

// Calls visit(sum) for every sum among the counts: the grand totals and their
// parts, the rows and columns of the RIC and CMG tables, the histograms, the
// warnings and the weighted stays. A sum is visited while it is built in one
// buffer, so that finding them allocates nothing.
template <typename Visit>
void for_each_sum(const Counts& c, const Derived& d, bool weighted, Visit&& visit) {
  Sum sum;
  auto each = [&](const std::int64_t& total, auto&& members) {
    sum.start(total);
    members();
    visit(sum);
  };

  each(c.read, [&] {
    sum.add(c.grouped);
    sum.add(d.not_grouped);
  });
  each(c.read, [&] {
    for (const auto& n : c.by_input_kind) sum.add(n);
  });
  each(c.read, [&] {
    for (const auto& n : c.by_return_code) sum.add(n);
  });
  each(c.read, [&] {
    sum.add(c.by_return_code[REHABCMG_UNUSABLE_INPUT]);
    sum.add(d.usable);
  });
  // The grouped assessments, counted again under return code 0.
  each(c.grouped, [&] { sum.add(c.by_return_code[REHABCMG_GROUPED]); });

  // The inputs: each one's assessments, and every input's together.
  const SourceTally& sources = c.sources;
  if (sources.source_count() > 0) {
    auto column = [&](const std::int64_t& total, std::int64_t SourceCount::*part) {
      each(total, [&] {
        for (std::size_t i = 0; i < sources.kept(); ++i) sum.add(sources.counts(i).*part);
        sum.add(sources.other().*part);
        sum.add(d.unsourced.*part);
      });
    };
    column(c.read, &SourceCount::read);
    column(c.grouped, &SourceCount::grouped);
    column(d.not_grouped, &SourceCount::not_grouped);
    auto row = [&](const SourceCount& s) {
      each(s.read, [&] {
        sum.add(s.grouped);
        sum.add(s.not_grouped);
      });
    };
    for (std::size_t i = 0; i < sources.kept(); ++i) row(sources.counts(i));
    row(sources.other());
  }

  // Rule sets, discharge months and fiscal years, each of the usable
  // assessments and of the grouped ones.
  for (const bool of_grouped : {false, true}) {
    auto part = [&](const StayCount& s) -> const std::int64_t& { return of_grouped ? s.grouped : s.assessments; };
    const std::int64_t& total = of_grouped ? c.grouped : d.usable;
    each(total, [&] {
      for (const auto& s : c.by_rule_set) sum.add(part(s));
    });
    each(total, [&] {
      for (const auto& s : c.by_month) sum.add(part(s));
      sum.add(part(c.month_unknown));
      sum.add(part(c.month_outside));
    });
    each(total, [&] {
      for (const auto& s : c.by_fiscal_year) sum.add(part(s));
      sum.add(part(c.month_unknown));
      sum.add(part(c.month_outside));
    });
    for (int year = 0; year < kFiscalYearCount; ++year) {
      each(part(c.by_fiscal_year[static_cast<std::size_t>(year)]), [&] {
        for (int m = std::max(0, year * 12 - 3); m < kMonthCount && m < year * 12 + 9; ++m) {
          if (in_fiscal_year(m, year)) sum.add(part(c.by_month[static_cast<std::size_t>(m)]));
        }
      });
    }
  }

  // Tiers, RICs and CMGs.
  each(c.grouped, [&] {
    for (const auto& n : d.tier) sum.add(n);
    sum.add(c.unrecognised_results);
  });
  each(c.grouped, [&] {
    for (int r = 1; r <= kRicCount; ++r) sum.add(d.ric[static_cast<std::size_t>(r)]);
    for (int cmg = 0; cmg < kCmgCount; ++cmg) {
      if (cmg_ric(cmg) == 0) sum.add(d.cmg[static_cast<std::size_t>(cmg)]);
    }
    sum.add(c.unrecognised_results);
  });
  each(d.recognised, [&] {
    for (const auto& n : d.tier) sum.add(n);
  });
  for (std::size_t t = 0; t < kTierCount; ++t) {
    each(d.tier[t], [&] {
      for (const auto& row : c.by_cmg_tier) sum.add(row[t]);
    });
    each(d.tier[t], [&] {
      for (int r = 1; r <= kRicCount; ++r) sum.add(d.ric_tier[static_cast<std::size_t>(r)][t]);
      for (int cmg = 0; cmg < kCmgCount; ++cmg) {
        if (cmg_ric(cmg) == 0) sum.add(c.by_cmg_tier[static_cast<std::size_t>(cmg)][t]);
      }
    });
    for (int r = 1; r <= kRicCount; ++r) {
      each(d.ric_tier[static_cast<std::size_t>(r)][t], [&] {
        for (int cmg = 0; cmg < kCmgCount; ++cmg) {
          if (cmg_ric(cmg) == r) sum.add(c.by_cmg_tier[static_cast<std::size_t>(cmg)][t]);
        }
      });
    }
  }
  for (std::size_t cmg = 0; cmg < kCmgCount; ++cmg) {
    each(d.cmg[cmg], [&] {
      for (const auto& n : c.by_cmg_tier[cmg]) sum.add(n);
    });
  }
  for (int r = 1; r <= kRicCount; ++r) {
    const auto ric = static_cast<std::size_t>(r);
    each(d.ric[ric], [&] {
      for (const auto& n : d.ric_tier[ric]) sum.add(n);
    });
    each(d.ric[ric], [&] {
      for (int cmg = 0; cmg < kCmgCount; ++cmg) {
        if (cmg_ric(cmg) == r) sum.add(d.cmg[static_cast<std::size_t>(cmg)]);
      }
    });
    // Every stay of a RIC has a motor score bin, in one of the two scorings.
    each(d.ric[ric], [&] {
      for (const auto& scoring : d.motor_ric) sum.add(scoring[ric]);
    });
    for (std::size_t s = 0; s < kScorings; ++s) {
      each(d.motor_ric[s][ric], [&] {
        for (const auto& n : c.motor[s][ric]) sum.add(n);
      });
    }
  }
  each(d.cognitive, [&] {
    for (const auto& n : c.cognitive) sum.add(n);
  });
  each(c.grouped, [&] {
    for (const auto& n : c.age) sum.add(n);
  });

  each(c.warnings, [&] {
    for (const auto& n : c.by_warning_kind) sum.add(n);
  });
  each(c.warnings, [&] {
    for (const auto& n : c.by_warning_item) sum.add(n);
  });

  if (!weighted) return;
  each(d.recognised, [&] {
    sum.add(c.weighted.stays);
    sum.add(c.missing_weights);
  });
  each(c.missing_weights, [&] {
    for (const auto& row : c.missing_weight) {
      for (const auto& n : row) sum.add(n);
    }
  });
  each(c.weighted.stays, [&] {
    for (const auto& w : c.weighted_by_ric) sum.add(w.stays);
  });
  each(c.weighted.stays, [&] {
    for (const auto& w : c.weighted_by_month) sum.add(w.stays);
    sum.add(d.weighted_no_month);
  });
  each(c.weighted.stays, [&] {
    for (const auto& w : c.weighted_by_fiscal_year) sum.add(w.stays);
    sum.add(d.weighted_no_month);
  });
  for (int year = 0; year < kFiscalYearCount; ++year) {
    each(c.weighted_by_fiscal_year[static_cast<std::size_t>(year)].stays, [&] {
      for (int m = std::max(0, year * 12 - 3); m < kMonthCount && m < year * 12 + 9; ++m) {
        if (in_fiscal_year(m, year)) sum.add(c.weighted_by_month[static_cast<std::size_t>(m)].stays);
      }
    });
  }
}

}  // namespace

ShownCounts::ShownCounts(const Counts& counts, std::int64_t min_cell) : counts_(counts), min_cell_(min_cell) {
  derive();
  hide_second_cells();
  choose_messages();
}

void ShownCounts::derive() {
  const Counts& c = counts_;
  Derived& d = derived_;
  d.not_grouped = c.read - c.grouped;
  d.usable = c.read - c.by_return_code[REHABCMG_UNUSABLE_INPUT];
  for (std::size_t cmg = 0; cmg < kCmgCount; ++cmg) {
    const auto ric = static_cast<std::size_t>(cmg_ric(static_cast<int>(cmg)));
    for (std::size_t t = 0; t < kTierCount; ++t) {
      const std::int64_t n = c.by_cmg_tier[cmg][t];
      d.ric_tier[ric][t] += n;
      d.ric[ric] += n;
      d.tier[t] += n;
      d.cmg[cmg] += n;
      d.recognised += n;
    }
  }
  for (std::size_t s = 0; s < kScorings; ++s) {
    for (std::size_t r = 0; r <= kRicCount; ++r) {
      for (const std::int64_t n : c.motor[s][r]) d.motor_ric[s][r] += n;
    }
  }
  for (const std::int64_t n : c.cognitive) d.cognitive += n;
  std::int64_t weighted_by_month = 0;
  for (const WeightSum& w : c.weighted_by_month) weighted_by_month += w.stays;
  d.weighted_no_month = c.weighted.stays - weighted_by_month;
  d.unsourced = SourceCount{c.read, c.grouped, d.not_grouped};
  for (std::size_t i = 0; i <= c.sources.kept(); ++i) {
    const SourceCount& s = i < c.sources.kept() ? c.sources.counts(i) : c.sources.other();
    d.unsourced.read -= s.read;
    d.unsourced.grouped -= s.grouped;
    d.unsourced.not_grouped -= s.not_grouped;
  }
}

std::size_t ShownCounts::flag_of(const std::int64_t& cell) const {
  const auto at = reinterpret_cast<std::uintptr_t>(&cell);
  const auto counts = reinterpret_cast<std::uintptr_t>(&counts_);
  const auto derived = reinterpret_cast<std::uintptr_t>(&derived_);
  if (at >= counts && at < counts + sizeof(Counts)) return (at - counts) / sizeof(std::int64_t);
  if (at >= derived && at < derived + sizeof(Derived)) return kCountCells + (at - derived) / sizeof(std::int64_t);
  return kNoFlag;
}

bool ShownCounts::never_shown(const std::int64_t& cell) const {
  const Derived& d = derived_;
  const std::int64_t* at = &cell;
  if (at == &d.usable || at == &d.recognised || at == &d.cognitive || at == &d.weighted_no_month) return true;
  if (at == &d.unsourced.read || at == &d.unsourced.grouped || at == &d.unsourced.not_grouped) return true;
  if (at == &d.ric[0]) return true;
  return at >= d.ric_tier[0].data() && at < d.ric_tier[0].data() + kTierCount;
}

bool ShownCounts::hidden(const std::int64_t& cell) const {
  if (small(cell)) return true;
  const std::size_t flag = flag_of(cell);
  return flag != kNoFlag && second_[flag];
}

// A sum whose cells (its total and its members) hold exactly one hidden count
// gives that count away. Another of its counts is then hidden too: the
// smallest member shown (a total is the last choice); hiding it may give away
// a count in another sum, so the sums are gone through again until none
// holds a lone hidden count. Counts are only ever hidden, never shown again,
// so this ends; each pass looks at every sum once.
void ShownCounts::hide_second_cells() {
  if (min_cell_ <= 1) return;
  const bool weighted = counts_.weighted.stays > 0 || counts_.missing_weights > 0;
  bool changed = true;
  while (changed) {
    changed = false;
    for_each_sum(counts_, derived_, weighted, [&](const Sum& sum) {
      int hidden_cells = hidden(*sum.total) ? 1 : 0;
      const std::int64_t* smallest = nullptr;
      for (std::size_t i = 0; i < sum.size && hidden_cells < 2; ++i) {
        const std::int64_t& member = *sum.members[i];
        if (member == 0) continue;
        if (hidden(member)) {
          ++hidden_cells;
        } else if (!never_shown(member) && (smallest == nullptr || member < *smallest)) {
          smallest = &member;
        }
      }
      if (hidden_cells != 1) return;
      if (smallest == nullptr && !never_shown(*sum.total) && !hidden(*sum.total)) smallest = sum.total;
      if (smallest == nullptr) return;
      const std::size_t flag = flag_of(*smallest);
      if (flag == kNoFlag) return;
      second_.set(flag);
      changed = true;
    });
  }
}

// Messages counted fewer than min_cell times join the other messages; when
// those then hold a small count beside shown ones, the least frequent shown
// message joins them too, so that the other messages never give away a small
// count.
void ShownCounts::choose_messages() {
  const MessageTally& m = counts_.messages;
  for (std::size_t i = 0; i < m.kept(); ++i) message_order_[i] = i;
  std::sort(message_order_.begin(), message_order_.begin() + static_cast<std::ptrdiff_t>(m.kept()),
            [&](std::size_t a, std::size_t b) {
              return m.count(a) != m.count(b) ? m.count(a) > m.count(b) : m.text(a) < m.text(b);
            });
  other_messages_ = m.other();
  messages_shown_ = 0;
  for (std::size_t i = 0; i < m.kept(); ++i) {
    const std::int64_t n = m.count(message_order_[i]);
    if (n >= min_cell_) {
      ++messages_shown_;
    } else {
      other_messages_ += n;
    }
  }
  if (small(other_messages_) && messages_shown_ > 0) {
    --messages_shown_;
    other_messages_ += m.count(message_order_[messages_shown_]);
  }
  messages_hidden_ = hidden(counts_.by_return_code[REHABCMG_UNUSABLE_INPUT]);
  if (messages_hidden_) messages_shown_ = 0;
}

}  // namespace rehabcmg::summary
