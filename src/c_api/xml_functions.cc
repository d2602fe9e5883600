// The exported grouping functions for XML assessments: the two that print why
// a document cannot be used, the two that hand the reason back, and the one
// that also explains the grouping.
#include <cstdio>
#include <cstring>

#include "src/c_api/c_outputs.h"
#include "rehabcmg/rehabcmg.h"
#include "src/xml_input/xml_record.h"

extern "C" int32_t CMG_400_XML(const char* xml_text, char* result, int32_t* return_code,
                               char* motor_score, int32_t* cognitive_score, int32_t* age,
                               char* grouper_version, char* library_version) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::xml_input::XmlError error;
  const int32_t code = rehabcmg::xml_input::group_xml_text(xml_text, out, nullptr, error);
  if (code == rehabcmg::xml_input::kUnusableDocument) {
    // A document parsed from text has no name: nothing stands before the colon.
    std::printf("Error in %s: %s\n", "", error.description);
    std::fflush(stdout);
    return code;
  }
  rehabcmg::deliver(out, {result, return_code, motor_score, cognitive_score, age,
                          grouper_version, library_version});
  return code;
}

extern "C" int32_t CMG_400_XML_FILE(const char* xml_path, char* result, int32_t* return_code,
                                    char* motor_score, int32_t* cognitive_score, int32_t* age,
                                    char* grouper_version, char* library_version) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::xml_input::XmlError error;
  const int32_t code = rehabcmg::xml_input::group_xml_file(xml_path, out, nullptr, error);
  if (code == rehabcmg::xml_input::kUnusableDocument) {
    std::printf("Could not load xml file %s. Error=%s. Exiting.\n",
                xml_path != nullptr ? xml_path : "", error.description);
    std::fflush(stdout);
    return code;
  }
  rehabcmg::deliver(out, {result, return_code, motor_score, cognitive_score, age,
                          grouper_version, library_version});
  return code;
}

namespace {

int32_t hand_back(int32_t code, const rehabcmg::GroupingOutputs& out,
                  const rehabcmg::xml_input::XmlError& error, rehabcmg_result* result, char* message,
                  size_t message_size) {
  if (code == rehabcmg::xml_input::kUnusableDocument) {
    rehabcmg::copy_message(error.description, message, message_size);
    return code;
  }
  if (result != nullptr) rehabcmg::deliver(out, *result);
  rehabcmg::copy_message("", message, message_size);
  return code;
}

}  // namespace

extern "C" int32_t rehabcmg_group_xml_text(const char* xml_text, rehabcmg_result* result,
                                           char* message, size_t message_size) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::xml_input::XmlError error;
  const int32_t code = rehabcmg::xml_input::group_xml_text(xml_text, out, nullptr, error);
  return hand_back(code, out, error, result, message, message_size);
}

extern "C" int32_t rehabcmg_group_xml_file(const char* xml_path, rehabcmg_result* result,
                                           char* message, size_t message_size) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::xml_input::XmlError error;
  const int32_t code = rehabcmg::xml_input::group_xml_file(xml_path, out, nullptr, error);
  return hand_back(code, out, error, result, message, message_size);
}

extern "C" int32_t rehabcmg_explain_xml_text(const char* xml_text, rehabcmg_result* result,
                                             rehabcmg_explanation* explanation, char* message,
                                             size_t message_size) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::GroupingTrace trace;
  rehabcmg::xml_input::XmlError error;
  const int32_t code = rehabcmg::xml_input::group_xml_text(xml_text, out, &trace, error);
  if (code != rehabcmg::xml_input::kUnusableDocument && explanation != nullptr) {
    rehabcmg::explain(trace, code, *explanation);
  }
  return hand_back(code, out, error, result, message, message_size);
}
