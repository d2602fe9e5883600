#include "src/c_api/c_outputs.h"

#include <cstring>

namespace rehabcmg {
namespace {

template <std::size_t N, std::size_t M>
void copy_text(char (&dest)[N], const char (&src)[M]) {
  static_assert(N == M, "a rehabcmg_result text is as long as the grouping's");
  std::memcpy(dest, src, N);
}

}  // namespace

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

void deliver(const GroupingOutputs& out, rehabcmg_result& to) {
  to.return_code = out.return_code;
  to.cognitive_score = out.cognitive_score;
  to.age = out.age;
  copy_text(to.result, out.result);
  copy_text(to.motor_score, out.motor_score);
  copy_text(to.grouper_version, out.grouper_version);
  copy_text(to.library_version, out.library_version);
}

void deliver_unusable(rehabcmg_result& to) {
  to = rehabcmg_result{};
  to.return_code = REHABCMG_UNUSABLE_INPUT;
}

void copy_message(const char* text, char* message, std::size_t size) {
  if (message == nullptr || size == 0) return;
  std::size_t length = std::strlen(text);
  if (length >= size) {
    length = size - 1;
    // Back up over continuation bytes to the start of the cut character.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(message, text, length);
  message[length] = '\0';
}

}  // namespace rehabcmg
