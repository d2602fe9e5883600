// What `rehabcmg report` counts into: one library summary per share of a
// batch, so that no two threads ever count into the same one, merged into the
// summary of the whole run at the end. Their number is bounded by the shares
// of one batch, so memory does not grow with the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/row_format.h"
#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::cli {

struct SummaryFree {
  void operator()(rehabcmg_summary* summary) const { rehabcmg_summary_free(summary); }
};
using SummaryPointer = std::unique_ptr<rehabcmg_summary, SummaryFree>;

// A new empty summary; throws std::bad_alloc when there is no memory for it.
SummaryPointer new_summary(const rehabcmg_weights* weights);

class ShareSummaries {
 public:
  // Every summary weighs its stays with `weights` (null: none), which must
  // outlive them.
  explicit ShareSummaries(const rehabcmg_weights* weights) : weights_(weights) {}

  // Makes sure shares 0 to shares - 1 have a summary each; called before the
  // shares start. Throws std::bad_alloc.
  void reserve(std::size_t shares);

  // Counts the row of one grouped item, of input number `input` (named as
  // the row's source), into the summary of share `share`, under that input;
  // `checked` says whether the row's warnings were looked for.
  void add(std::size_t share, std::uint32_t input, const RowInput& row, bool checked);

  // Every share's counts merged into one summary, which the caller keeps.
  SummaryPointer merged();

 private:
  const rehabcmg_weights* weights_;
  std::vector<SummaryPointer> summaries_;
  std::vector<std::int64_t> inputs_;  // by share, the input its summary counts under; -1 none yet
};

// Counts what is added to `summary` from now on under input number `input`,
// named `name` (a file name as given; "-" standard input).
void count_under_input(rehabcmg_summary* summary, std::size_t input, const std::string& name);

}  // namespace rehabcmg::cli
