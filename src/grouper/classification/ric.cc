/*
 * Looks up an impairment group code in ric_table through a hash index built at compile time and
 * reports the row's RIC as text and as a number. Keys are packed once from the table's codes, and
 * a static_assert checks at build time that codes have 1 to 7 characters, RIC codes have 2, and no
 * two keys are equal.
 */
#include "src/grouper/classification/ric.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "src/grouper/classification/ric_table.h"
#include "src/grouper/code_key.h"

namespace rehabcmg::classification {
namespace {

constexpr std::size_t kRows = std::size(ric_table);

constexpr auto kImpairmentKeys = [] {
  std::array<CodeKey, kRows> keys{};
  for (std::size_t i = 0; i < kRows; ++i) keys[i] = code_key(ric_table[i].impairment_group);
  return keys;
}();

constexpr bool codes_fit_and_are_distinct() {
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string_view code = ric_table[i].impairment_group;
    if (code.empty() || code.size() > 7) return false;
    if (ric_table[i].ric.size() != 2) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kImpairmentKeys[j] == kImpairmentKeys[i]) return false;
    }
  }
  return true;
}
static_assert(codes_fit_and_are_distinct());

constexpr auto kImpairmentIndex = [] {
  KeyIndex<256> index{};
  for (std::size_t i = 0; i < kRows; ++i) index.insert(kImpairmentKeys[i], i);
  return index;
}();

}  // namespace

bool find_ric(const char (&IMPRMNT_GRP_ADMSN_CD)[10], Ric& ric) {
  char TRIM_IMP[10];
  std::size_t kept = 0;
  // Indices 2 to 8 give seven characters; blanks inside the code are dropped as well as at its
  // ends, so "ab c" reads as "abc".
  for (int i = 2; i <= 8; ++i) {
    if (IMPRMNT_GRP_ADMSN_CD[i] != ' ') TRIM_IMP[kept++] = IMPRMNT_GRP_ADMSN_CD[i];
  }
  const CodeKey key = code_key(std::string_view(TRIM_IMP, kept));
  if (key == 0) return false;  // empty code
  bool found = false;
  kImpairmentIndex.find(
      key, [](std::size_t row) { return kImpairmentKeys[row]; },
      [&](std::size_t row) {
        const std::string_view code = ric_table[row].ric;
        ric.RIC_Code[0] = code[0];
        ric.RIC_Code[1] = code[1];
        ric.RIC_Code[2] = '\0';
        // The RIC text has two characters, as checked at build time, so "07" gives 7.
        ric.number = (code[0] - '0') * 10 + (code[1] - '0');
        found = true;
        // Returning true stops the probe at the first match; the keys are distinct, so there is at
        // most one.
        return true;
      });
  return found;
}

}  // namespace rehabcmg::classification
