/*
 * Copies the grouping outputs to whichever caller pointers are non-null and skips the null ones;
 * text goes with its NUL, so each destination must hold the string plus one.
 */
#include "src/grouper/c_outputs.h"

#include <cstring>

namespace rehabcmg {

void deliver(const GroupingOutputs& out, const CallerOutputs& to) {
  auto text = [](char* dest, const char* src) {
    if (dest != nullptr) std::memcpy(dest, src, std::strlen(src) + 1);
  };
  auto number = [](std::int32_t* dest, std::int32_t value) {
    if (dest != nullptr) *dest = value;
  };
  text(to.result, out.result);
  number(to.return_code, out.return_code);
  number(to.cognitive_score, out.cognitive_score);
  text(to.motor_score, out.motor_score);
  number(to.age, out.age);
  text(to.grouper_version, out.grouper_version);
  text(to.library_version, out.library_version);
}

}  // namespace rehabcmg

