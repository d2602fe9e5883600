/*
 * Builds the text of two CSV tables from the catalogues the library publishes: a fixed header
 * line, then one line per entry of the array that rehabcmg_items or rehabcmg_rule_sets returns
 * along with its count.
 */
#include "cli/catalog_listing.h"

#include <string_view>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::cli {
namespace {

// A CSV field, quoted when it holds a comma or a quote (labels hold commas).
std::string field(std::string_view text) {
  // Text without a comma or quote is copied as it stands; otherwise it is quoted with each quote
  // doubled, so a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string items_csv() {
  std::string text = "name,label,kind,position,length,value_position,value_length\n";
  std::size_t count = 0;
  const rehabcmg_item* items = rehabcmg_items(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const rehabcmg_item& item = items[i];
    text += field(item.name) + "," + field(item.label) + "," + field(item.kind_name) + "," +
            std::to_string(item.position) + "," + std::to_string(item.length) + "," +
            std::to_string(item.value_position) + "," + std::to_string(item.value_length) + "\n";
  }
  return text;
}

std::string rule_sets_csv() {
  std::string text = "version,first_discharge,last_discharge,code_system,diagnosis_fields,caret_ends_list,scoring\n";
  std::size_t count = 0;
  const rehabcmg_rule_set* sets = rehabcmg_rule_sets(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const rehabcmg_rule_set& set = sets[i];
    text += field(set.version) + "," + std::to_string(set.first_discharge) + "," +
            (set.last_discharge == 0 ? std::string() : std::to_string(set.last_discharge)) + "," +
            field(set.code_system) + "," + std::to_string(set.diagnosis_fields) + "," +
            (set.caret_ends_list != 0 ? "yes" : "no") + "," + field(set.scoring) + "\n";
  }
  return text;
}

}  // namespace rehabcmg::cli
