// Writes a fixed-width assessment record as an XML assessment: one ASSESSMENT
// element with a child element per item, holding the characters the record has
// at that item's positions. Used by the XML tests and the XML benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "src/grouper/record.h"
#include "src/grouper/record_layout.h"

namespace rehabcmg::testing {

// How an item whose positions are all blank is written. All three leave its
// positions blank in the record built from the document.
enum class BlankItem {
  kBlankText,     // <R24K>        </R24K>: white space only, which counts as no text
  kEmptyElement,  // <R24K/>
  kOmitted,       // not written at all
};

struct DocumentStyle {
  std::string_view item_indent = "\n  ";  // white space before each item element
  BlankItem blank_item = BlankItem::kBlankText;
  bool declaration = true;                // <?xml ...?> before ASSESSMENT
  std::uint32_t shuffle_seed = 0;         // 0: items in record order; else shuffled
};

// Characters an item supplies. The impairment group is read from positions 722
// to 728, one past the 8 positions of R21A, and only a 9-character R21A text
// reaches position 728 (a text longer than its field runs on into the next
// positions).
inline int document_width(const FieldLayout& field) {
  return field.name == "R21A" ? 9 : field.length;
}

inline void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// The item texts of a record: each item's positions, exactly as they stand.
// Positions past the end of the record read as blanks.
inline std::string item_text(std::string_view record, const FieldLayout& field) {
  std::string text(static_cast<std::size_t>(document_width(field)), ' ');
  const std::size_t first = static_cast<std::size_t>(field.position - 1);
  for (std::size_t i = 0; i < text.size() && first + i < record.size(); ++i) text[i] = record[first + i];
  return text;
}

inline std::string assessment_document(std::string_view record, const DocumentStyle& style = {}) {
  std::vector<const FieldLayout*> items;
  for (const FieldLayout& field : xml_field_map) items.push_back(&field);
  if (style.shuffle_seed != 0) std::shuffle(items.begin(), items.end(), std::mt19937(style.shuffle_seed));

  std::string doc;
  doc.reserve(2048);
  if (style.declaration) doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  doc += "<ASSESSMENT>";
  for (const FieldLayout* field : items) {
    const std::string text = item_text(record, *field);
    const bool blank = text.find_first_not_of(' ') == std::string::npos;
    if (blank && style.blank_item == BlankItem::kOmitted) continue;
    doc += style.item_indent;
    doc += '<';
    doc += field->name;
    if (blank && style.blank_item == BlankItem::kEmptyElement) {
      doc += "/>";
      continue;
    }
    doc += '>';
    append_escaped(doc, text);
    doc += "</";
    doc += field->name;
    doc += '>';
  }
  doc += "\n</ASSESSMENT>\n";
  return doc;
}

}  // namespace rehabcmg::testing
