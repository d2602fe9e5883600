// The exported explain functions for records and XML documents: the grouping
// of CMG_400 and rehabcmg_group_xml_text, with the rules behind it. (A table
// row is explained beside the other table functions.)
#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/grouper/grouping.h"
#include "src/xml_input/xml_record.h"

extern "C" int32_t rehabcmg_explain(const char* record, rehabcmg_result* result,
                                    rehabcmg_explanation* explanation) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::GroupingTrace trace;
  const int32_t code = rehabcmg::cmg_400(rehabcmg::record_from_c_string(record), out, &trace);
  if (result != nullptr) rehabcmg::deliver(out, *result);
  if (explanation != nullptr) rehabcmg::explain(trace, code, *explanation);
  return code;
}

extern "C" int32_t rehabcmg_explain_xml_text(const char* xml_text, rehabcmg_result* result,
                                             rehabcmg_explanation* explanation, char* message,
                                             size_t message_size) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::GroupingTrace trace;
  rehabcmg::xml_input::XmlError error;
  const int32_t code = rehabcmg::xml_input::group_xml_text(xml_text, out, &trace, error);
  if (code == rehabcmg::xml_input::kUnusableDocument) {
    rehabcmg::copy_message(error.description, message, message_size);
    return code;
  }
  if (result != nullptr) rehabcmg::deliver(out, *result);
  if (explanation != nullptr) rehabcmg::explain(trace, code, *explanation);
  rehabcmg::copy_message("", message, message_size);
  return code;
}
