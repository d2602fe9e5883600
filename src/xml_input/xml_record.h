// XML assessments: a top-level ASSESSMENT element whose direct child elements,
// named after the IRF-PAI items, carry the values as text. The document is turned
// into a fixed-width record and grouped like any other.
#pragma once

#include <cstdint>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/grouping.h"
#include "src/grouper/record.h"

namespace rehabcmg::xml_input {

// The record built from a document: 2,784 positions, "%" at position 2785, a NUL.
inline constexpr int kXmlRecordLength = 2785;
inline constexpr int kXmlRecordBytes = kXmlRecordLength + 1;
// Element texts longer than this are cut to it.
inline constexpr int kMaxItemLength = 199;
// Returned when the document cannot be parsed, loaded or used.
inline constexpr std::int32_t kUnusableDocument = REHABCMG_UNUSABLE_XML;

// Why a document could not be used: the parser's error description (without
// its leading "Error="), or a description of what the document lacks.
struct XmlError {
  char description[1024];
};

// Builds the record from XML text (NULL reads as the empty text). Returns false,
// with `error` filled, when the text does not parse or has no ASSESSMENT element.
bool record_from_xml_text(const char* xml_text, char (&irfRecord)[kXmlRecordBytes], XmlError& error);

// The same for an XML file (NULL reads as the empty path): false also when the
// file cannot be opened.
bool record_from_xml_file(const char* xml_path, char (&irfRecord)[kXmlRecordBytes], XmlError& error);

// Groups an XML document given as text: the return code of the record built
// from it, or kUnusableDocument with `error` filled and `out` left untouched.
std::int32_t group_xml_text(const char* xml_text, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error);

// The same for an XML file.
std::int32_t group_xml_file(const char* xml_path, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error);

}  // namespace rehabcmg::xml_input
