#include "src/checks/checked_grouping.h"

#include "src/checks/assessment_checks.h"

namespace rehabcmg::checks {

std::int32_t check_and_group(const RuleBook& book, Assessment& fields, bool normalize_codes, WarningList& list,
                             GroupingOutputs& out, GroupingTrace* trace) {
  // The warnings speak of the fields as they were given; the codes are
  // rewritten after.
  const DiagnosisReading reading = read_diagnoses(book, fields);
  check_assessment(book, fields, reading, normalize_codes, list);
  if (normalize_codes) normalize_diagnosis_codes(reading, fields);
  return group_assessment(book, fields, out, trace);
}

}  // namespace rehabcmg::checks
