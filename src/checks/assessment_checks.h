// The checks of an assessment's fields: what the grouper reads differently from
// how its writer probably meant it. They read the fields as the grouper will,
// and never change them, except that they can write each diagnosis code into
// the form its rule set compares.
#pragma once

#include "src/checks/warning_list.h"
#include "src/grouper/assessment.h"
#include "src/grouper/rule_book.h"

namespace rehabcmg::checks {

// Adds the warnings of `fields` to `list`: diagnosis codes, dates, the
// impairment group and the item scores. With `normalize_codes`, every code
// that has a compared form is rewritten into it, each change listed as a
// "code normalized" warning. Run before grouping, on fields as extracted.
void check_assessment(const RuleBook& book, Assessment& fields, bool normalize_codes, WarningList& list);

}  // namespace rehabcmg::checks
