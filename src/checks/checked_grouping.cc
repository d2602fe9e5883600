#include "src/checks/checked_grouping.h"

#include "src/checks/assessment_checks.h"

namespace rehabcmg::checks {

std::int32_t check_and_group(const RuleBook& book, Assessment& fields, bool normalize_codes, WarningList& list,
                             GroupingOutputs& out, GroupingTrace* trace) {
  check_assessment(book, fields, normalize_codes, list);
  return group_assessment(book, fields, out, trace);
}

}  // namespace rehabcmg::checks
