// What each return code means, in words: the one wording that the exported
// rehabcmg_return_code_text, the command's message column and the Python
// package's messages all use.
#pragma once

#include <cstdint>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg {

// What a row's message says first of an input that cannot be used, by kind
// of input (enum rehabcmg_input_kind); nullptr for an unknown kind. A record
// is always used, whatever it holds.
constexpr const char* unusable_text(std::int32_t input_kind) {
  switch (input_kind) {
    case REHABCMG_INPUT_RECORD: return "record could not be used";
    case REHABCMG_INPUT_XML: return "XML document could not be parsed or loaded or has no ASSESSMENT element";
    case REHABCMG_INPUT_TABLE_ROW: return "table row could not be used";
    case REHABCMG_INPUT_ITEMS: return "items object could not be used";
    default: return nullptr;
  }
}

inline constexpr const char* kUnusableXmlText = unusable_text(REHABCMG_INPUT_XML);

// What a grouped row's message says beside the group, or "".
constexpr const char* grouped_note(bool no_cmg_row, bool no_band) {
  if (no_cmg_row) return "grouped, but no CMG row matches the scores and age";
  if (no_band) return "grouped; discharge date in no rule-set band, so no tier applies";
  return "";
}

constexpr const char* return_code_text(std::int32_t code) {
  switch (code) {
    case REHABCMG_GROUPED: return "grouped";
    case REHABCMG_NOT_IRF_PAI: return "assessment system code is not IRF-PAI";
    case REHABCMG_TRANSACTION_TYPE_3: return "transaction type is 3";
    case REHABCMG_DISCHARGE_TOO_EARLY: return "discharge date before 2010-07-01";
    case REHABCMG_BIRTH_YEAR_UNCERTAIN: return "birth date holds a blank and its year equals the admission year";
    case REHABCMG_ADMISSION_BEFORE_BIRTH: return "admission date before birth date";
    case REHABCMG_AGE_ABOVE_140: return "age at admission above 140";
    case REHABCMG_IMPAIRMENT_GROUP_UNKNOWN: return "impairment group not in the RIC table";
    case REHABCMG_UNUSABLE_INPUT:
      return "input could not be used: an XML document that could not be parsed or loaded or has no ASSESSMENT "
             "element, or a table row with an unusable value";
    default: return "unknown return code";
  }
}

// The words a row's message starts with: the kind of input's for 99, the
// return code's for the other codes, and for a grouped row what is worth
// knowing of its group, or "". What follows them (why a 99) is the caller's.
constexpr const char* outcome_text(std::int32_t input_kind, std::int32_t code, bool no_cmg_row, bool no_band) {
  if (code == REHABCMG_UNUSABLE_INPUT) return unusable_text(input_kind);
  if (code != REHABCMG_GROUPED) return return_code_text(code);
  return grouped_note(no_cmg_row, no_band);
}

}  // namespace rehabcmg
