// The two directions between records and XML assessments that the fuzz targets
// compare the grouping functions on:
//
// - record to document: a document whose items state a record's 66 fields
//   character for character, written in one of several equivalent ways, must
//   group through CMG_400_XML exactly as the record groups through CMG_400;
// - document to record: the record that the documented reading of a document
//   builds (first top-level ASSESSMENT element, its direct child elements named
//   after items, each text copied as written at the item's position, cut to 199
//   characters) must group through CMG_400 as the document groups through the
//   XML functions.
#pragma once

#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "src/grouper/record_layout.h"

namespace rehabcmg::fuzz {

inline constexpr std::size_t kRecordLength = 1615;     // the last position the grouper reads
inline constexpr std::size_t kXmlRecordLength = 2785;  // 2,784 blanks and "%"
inline constexpr std::size_t kMaxItemText = 199;

// ---------------------------------------------------------------------------
// Record to document

// The parser's white space: an item text made of these alone is no text.
inline bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// How a document states the items; each way gives the same record.
struct DocumentStyle {
  bool declaration = false;     // <?xml ...?> first
  bool shuffled = false;        // items in an order of their own, not record order
  bool cdata = false;           // texts in CDATA sections where that keeps them exact
  bool distractions = false;    // comments, attributes, unknown and nested elements
  int blank_item = 0;           // an all-blank item: 0 left out, 1 <X/>, 2 blanks, 3 blanks in CDATA
  std::uint32_t seed = 0;
};

// A style drawn from the input bytes, so that runs mix the styles while each
// input keeps its own.
inline DocumentStyle style_for(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  DocumentStyle style;
  style.declaration = (hash & 1u) != 0;
  style.shuffled = (hash & 2u) != 0;
  style.cdata = (hash & 4u) != 0;
  style.distractions = (hash & 8u) != 0;
  style.blank_item = static_cast<int>((hash >> 4) & 3u);
  style.seed = hash;
  return style;
}

// The characters an item supplies. The impairment group is read from positions
// 722 to 728, one past the 8 positions of R21A, so R21A states 9 characters.
inline std::size_t stated_width(const FieldLayout& field) {
  return field.name == "R21A" ? 9 : static_cast<std::size_t>(field.length);
}

// The item's characters in the record; positions past its end are blanks.
inline std::string item_text(std::string_view record, const FieldLayout& field) {
  std::string text(stated_width(field), ' ');
  const std::size_t first = static_cast<std::size_t>(field.position - 1);
  for (std::size_t i = 0; i < text.size() && first + i < record.size(); ++i) text[i] = record[first + i];
  return text;
}

inline void append_reference(std::string& out, char c) {
  out += "&#";
  out += std::to_string(static_cast<unsigned char>(c));
  out += ';';
}

// Writes `text` as element content that the parser reads back unchanged.
// Markup characters become entities, a carriage return a character reference
// (the parser turns a literal one into a line feed), and a text of white space
// alone starts with a reference, since the parser drops white-space-only text.
inline void append_exact_text(std::string& out, std::string_view text, bool cdata) {
  if (cdata && text.find('\r') == std::string_view::npos && text.find("]]>") == std::string_view::npos) {
    out += "<![CDATA[";
    out += text;
    out += "]]>";
    return;
  }
  const bool space_only = std::all_of(text.begin(), text.end(), is_xml_space);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\r' || (space_only && i == 0)) {
      append_reference(out, c);
    } else {
      out += c;
    }
  }
}

// A document stating the record's 66 items. `record` is what the grouper sees:
// the record up to its first NUL; positions past its end are blanks.
inline std::string assessment_document(std::string_view record, const DocumentStyle& style) {
  std::vector<const FieldLayout*> items;
  for (const FieldLayout& field : xml_field_map) items.push_back(&field);
  if (style.shuffled) std::shuffle(items.begin(), items.end(), std::minstd_rand(style.seed));

  std::string doc;
  doc.reserve(4096);
  if (style.declaration) doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (style.distractions) doc += "<!-- written from a fixed-width record -->\n";
  doc += style.distractions ? "<ASSESSMENT version=\"4.00\">" : "<ASSESSMENT>";
  if (style.distractions) {
    // None of these is a direct child item: names differ in case, or the item
    // stands one level deeper.
    doc += "<asmt_sys_cd>XXXXXXXXXX</asmt_sys_cd><FACILITY><R40>99999999</R40></FACILITY>";
  }
  std::size_t n = 0;
  for (const FieldLayout* field : items) {
    const std::string text = item_text(record, *field);
    const bool blank = text.find_first_not_of(' ') == std::string::npos;
    if (blank && style.blank_item == 0) continue;
    doc += (++n % 4 == 0) ? "\n" : " ";
    doc += '<';
    doc += field->name;
    if (style.distractions && n % 3 == 0) doc += " source=\"&lt;R40&gt;\"";
    if (blank && style.blank_item == 1) {
      doc += "/>";
      continue;
    }
    doc += '>';
    if (blank && style.blank_item == 2) {
      doc += text;  // white space only: read as no text, positions stay blank
    } else if (blank && style.blank_item == 3) {
      doc += "<![CDATA[" + text + "]]>";
    } else {
      append_exact_text(doc, text, style.cdata);
    }
    doc += "</";
    doc += field->name;
    doc += '>';
    if (style.distractions && n % 5 == 0) doc += "<!-- ~ -->";
  }
  doc += "\n</ASSESSMENT>\n";
  if (style.distractions) doc += "<ASSESSMENT><ASMT_SYS_CD>XXXXXXXXXX</ASMT_SYS_CD></ASSESSMENT>\n";
  return doc;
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

}  // namespace rehabcmg::fuzz
