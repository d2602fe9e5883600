// The exported grouping functions for fixed-width records: one record, many in
// one call, or one with the rules behind its grouping.
#include <cstring>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/grouper/field_index.h"
#include "src/grouper/grouping.h"

// Groups one NUL-terminated record and spreads the outputs over the separate out-parameters,
// returning the grouper's code.
extern "C" int32_t CMG_400(const char* record, char* result, int32_t* return_code,
                           char* motor_score, int32_t* cognitive_score, int32_t* age,
                           char* grouper_version, char* library_version) {
  rehabcmg::GroupingOutputs out;
  const int32_t code = rehabcmg::cmg_400(rehabcmg::record_from_c_string(record), out);
  rehabcmg::deliver(out, {result, return_code, motor_score, cognitive_score, age,
                          grouper_version, library_version});
  return code;
}

extern "C" int32_t rehabcmg_group_records(const char* records, size_t stride, size_t count,
                                          rehabcmg_result* results) {
  // An empty batch returns 0 before either pointer is checked.
  if (count == 0) return 0;
  if (records == nullptr || results == nullptr) return -1;
  for (size_t i = 0; i < count; ++i) {
    const char* record = records + i * stride;
    // Each record starts stride bytes after the one before it and ends at its first NUL inside the
    // stride, or at the stride's end.
    const void* nul = std::memchr(record, '\0', stride);
    // With stride 800 and a NUL at offset 750, the record is 750 bytes long; with no NUL, all 800
    // bytes are read.
    const size_t length = nul == nullptr ? stride : static_cast<size_t>(static_cast<const char*>(nul) - record);
    rehabcmg::GroupingOutputs out;
    // The return code is not kept here; each row's outcome reaches results[i] through deliver.
    rehabcmg::cmg_400(rehabcmg::RecordView{std::string_view(record, length)}, out);
    rehabcmg::deliver(out, results[i]);
  }
  return 0;
}

// Both result and explanation are optional; the grouper's code is returned either way.
extern "C" int32_t rehabcmg_explain(const char* record, rehabcmg_result* result,
                                    rehabcmg_explanation* explanation) {
  rehabcmg::GroupingOutputs out;
  rehabcmg::GroupingTrace trace;
  const int32_t code = rehabcmg::cmg_400(rehabcmg::record_from_c_string(record), out, &trace);
  if (result != nullptr) rehabcmg::deliver(out, *result);
  if (explanation != nullptr) rehabcmg::explain(trace, code, *explanation);
  return code;
}

extern "C" int32_t rehabcmg_record_discharge_date(const char* record) {
  // The discharge date as grouping reads it, by the same rule.
  constexpr const rehabcmg::FieldLayout* r40 = rehabcmg::find_field("R40");
  char date[9];
  // Copies field R40 by the same layout grouping uses, into a buffer that leading_integer then
  // turns into the returned number.
  rehabcmg::field_get(rehabcmg::record_from_c_string(record), date, r40->position, r40->length);
  return rehabcmg::leading_integer(date);
}
