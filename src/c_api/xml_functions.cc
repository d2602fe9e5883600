// The exported grouping functions for XML assessments.
#include <cstdio>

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
