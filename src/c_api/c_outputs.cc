/*
 * Copies a grouping's outputs and trace into a C caller's buffers. The first deliver goes through
 * the seven CallerOutputs pointers, skipping each null one and copying texts whole with their NUL,
 * so the caller must size those buffers. The second deliver copies into a rehabcmg_result whose
 * text arrays match the grouping's arrays in size. explain, deliver_unusable and copy_message fill
 * an explanation, the result of an unusable row and a size-bounded message.
 */
#include "src/c_api/c_outputs.h"

#include <cstring>
#include <string_view>

#include "src/text/utf8.h"

namespace rehabcmg {
namespace {

template <std::size_t N, std::size_t M>
void copy_text(char (&dest)[N], const char (&src)[M]) {
  // A length mismatch fails to compile, so the memcpy of N bytes never reads past src or writes
  // past dest.
  static_assert(N == M, "a rehabcmg_result text is as long as the grouping's");
  std::memcpy(dest, src, N);
}

}  // namespace

void deliver(const GroupingOutputs& out, const CallerOutputs& to) {
  auto text = [](char* dest, const char* src) {
    // No size is known here: strlen + 1 bytes are written, so dest must hold the whole text and
    // its NUL.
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

void explain(const GroupingTrace& trace, std::int32_t code, rehabcmg_explanation& to) {
  // Zeroing first leaves every field explain does not set as an empty text or a zero.
  to = rehabcmg_explanation{};
  auto text = [](char* dest, std::size_t size, std::string_view value) {
    // An empty view may hold no pointer at all: nothing is copied then.
    const std::size_t n = value.size() < size ? value.size() : size - 1;
    if (n > 0) std::memcpy(dest, value.data(), n);
    dest[n] = '\0';
  };
  if (trace.ric > 0) {
    // Written as two decimal digits: 5 gives "05" and 12 gives "12"; a RIC of 0 leaves the field
    // empty.
    to.ric[0] = static_cast<char>('0' + trace.ric / 10);
    to.ric[1] = static_cast<char>('0' + trace.ric % 10);
    to.ric[2] = '\0';
  }
  if (code != REHABCMG_GROUPED) return;
  text(to.rule_set, sizeof to.rule_set, trace.rule_set);
  text(to.cmg_table, sizeof to.cmg_table, trace.section_gg_era ? "section GG" : "weighted");
  to.cmg_row = trace.cmg_row;
  text(to.tier_rule, sizeof to.tier_rule, tiering::rule_name(trace.tier.rule));
  // The row is 0 when no tier rule applied.
  to.tier_row = trace.tier.rule == tiering::TierDecision::Rule::none ? 0 : trace.tier.row;
  text(to.tier_codes[0], sizeof to.tier_codes[0], trace.tier.codes[0]);
  text(to.tier_codes[1], sizeof to.tier_codes[1], trace.tier.codes[1]);
}

void deliver_unusable(rehabcmg_result& to) {
  to = rehabcmg_result{};
  to.return_code = REHABCMG_UNUSABLE_INPUT;
}

void copy_message(const char* text, char* message, std::size_t size) {
  if (message == nullptr || size == 0) return;
  const std::size_t length = utf8::fitting_length(text, size - 1);
  std::memcpy(message, text, length);
  message[length] = '\0';
}

}  // namespace rehabcmg
