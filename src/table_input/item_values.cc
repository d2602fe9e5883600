#include "src/table_input/item_values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/grouper/record.h"

namespace rehabcmg::table_input {
namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A record of blanks, copied into each row's record before its values.
constexpr RowRecord kBlankRecord = [] {
  RowRecord record{};
  for (char& c : record) c = ' ';
  return record;
}();

// The slots of the 66 items lie inside the record and apart from each other.
constexpr bool slots_are_consistent() {
  for (int i = 0; i < kFieldCount; ++i) {
    const ItemSlot slot = item_slot(i);
    if (slot.position < 1 || slot.length < 1 ||
        slot.position + slot.length - 1 > static_cast<std::int32_t>(kRowRecordLength)) {
      return false;
    }
    if (i > 0) {
      const ItemSlot before = item_slot(i - 1);
      if (before.position + before.length > slot.position) return false;
    }
  }
  return true;
}
static_assert(slots_are_consistent());

// Appends `value` to the description as a quoted, printable text: control
// bytes and the quote are escaped, and a long value is cut after 48 bytes.
void append_shown_value(char* text, std::size_t size, std::size_t& used, std::string_view value) {
  constexpr std::size_t kShown = 48;
  auto put = [&](const char* part) {
    const int n = std::snprintf(text + used, size - used, "%s", part);
    if (n > 0) used = std::min(size - 1, used + static_cast<std::size_t>(n));
  };
  put("\"");
  std::size_t shown = 0;
  for (const char c : value) {
    if (shown == kShown) break;
    const auto byte = static_cast<unsigned char>(c);
    char piece[8];
    if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
      std::snprintf(piece, sizeof piece, "\\x%02x", byte);
    } else {
      piece[0] = c;
      piece[1] = '\0';
    }
    put(piece);
    ++shown;
  }
  put(value.size() > kShown ? "\"..." : "\"");
}

void describe_value(int field, std::string_view value, const char* problem, RowError& error) {
  std::size_t used = 0;
  const std::size_t size = sizeof error.description;
  const std::string_view name = xml_field_map[field].name;
  int n = std::snprintf(error.description, size, "%.*s value ", static_cast<int>(name.size()), name.data());
  used = n > 0 ? static_cast<std::size_t>(n) : 0;
  append_shown_value(error.description, size, used, value);
  n = std::snprintf(error.description + used, size - used, " %s", problem);
  (void)n;
}

}  // namespace

std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  return value;
}

bool record_from_values(const RowValues& values, RowRecord& record, RowError& error) {
  record = kBlankRecord;
  for (int field = 0; field < kFieldCount; ++field) {
    std::string_view value = values[static_cast<std::size_t>(field)];
    if (value.empty()) continue;
    if (const void* nul = std::memchr(value.data(), '\0', value.size())) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - value.data());
      for (std::size_t i = at; i < value.size(); ++i) {
        if (value[i] != '\0') {
          describe_value(field, value, "holds a NUL byte before other characters", error);
          return false;
        }
      }
      value = value.substr(0, at);
    }
    value = trim_blanks(value);
    const ItemSlot slot = item_slot(field);
    if (value.size() > static_cast<std::size_t>(slot.length)) {
      char problem[96];
      std::snprintf(problem, sizeof problem, "is %zu characters long; the grouper reads %d for this item",
                    value.size(), slot.length);
      describe_value(field, value, problem, error);
      return false;
    }
    std::memcpy(record.data() + (slot.position - 1), value.data(), value.size());
  }
  return true;
}

void describe_repeated_item(int field, RowError& error) {
  const std::string_view name = xml_field_map[field].name;
  std::snprintf(error.description, sizeof error.description, "the item %.*s is given twice",
                static_cast<int>(name.size()), name.data());
}

std::int32_t group_values(const RowValues& values, GroupingOutputs& out, GroupingTrace* trace,
                          RowError& error) {
  RowRecord record;
  if (!record_from_values(values, record, error)) return kUnusableRow;
  return cmg_400(RecordView{std::string_view(record.data(), record.size())}, out, trace);
}

}  // namespace rehabcmg::table_input
