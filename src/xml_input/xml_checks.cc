/*
 * Compares the direct children of an ASSESSMENT element with the item layout and adds a Finding
 * for each item the grouper reads differently from how it is written. The cases are items nested
 * too deep, names differing only loosely from an item's, values longer than the positions read,
 * and items given twice. check_items walks the children once, calling check_nested on each subtree
 * and counting exact matches in `given`. It reports the repeats only after the walk, quoting what
 * the built record holds. Sentences go through 400-byte buffers, so snprintf cuts longer ones.
 */
#include "src/xml_input/xml_checks.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/grouper/field_index.h"
#include "src/table_input/item_values.h"
#include "src/xml_input/xml_record.h"

namespace rehabcmg::xml_input {
namespace {

using checks::Finding;

// An element's value as the record takes it, or "" when it has none.
std::string_view value_of(const tinyxml2::XMLElement& element) {
  // item_text gives null when the element's first child is not text, which becomes an empty value
  // here.
  const char* text = item_text(element);
  return text != nullptr ? text : std::string_view();
}

std::string_view field_in(std::string_view record, const FieldLayout& field) {
  // Positions are 1-based; a field starting past the record's end yields an empty view, and substr
  // clamps a field that runs past it.
  const auto from = static_cast<std::size_t>(field.position - 1);
  if (from >= record.size()) return {};
  return checks::trim_blanks(record.substr(from, static_cast<std::size_t>(field.length)));
}

int length_of(std::string_view text) { return static_cast<int>(text.size()); }

// A name or value as a warning's sentence quotes it: printable, and cut to a
// few dozen characters, as an element's name or text may be megabytes long.
struct Quoted {
  // Returned by value, so each quoted() call in one snprintf argument list has its own buffer,
  // alive until the end of that full expression.
  char text[48];
  const char* operator()() const { return text; }
};
Quoted quoted(std::string_view text) {
  Quoted q;
  checks::copy_shown(text, q.text, sizeof q.text);
  return q;
}

// Elements below a child of ASSESSMENT, walked without recursion, so that a
// deeply nested document costs no stack.
void check_nested(const tinyxml2::XMLElement& child, checks::WarningList& list) {
  const tinyxml2::XMLElement* element = child.FirstChildElement();
  while (element != nullptr) {
    const std::string_view name = element->Name() != nullptr ? element->Name() : "";
    // Any nested element that loosely matches an item name is reported, since only direct children
    // of ASSESSMENT fill the record.
    const FieldLayout* field = find_field_loosely(name);
    if (field != nullptr) {
      const tinyxml2::XMLElement* parent = element->Parent()->ToElement();
      const std::string_view parent_name = parent != nullptr && parent->Name() != nullptr ? parent->Name() : "";
      char text[400];
      std::snprintf(text, sizeof text,
                    "element \"%s\" inside \"%s\" is not read: items are read only as direct children of "
                    "ASSESSMENT",
                    quoted(name)(), quoted(parent_name)());
      list.add(Finding{checks::kItemNesting, field->name, value_of(*element), "", "", false, text});
    }
    // Next in document order, staying below `child`.
    if (const tinyxml2::XMLElement* down = element->FirstChildElement(); down != nullptr) {
      element = down;
      continue;
    }
    while (element != nullptr && element != &child) {
      if (const tinyxml2::XMLElement* next = element->NextSiblingElement(); next != nullptr) {
        element = next;
        break;
      }
      const tinyxml2::XMLNode* up = element->Parent();
      element = up != nullptr ? up->ToElement() : nullptr;
    }
    // Climbing back up to `child` means its subtree is exhausted; child's own siblings belong to
    // check_items.
    if (element == &child) element = nullptr;
  }
}

}  // namespace

void check_items(const tinyxml2::XMLElement& assessment, std::string_view record, checks::WarningList& list) {
  // Counts per item, indexed by the item's place in xml_field_map.
  int given[kFieldCount] = {};
  char text[400];
  for (const tinyxml2::XMLElement* item = assessment.FirstChildElement(); item != nullptr;
       item = item->NextSiblingElement()) {
    const std::string_view name = item->Name() != nullptr ? item->Name() : "";
    const std::string_view value = value_of(*item);
    check_nested(*item, list);
    if (const FieldLayout* field = find_field(name); field != nullptr) {
      ++given[field - xml_field_map];
      // The positions read for the item: for R21A, whose impairment group is
      // read up to position 728, one more than its own 8.
      const table_input::ItemSlot slot = table_input::item_slot(static_cast<int>(field - xml_field_map));
      // The length taken is the longer of the field and the slot's extent from the field's start.
      // Example: field at 100 of length 2 with a slot at 100 of length 3 gives 3.
      const int read_length = std::max(field->length, slot.position + slot.length - field->position);
      if (value.size() > static_cast<std::size_t>(read_length)) {
        std::snprintf(text, sizeof text,
                      "%.*s \"%s\" is %zu bytes long; the item has %d positions, and the rest is written "
                      "over the positions after them",
                      length_of(field->name), field->name.data(), quoted(value)(), value.size(), read_length);
        list.add(Finding{checks::kValueTooLong, field->name, value, field_in(record, *field), "", false, text});
      }
      continue;
    }
    // Tried only after the exact lookup fails; the item's proper name is passed as the suggested
    // replacement.
    if (const FieldLayout* field = find_field_loosely(name); field != nullptr) {
      std::snprintf(text, sizeof text,
                    "element \"%s\" is not read: item names are matched with their case, and the item is \"%.*s\"",
                    quoted(name)(), length_of(field->name), field->name.data());
      list.add(Finding{checks::kItemName, field->name, value, "", field->name, false, text});
    }
  }
  for (int f = 0; f < kFieldCount; ++f) {
    // Only items given two or more times are reported, each quoting what the record ended up
    // holding after the last value overwrote the earlier ones.
    if (given[f] < 2) continue;
    const FieldLayout& field = xml_field_map[f];
    const std::string_view read = field_in(record, field);
    std::snprintf(text, sizeof text,
                  "%.*s is given %d times; each value is written over the one before, and the grouper read \"%.*s\"",
                  length_of(field.name), field.name.data(), given[f], length_of(read), read.data());
    list.add(Finding{checks::kItemRepeated, field.name, "", read, "", false, text});
  }
}

}  // namespace rehabcmg::xml_input
