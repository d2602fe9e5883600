#include "src/xml_input/xml_record.h"

#include <tinyxml2.h>

#include <cstring>
#include <string_view>

#include "src/grouper/record_layout.h"
#include "src/xml_input/element_index.h"

namespace rehabcmg::xml_input {
namespace {

void describe(XmlError& error, std::string_view text) {
  const std::size_t n = text.size() < sizeof error.description - 1 ? text.size() : sizeof error.description - 1;
  std::memcpy(error.description, text.data(), n);
  error.description[n] = '\0';
}

// The parser's own description, without the "Error=" it starts with, so that
// the message of the file function does not read "Error=Error=".
void describe_parser_error(const tinyxml2::XMLDocument& doc, XmlError& error) {
  std::string_view text = doc.ErrorStr() != nullptr ? doc.ErrorStr() : "";
  constexpr std::string_view kPrefix = "Error=";
  if (text.substr(0, kPrefix.size()) == kPrefix) text.remove_prefix(kPrefix.size());
  describe(error, text);
}

// Fills irfRecord with blanks and the end-of-record mark, then copies the text
// of every direct child of ASSESSMENT whose name is a known item into the
// record at that item's position, in document order, for the length of the text.
bool build_record(const tinyxml2::XMLDocument& doc, char (&irfRecord)[kXmlRecordBytes], XmlError& error) {
  std::memset(irfRecord, ' ', sizeof irfRecord);
  irfRecord[kXmlRecordLength - 1] = '%';
  irfRecord[kXmlRecordLength] = '\0';

  const tinyxml2::XMLElement* assessment = doc.FirstChildElement("ASSESSMENT");
  if (assessment == nullptr) {
    describe(error, "the document has no top-level ASSESSMENT element");
    return false;
  }
  for (const tinyxml2::XMLElement* item = assessment->FirstChildElement(); item != nullptr;
       item = item->NextSiblingElement()) {
    const FieldLayout* field = find_field(item->Name());
    if (field == nullptr) continue;
    // An element without text (empty, white space only, or holding an element
    // first) leaves its positions as they are.
    const char* itemValue = item->GetText();
    if (itemValue == nullptr) continue;
    const std::size_t length = strnlen(itemValue, kMaxItemLength);
    field_put(irfRecord, itemValue, field->position, static_cast<int>(length));
  }
  return true;
}

}  // namespace

bool record_from_xml_text(const char* xml_text, char (&irfRecord)[kXmlRecordBytes], XmlError& error) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml_text != nullptr ? xml_text : "") != tinyxml2::XML_SUCCESS) {
    describe_parser_error(doc, error);
    return false;
  }
  return build_record(doc, irfRecord, error);
}

bool record_from_xml_file(const char* xml_path, char (&irfRecord)[kXmlRecordBytes], XmlError& error) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(xml_path != nullptr ? xml_path : "") != tinyxml2::XML_SUCCESS) {
    describe_parser_error(doc, error);
    return false;
  }
  return build_record(doc, irfRecord, error);
}

std::int32_t group_xml_text(const char* xml_text, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error) {
  char irfRecord[kXmlRecordBytes];
  if (!record_from_xml_text(xml_text, irfRecord, error)) return kUnusableDocument;
  return cmg_400(RecordView{std::string_view(irfRecord, kXmlRecordLength)}, out, trace);
}

std::int32_t group_xml_file(const char* xml_path, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error) {
  char irfRecord[kXmlRecordBytes];
  if (!record_from_xml_file(xml_path, irfRecord, error)) return kUnusableDocument;
  return cmg_400(RecordView{std::string_view(irfRecord, kXmlRecordLength)}, out, trace);
}

}  // namespace rehabcmg::xml_input
