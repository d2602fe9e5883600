// The exported wording of a grouped row's message, the one every host shows.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/grouper/return_code_text.h"

extern "C" const char* rehabcmg_unusable_text(int32_t input_kind) { return rehabcmg::unusable_text(input_kind); }

extern "C" int32_t rehabcmg_row_message(int32_t input_kind, int32_t return_code, const rehabcmg_result* result,
                                        const char* detail, char* message, size_t message_size) {
  const char* unusable = rehabcmg::unusable_text(input_kind);
  if (unusable == nullptr) return -1;
  char text[REHABCMG_MESSAGE_SIZE + 128];
  if (return_code == REHABCMG_UNUSABLE_INPUT) {
    const char* why = detail != nullptr ? detail : "";
    std::snprintf(text, sizeof text, *why != '\0' ? "%s; %s" : "%s", unusable, why);
  } else if (return_code != REHABCMG_GROUPED) {
    std::snprintf(text, sizeof text, "%s", rehabcmg::return_code_text(return_code));
  } else {
    const bool no_cmg_row = result != nullptr && std::string_view(result->result, 5).substr(1) == "0000";
    const bool no_band = result != nullptr && std::string_view(result->grouper_version, 4) == "    ";
    std::snprintf(text, sizeof text, "%s", rehabcmg::grouped_note(no_cmg_row, no_band));
  }
  rehabcmg::copy_message(text, message, message_size);
  return static_cast<int32_t>(std::strlen(text));
}
