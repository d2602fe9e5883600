#include "src/summary/grouped_row.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "src/grouper/item_catalog.h"
#include "src/grouper/record.h"
#include "src/text/json_string.h"

namespace rehabcmg::summary {
namespace {

// The name of the item that holds the discharge date, from the item catalog.
constexpr std::string_view discharge_item() {
  for (std::size_t i = 0; i < std::size(item_descriptions); ++i) {
    if (item_descriptions[i].label == "discharge date") return xml_field_map[i].name;
  }
  return {};
}
static_assert(discharge_item() == "R40");

// The columns read, by name; every other column is passed over.
enum Column { kReturnCode, kResult, kMotorScore, kCognitiveScore, kAge, kGrouperVersion, kMessage,
              kDischargeDate, kWarnings, kColumnCount };
constexpr std::string_view kNames[kColumnCount] = {
    "return_code", "result", "motor_score", "cognitive_score", "age", "grouper_version", "message",
    discharge_item(), "warnings"};
// Which of them every grouped row has.
constexpr int kRequired = kMessage + 1;

// "a" as a JSON string or a quoted text shows it: at most 40 bytes, then "...".
std::string shown(std::string_view value) {
  std::string text = "\"";
  text.append(value.substr(0, 40));
  if (value.size() > 40) text += "...";
  return text + "\"";
}

// A whole number of at most 9 digits, an optional minus sign before them.
std::optional<std::int32_t> whole_number(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Copies a text output into its field of the result; false when it is longer.
template <std::size_t N>
bool put_text(char (&field)[N], std::string_view value) {
  if (value.size() >= N) return false;
  std::memcpy(field, value.data(), value.size());
  field[value.size()] = '\0';
  return true;
}

// Reads the warnings of a JSON Lines row: an array of objects whose "kind"
// and "item" are strings (other members, strings, numbers, true, false and
// null, are passed over). Calls take(kind, item) for each, in order.
class WarningArray {
 public:
  explicit WarningArray(std::string_view text) : text_(text) {}

  template <typename Take>
  bool read(Take take) {
    blanks();
    if (!eat('[')) return false;
    blanks();
    if (eat(']')) return end();
    for (;;) {
      std::string kind, item;
      if (!object(kind, item)) return false;
      take(kind, item);
      blanks();
      if (eat(']')) return end();
      if (!eat(',')) return false;
      blanks();
    }
  }

 private:
  bool end() {
    blanks();
    return at_ == text_.size();
  }
  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  bool eat(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool object(std::string& kind, std::string& item) {
    if (!eat('{')) return false;
    blanks();
    if (eat('}')) return true;
    for (;;) {
      std::string name, value;
      if (!string(name)) return false;
      blanks();
      if (!eat(':')) return false;
      blanks();
      if (at_ < text_.size() && text_[at_] == '"') {
        if (!string(value)) return false;
        if (name == "kind") kind = value;
        if (name == "item") item = value;
      } else if (!word()) {
        return false;
      }
      blanks();
      if (eat('}')) return true;
      if (!eat(',')) return false;
      blanks();
    }
  }
  // A number, true, false or null.
  bool word() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '\0' &&
           std::strchr("0123456789+-.eEtruefalsn", text_[at_]) != nullptr) {
      ++at_;
    }
    return at_ > start;
  }
  bool string(std::string& out) { return json_text::read_string(text_, at_, out); }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string add_grouped_row(Accumulator& accumulator, const char* const* names, const char* const* cells,
                            const std::size_t* lengths, std::size_t count) {
  std::array<std::optional<std::string_view>, kColumnCount> found{};
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == nullptr) continue;
    for (int c = 0; c < kColumnCount; ++c) {
      if (kNames[c] != names[i]) continue;
      if (found[c]) return "the column " + std::string(kNames[c]) + " is named twice";
      const char* cell = cells == nullptr ? nullptr : cells[i];
      found[c] = cell == nullptr ? std::string_view()
                 : lengths == nullptr ? std::string_view(cell)
                                      : std::string_view(cell, lengths[i]);
    }
  }
  for (int c = 0; c < kRequired; ++c) {
    if (!found[c]) {
      return "no " + std::string(kNames[c]) + " column: not a row that grouping wrote";
    }
  }
  rehabcmg_result result{};
  const std::optional<std::int32_t> code = whole_number(*found[kReturnCode]);
  if (!code || *code < 0 || *code > REHABCMG_UNUSABLE_INPUT) {
    return "return_code " + shown(*found[kReturnCode]) + " is no return code (0 to 99)";
  }
  result.return_code = *code;
  if (*code != REHABCMG_UNUSABLE_INPUT) {
    if (!put_text(result.result, *found[kResult])) return "result " + shown(*found[kResult]) + " is longer than 5 characters";
    if (!put_text(result.motor_score, *found[kMotorScore])) {
      return "motor_score " + shown(*found[kMotorScore]) + " is longer than 6 characters";
    }
    if (!put_text(result.grouper_version, *found[kGrouperVersion])) {
      return "grouper_version " + shown(*found[kGrouperVersion]) + " is longer than 4 characters";
    }
    for (const auto& [column, into] : {std::pair{kCognitiveScore, &result.cognitive_score}, std::pair{kAge, &result.age}}) {
      const std::optional<std::int32_t> n = whole_number(*found[column]);
      if (!n) return std::string(kNames[column]) + " " + shown(*found[column]) + " is no whole number";
      *into = *n;
    }
  }
  // The date as grouping reads it, from the column of the discharge-date
  // item when the row kept it.
  const std::int32_t discharge = found[kDischargeDate] ? leading_integer(*found[kDischargeDate]) : 0;

  std::string message(*found[kMessage]);
  if (found[kWarnings]) {
    const std::string_view warnings = *found[kWarnings];
    std::size_t first = 0;
    while (first < warnings.size() && warnings[first] == ' ') ++first;
    if (first < warnings.size() && warnings[first] == '[') {
      // Read once to check it, then counted.
      std::size_t n = 0;
      if (!WarningArray(warnings).read([&n](const std::string&, const std::string&) { ++n; })) {
        return "warnings " + shown(warnings) + " is not a JSON array of warnings";
      }
      accumulator.begin_checked(n > 0);
      WarningArray(warnings).read(
          [&](const std::string& kind, const std::string& item) { accumulator.add_warning(kind, item); });
    } else {
      // Sentences joined by "; ", which a sentence may hold too: the
      // assessment has warnings, not told apart.
      accumulator.begin_checked(!warnings.empty());
    }
  }
  accumulator.add(REHABCMG_INPUT_GROUPED_ROW, result, discharge, message.c_str(), false, nullptr, 0);
  return "";
}

}  // namespace rehabcmg::summary
