// The two directions between records and XML assessments that the fuzz targets
// compare the grouping functions on:
//
// - record to document: a document whose items state a record's 66 fields
//   character for character (tests/support/assessment_document.h), written in
//   one of several equivalent ways, must group through CMG_400_XML exactly as
//   the record groups through CMG_400;
// - document to record: the record that the documented reading of a document
//   builds (first top-level ASSESSMENT element, its direct child elements named
//   after items, each text copied as written at the item's position, cut to 199
//   characters) must group through CMG_400 as the document groups through the
//   XML functions, unless the document is refused before it is parsed.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "src/grouper/record_layout.h"
#include "src/xml_input/xml_record.h"
#include "tests/support/assessment_document.h"

namespace rehabcmg::fuzz {

inline constexpr std::size_t kXmlRecordLength = 2785;  // 2,784 blanks and "%"
inline constexpr std::size_t kMaxItemText = 199;

// ---------------------------------------------------------------------------
// Record to document

using testing::assessment_document;
using testing::DocumentStyle;

// A style drawn from the input bytes, so that runs mix the styles while each
// input keeps its own: items on one line, a line feed before every fourth.
inline DocumentStyle style_for(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  DocumentStyle style;
  style.item_separator = " ";
  style.line_feed_every = 4;
  style.declaration = (hash & 1u) != 0;
  style.shuffled = (hash & 2u) != 0;
  style.cdata = (hash & 4u) != 0;
  style.distractions = (hash & 8u) != 0;
  style.blank_item = static_cast<testing::BlankItem>((hash >> 4) & 3u);
  style.seed = hash;
  return style;
}

// ---------------------------------------------------------------------------
// Document to record

// The record a parsed document states, or false when it has no top-level
// ASSESSMENT element.
inline bool record_of_document(const tinyxml2::XMLDocument& doc, std::string& record) {
  record.assign(kXmlRecordLength - 1, ' ');
  record += '%';
  const tinyxml2::XMLElement* assessment = nullptr;
  for (const tinyxml2::XMLNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling()) {
    const tinyxml2::XMLElement* element = node->ToElement();
    if (element != nullptr && std::strcmp(element->Name(), "ASSESSMENT") == 0) {
      assessment = element;
      break;
    }
  }
  if (assessment == nullptr) return false;
  for (const tinyxml2::XMLNode* node = assessment->FirstChild(); node != nullptr;
       node = node->NextSibling()) {
    const tinyxml2::XMLElement* item = node->ToElement();
    if (item == nullptr) continue;
    const std::string_view name = item->Name();
    const FieldLayout* field = nullptr;
    for (const FieldLayout& f : xml_field_map) {
      if (f.name == name) {
        field = &f;
        break;
      }
    }
    if (field == nullptr) continue;
    // The item's text is its first child when that is text; without one the
    // item is skipped.
    const tinyxml2::XMLNode* first = item->FirstChild();
    if (first == nullptr || first->ToText() == nullptr) continue;
    std::string_view text = first->Value();
    if (text.size() > kMaxItemText) text = text.substr(0, kMaxItemText);
    record.replace(static_cast<std::size_t>(field->position - 1), text.size(), text);
  }
  return true;
}

// What the reading makes of a parsed or loaded document: the record it states,
// or why it cannot be used, in the words the XML functions print (the parser's
// own description, without the "Error=" it starts with).
struct DocumentReading {
  bool usable = false;
  std::string record;
  std::string refusal;
};

inline DocumentReading read_document(const tinyxml2::XMLDocument& doc) {
  DocumentReading reading;
  if (doc.Error()) {
    std::string_view description = doc.ErrorStr() != nullptr ? doc.ErrorStr() : "";
    if (description.substr(0, 6) == "Error=") description.remove_prefix(6);
    reading.refusal = description;
  } else if (!record_of_document(doc, reading.record)) {
    reading.refusal = "the document has no top-level ASSESSMENT element";
  } else {
    reading.usable = true;
  }
  return reading;
}

// Whether a parsed document has an element with more than the attributes one
// tag may carry.
inline bool has_crowded_element(const tinyxml2::XMLNode* node) {
  for (; node != nullptr; node = node->NextSibling()) {
    if (const tinyxml2::XMLElement* element = node->ToElement()) {
      std::size_t count = 0;
      for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) ++count;
      if (count > xml_input::kMaxAttributesPerTag) return true;
    }
    if (has_crowded_element(node->FirstChild())) return true;
  }
  return false;
}

// What the XML functions make of a document's bytes: refused before parsing
// when the library's screening refuses them (too long, UTF-16, a tag of too many
// attributes), otherwise read_document's reading of `doc`, the same bytes parsed
// or loaded. A document that parses with an element of too many attributes must
// be among those refused.
inline DocumentReading read_bytes(std::string_view bytes, bool from_file, const tinyxml2::XMLDocument& doc) {
  xml_input::XmlError error{};
  if (!xml_input::screen_document(bytes, from_file, error)) {
    DocumentReading reading;
    reading.refusal = error.description;
    return reading;
  }
  if (!doc.Error() && has_crowded_element(doc.FirstChild())) {
    std::fprintf(stderr, "a document with an element of more than %zu attributes passed the screening\n",
                 xml_input::kMaxAttributesPerTag);
    std::abort();
  }
  return read_document(doc);
}

}  // namespace rehabcmg::fuzz
