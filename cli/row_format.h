// One output row per grouped assessment, as CSV or as JSON Lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/grouper/grouping.h"

namespace rehabcmg::cli {

enum class Format { csv, jsonl };

// What the row says about one input record or document.
struct RowInput {
  std::string_view source;  // the file name, "-" for standard input
  std::uint64_t line;       // 1-based line of the record; 1 for an XML document
  std::int32_t code;        // the return code, 99 for an unusable XML document
  const GroupingOutputs* out;    // nullptr when the code is 99
  const GroupingTrace* trace;    // nullptr unless rows explain themselves
  std::string_view note;    // what the row's message adds (short record, parser error)
};

// The header line of a CSV output (nothing for JSON Lines).
void append_header(std::string& text, Format format, bool explain);

void append_row(std::string& text, Format format, bool explain, const RowInput& row);

}  // namespace rehabcmg::cli
