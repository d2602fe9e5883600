// Copying grouping outputs into the buffers of a C caller: the seven output
// pointers of the single-assessment functions (a NULL pointer is skipped, texts
// are copied with their NUL and nothing beyond it), or one rehabcmg_result.
#pragma once

#include <cstddef>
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

// The rules behind a grouping, from its trace: filled for return code 0,
// empty (but for the RIC, once found) otherwise.
void explain(const GroupingTrace& trace, std::int32_t code, rehabcmg_explanation& to);

// What a rehabcmg_result holds for an input that could not be used: the return
// code 99, empty texts and zeros.
void deliver_unusable(rehabcmg_result& to);

// Copies `text` into message[0..size), NUL-terminated; a text that does not fit
// is cut before the UTF-8 character that would not fit whole (utf8::fitting_length:
// a byte of no character counts as one). A NULL message or size 0 is not written.
void copy_message(const char* text, char* message, std::size_t size);

}  // namespace rehabcmg
