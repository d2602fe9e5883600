// Grouping with checks: the warnings of an assessment's fields are listed (and,
// when asked, its codes put in their compared form), then the fields are
// grouped as the grouping functions group them.
#pragma once

#include <cstdint>

#include "src/checks/warning_list.h"
#include "src/grouper/assessment.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"

namespace rehabcmg::checks {

std::int32_t check_and_group(const RuleBook& book, Assessment& fields, bool normalize_codes, WarningList& list,
                             GroupingOutputs& out, GroupingTrace* trace = nullptr);

}  // namespace rehabcmg::checks
