// The warnings of one assessment as they are found: written into the caller's
// array while there is room, and counted in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::checks {

// The kinds of warning, as the caller reads them in rehabcmg_warning::kind.
inline constexpr std::string_view kCodeForm = "code form";
inline constexpr std::string_view kCodeSystem = "code system";
inline constexpr std::string_view kCodeNormalized = "code normalized";
inline constexpr std::string_view kCodeNotRead = "code not read";
inline constexpr std::string_view kDate = "date";
inline constexpr std::string_view kImpairmentGroup = "impairment group";
inline constexpr std::string_view kScore = "score";
inline constexpr std::string_view kItemName = "item name";
inline constexpr std::string_view kItemNesting = "item nesting";
inline constexpr std::string_view kItemRepeated = "item repeated";
inline constexpr std::string_view kValueTooLong = "value too long";
inline constexpr std::string_view kKinds[] = {kCodeForm,        kCodeSystem, kCodeNormalized, kCodeNotRead,
                                              kDate,            kImpairmentGroup, kScore,     kItemName,
                                              kItemNesting,     kItemRepeated,    kValueTooLong};
static_assert([] {
  for (std::string_view kind : kKinds) {
    if (kind.size() >= REHABCMG_WARNING_KIND_SIZE) return false;
  }
  return true;
}());

// One warning before it is written: the texts as found (any bytes), and the
// sentence that says it all.
struct Finding {
  std::string_view kind;
  std::string_view item;
  std::string_view value;
  std::string_view read;
  std::string_view intended;
  bool tier_code = false;
  const char* text = "";  // NUL-terminated
};

class WarningList {
 public:
  WarningList(rehabcmg_warning* warnings, std::size_t capacity, std::int64_t row = 0)
      : warnings_(warnings), capacity_(warnings == nullptr ? 0 : capacity), row_(row) {}

  void add(const Finding& finding);
  std::size_t count() const { return count_; }

 private:
  rehabcmg_warning* warnings_;
  std::size_t capacity_;
  std::int64_t row_;
  std::size_t count_ = 0;
};

// Copies `text` into dest[0..size) as printable ASCII: a byte outside 0x20 to
// 0x7E is written as \xHH, and a text that does not fit ends in "...".
void copy_shown(std::string_view text, char* dest, std::size_t size);

// `text` with its leading and trailing blanks removed.
std::string_view trim_blanks(std::string_view text);

}  // namespace rehabcmg::checks
