#include "cli/serve/assessment_rows.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "cli/batch_grouper.h"
#include "cli/checked_rows.h"
#include "cli/input_reader.h"
#include "cli/row_format.h"
#include "cli/serve/json_text.h"
#include "cli/table_rows.h"
#include "rehabcmg/rehabcmg.h"
#include "src/checks/checked_grouping.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"
#include "src/table_input/row_binding.h"

namespace rehabcmg::cli::serve {
namespace {

// The records or documents of the request as a batch the command's grouper
// reads, each item named by its place in the request's array.
Batch batch_of(const AssessmentRequest& request) {
  Batch batch;
  const bool xml = request.form == AssessmentForm::xml;
  std::size_t bytes = 0;
  for (const std::string& text : request.texts) bytes += text.size() + 1;
  batch.data.reserve(bytes);
  for (std::size_t i = 0; i < request.texts.size(); ++i) {
    std::string_view text = request.texts[i];
    // A record is a line: the line end it was copied with (LF, CRLF or CR)
    // ends it, as it ends a line of a file.
    if (!xml && !text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!xml && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    Item item{};
    item.source = 0;
    item.line = i + 1;
    item.offset = batch.data.size();
    item.length = text.size();
    const void* nul = std::memchr(text.data(), '\0', text.size());
    item.record_length = nul == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    item.xml = xml;
    item.oversized = xml && text.size() > REHABCMG_MAX_XML_BYTES;
    // As the command counts a document: the bytes read, which stop one past
    // the limit for a document over it.
    item.full_length = item.oversized ? std::uint64_t{REHABCMG_MAX_XML_BYTES} + 1 : text.size();
    if (!item.oversized) batch.data.insert(batch.data.end(), text.begin(), text.end());
    batch.data.push_back('\0');
    batch.items.push_back(item);
  }
  return batch;
}

// The typed columns of one item object: each value as its JSON type gives it.
struct ObjectColumns {
  std::vector<rehabcmg_typed_column> columns;
  std::vector<const char*> texts;
  std::vector<std::size_t> lengths;
  std::vector<std::uint8_t> bytes;
};

// Groups one item object as the library groups a row of typed cells, and
// writes its row with the warnings about its names.
void append_object_row(std::string& out, const ItemObject& object, std::size_t line, const RowOptions& options,
                       ReturnCodeCounts& counts, std::vector<rehabcmg_warning>& warning_space) {
  const std::size_t n = object.size();
  std::vector<const char*> names(n);
  std::vector<std::size_t> name_lengths(n);
  for (std::size_t i = 0; i < n; ++i) {
    names[i] = object[i].first.c_str();
    name_lengths[i] = object[i].first.size();
  }
  std::vector<rehabcmg_column_match> matches(n);
  char message[REHABCMG_MESSAGE_SIZE] = "";
  const std::int64_t items = rehabcmg_match_columns(names.data(), name_lengths.data(), n, matches.data(), message,
                                                    sizeof message);

  ObjectColumns c;
  c.columns.reserve(n);
  c.texts.resize(n);
  c.lengths.resize(n);
  c.bytes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t status = matches[i].status;
    if (status != REHABCMG_COLUMN_ITEM && status != REHABCMG_COLUMN_REPEATED) continue;
    const ItemValue& value = object[i].second;
    rehabcmg_typed_column column{};
    column.name = object[i].first.c_str();
    column.values = &c.texts[i];
    column.lengths = &c.lengths[i];
    switch (value.type) {
      case ItemValue::Type::text:
      case ItemValue::Type::number:
        column.type = value.type == ItemValue::Type::text ? REHABCMG_CELLS_TEXT : REHABCMG_CELLS_DECIMAL_TEXT;
        c.texts[i] = value.text.c_str();
        c.lengths[i] = value.text.size();
        break;
      case ItemValue::Type::boolean:
        column.type = REHABCMG_CELLS_BOOL8;
        c.bytes[i] = value.truth ? 1 : 0;
        column.data = &c.bytes[i];
        break;
      case ItemValue::Type::null:
        column.type = REHABCMG_CELLS_TEXT;
        c.texts[i] = nullptr;
        c.bytes[i] = 0;
        column.validity = &c.bytes[i];
        break;
      case ItemValue::Type::object:
      case ItemValue::Type::array:
        // No item holds one: the library refuses it in its own words.
        column.type = value.type == ItemValue::Type::object ? REHABCMG_CELLS_JSON_OBJECT : REHABCMG_CELLS_JSON_ARRAY;
        break;
    }
    c.columns.push_back(column);
  }

  GroupingOutputs outputs;
  GroupingTrace trace;
  RowInput row{"assessments", line, REHABCMG_UNUSABLE_INPUT, nullptr, nullptr, {}};
  row.items_object = true;
  std::string note;
  if (items == 0) {
    note = message;
  } else {
    const table_input::Bindings bound =
        table_input::bindings_of(table_input::columns_of(c.columns.data(), c.columns.size()));
    Assessment fields;
    table_input::RowError error;
    GroupingTrace* wanted = options.explain ? &trace : nullptr;
    if (!table_input::fill_row(bound, c.columns.data(), 0, fields, error)) {
      note = error.description;
    } else if (options.check) {
      row.code = with_warnings(warning_space, row.warnings, [&](checks::WarningList& list) {
        return checks::check_and_group(rule_book(), fields, options.normalize_codes, list, outputs, wanted);
      });
    } else {
      row.code = group_assessment(rule_book(), fields, outputs, wanted);
    }
    row.out = &outputs;
    row.trace = wanted;
    if (row.code == REHABCMG_UNUSABLE_INPUT) {
      row.out = nullptr;
      row.trace = nullptr;
      if (note.empty()) note = error.description;
    }
  }
  row.note = note;
  ++counts[static_cast<std::size_t>(row.code) % counts.size()];
  std::string text;
  append_row(text, Format::jsonl, options.explain, row, {}, options.check);
  // The row ends in "}\n": the warnings about the object's names go before the brace.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '}') text.pop_back();
  text += ",\"item_warnings\":[";
  bool first = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view warning(matches[i].warning, strnlen(matches[i].warning, sizeof matches[i].warning));
    if (warning.empty()) continue;
    if (!first) text += ',';
    first = false;
    append_json_string(text, warning);
  }
  text += "]}";
  out += text;
}

}  // namespace

std::string assessment_rows(const AssessmentRequest& request, Action action, ReturnCodeCounts& counts) {
  std::string out = "{\"results\":[";
  // As the command's --explain, --check and --normalize-codes (which checks).
  RowOptions options;
  options.format = Format::jsonl;
  options.explain = action == Action::explain;
  options.check = action == Action::check || request.normalize_codes;
  options.normalize_codes = request.normalize_codes;
  if (request.form == AssessmentForm::items) {
    std::vector<rehabcmg_warning> warning_space;
    for (std::size_t i = 0; i < request.objects.size(); ++i) {
      if (i > 0) out += ',';
      append_object_row(out, request.objects[i], i + 1, options, counts, warning_space);
    }
    out += "]}\n";
    return out;
  }
  const Batch batch = batch_of(request);
  const std::vector<Input> inputs{
      Input{request.form == AssessmentForm::xml ? "xml" : "records", request.form == AssessmentForm::xml}};
  bool first = true;
  std::string text;
  group_items(batch, inputs, 0, batch.items.size(), options, [&](const RowInput& row) {
    ++counts[static_cast<std::size_t>(row.code) % counts.size()];
    text.clear();
    append_row(text, Format::jsonl, options.explain, row, {}, options.check);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!first) out += ',';
    first = false;
    out += text;
  });
  out += "]}\n";
  return out;
}

}  // namespace rehabcmg::cli::serve
