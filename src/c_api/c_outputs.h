// Copying grouping outputs into the buffers of a C caller: the seven output
// pointers of the single-assessment functions (a NULL pointer is skipped, texts
// are copied with their NUL and nothing beyond it), or one rehabcmg_result.
#pragma once

#include <cstdint>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/grouping.h"

namespace rehabcmg {

struct CallerOutputs {
  char* result;
  std::int32_t* return_code;
  char* motor_score;
  std::int32_t* cognitive_score;
  std::int32_t* age;
  char* grouper_version;
  char* library_version;
};

void deliver(const GroupingOutputs& out, const CallerOutputs& to);
void deliver(const GroupingOutputs& out, rehabcmg_result& to);

}  // namespace rehabcmg
