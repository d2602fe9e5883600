// The counts of a batch of grouped assessments, in fixed arrays: what one
// accumulator holds does not grow with the rows added, adding allocates
// nothing, and accumulators of parts of a batch merge into the counts of the
// whole. One accumulator serves one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "rehabcmg/rehabcmg.h"
#include "src/checks/warning_list.h"
#include "src/grouper/record_layout.h"
#include "src/grouper/rule_set.h"
#include "src/summary/cmg_catalog.h"
#include "src/summary/discharge_month.h"
#include "src/summary/message_tally.h"
#include "src/summary/source_tally.h"
#include "src/summary/weight_table.h"

namespace rehabcmg::summary {

// The motor score histograms: bins of 5 points from 0 to 120, one pair of
// scorings (weighted, before 2019-10-01; section GG) by RIC.
inline constexpr int kMotorBinWidth = 5;
inline constexpr int kMotorBins = 24;
inline constexpr int kScorings = 2;  // 0 weighted, 1 section GG
// Cognitive scores (weighted era) 0 to 40 and ages 0 to 140, one bin each.
inline constexpr int kCognitiveBins = 41;
inline constexpr int kAgeBins = 141;
// Return codes 0 to 99 by their number; anything else in one more.
inline constexpr int kReturnCodeSlots = 101;
inline constexpr int kInputKinds = 5;
inline constexpr int kWarningKinds = static_cast<int>(std::size(checks::kKinds));
// Rule sets by their index, then "none" (four blanks or empty), then a text
// that is no rule set's version.
inline constexpr int kRuleSetNone = kRuleSetCount;
inline constexpr int kRuleSetSlots = kRuleSetCount + 2;

struct StayCount {
  std::int64_t assessments = 0;
  std::int64_t grouped = 0;
};

// Weighted stays and their weights in millionths: the case-mix index is
// micro / stays / 1e6.
struct WeightSum {
  std::int64_t stays = 0;
  std::int64_t micro = 0;
};

struct Counts {
  std::int64_t read = 0;
  std::int64_t grouped = 0;
  std::array<std::int64_t, kReturnCodeSlots> by_return_code{};
  std::array<std::int64_t, kInputKinds> by_input_kind{};

  std::array<StayCount, kRuleSetSlots> by_rule_set{};
  std::array<StayCount, kMonthCount> by_month{};
  StayCount month_unknown, month_outside;
  std::array<StayCount, kFiscalYearCount> by_fiscal_year{};

  // Grouped stays whose result is a tier letter and a catalog CMG.
  std::array<std::array<std::int64_t, kTierCount>, kCmgCount> by_cmg_tier{};
  std::int64_t unrecognised_results = 0;  // grouped, but no tier letter and CMG of the library's
  std::array<std::array<std::array<std::int64_t, kMotorBins + 1>, kRicCount + 1>, kScorings> motor{};
  std::array<std::int64_t, kCognitiveBins + 1> cognitive{};
  std::array<std::int64_t, kAgeBins + 1> age{};  // the last bin: outside

  std::int64_t checked = 0;
  std::int64_t with_warnings = 0;
  std::int64_t warnings = 0;
  std::array<std::int64_t, kWarningKinds + 1> by_warning_kind{};  // the last: another kind
  std::array<std::int64_t, kFieldCount + 1> by_warning_item{};   // the last: no item's name

  WeightSum weighted;
  std::array<WeightSum, kRicCount + 1> weighted_by_ric{};
  std::array<WeightSum, kMonthCount> weighted_by_month{};
  std::array<WeightSum, kFiscalYearCount> weighted_by_fiscal_year{};
  std::array<std::array<std::int64_t, kTierCount>, kCmgCount> missing_weight{};
  std::int64_t missing_weights = 0;

  MessageTally messages;
  SourceTally sources;
};

class Accumulator {
 public:
  explicit Accumulator(const WeightTable* weights) : weights_(weights) {}

  // Counts one assessment; false, counting nothing, for an unknown input kind.
  // `checked`: whether its warnings were looked for (then `warnings` holds
  // `warning_count` of them). `detail` (NUL-terminated, or null) is why a 99
  // could not be used, as rehabcmg_row_message takes it; for a grouped row
  // read back (REHABCMG_INPUT_GROUPED_ROW), the row message itself.
  bool add(std::int32_t input_kind, const rehabcmg_result& result, std::int32_t discharge_date,
           const char* detail, bool checked, const rehabcmg_warning* warnings, std::size_t warning_count);

  // One checked assessment's warnings, one by one: begin_checked, then
  // add_warning for each (kind and item as a rehabcmg_warning holds them).
  // `with_warnings` says whether it has any, which a row read back may tell
  // without telling them apart.
  void begin_checked(bool with_warnings);
  void add_warning(std::string_view kind, std::string_view item);
  // Counts the assessments added from now on under input `index` named
  // `name` as well; index -1: under no input. False, changing nothing, for
  // an index below -1 or one kept under another name.
  bool set_source(std::int64_t index, std::string_view name);

  // Adds the counts of `other` as if its rows came after these.
  void merge(const Accumulator& other);

  const Counts& counts() const { return counts_; }
  const WeightTable* weights() const { return weights_; }

 private:
  void add_grouped(const rehabcmg_result& result, int rule_set, int month);
  void add_warnings(const rehabcmg_warning* warnings, std::size_t count);

  const WeightTable* weights_;
  Counts counts_;
  // The input being counted: its number (-1: none) and its slot.
  std::int64_t source_index_ = -1;
  std::size_t source_slot_ = SourceTally::kNoSlot;
};

// The index of a rehabcmg_result's grouper_version among the rule sets, or
// kRuleSetNone, or kRuleSetNone + 1 for a text that is no version.
int rule_set_slot(const char* grouper_version);

// A motor score text (" 52.3", "70") in tenths of a point, or -1 when it is no
// such number; `weighted` says whether it has a decimal point.
int motor_tenths(const char* motor_score, bool& weighted);

}  // namespace rehabcmg::summary
