// The exported lists of what the library reads: its items, with their places
// in a record and in a table, and its rule sets. Both are built at compile
// time from the tables the grouper itself uses.
#include <array>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/field_index.h"
#include "src/grouper/item_catalog.h"
#include "src/grouper/record_layout.h"
#include "src/table_input/item_values.h"

namespace {

using namespace rehabcmg;

// The names and labels as NUL-terminated texts: the string views of the
// tables are not terminated.
template <std::size_t Size>
struct Text {
  // Zero-initialised, so every byte past the copied text is NUL.
  char bytes[Size]{};
};

// Copies at most Size - 1 characters, so the last byte is always NUL; with Size 16, a 20-character
// text keeps its first 15.
template <std::size_t Size>
constexpr Text<Size> terminated(std::string_view text) {
  Text<Size> t;
  for (std::size_t i = 0; i < text.size() && i + 1 < Size; ++i) t.bytes[i] = text[i];
  return t;
}

constexpr std::size_t kLabelSize = 72;
// Fails the build if any label would be cut short by terminated<kLabelSize>, which keeps one byte
// for the NUL: a label of 72 characters or more is rejected.
static_assert([] {
  for (const ItemDescription& d : item_descriptions) {
    if (d.label.size() >= kLabelSize) return false;
  }
  return true;
}());

// One name per field, in xml_field_map order, so index i names the same item in kNames, kLabels
// and kItems.
constexpr auto kNames = [] {
  std::array<Text<16>, kFieldCount> names{};
  for (int i = 0; i < kFieldCount; ++i) names[i] = terminated<16>(xml_field_map[i].name);
  return names;
}();

constexpr auto kLabels = [] {
  std::array<Text<kLabelSize>, kFieldCount> labels{};
  for (int i = 0; i < kFieldCount; ++i) labels[i] = terminated<kLabelSize>(item_descriptions[i].label);
  return labels;
}();

// One text for each kind from 0 through 5, looked up below by item_descriptions[i].kind.
constexpr auto kKindNames = [] {
  std::array<Text<20>, 6> names{};
  for (std::int32_t kind = 0; kind < 6; ++kind) names[kind] = terminated<20>(item_kind_name(kind));
  return names;
}();

// Built once at static initialisation rather than at compile time; each entry points into the
// constant text arrays above, which last for the whole program.
const auto kItems = [] {
  std::array<rehabcmg_item, kFieldCount> items{};
  for (int i = 0; i < kFieldCount; ++i) {
    // The item's place in a table comes from item_slot, beside its place in a record from
    // xml_field_map.
    const table_input::ItemSlot slot = table_input::item_slot(i);
    items[i] = {kNames[i].bytes,
                kLabels[i].bytes,
                kKindNames[item_descriptions[i].kind].bytes,
                item_descriptions[i].kind,
                xml_field_map[i].position,
                xml_field_map[i].length,
                slot.position,
                slot.length};
  }
  return items;
}();

constexpr auto kVersions = [] {
  std::array<Text<8>, kRuleSetCount> versions{};
  for (int i = 0; i < kRuleSetCount; ++i) versions[i] = terminated<8>(date_bands[i].version);
  return versions;
}();

const auto kRuleSets = [] {
  std::array<rehabcmg_rule_set, kRuleSetCount> sets{};
  for (int i = 0; i < kRuleSetCount; ++i) {
    const DateBand& band = date_bands[i];
    // An open-ended band, last equal to INT32_MAX, is reported with last 0, and caret_ends_list
    // becomes 1 or 0 for C callers.
    sets[i] = {kVersions[i].bytes,
               band.code_system == CodeSystem::icd9_cm ? "ICD-9-CM" : "ICD-10-CM",
               band.scoring == Scoring::weighted ? "weighted" : "section GG",
               band.first,
               band.last == INT32_MAX ? 0 : band.last,
               band.diagnosis_fields,
               band.caret_ends_list ? 1 : 0};
  }
  return sets;
}();

}  // namespace

// Returns the shared static array; count, when given, receives kFieldCount.
extern "C" const rehabcmg_item* rehabcmg_items(size_t* count) {
  if (count != nullptr) *count = kItems.size();
  return kItems.data();
}

// Returns the item's index in xml_field_map, found by the pointer difference from the map's first
// entry, or -1 for a null or unknown name.
extern "C" int32_t rehabcmg_item_index(const char* name, size_t length) {
  if (name == nullptr) return -1;
  const FieldLayout* field = find_field(std::string_view(name, length));
  return field == nullptr ? -1 : static_cast<int32_t>(field - xml_field_map);
}

extern "C" const rehabcmg_rule_set* rehabcmg_rule_sets(size_t* count) {
  if (count != nullptr) *count = kRuleSets.size();
  return kRuleSets.data();
}
