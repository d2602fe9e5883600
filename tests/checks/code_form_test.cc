// The compared form of diagnosis codes: which writings of a code a rule set's
// code system recognises, and the form it compares them in.
#include <gtest/gtest.h>

#include <string>

#include "src/checks/code_form.h"

namespace rehabcmg::checks {
namespace {

// One expectation: a code, the rule set's code system, the shape expected, and the compared form,
// which is checked only for other_form.
struct Case {
  const char* code;
  CodeSystem system;
  CodeShape shape;
  const char* form;  // for other_form
};

// Turns the shape into text so that EXPECT_STREQ failures name both shapes. "?" covers a value
// outside the four cases.
const char* shape_name(CodeShape shape) {
  switch (shape) {
    case CodeShape::compared_form: return "compared form";
    case CodeShape::other_form: return "other form";
    case CodeShape::other_system: return "other system";
    case CodeShape::not_a_code: return "not a code";
  }
  return "?";
}

TEST(CodeForm, RecognisesCodesAndGivesTheirComparedForm) {
  constexpr auto icd9 = CodeSystem::icd9_cm;
  constexpr auto icd10 = CodeSystem::icd10_cm;
  // For example, "J3801" in ICD-10-CM gets a point after three characters and "^" fill up to
  // eight, giving "J38.01^^". The same digits as "4786" belong to ICD-9-CM, where they become
  // "478.6".
  const Case cases[] = {
      // ICD-10-CM rule sets compare capitals, the point after three
      // characters, "^" to eight.
      {"J38.01^^", icd10, CodeShape::compared_form, ""},
      {"B20.^^^^", icd10, CodeShape::compared_form, ""},
      {"T79.5XXA", icd10, CodeShape::compared_form, ""},
      {"J38.01", icd10, CodeShape::other_form, "J38.01^^"},
      {"J3801", icd10, CodeShape::other_form, "J38.01^^"},
      {"j38.01^^", icd10, CodeShape::other_form, "J38.01^^"},
      {"J380.1", icd10, CodeShape::other_form, "J38.01^^"},
      {"B20", icd10, CodeShape::other_form, "B20.^^^^"},
      {"B20.", icd10, CodeShape::other_form, "B20.^^^^"},
      {"t795xxa", icd10, CodeShape::other_form, "T79.5XXA"},
      {"478.6", icd10, CodeShape::other_system, ""},
      {"4786", icd10, CodeShape::other_system, ""},
      {"XYZ", icd10, CodeShape::not_a_code, ""},
      {"J38..01", icd10, CodeShape::not_a_code, ""},
      {"J^38.01", icd10, CodeShape::not_a_code, ""},
      {"J38-01", icd10, CodeShape::not_a_code, ""},
      // ICD-9-CM rule sets compare capitals and the point after the category,
      // without fill.
      {"478.6", icd9, CodeShape::compared_form, ""},
      {"042.", icd9, CodeShape::compared_form, ""},
      {"V45.11", icd9, CodeShape::compared_form, ""},
      {"E880.9", icd9, CodeShape::compared_form, ""},
      {"4786", icd9, CodeShape::other_form, "478.6"},
      {"042", icd9, CodeShape::other_form, "042."},
      {"v4511", icd9, CodeShape::other_form, "V45.11"},
      {"47.86", icd9, CodeShape::other_form, "478.6"},
      {"478.6^^^", icd9, CodeShape::other_form, "478.6"},
      {"E8809", icd9, CodeShape::other_form, "E880.9"},
      {"J38.01^^", icd9, CodeShape::other_system, ""},
      {"E11.9", icd9, CodeShape::other_system, ""},
      {"47", icd9, CodeShape::not_a_code, ""},
      {"478612", icd9, CodeShape::not_a_code, ""},
  };
  for (const Case& c : cases) {
    // The trace names the code and the system, because the same code is expected to be read
    // differently under each.
    SCOPED_TRACE(std::string(c.code) + (c.system == icd9 ? " in ICD-9-CM" : " in ICD-10-CM"));
    const CodeForm got = code_form(c.code, c.system);
    EXPECT_STREQ(shape_name(got.shape), shape_name(c.shape));
    // got.form is compared only when another writing is expected. For the other shapes its content
    // is not checked.
    if (c.shape == CodeShape::other_form) {
      EXPECT_STREQ(got.form, c.form);
    }
  }
}

}  // namespace
}  // namespace rehabcmg::checks
