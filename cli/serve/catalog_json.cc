/*
 * Builds the service's catalogue texts from the library's tables and from the embedded example
 * files. ordered_json keeps keys in the order they are inserted, so fields come out as listed
 * here. Each text is one line of JSON ending in a newline.
 */
#include "cli/serve/catalog_json.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "cli/csv_row.h"
#include "cli/serve/embedded_files.h"
#include "rehabcmg/rehabcmg.h"
#include "src/grouper/grouping.h"

namespace rehabcmg::cli::serve {
namespace {

using Json = nlohmann::ordered_json;

// dump() with no indent writes the whole value on one line.
std::string dumped(const Json& json) { return json.dump() + "\n"; }

// The first line of `text`, without its line end.
std::string_view first_line(std::string_view text) {
  // find_first_of gives npos when there is no line end, and substr then keeps the whole text.
  return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

std::string items_json() {
  std::size_t count = 0;
  const rehabcmg_item* items = rehabcmg_items(&count);
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const rehabcmg_item& item = items[i];
    list.push_back({{"name", item.name},
                    {"label", item.label},
                    {"kind", item.kind_name},
                    {"position", item.position},
                    {"length", item.length},
                    {"value_position", item.value_position},
                    {"value_length", item.value_length}});
  }
  return dumped({{"items", list}});
}

namespace {

Json rule_set_list() {
  std::size_t count = 0;
  const rehabcmg_rule_set* sets = rehabcmg_rule_sets(&count);
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const rehabcmg_rule_set& set = sets[i];
    // Discharge bounds are written as strings. A last_discharge of 0 is written as null rather
    // than "0".
    list.push_back({{"version", set.version},
                    {"first_discharge", std::to_string(set.first_discharge)},
                    {"last_discharge", set.last_discharge == 0 ? Json(nullptr) : Json(std::to_string(set.last_discharge))},
                    {"code_system", set.code_system},
                    {"diagnosis_fields", set.diagnosis_fields},
                    {"caret_ends_list", set.caret_ends_list != 0},
                    {"scoring", set.scoring}});
  }
  return list;
}

}  // namespace

std::string rule_sets_json() { return dumped({{"rule_sets", rule_set_list()}}); }

std::string version_json() {
  Json versions = Json::array();
  // Taken from the same list as rule_sets_json, so the versions name the same sets in the same
  // order.
  for (const Json& set : rule_set_list()) versions.push_back(set["version"]);
  return dumped({{"release", rehabcmg_version()},
                 {"library_version", std::string(kLibraryVersion)},
                 {"rule_sets", versions}});
}

std::string example_json() {
  // The example table's header and first row, split as the command splits them.
  const std::string_view table = embedded_file(EmbeddedFile::example_table);
  const std::size_t header_end = table.find('\n');
  const std::string_view header = first_line(table);
  // The row starts after the first newline, and first_line stops each line at a \r, so a CRLF
  // table splits as an LF one does.
  const std::string_view row = first_line(table.substr(header_end + 1));
  std::vector<std::string_view> names, cells;
  std::string names_scratch, cells_scratch;
  split_csv_row(header, ',', names, names_scratch);
  split_csv_row(row, ',', cells, cells_scratch);
  Json items = Json::object();
  for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) {
    // Columns that the library doesn't know as items are left out, and the loop stops at the
    // shorter of the header and the row.
    if (rehabcmg_item_index(names[i].data(), names[i].size()) < 0) continue;
    // Cells stay strings, as written in the table.
    items[std::string(names[i])] = std::string(cells[i]);
  }
  return dumped({{"items", items},
                 {"record", std::string(first_line(embedded_file(EmbeddedFile::example_records)))},
                 {"xml", std::string(embedded_file(EmbeddedFile::example_xml))}});
}

}  // namespace rehabcmg::cli::serve
