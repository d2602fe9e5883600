// The exported grouping functions for XML assessments: the two that print why
// a document cannot be used, the two that hand the reason back, and the one
// that also explains the grouping. A document given as text and one read from
// a file go through the same body; only the way the document is obtained, and
// the words the printing functions use for it, differ.
#include <cstdio>
#include <cstring>

#include "src/c_api/c_outputs.h"
#include "rehabcmg/rehabcmg.h"
#include "src/xml_input/xml_record.h"

namespace {

namespace xml = rehabcmg::xml_input;

// How a document is obtained and grouped: xml::group_xml_text or
// xml::group_xml_file.
using GroupDocument = int32_t (*)(const char* document, rehabcmg::GroupingOutputs& out,
                                  rehabcmg::GroupingTrace* trace, xml::XmlError& error);

// Prints why a document could not be used, in the words of its function.
using TellUnusable = void (*)(const char* document, const xml::XmlError& error);

void tell_unusable_text(const char* /*xml_text*/, const xml::XmlError& error) {
  // A document parsed from text has no name: nothing stands before the colon.
  std::printf("Error in %s: %s\n", "", error.description);
}

void tell_unusable_file(const char* xml_path, const xml::XmlError& error) {
  std::printf("Could not load xml file %s. Error=%s. Exiting.\n", xml_path != nullptr ? xml_path : "",
              error.description);
}

// CMG_400_XML and CMG_400_XML_FILE: an unusable document is told on standard
// output and nothing is written.
int32_t group_printing(GroupDocument group, TellUnusable tell, const char* document,
                       const rehabcmg::CallerOutputs& to) {
  rehabcmg::GroupingOutputs out;
  xml::XmlError error;
  const int32_t code = group(document, out, nullptr, error);
  if (code == xml::kUnusableDocument) {
    tell(document, error);
    std::fflush(stdout);
    return code;
  }
  rehabcmg::deliver(out, to);
  return code;
}

// The functions that hand the reason back: an unusable document leaves
// `result` and `explanation` as they are and puts its reason in `message`; a
// grouped one empties `message`. `explanation` may be NULL.
int32_t group_handing_back(GroupDocument group, const char* document, rehabcmg_result* result,
                           rehabcmg_explanation* explanation, char* message, size_t message_size) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::GroupingTrace trace;
  xml::XmlError error;
  const int32_t code = group(document, out, explanation != nullptr ? &trace : nullptr, error);
  if (code == xml::kUnusableDocument) {
    rehabcmg::copy_message(error.description, message, message_size);
    return code;
  }
  if (explanation != nullptr) rehabcmg::explain(trace, code, *explanation);
  if (result != nullptr) rehabcmg::deliver(out, *result);
  rehabcmg::copy_message("", message, message_size);
  return code;
}

}  // namespace

extern "C" int32_t CMG_400_XML(const char* xml_text, char* result, int32_t* return_code,
                               char* motor_score, int32_t* cognitive_score, int32_t* age,
                               char* grouper_version, char* library_version) {
  return group_printing(xml::group_xml_text, tell_unusable_text, xml_text,
                        {result, return_code, motor_score, cognitive_score, age, grouper_version,
                         library_version});
}

extern "C" int32_t CMG_400_XML_FILE(const char* xml_path, char* result, int32_t* return_code,
                                    char* motor_score, int32_t* cognitive_score, int32_t* age,
                                    char* grouper_version, char* library_version) {
  return group_printing(xml::group_xml_file, tell_unusable_file, xml_path,
                        {result, return_code, motor_score, cognitive_score, age, grouper_version,
                         library_version});
}

extern "C" int32_t rehabcmg_group_xml_text(const char* xml_text, rehabcmg_result* result,
                                           char* message, size_t message_size) {
  return group_handing_back(xml::group_xml_text, xml_text, result, nullptr, message, message_size);
}

extern "C" int32_t rehabcmg_group_xml_file(const char* xml_path, rehabcmg_result* result,
                                           char* message, size_t message_size) {
  return group_handing_back(xml::group_xml_file, xml_path, result, nullptr, message, message_size);
}

extern "C" int32_t rehabcmg_explain_xml_text(const char* xml_text, rehabcmg_result* result,
                                             rehabcmg_explanation* explanation, char* message,
                                             size_t message_size) {
  return group_handing_back(xml::group_xml_text, xml_text, result, explanation, message, message_size);
}
