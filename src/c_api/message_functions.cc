// The exported wording of a grouped row's message, the one every host shows,
// and the one way a host whose strings must be UTF-8 shows the library's texts.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/grouper/return_code_text.h"
#include "src/text/utf8.h"

extern "C" const char* rehabcmg_unusable_text(int32_t input_kind) { return rehabcmg::unusable_text(input_kind); }

extern "C" int32_t rehabcmg_row_message(int32_t input_kind, int32_t return_code, const rehabcmg_result* result,
                                        const char* detail, char* message, size_t message_size) {
  // An input kind that has no unusable text is treated as unknown and refused with -1.
  if (rehabcmg::unusable_text(input_kind) == nullptr) return -1;
  // Both flags below are false unless the row grouped and a result was given: one tests the four
  // result characters after the first for "0000", the other tests grouper_version for four spaces.
  const bool grouped = return_code == REHABCMG_GROUPED && result != nullptr;
  const char* words = rehabcmg::outcome_text(
      input_kind, return_code, grouped && std::string_view(result->result, 5).substr(1) == "0000",
      grouped && std::string_view(result->grouper_version, 4) == "    ");
  const char* why = detail != nullptr ? detail : "";
  // snprintf truncates into this buffer rather than overrunning it.
  char text[REHABCMG_MESSAGE_SIZE + 128];
  // The detail is added only to an unusable-input outcome, and only when it is not empty.
  if (return_code == REHABCMG_UNUSABLE_INPUT && *why != '\0') {
    std::snprintf(text, sizeof text, "%s; %s", words, why);
  } else {
    std::snprintf(text, sizeof text, "%s", words);
  }
  rehabcmg::copy_message(text, message, message_size);
  // Returns the length of the whole composed text, not the length of what fit into message.
  return static_cast<int32_t>(std::strlen(text));
}

extern "C" size_t rehabcmg_escaped_text(const char* text, size_t length, char* out, size_t out_size) {
  // A zero length gives an empty view, so text may then be null.
  const std::string_view whole = length == 0 ? std::string_view() : std::string_view(text, length);
  return rehabcmg::utf8::write_escaped(whole, out, out_size);
}
