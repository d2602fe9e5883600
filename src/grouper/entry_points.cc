// The exported grouping function for fixed-width records.
#include "src/grouper/c_outputs.h"
#include "src/grouper/grouping.h"
#include "rehabcmg/rehabcmg.h"

// Groups one fixed-width record by the library's rule book. The C string is cut at its first NUL
// or at position kGroupedLength, and cmg_400 writes every field of out before deliver gets it with
// the caller's pointers.
extern "C" int32_t CMG_400(const char* record, char* result, int32_t* return_code,
                           char* motor_score, int32_t* cognitive_score, int32_t* age,
                           char* grouper_version, char* library_version) {
  rehabcmg::GroupingOutputs out;
  const int32_t code = rehabcmg::cmg_400(rehabcmg::record_from_c_string(record), out);
  rehabcmg::deliver(out, {result, return_code, motor_score, cognitive_score, age,
                          grouper_version, library_version});
  return code;
}
