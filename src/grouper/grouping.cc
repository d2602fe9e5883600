/*
 * Turns one assessment into its case-mix result. extract_fields copies the record's fields into an
 * Assessment, and group_assessment screens it, finds its RIC, scores it by the rules of its
 * discharge-date band and searches its tier. The outputs are set to blanks and zeros first, so any
 * early return code leaves defined values. The library version, and the grouper version when a
 * band is found, are written before screening, so they appear even on a rejected record. A trace,
 * when given, is cleared and then filled step by step alongside.
 */
#include "src/grouper/grouping.h"

#include <cstring>

#include "src/grouper/assessment.h"
#include "src/grouper/classification/ric.h"
#include "src/grouper/classification/scoring.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/screening.h"
#include "src/grouper/tiering/tier_search.h"

namespace rehabcmg {
namespace {

template <std::size_t N>
void copy_text(char (&dest)[N], std::string_view text) {
  // With N = 5, "2.40" copies four characters and puts the NUL at dest[4]; a six-character text
  // would lose its last two.
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// Stores the code and returns it, so out.return_code matches the function's result on each early
// exit.
std::int32_t end_with(GroupingOutputs& out, std::int32_t code) {
  out.return_code = code;
  return code;
}

}  // namespace

RecordView record_from_c_string(const char* record) {
  if (record == nullptr) return {};
  // strnlen stops at kGroupedLength, so an unterminated buffer of that length is never read past
  // its end.
  const std::size_t length = strnlen(record, kGroupedLength);
  return {std::string_view(record, length)};
}

std::int32_t cmg_400(const RuleBook& book, RecordView record, GroupingOutputs& out,
                     GroupingTrace* trace) {
  // The Assessment lives on the stack, so nothing is allocated; group_assessment then uses its
  // fields as working space.
  Assessment fields;
  extract_fields(record, fields);
  return group_assessment(book, fields, out, trace);
}

std::int32_t group_assessment(const RuleBook& book, Assessment& fields, GroupingOutputs& out,
                              GroupingTrace* trace) {
  // These defaults stay in place for any code other than grouped: five blanks as the result, "
  // 0.0" as the motor score and four blanks as the grouper version.
  copy_text(out.result, "     ");
  out.return_code = 0;
  out.cognitive_score = 0;
  copy_text(out.motor_score, " 0.0");
  out.age = 0;
  copy_text(out.grouper_version, "    ");
  if (trace != nullptr) *trace = GroupingTrace{};

  // "20191015" reads 20191015, which lies in the 4.00 band; a blank date reads 0, which is below
  // every band.
  const std::int32_t discharge = leading_integer(fields.DSCHGR_DT);
  out.discharge_date = discharge;
  const DateBand* band = band_of(book.bands, discharge);
  if (band != nullptr) copy_text(out.grouper_version, band->version);
  copy_text(out.library_version, kLibraryVersion);

  const ScreeningResult screening = screen(fields, discharge);
  // Age is reported whenever screening could compute it, even when screening then rejects the
  // record.
  if (screening.age_computed) out.age = screening.age;
  if (screening.return_code != REHABCMG_GROUPED) return end_with(out, screening.return_code);

  classification::Ric ric;
  if (!classification::find_ric(fields.IMPRMNT_GRP_ADMSN_CD, ric)) {
    return end_with(out, REHABCMG_IMPAIRMENT_GROUP_UNKNOWN);
  }
  if (trace != nullptr) trace->ric = ric.number;

  // A discharge value between two bands is scored by the rules of the band
  // before it; screening has already turned away values below the first band.
  const DateBand* rules = band != nullptr ? band : scoring_band_of(book.bands, discharge);
  // Screening is expected to have turned this case away already; the check keeps rules from being
  // dereferenced if it has not.
  if (rules == nullptr) return end_with(out, REHABCMG_DISCHARGE_TOO_EARLY);
  const classification::CmgTable& cmg_table = book.cmg_table(rules->scoring);
  classification::Scoring scoring;
  // The scoring kind picks both the CMG table from the book and the scorer that fills scoring.
  switch (rules->scoring) {
    case Scoring::weighted:
      classification::score_weighted(fields, ric, screening.age, cmg_table, rules->rule_set, scoring);
      break;
    case Scoring::section_gg:
      classification::score_section_gg(fields, ric, screening.age, cmg_table, rules->rule_set, scoring);
      break;
  }
  copy_text(out.motor_score, scoring.motor_score);
  if (scoring.has_cognitive_score) out.cognitive_score = scoring.cognitive_score;

  tiering::TierDecision* why = nullptr;
  if (trace != nullptr) {
    // A negative position means no CMG row matched; otherwise the table-wide position becomes a
    // 1-based row within the rule set.
    trace->cmg_row = scoring.cmg_position < 0
                         ? 0
                         : row_in_rule_set(cmg_table.rows, static_cast<std::size_t>(scoring.cmg_position),
                                           rules->rule_set);
    trace->section_gg_era = rules->scoring == Scoring::section_gg;
    trace->rule_set = rules->version;
    why = &trace->tier;
  }
  // tier_search gets band, not rules, so a discharge between two bands passes nullptr here even
  // though the band before it did the scoring.
  const char Tier_Code = tiering::tier_search(book, fields, band, ric.number, why);

  // Layout: tier letter at 0, the four CMG characters at 1 to 4, NUL at 5.
  out.result[0] = Tier_Code;
  std::memcpy(out.result + 1, scoring.CMG_Group_Number, 4);
  out.result[5] = '\0';
  return REHABCMG_GROUPED;
}

// The same grouping for callers that have no rule book of their own.
std::int32_t cmg_400(RecordView record, GroupingOutputs& out, GroupingTrace* trace) {
  return cmg_400(rule_book(), record, out, trace);
}

}  // namespace rehabcmg
