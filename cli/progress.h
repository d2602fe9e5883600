// The progress line on standard error: records done, their rate and the
// share of input read, redrawn in place at most four times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace rehabcmg::cli {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on `out` when `shown`; otherwise update and finish write nothing.
  Progress(std::ostream& out, bool shown, Clock::time_point start = Clock::now());

  // "\rN records, R records/s[, P% of input read]", erasing the rest of the
  // line; nothing within 250 ms of the last line drawn. `known_size` is the
  // size of the input when known, 0 otherwise.
  void update(std::uint64_t records, std::uint64_t bytes_read, std::uint64_t known_size,
              Clock::time_point now = Clock::now());

  // "\rN records in S s", on a line of its own.
  void finish(std::uint64_t records, Clock::time_point now = Clock::now());

  // "rehabcmg: PROBLEM" on a line of its own, in place of the progress line
  // when that is drawn.
  void note(std::string_view problem);

 private:
  std::ostream& out_;
  bool shown_;
  Clock::time_point start_;
  Clock::time_point last_;
};

// Whether the progress line is drawn: not with --quiet, and only when
// standard error is a terminal, and not the one the rows go to, where it would
// be drawn over them.
bool progress_is_shown(bool quiet, bool rows_to_standard_output);

}  // namespace rehabcmg::cli
