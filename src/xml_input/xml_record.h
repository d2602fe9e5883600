// XML assessments: a top-level ASSESSMENT element whose direct child elements,
// named after the IRF-PAI items, carry the values as text. The document is turned
// into a fixed-width record and grouped like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/grouping.h"
#include "src/grouper/record.h"

namespace rehabcmg::checks {
class WarningList;
}
namespace tinyxml2 {
class XMLElement;
}

namespace rehabcmg::xml_input {

// The record built from a document: 2,784 positions, "%" at position 2785, a NUL.
inline constexpr int kXmlRecordLength = 2785;
inline constexpr int kXmlRecordBytes = kXmlRecordLength + 1;
// Element texts longer than this are cut to it.
inline constexpr int kMaxItemLength = 199;
// Returned when the document cannot be parsed, loaded or used.
inline constexpr std::int32_t kUnusableDocument = REHABCMG_UNUSABLE_XML;

// The longest document, text or file, that is parsed at all. Parsing costs
// about 30 bytes of memory per byte of document, so this bounds a call's memory.
inline constexpr std::size_t kMaxDocumentBytes = REHABCMG_MAX_XML_BYTES;
// The most attributes one tag may carry. An assessment needs none; the parser
// compares each attribute of a tag with every one before it, so a tag of
// thousands of attributes would take seconds.
inline constexpr std::size_t kMaxAttributesPerTag = 64;

// Why a document could not be used: the parser's error description (without
// its leading "Error="), or a description of what the document lacks.
struct XmlError {
  char description[REHABCMG_MESSAGE_SIZE];
};

// An item element's text as the record takes it: its first child when that
// child is text; nullptr for an element without one (empty, white space only,
// or holding an element or a comment first), which leaves its positions as
// they are. The parser's own GetText would look past a leading comment to a
// later text, which is not the item's.
const char* item_text(const tinyxml2::XMLElement& item);

// Checks a whole document before it is parsed, in one pass over its bytes (up to
// the first NUL, where the parser stops): false, with `error` filled, when it is
// longer than kMaxDocumentBytes, is UTF-16 (a byte-order mark FF FE or FE FF;
// for a file also a NUL byte in one of its first two bytes), or has a tag with
// more than kMaxAttributesPerTag attributes. Comments, CDATA sections,
// processing instructions and declarations such as the DOCTYPE are skipped as
// the parser skips them; start and end tags are counted.
bool screen_document(std::string_view bytes, bool from_file, XmlError& error);

// Builds the record from XML text (NULL reads as the empty text). Returns false,
// with `error` filled, when the text is refused by screen_document, does not
// parse, has no ASSESSMENT element, or memory runs out while it is parsed. Never
// throws.
// With `warnings`, the items of the document are also checked (xml_checks.h).
bool record_from_xml_text(const char* xml_text, char (&irfRecord)[kXmlRecordBytes], XmlError& error,
                          checks::WarningList* warnings = nullptr);

// The same for an XML file (NULL reads as the empty path): false also when the
// file cannot be opened or read. A file is read up to kMaxDocumentBytes + 1
// bytes, whatever size it claims, so a growing file or a device is refused
// rather than read without end.
bool record_from_xml_file(const char* xml_path, char (&irfRecord)[kXmlRecordBytes], XmlError& error);

// Groups an XML document given as text: the return code of the record built
// from it, or kUnusableDocument with `error` filled and `out` left untouched.
// Never throws (memory running out is a kUnusableDocument).
std::int32_t group_xml_text(const char* xml_text, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error);

// The same with the document's checks listed in `list` first (and its codes
// put in their compared form when `normalize_codes`); an unusable document has
// no warning.
std::int32_t check_xml_text(const char* xml_text, bool normalize_codes, checks::WarningList& list,
                            GroupingOutputs& out, GroupingTrace* trace, XmlError& error);

// The same for an XML file.
std::int32_t group_xml_file(const char* xml_path, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error);

}  // namespace rehabcmg::xml_input
