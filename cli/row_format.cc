#include "cli/row_format.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/grouper/return_code_text.h"
#include "src/text/utf8.h"

namespace rehabcmg::cli {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void append_number(std::string& text, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, static_cast<std::size_t>(end - digits));
}

constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

// Appends `value` as valid UTF-8: each byte that starts no valid character
// (a file name or parser message in another encoding) becomes U+FFFD. ASCII
// bytes go through `ascii`, which escapes what the format needs.
template <typename Ascii>
void append_utf8(std::string& text, std::string_view value, Ascii ascii) {
  utf8::for_each_character(
      value,
      [&](std::string_view character) {
        if (character.size() == 1) {
          ascii(character.front());
        } else {
          text.append(character);
        }
      },
      [&text](unsigned char) { text.append(kReplacementCharacter); });
}

bool is_ascii(std::string_view value) {
  unsigned char any = 0;
  for (char c : value) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// A value copied from the input (a file name, a kept cell): its bytes as they
// are, quoted where CSV needs it.
void append_csv_bytes(std::string& text, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    text.append(value);
    return;
  }
  text.push_back('"');
  for (const char c : value) {
    if (c == '"') text.push_back('"');
    text.push_back(c);
  }
  text.push_back('"');
}

void append_csv_text(std::string& text, std::string_view value) {
  const bool quoted = value.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quoted && is_ascii(value)) {
    text.append(value);
    return;
  }
  if (quoted) text.push_back('"');
  append_utf8(text, value, [&text](char c) {
    if (c == '"') text.push_back('"');
    text.push_back(c);
  });
  if (quoted) text.push_back('"');
}

void append_json_text(std::string& text, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  text.push_back('"');
  append_utf8(text, value, [&text](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text.push_back('\\');
      text.push_back(c);
    } else if (byte < 0x20) {
      text.append("\\u00");
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 15]);
    } else {
      text.push_back(c);
    }
  });
  text.push_back('"');
}

// A value copied from the input in JSON Lines: a string when it is valid
// UTF-8, or else an object holding its bytes in hex, {"bytes_hex":"4de9..."}:
// two different values never give the same JSON, and the bytes come back.
void append_json_bytes(std::string& text, std::string_view value) {
  if (utf8::is_valid(value)) {
    append_json_text(text, value);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  text.append("{\"bytes_hex\":\"");
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  text.append("\"}");
}

constexpr std::string_view kColumns[] = {
    "source", "line", "return_code", "result", "tier", "cmg", "motor_score",
    "cognitive_score", "age", "grouper_version", "library_version", "message"};
constexpr std::string_view kExplainColumns[] = {"tier_rule", "tier_row", "tier_codes",
                                                "cmg_table", "cmg_row"};
constexpr std::string_view kWarningsColumn = "warnings";

// The message column: what the outcome means when it is not a plain grouping,
// then what the input itself calls for (a record line ended by a NUL byte or
// shorter than the grouper reads, the XML parser's description), joined by
// "; ". Empty for a record grouped without remark.
std::string message_of(const RowInput& row, bool grouped) {
  std::string message;
  auto add = [&message](std::string_view part) {
    if (!message.empty()) message += "; ";
    message += part;
  };
  // What the outcome means, in the words the library gives every host
  // (rehabcmg_row_message reads the same table); for an input that could not
  // be used, with why (the note).
  const bool unusable = row.code == REHABCMG_UNUSABLE_INPUT;
  const std::int32_t kind = row.items_object ? REHABCMG_INPUT_ITEMS
                            : row.table_row  ? REHABCMG_INPUT_TABLE_ROW
                            : row.record  ? REHABCMG_INPUT_RECORD
                                          : REHABCMG_INPUT_XML;
  const std::string_view words =
      outcome_text(kind, row.code, grouped && trimmed(row.out->result).substr(1) == "0000",
                   grouped && trimmed(row.out->grouper_version).empty());
  if (!words.empty()) add(words);
  if (unusable && !row.note.empty()) add(row.note);
  if (row.record) {
    const RecordLine& line = *row.record;
    if (line.record_length < line.length) {
      add("NUL byte at position " + std::to_string(line.record_length + 1) + " ends the record");
    }
    if (line.record_length < static_cast<std::size_t>(REHABCMG_RECORD_LENGTH)) {
      add("short record: " + std::to_string(line.record_length) + " of " +
          std::to_string(REHABCMG_RECORD_LENGTH) + " characters (the rest read as blank)");
    }
    if (line.full_length > static_cast<std::uint64_t>(REHABCMG_RECORD_LENGTH)) {
      add("line of " + std::to_string(line.full_length) + " characters; positions after " +
          std::to_string(REHABCMG_RECORD_LENGTH) + " not read");
    }
  }
  if (!unusable && !row.note.empty()) add(row.note);
  return message;
}

// Writes the fields in column order through `text_field` and `number_field`,
// and `copied_field` for what is copied from the input byte for byte: the
// source and the kept columns (null where there is nothing to copy).
template <typename TextField, typename NumberField, typename CopiedField>
void fields(const RowInput& row, bool explain, const KeptColumns& kept, TextField text_field,
            NumberField number_field, CopiedField copied_field) {
  const GroupingOutputs* out = row.out;
  const bool grouped = row.code == REHABCMG_GROUPED && out != nullptr;
  const std::string_view result = out != nullptr ? trimmed(out->result) : std::string_view();
  copied_field(kColumns[0], std::optional<std::string_view>(row.source));
  number_field(kColumns[1], static_cast<std::int64_t>(row.line));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    copied_field(kept[i], i < row.kept.size() ? row.kept[i] : std::nullopt);
  }
  number_field(kColumns[2], std::int64_t{row.code});
  text_field(kColumns[3], result);
  text_field(kColumns[4], grouped ? result.substr(0, 1) : std::string_view());
  text_field(kColumns[5], grouped ? result.substr(1) : std::string_view());
  text_field(kColumns[6], out != nullptr ? trimmed(out->motor_score) : std::string_view());
  number_field(kColumns[7], out != nullptr ? std::optional<std::int64_t>(out->cognitive_score) : std::nullopt);
  number_field(kColumns[8], out != nullptr ? std::optional<std::int64_t>(out->age) : std::nullopt);
  text_field(kColumns[9], out != nullptr ? trimmed(out->grouper_version) : std::string_view());
  text_field(kColumns[10], out != nullptr ? trimmed(out->library_version) : std::string_view());

  text_field(kColumns[11], message_of(row, grouped));

  if (!explain) return;
  const GroupingTrace* trace = grouped ? row.trace : nullptr;
  if (trace == nullptr) {
    text_field(kExplainColumns[0], "");
    number_field(kExplainColumns[1], std::nullopt);
    text_field(kExplainColumns[2], "");
    text_field(kExplainColumns[3], "");
    number_field(kExplainColumns[4], std::nullopt);
    return;
  }
  // The explanation the library's explain functions give, from the same trace.
  rehabcmg_explanation why;
  rehabcmg::explain(*trace, row.code, why);
  text_field(kExplainColumns[0], why.tier_rule);
  number_field(kExplainColumns[1], why.tier_row == 0 ? std::nullopt : std::optional<std::int64_t>(why.tier_row));
  std::string codes(why.tier_codes[0]);
  if (why.tier_codes[1][0] != '\0') codes.append(" ").append(why.tier_codes[1]);
  text_field(kExplainColumns[2], codes);
  text_field(kExplainColumns[3], why.cmg_table);
  number_field(kExplainColumns[4], why.cmg_row == 0 ? std::nullopt : std::optional<std::int64_t>(why.cmg_row));
}

// The warnings column of a CSV row: the texts joined by "; ".
void append_csv_warnings(std::string& text, std::span<const rehabcmg_warning> warnings) {
  std::string joined;
  for (const rehabcmg_warning& w : warnings) {
    if (!joined.empty()) joined += "; ";
    joined += w.text;
  }
  append_csv_text(text, joined);
}

// The warnings of a JSON Lines row: an array of objects.
void append_json_warnings(std::string& text, std::span<const rehabcmg_warning> warnings) {
  text.push_back('[');
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    const rehabcmg_warning& w = warnings[i];
    if (i > 0) text.push_back(',');
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"kind", w.kind}, {"item", w.item}, {"value", w.value}, {"read", w.read}, {"intended", w.intended}};
    text.push_back('{');
    for (const auto& [name, value] : parts) {
      append_json_text(text, name);
      text.push_back(':');
      append_json_text(text, value);
      text.push_back(',');
    }
    text.append("\"tier_code\":").append(w.tier_code != 0 ? "true" : "false").append(",\"text\":");
    append_json_text(text, w.text);
    text.push_back('}');
  }
  text.push_back(']');
}

}  // namespace

bool is_utf8(std::string_view text) { return utf8::is_valid(text); }

bool is_output_column(std::string_view name) {
  for (std::string_view column : kColumns) {
    if (column == name) return true;
  }
  for (std::string_view column : kExplainColumns) {
    if (column == name) return true;
  }
  return name == kWarningsColumn;
}

void append_header(std::string& text, Format format, bool explain, const KeptColumns& kept, bool check) {
  if (format != Format::csv) return;
  bool first = true;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    if (!first) text.push_back(',');
    append_csv_text(text, kColumns[i]);
    first = false;
    if (i == 1) {
      // A kept column is named as the table's header names it, byte for byte.
      for (const std::string& name : kept) {
        text.push_back(',');
        append_csv_bytes(text, name);
      }
    }
  }
  if (explain) {
    for (std::string_view column : kExplainColumns) text.append(",").append(column);
  }
  if (check) text.append(",").append(kWarningsColumn);
  text.push_back('\n');
}

void append_row(std::string& text, Format format, bool explain, const RowInput& row, const KeptColumns& kept,
                bool check) {
  bool first = true;
  if (format == Format::csv) {
    auto csv_text = [&](std::string_view, std::string_view value) {
      if (!first) text.push_back(',');
      first = false;
      append_csv_text(text, value);
    };
    fields(
        row, explain, kept, csv_text,
        [&](std::string_view, std::optional<std::int64_t> value) {
          if (!first) text.push_back(',');
          first = false;
          if (value) append_number(text, *value);
        },
        [&](std::string_view, std::optional<std::string_view> value) {
          if (!first) text.push_back(',');
          first = false;
          append_csv_bytes(text, value.value_or(""));
        });
    if (check) {
      text.push_back(',');
      append_csv_warnings(text, row.warnings);
    }
    text.push_back('\n');
    return;
  }
  text.push_back('{');
  auto key = [&](std::string_view name) {
    if (!first) text.push_back(',');
    first = false;
    append_json_text(text, name);
    text.push_back(':');
  };
  fields(
      row, explain, kept,
      [&](std::string_view name, std::string_view value) {
        key(name);
        append_json_text(text, value);
      },
      [&](std::string_view name, std::optional<std::int64_t> value) {
        key(name);
        if (value) {
          append_number(text, *value);
        } else {
          text.append("null");
        }
      },
      [&](std::string_view name, std::optional<std::string_view> value) {
        key(name);
        if (value) {
          append_json_bytes(text, *value);
        } else {
          text.append("null");
        }
      });
  if (check) {
    key(kWarningsColumn);
    append_json_warnings(text, row.warnings);
  }
  text.append("}\n");
}

std::string_view without_cut_character(std::string_view text) { return utf8::without_cut_character(text); }

}  // namespace rehabcmg::cli
