/*
 * Tallies checked assessments and their warnings by kind, adds share tallies together, and writes
 * a run's summary line from a tally.
 */
#include "cli/checked_rows.h"

#include <algorithm>
#include <string_view>

namespace rehabcmg::cli {

void CheckTally::add(std::span<const rehabcmg_warning> warnings) {
  ++checked;
  if (!warnings.empty()) ++with_warnings;
  for (const rehabcmg_warning& w : warnings) {
    // Kinds are matched by their text; a warning of a kind not in kKinds counts toward
    // with_warnings but in no slot of by_kind.
    const auto* kind = std::find(std::begin(checks::kKinds), std::end(checks::kKinds), std::string_view(w.kind));
    if (kind != std::end(checks::kKinds)) ++by_kind[static_cast<std::size_t>(kind - std::begin(checks::kKinds))];
  }
}

void CheckTally::add(const CheckTally& other) {
  checked += other.checked;
  with_warnings += other.with_warnings;
  for (std::size_t k = 0; k < by_kind.size(); ++k) by_kind[k] += other.by_kind[k];
}

std::string summary(const CheckTally& tally) {
  std::string line = "checked " + std::to_string(tally.checked) +
                     (tally.checked == 1 ? " assessment: " : " assessments: ") + std::to_string(tally.with_warnings) +
                     " with warnings";
  std::array<std::size_t, std::size(checks::kKinds)> order{};
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // The stable sort orders kinds by count, highest first, keeping kKinds order among ties, so zero
  // counts come last and end the loop.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return tally.by_kind[a] > tally.by_kind[b]; });
  const char* separator = "; ";
  for (std::size_t k : order) {
    if (tally.by_kind[k] == 0) break;
    line.append(separator).append(checks::kKinds[k]).append(" ").append(std::to_string(tally.by_kind[k]));
    separator = ", ";
  }
  return line;
}

}  // namespace rehabcmg::cli
