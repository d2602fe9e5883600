// The summary as a report: one HTML page that holds everything it shows (its
// styles, its charts as inline SVG, the summary's JSON as data) and asks for
// nothing from anywhere, so that it opens offline and prints. It shows the
// counts that the JSON shows, hidden where the JSON hides them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/summary/accumulator.h"

namespace rehabcmg::summary {

// Writes the report of `accumulator` into out[0..size) (NUL-terminated, cut
// when it does not fit) and returns its whole length without the NUL.
// `title` heads the page ("Case-mix report" when empty). Allocates nothing.
std::size_t write_summary_html(const Accumulator& accumulator, std::int64_t min_cell, std::string_view title,
                               char* out, std::size_t size);

}  // namespace rehabcmg::summary
