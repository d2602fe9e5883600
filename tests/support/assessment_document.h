// Writes a fixed-width assessment record as an XML assessment: one ASSESSMENT
// element whose child elements state the record's 66 items character for
// character, in one of several equivalent ways. Whatever the style, the document
// groups through CMG_400_XML exactly as the record groups through CMG_400. Used
// by the XML and concurrency tests, the fuzz targets and the XML benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "src/grouper/record_layout.h"

namespace rehabcmg::testing {

// How an item whose positions are all blank is written. Each way leaves its
// positions blank in the record built from the document.
enum class BlankItem {
  kOmitted,       // not written at all
  kEmptyElement,  // <R24K/>
  kBlankText,     // <R24K>        </R24K>: white space only, which counts as no text
  kBlankCdata,    // <R24K><![CDATA[        ]]></R24K>: blanks copied over blanks
};

struct DocumentStyle {
  bool declaration = true;                // <?xml ...?> before ASSESSMENT
  std::string_view item_separator = "\n  ";  // white space before each item element
  int line_feed_every = 0;                // n > 0: a line feed before every n-th item instead
  BlankItem blank_item = BlankItem::kBlankText;
  bool trim_trailing_blanks = false;      // texts end at their last non-blank; the rest of
                                          // the field stays blank all the same
  bool cdata = false;                     // texts in CDATA sections where that keeps them exact
  bool distractions = false;              // comments, attributes, unknown and nested elements,
                                          // a second ASSESSMENT after the first
  bool shuffled = false;                  // items in an order drawn from `seed`, not record order
  std::uint32_t seed = 0;
};

// The parser's white space: an item text made of these alone is no text.
inline bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The characters an item states. The impairment group is read from positions
// 722 to 728, one past the 8 positions of R21A, and a text longer than its field
// runs on into the next positions: R21A states 9 characters, so that a
// seven-character group such as "04.2211" reaches position 728.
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
inline std::string assessment_document(std::string_view record, const DocumentStyle& style = {}) {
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
  int n = 0;
  for (const FieldLayout* field : items) {
    std::string text = item_text(record, *field);
    const bool blank = text.find_first_not_of(' ') == std::string::npos;
    if (blank && style.blank_item == BlankItem::kOmitted) continue;
    ++n;
    if (style.line_feed_every > 0 && n % style.line_feed_every == 0) {
      doc += '\n';
    } else {
      doc += style.item_separator;
    }
    doc += '<';
    doc += field->name;
    if (style.distractions && n % 3 == 0) doc += " source=\"&lt;R40&gt;\"";
    if (blank && style.blank_item == BlankItem::kEmptyElement) {
      doc += "/>";
      continue;
    }
    doc += '>';
    if (blank && style.blank_item == BlankItem::kBlankText) {
      doc += text;  // white space only: read as no text, positions stay blank
    } else if (blank && style.blank_item == BlankItem::kBlankCdata) {
      doc += "<![CDATA[" + text + "]]>";
    } else {
      if (style.trim_trailing_blanks) text.erase(text.find_last_not_of(' ') + 1);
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

}  // namespace rehabcmg::testing
