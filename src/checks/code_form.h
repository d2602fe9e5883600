// The form in which a rule set compares diagnosis codes, and how a code written
// otherwise reads once put into that form.
//
// ICD-9-CM rule sets compare "478.6", "042.", "V45.11", "E880.9": capitals, the
// point after the category, no fill. ICD-10-CM rule sets compare "J38.01^^",
// "B20.^^^^", "T79.5XXA": capitals, the point after the third character, filled
// with "^" to 8 characters.
#pragma once

#include <string_view>

#include "src/grouper/rule_set.h"

namespace rehabcmg::checks {

enum class CodeShape {
  compared_form,  // already as the rule set compares it
  other_form,     // a code of the rule set's system written otherwise: see `form`
  other_system,   // a code of the other code system
  not_a_code,     // no code of either system in any form
};

struct CodeForm {
  CodeShape shape;
  char form[9];  // for other_form: the code as the rule set compares it
};

// How `code` (a diagnosis field with its blanks removed, as the grouper reads
// it) stands to the form the rule sets of `system` compare.
CodeForm code_form(std::string_view code, CodeSystem system);

}  // namespace rehabcmg::checks
