// One output row per grouped assessment, as CSV or as JSON Lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/grouping.h"

namespace rehabcmg::cli {

enum class Format { csv, jsonl };

// The lengths of a fixed-width record line, of which the row's message speaks
// when the record is short, ends at a NUL byte or the line is longer than the
// record.
struct RecordLine {
  std::size_t length;         // the line without its line end (as far as it was kept)
  std::size_t record_length;  // up to the line's first NUL byte (== length if none)
  std::uint64_t full_length;  // the whole line without its line end
};

// What the row says about one input record or document.
struct RowInput {
  std::string_view source;  // the file name, "-" for standard input; copied byte for byte
  std::uint64_t line;       // 1-based line of the record; 1 for an XML document
  std::int32_t code;        // the return code, REHABCMG_UNUSABLE_XML for an unusable XML document
  const GroupingOutputs* out;    // nullptr for an unusable XML document
  const GroupingTrace* trace;    // nullptr unless rows explain themselves
  std::string_view note;    // what the row's message adds (the XML parser's description)
  std::optional<RecordLine> record = std::nullopt;  // set for a fixed-width record line
  bool table_row = false;   // the input is a table row
  bool items_object = false;  // the input is one assessment given as item names and values
  // The cells of the kept columns (--keep), in the order of their names; a
  // name without a cell (a record, a column the table lacks) is null.
  std::span<const std::optional<std::string_view>> kept = {};
  // The warnings of the assessment's checks (--check); none for an input
  // that could not be used.
  std::span<const rehabcmg_warning> warnings = {};
};

// The columns copied from tables into every row, right after source and line.
using KeptColumns = std::vector<std::string>;

// Whether `name` is one of the command's own output columns, which a kept
// column may not take.
bool is_output_column(std::string_view name);

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF). What rows copy from the input, the source (a file name) and
// the kept cells, is written byte for byte in CSV; in JSON Lines a value that
// is valid UTF-8 is a string, any other the object {"bytes_hex":"..."} of its
// bytes, so that two different values never give the same row text.
bool is_utf8(std::string_view text);

// The header line of a CSV output (nothing for JSON Lines). With `check`, the
// rows end in a warnings column: in CSV the warnings' texts joined by "; ", in
// JSON Lines an array of objects with the warnings' parts.
void append_header(std::string& text, Format format, bool explain, const KeptColumns& kept = {},
                   bool check = false);

void append_row(std::string& text, Format format, bool explain, const RowInput& row,
                const KeptColumns& kept = {}, bool check = false);

// `text` without the incomplete UTF-8 character a cut to a fixed size may
// have left at its end.
std::string_view without_cut_character(std::string_view text);

}  // namespace rehabcmg::cli
