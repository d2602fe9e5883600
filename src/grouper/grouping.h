// The grouping routine: one assessment record in, its case-mix group and the
// values it was derived from out. This is the library's internal C++ interface;
// the exported C functions are thin wrappers over it.
#pragma once

#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/assessment.h"
#include "src/grouper/record.h"
#include "src/grouper/rule_book.h"
#include "src/grouper/tiering/tier_decision.h"

namespace rehabcmg {

inline constexpr std::string_view kLibraryVersion = "4.00";

struct GroupingOutputs {
  char result[REHABCMG_RESULT_SIZE];  // tier letter + CMG, or five blanks
  std::int32_t return_code;
  char motor_score[REHABCMG_MOTOR_SCORE_SIZE];
  std::int32_t cognitive_score;
  std::int32_t age;
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE];  // the discharge date's rule set, or four blanks
  char library_version[REHABCMG_LIBRARY_VERSION_SIZE];
  // The discharge date as the grouper read it (the leading integer of R40,
  // YYYYMMDD; 0 when blank): the date a summary counts the assessment under.
  std::int32_t discharge_date;
};

// Why a record got its group; filled only when a caller asks for it.
struct GroupingTrace {
  int cmg_row;                    // row of the rule set's CMG table, 1-based; 0 when none matched
  bool section_gg_era;            // which CMG table: cmg_table_gg or cmg_table_weighted
  tiering::TierDecision tier;     // the rule that gave the tier letter
  std::string_view rule_set;      // the version of the rule set that scored the stay; empty if none did
  int ric;                        // the RIC, 1 to 21; 0 when the impairment group was not found
};

// Groups the record by the rules of `book` and returns its return code (0, 1, 2,
// 3, 5, 6, 7 or 9). Positions past the end of record.text read as blanks. Every
// field of `out` is written. Allocates nothing and keeps nothing between calls.
std::int32_t cmg_400(const RuleBook& book, RecordView record, GroupingOutputs& out,
                     GroupingTrace* trace = nullptr);

// The same by the library's rule book.
std::int32_t cmg_400(RecordView record, GroupingOutputs& out, GroupingTrace* trace = nullptr);

// Groups the fields as cmg_400 groups the record they were extracted from, for
// inputs that fill the fields without a record (tables). The fields are used
// as working space: their contents are changed.
std::int32_t group_assessment(const RuleBook& book, Assessment& fields, GroupingOutputs& out,
                              GroupingTrace* trace = nullptr);

// A C string as a record: it ends at its first NUL, and nothing after position
// 1615 is looked at. NULL reads as an empty (all-blank) record.
RecordView record_from_c_string(const char* record);

}  // namespace rehabcmg
