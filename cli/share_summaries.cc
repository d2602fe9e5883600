/*
 * Keeps one summary per share, each created by reserve before add may use that share's index; add
 * feeds rows into their share's summary, and merged folds every share into a fresh summary in
 * index order.
 */
#include "cli/share_summaries.h"

#include <new>
#include <string>

#include "src/c_api/c_outputs.h"

namespace rehabcmg::cli {

// A null from the C API becomes std::bad_alloc, so callers never receive an empty pointer.
SummaryPointer new_summary(const rehabcmg_weights* weights) {
  SummaryPointer summary(rehabcmg_summary_new(weights));
  if (summary == nullptr) throw std::bad_alloc();
  return summary;
}

void count_under_input(rehabcmg_summary* summary, std::size_t input, const std::string& name) {
  rehabcmg_summary_set_source(summary, static_cast<std::int64_t>(input), name.c_str());
}

void ShareSummaries::reserve(std::size_t shares) {
  while (summaries_.size() < shares) {
    summaries_.push_back(new_summary(weights_));
    // -1 matches no input, so the first add to a new share always sets its source.
    inputs_.push_back(-1);
  }
}

void ShareSummaries::add(std::size_t share, std::uint32_t input, const RowInput& row, bool checked) {
  // The source is set only when the input changes; rows from inputs 3, 3, 4 set it twice.
  if (inputs_[share] != static_cast<std::int64_t>(input)) {
    count_under_input(summaries_[share].get(), input, std::string(row.source));
    inputs_[share] = input;
  }
  const std::int32_t kind = row.table_row ? REHABCMG_INPUT_TABLE_ROW
                            : row.record  ? REHABCMG_INPUT_RECORD
                                          : REHABCMG_INPUT_XML;
  rehabcmg_result result;
  if (row.out != nullptr) {
    deliver(*row.out, result);
  } else {
    deliver_unusable(result);
  }
  result.return_code = row.code;
  // The summary makes the row message of a 99 from the same note the row's
  // message column shows after the kind's words.
  const std::string detail = row.code == REHABCMG_UNUSABLE_INPUT ? std::string(row.note) : std::string();
  rehabcmg_summary_add(summaries_[share].get(), kind, &result, row.out != nullptr ? row.out->discharge_date : 0,
                       detail.c_str(), row.warnings.data(),
                       checked ? static_cast<std::int64_t>(row.warnings.size()) : -1);
}

SummaryPointer ShareSummaries::merged() {
  SummaryPointer whole = new_summary(weights_);
  for (const SummaryPointer& part : summaries_) rehabcmg_summary_merge(whole.get(), part.get());
  return whole;
}

}  // namespace rehabcmg::cli
