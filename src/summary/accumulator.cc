/*
 * Tallies grouped assessments into fixed arrays of Counts. add sorts each row by input kind,
 * return code, rule set and discharge month. It records unusable rows in the message tally and
 * passes grouped ones to add_grouped for CMG and tier, motor, cognitive, age and weight counts.
 * Warnings arrive either as add's array or as a begin_checked call followed by add_warning calls.
 * set_source chooses the input slot that later rows are also counted under, and merge sums another
 * accumulator's counts field by field.
 */
#include "src/summary/accumulator.h"

#include "src/grouper/date_bands.h"
#include "src/grouper/field_index.h"

namespace rehabcmg::summary {
namespace {

void add_into(std::int64_t& into, std::int64_t from) { into += from; }
void add_into(StayCount& into, const StayCount& from) {
  into.assessments += from.assessments;
  into.grouped += from.grouped;
}
void add_into(WeightSum& into, const WeightSum& from) {
  into.stays += from.stays;
  into.micro += from.micro;
}
// Applies the scalar overloads element by element, so nested arrays such as by_cmg_tier and motor
// merge by recursion.
template <typename T, std::size_t N>
void add_into(std::array<T, N>& into, const std::array<T, N>& from) {
  for (std::size_t i = 0; i < N; ++i) add_into(into[i], from[i]);
}

void count(StayCount& slot, bool grouped) {
  ++slot.assessments;
  if (grouped) ++slot.grouped;
}

void count(WeightSum& slot, std::int64_t micro) {
  ++slot.stays;
  slot.micro += micro;
}

// A text field of a rehabcmg_result or rehabcmg_warning up to its NUL,
// within its size (a loop: the fields are short, and a call of strnlen costs
// more than the search).
std::string_view field(const char* text, std::size_t size) {
  std::size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return {text, length};
}

}  // namespace

// A version that is empty or all blanks gets kRuleSetNone. A nonblank version matching no rule
// set's date_bands[i].version gets the slot after it, so by_rule_set has kRuleSetCount + 2
// entries.
int rule_set_slot(const char* grouper_version) {
  const std::string_view version = field(grouper_version, REHABCMG_GROUPER_VERSION_SIZE);
  if (version.find_first_not_of(' ') == std::string_view::npos) return kRuleSetNone;
  for (int i = 0; i < kRuleSetCount; ++i) {
    if (date_bands[i].version == version) return i;
  }
  return kRuleSetNone + 1;
}

// Skips leading blanks, then reads at most four digits. For example, " 52.3" gives 52, then ".3"
// exactly at the end gives 523 with weighted true. "70" gives 700 with weighted false. Empty text,
// "5.", "5.25" or a fifth digit gives -1.
int motor_tenths(const char* motor_score, bool& weighted) {
  std::string_view text = field(motor_score, REHABCMG_MOTOR_SCORE_SIZE);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int whole = 0, digits = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4; ++i, ++digits) {
    whole = whole * 10 + (text[i] - '0');
  }
  weighted = false;
  if (digits == 0) return -1;
  if (i == text.size()) return whole * 10;
  if (i + 2 == text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') {
    weighted = true;
    return whole * 10 + (text[i + 1] - '0');
  }
  return -1;
}

bool Accumulator::add(std::int32_t input_kind, const rehabcmg_result& result, std::int32_t discharge_date,
                      const char* detail, bool checked, const rehabcmg_warning* warnings,
                      std::size_t warning_count) {
  // The range check comes before any counter moves, so a rejected row leaves read and every other
  // count unchanged.
  if (input_kind < 0 || input_kind >= kInputKinds) return false;
  Counts& c = counts_;
  ++c.read;
  ++c.by_input_kind[static_cast<std::size_t>(input_kind)];
  const std::int32_t code = result.return_code;
  // Codes 0 to 99 count under their own number, and negatives or larger codes share the last slot,
  // 100.
  ++c.by_return_code[code >= 0 && code < kReturnCodeSlots - 1 ? static_cast<std::size_t>(code)
                                                              : kReturnCodeSlots - 1];
  if (checked) add_warnings(warnings, warning_count);
  if (source_index_ >= 0) c.sources.count(source_slot_, code == REHABCMG_GROUPED);
  // Unusable rows stop here, so they reach neither the grouped count nor the rule set or month
  // counts.
  if (code == REHABCMG_UNUSABLE_INPUT && input_kind == REHABCMG_INPUT_GROUPED_ROW) {
    // A row read back carries its message already.
    c.messages.add(detail != nullptr ? std::string_view(detail) : std::string_view());
    return true;
  }
  if (code == REHABCMG_UNUSABLE_INPUT) {
    // The row message every host shows for it, kept in the tally.
    char message[kMessageRoom + 1];
    // The message buffer is kMessageRoom + 1 bytes, which leaves room for the terminating NUL.
    rehabcmg_row_message(input_kind, code, &result, detail, message, sizeof message);
    c.messages.add(message);
    return true;
  }
  const bool grouped = code == REHABCMG_GROUPED;
  if (grouped) ++c.grouped;
  const int rule_set = rule_set_slot(result.grouper_version);
  count(c.by_rule_set[static_cast<std::size_t>(rule_set)], grouped);
  // A date of 0 counts as unknown. Any other date outside 1990-01 to 2100-12, or with a bad month
  // or day, counts as outside.
  const int month = month_index(discharge_date);
  if (month >= 0) {
    count(c.by_month[static_cast<std::size_t>(month)], grouped);
    count(c.by_fiscal_year[static_cast<std::size_t>(fiscal_year_index(month))], grouped);
  } else {
    count(discharge_date == 0 ? c.month_unknown : c.month_outside, grouped);
  }
  if (grouped) add_grouped(result, rule_set, month);
  return true;
}

void Accumulator::add_grouped(const rehabcmg_result& result, int rule_set, int month) {
  Counts& c = counts_;
  // Ages 0 to 140 get their own bin, and anything else goes to bin kAgeBins.
  ++c.age[result.age >= 0 && result.age < kAgeBins ? static_cast<std::size_t>(result.age) : kAgeBins];
  const std::string_view text = field(result.result, REHABCMG_RESULT_SIZE);
  // The result must be exactly five characters: a tier letter A to D and then a catalog CMG. For
  // example, "B0101" gives tier 1 and CMG index 1.
  const int tier = text.size() == 5 ? tier_index(text[0]) : -1;
  const int cmg = text.size() == 5 ? cmg_index(text.substr(1)) : -1;
  if (tier < 0 || cmg < 0) {
    ++c.unrecognised_results;
    return;
  }
  ++c.by_cmg_tier[static_cast<std::size_t>(cmg)][static_cast<std::size_t>(tier)];
  const int ric = cmg_ric(cmg);
  bool weighted_era = false;
  const int tenths = motor_tenths(result.motor_score, weighted_era);
  // RIC 0, the CMG "0000", gets no motor count.
  if (ric > 0) {
    // Scores from 0 up to 119.9 fall in 5-point bins. For example, 523 tenths / 50 = bin 10, which
    // covers 50.0 to 54.9. A score of 120 or more, or one that could not be read, goes to the
    // overflow bin 24.
    const int bin = tenths >= 0 && tenths < kMotorBins * kMotorBinWidth * 10 ? tenths / (kMotorBinWidth * 10)
                                                                            : kMotorBins;
    ++c.motor[weighted_era ? 0 : 1][static_cast<std::size_t>(ric)][static_cast<std::size_t>(bin)];
  }
  // A decimal point in the motor score marks the weighted era. Only those stays get a cognitive
  // count.
  if (weighted_era) {
    const std::int32_t score = result.cognitive_score;
    ++c.cognitive[score >= 0 && score < kCognitiveBins ? static_cast<std::size_t>(score) : kCognitiveBins];
  }
  if (weights_ == nullptr) return;
  int key = 0;
  // With a rule-set key, a version that names no rule set gets key -1. With a fiscal-year key, an
  // unplaced month gets key -1. Either way no weight is looked up.
  if (weights_->key() == WeightKey::rule_set) key = rule_set < kRuleSetCount ? rule_set : -1;
  if (weights_->key() == WeightKey::fiscal_year) key = month >= 0 ? fiscal_year_index(month) : -1;
  const std::int64_t micro = key >= 0 ? weights_->weight(key, cmg, tier) : 0;
  // A weight of 0, from the table or from a key of -1, is counted as missing rather than added to
  // the weight sums.
  if (micro == 0) {
    ++c.missing_weights;
    ++c.missing_weight[static_cast<std::size_t>(cmg)][static_cast<std::size_t>(tier)];
    return;
  }
  count(c.weighted, micro);
  count(c.weighted_by_ric[static_cast<std::size_t>(ric)], micro);
  if (month >= 0) {
    count(c.weighted_by_month[static_cast<std::size_t>(month)], micro);
    count(c.weighted_by_fiscal_year[static_cast<std::size_t>(fiscal_year_index(month))], micro);
  }
}

void Accumulator::add_warnings(const rehabcmg_warning* warnings, std::size_t count) {
  begin_checked(count > 0);
  for (std::size_t w = 0; w < count; ++w) {
    add_warning(field(warnings[w].kind, REHABCMG_WARNING_KIND_SIZE), field(warnings[w].item, REHABCMG_WARNING_ITEM_SIZE));
  }
}

void Accumulator::begin_checked(bool with_warnings) {
  ++counts_.checked;
  if (with_warnings) ++counts_.with_warnings;
}

void Accumulator::add_warning(std::string_view kind, std::string_view item) {
  Counts& c = counts_;
  ++c.warnings;
  std::size_t k = 0;
  while (k < std::size(checks::kKinds) && checks::kKinds[k] != kind) ++k;
  ++c.by_warning_kind[k];
  const FieldLayout* found = find_field(item);
  // An item whose name has no layout counts in slot kFieldCount. Otherwise the slot is the
  // layout's position in xml_field_map.
  ++c.by_warning_item[found == nullptr ? kFieldCount : static_cast<std::size_t>(found - xml_field_map)];
}

bool Accumulator::set_source(std::int64_t index, std::string_view name) {
  if (index < -1) return false;
  if (index == -1) {
    source_index_ = -1;
    source_slot_ = SourceTally::kNoSlot;
    return true;
  }
  // If opening fails, source_index_ and source_slot_ keep their old values, so earlier counting
  // continues unchanged.
  const std::size_t slot = counts_.sources.open(index, name);
  if (slot == SourceTally::kNoSlot) return false;
  source_index_ = index;
  source_slot_ = slot;
  return true;
}

// Only counts are merged. This accumulator keeps its own weights_ and source_index_.
void Accumulator::merge(const Accumulator& other) {
  Counts& c = counts_;
  const Counts& o = other.counts_;
  add_into(c.read, o.read);
  add_into(c.grouped, o.grouped);
  add_into(c.by_return_code, o.by_return_code);
  add_into(c.by_input_kind, o.by_input_kind);
  add_into(c.by_rule_set, o.by_rule_set);
  add_into(c.by_month, o.by_month);
  add_into(c.month_unknown, o.month_unknown);
  add_into(c.month_outside, o.month_outside);
  add_into(c.by_fiscal_year, o.by_fiscal_year);
  add_into(c.by_cmg_tier, o.by_cmg_tier);
  add_into(c.unrecognised_results, o.unrecognised_results);
  add_into(c.motor, o.motor);
  add_into(c.cognitive, o.cognitive);
  add_into(c.age, o.age);
  add_into(c.checked, o.checked);
  add_into(c.with_warnings, o.with_warnings);
  add_into(c.warnings, o.warnings);
  add_into(c.by_warning_kind, o.by_warning_kind);
  add_into(c.by_warning_item, o.by_warning_item);
  add_into(c.weighted, o.weighted);
  add_into(c.weighted_by_ric, o.weighted_by_ric);
  add_into(c.weighted_by_month, o.weighted_by_month);
  add_into(c.weighted_by_fiscal_year, o.weighted_by_fiscal_year);
  add_into(c.missing_weight, o.missing_weight);
  add_into(c.missing_weights, o.missing_weights);
  c.messages.merge(o.messages);
  c.sources.merge(o.sources);
  // The input being counted may have moved to another slot, or out.
  if (source_index_ >= 0) source_slot_ = c.sources.slot_of(source_index_);
}

}  // namespace rehabcmg::summary
