// The checks of an assessment's fields: what the grouper reads differently from
// how its writer probably meant it. The checks read the fields as the grouper
// will and never change them; putting the diagnosis codes into the form their
// rule set compares is a pass of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "src/checks/code_form.h"
#include "src/checks/warning_list.h"
#include "src/grouper/assessment.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/rule_book.h"

namespace rehabcmg::checks {

// How the grouper reads an assessment's diagnosis fields under the rule set of
// its discharge date: found once, then reported on by check_assessment and
// rewritten from by normalize_diagnosis_codes.
struct DiagnosisReading {
  enum class Use : std::uint8_t {
    passed_over,  // empty, fill ("^^^"), or the "^" that ends the list
    compared,     // a code the grouper compares
    not_read,     // a code past the end of the list the grouper reads
  };
  struct Slot {
    Use use;
    int list_end;          // not_read: the slot whose "^" ended the list; -1 past the rule set's last field
    char code[9];          // the field with every blank removed, as the grouper compares it (NUL-terminated)
    std::uint8_t length;   // of `code`
    CodeForm form;         // compared and not_read: how the code stands to the form its rule set compares
    std::string_view view() const { return {code, length}; }
  };
  const DateBand* band;         // nullptr when no rule set's band holds the discharge date
  Slot slots[kDiagnosisFields];  // read only when `band` is not nullptr
};

// Reads the diagnosis fields of `fields` as the grouper will (blanks removed,
// the list ended where its rule set ends it).
DiagnosisReading read_diagnoses(const RuleBook& book, const Assessment& fields);

// Adds the warnings of `fields`, whose diagnosis fields `reading` read, to
// `list`: diagnosis codes, dates, the impairment group and the item scores.
// With `normalize_codes`, each code that normalize_diagnosis_codes rewrites
// is listed as a "code normalized" warning (instead of a "code form" one).
// Run before grouping, on fields as extracted, and before the rewrite.
void check_assessment(const RuleBook& book, const Assessment& fields, const DiagnosisReading& reading,
                      bool normalize_codes, WarningList& list);

// Rewrites every diagnosis code the grouper compares that `reading` found
// written otherwise than its rule set compares it into the compared form,
// left-aligned in its field.
void normalize_diagnosis_codes(const DiagnosisReading& reading, Assessment& fields);

}  // namespace rehabcmg::checks
