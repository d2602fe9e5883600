// The summary as JSON ("format": 1), the one shape that the command's report,
// the hosts' tables and anyone else read. Every count of assessments, stays or
// warnings from 1 to min_cell - 1 is written as null, wherever it stands,
// totals included; a weight sum and case-mix index beside a null count are
// null too; zero stays zero. The shape is described in docs/c-interface.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/summary/accumulator.h"

namespace rehabcmg::summary {

inline constexpr int kSummaryFormat = 1;
inline constexpr std::int64_t kDefaultMinCell = 11;

// Writes the JSON of `accumulator` into out[0..size) (NUL-terminated, cut when
// it does not fit) and returns its whole length without the NUL. Allocates
// nothing.
std::size_t write_summary_json(const Accumulator& accumulator, std::int64_t min_cell, char* out, std::size_t size);

}  // namespace rehabcmg::summary
