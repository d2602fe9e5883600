/*
 * Reads an assessment's fields the way the grouper will and lists, as warnings, what the grouper
 * reads differently from what was probably meant: diagnosis codes in another form or past the read
 * list, dates, the impairment group item and item scores. read_diagnoses builds one
 * DiagnosisReading per assessment. check_assessment reports from it, and normalize_diagnosis_codes
 * rewrites fields from the same reading, so both see the same slots. Item names come from the
 * field layout at compile time. Each warning goes into the WarningList as a kind, the item, the
 * value as given, what was read, the probable intended value, whether a tier code is involved, and
 * a sentence.
 */
#include "src/checks/assessment_checks.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "src/checks/code_form.h"
#include "src/grouper/classification/item_counts.h"
#include "src/grouper/classification/ric.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/item_catalog.h"
#include "src/grouper/record_layout.h"
#include "src/grouper/record.h"
#include "src/grouper/tiering/tier_code_lookup.h"

namespace rehabcmg::checks {
namespace {

using tiering::TierCodeRole;
using tiering::TierDecision;

// The names of the items whose fields the assessment holds in arrays, in the
// arrays' order, from the layout: the diagnosis codes (R24A to R24J, then
// R24K to R24Y, which stand after R40 in the record), and the scores in record
// order: the weighted motor items, the cognitive items, then Section GG.
template <std::size_t N>
constexpr std::array<std::string_view, N> names_of_kind(std::int32_t kind, int skip) {
  std::array<std::string_view, N> names{};
  int seen = 0;
  std::size_t at = 0;
  for (int i = 0; i < kFieldCount && at < N; ++i) {
    // `seen` only advances for fields of the wanted kind, so `skip` counts fields of that kind.
    // For example, the cognitive names skip the first kWeightedMotorItems score fields and take
    // the next kCognitiveItems of them.
    if (item_kind(i) != kind || seen++ < skip) continue;
    names[at++] = xml_field_map[i].name;
  }
  return names;
}

constexpr auto kDiagnosisItemNames = names_of_kind<kDiagnosisFields>(REHABCMG_ITEM_DIAGNOSIS_CODE, 0);
constexpr auto kMotorItemNames = names_of_kind<kWeightedMotorItems>(REHABCMG_ITEM_SCORE, 0);
// The skip offsets only line up if the score fields stand in the layout as motor items, then
// cognitive items, then Section GG.
constexpr auto kCognitiveItemNames = names_of_kind<kCognitiveItems>(REHABCMG_ITEM_SCORE, kWeightedMotorItems);
constexpr auto kSectionGgItemNames =
    names_of_kind<kSectionGgItems>(REHABCMG_ITEM_SCORE, kWeightedMotorItems + kCognitiveItems);

// Each array is full, of the items its fields are read from: the diagnosis
// list ends in the record's last diagnosis field, the scores are of the
// sections their fields hold.
static_assert(kDiagnosisItemNames.back() == xml_field_map[47].name && xml_field_map[47].position == 1244);
// Guards the skip offsets: if a count were wrong, a section's first or last name would come from a
// neighbouring section and compilation would fail here.
static_assert(kMotorItemNames.front().starts_with("R39") && kCognitiveItemNames.back().starts_with("R39") &&
              kSectionGgItemNames.front().starts_with("GG") && kSectionGgItemNames.back().starts_with("GG"));

// Any system other than icd9_cm is named ICD-10-CM.
constexpr const char* system_name(CodeSystem system) {
  return system == CodeSystem::icd9_cm ? "ICD-9-CM" : "ICD-10-CM";
}

template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
  // Covers all N-1 fixed positions, blanks included; the array's last element is the terminator,
  // and an earlier NUL does not shorten the view.
  return {field, N - 1};
}

// Also true for an empty view, since find_first_not_of then returns npos; read_diagnoses skips
// empty codes before it asks.
bool all_carets(std::string_view code) { return code.find_first_not_of('^') == std::string_view::npos; }

// ", a tier code of rule set 4.00 (tier B)" and the like; "" when it is none.
void describe_role(const TierCodeRole& role, const DateBand& band, char (&text)[96]) {
  // band.version is a string_view and need not be NUL-terminated, so every message prints it with
  // "%.*s" and this length.
  const auto version = static_cast<int>(band.version.size());
  switch (role.rule) {
    case TierDecision::Rule::single_code:
      std::snprintf(text, sizeof text, "a tier code of rule set %.*s (tier %c)", version, band.version.data(),
                    role.tier);
      return;
    case TierDecision::Rule::pair:
      std::snprintf(text, sizeof text, "a code of rule set %.*s's paired tier rules (tier %c)", version,
                    band.version.data(), role.tier);
      return;
    case TierDecision::Rule::conditional:
      std::snprintf(text, sizeof text, "a code of rule set %.*s's conditional tier rules (tier %c)", version,
                    band.version.data(), role.tier);
      return;
    case TierDecision::Rule::none:
      break;
  }
  // Reached for Rule::none; snprintf cuts anything longer than the 96 characters of `text`.
  std::snprintf(text, sizeof text, "no tier code of rule set %.*s", version, band.version.data());
}

// A compared code that is not in the form its rule set compares: reported as
// a "code form" warning, or, when codes are normalised, as the "code normalized"
// warning of the rewrite normalize_diagnosis_codes makes.
void check_code_form(const RuleBook& book, const DateBand& band, int slot, const Assessment& fields,
                     const DiagnosisReading::Slot& read, bool normalize, WarningList& list) {
  // `item` names the slot; `value` is the field as given, trimmed for display, while `code` is the
  // blank-stripped text the grouper actually compares.
  const std::string_view item = kDiagnosisItemNames[slot];
  const std::string_view value = trim_blanks(field_text(fields.CMRBD_COND[slot]));
  const auto version = static_cast<int>(band.version.size());
  const char* system = system_name(band.code_system);
  const std::string_view code = read.view();
  const CodeForm& form = read.form;
  char text[400];
  switch (form.shape) {
    // Already in the compared form: no warning.
    case CodeShape::compared_form:
      return;
    // A code of the other system has no compared form, so no intended value is listed and the tier
    // flag is false.
    case CodeShape::other_system: {
      const char* other = band.code_system == CodeSystem::icd9_cm ? "ICD-10-CM" : "ICD-9-CM";
      std::snprintf(text, sizeof text, "%.*s \"%.*s\" is an %s code, but rule set %.*s compares %s codes",
                    static_cast<int>(item.size()), item.data(), static_cast<int>(value.size()), value.data(),
                    other, version, band.version.data(), system);
      list.add({kCodeSystem, item, value, code, "", false, text});
      return;
    }
    case CodeShape::not_a_code:
      std::snprintf(text, sizeof text, "%.*s \"%.*s\" is no %s code in any form, so it matches no tier row",
                    static_cast<int>(item.size()), item.data(), static_cast<int>(value.size()), value.data(),
                    system);
      list.add({kCodeForm, item, value, code, "", false, text});
      return;
    case CodeShape::other_form:
      break;
  }
  // Only other_form reaches here. The role is looked up for the form the rule set would compare,
  // so the message can say whether correcting the code would make it count as a tier code.
  const TierCodeRole role = tiering::tier_code_role(book, band, form.form);
  const bool tier_code = role.rule != TierDecision::Rule::none;
  char role_text[96];
  describe_role(role, band, role_text);
  // With normalisation the field will be rewritten to `form.form`, so the warning reports the
  // rewrite rather than a mismatch.
  if (normalize) {
    std::snprintf(text, sizeof text,
                  "%.*s \"%.*s\" was grouped as \"%s\", the form rule set %.*s compares; it is %s",
                  static_cast<int>(item.size()), item.data(), static_cast<int>(value.size()), value.data(),
                  form.form, version, band.version.data(), role_text);
    list.add({kCodeNormalized, item, value, code, form.form, tier_code, text});
    return;
  }
  std::snprintf(text, sizeof text,
                "%.*s \"%.*s\" is compared as \"%.*s\", which matches no tier row; rule set %.*s compares "
                "the code as \"%s\", %s",
                static_cast<int>(item.size()), item.data(), static_cast<int>(value.size()), value.data(),
                static_cast<int>(code.size()), code.data(), version, band.version.data(), form.form, role_text);
  list.add({kCodeForm, item, value, code, form.form, tier_code, text});
}

void warn_not_read(const RuleBook& book, const DateBand& band, int slot, const Assessment& fields,
                   const DiagnosisReading::Slot& read, WarningList& list) {
  const std::string_view item = kDiagnosisItemNames[slot];
  const std::string_view value = trim_blanks(field_text(fields.CMRBD_COND[slot]));
  const auto version = static_cast<int>(band.version.size());
  const int list_end = read.list_end;
  // Whether the code, in its compared form, would count.
  const CodeForm& form = read.form;
  // Only these two shapes carry a form to look up; for the others no role text is added.
  const bool has_form = form.shape == CodeShape::compared_form || form.shape == CodeShape::other_form;
  const TierCodeRole role = has_form ? tiering::tier_code_role(book, band, form.form) : TierCodeRole{};
  char role_text[160] = "";
  if (role.rule != TierDecision::Rule::none) {
    char described[96];
    describe_role(role, band, described);
    std::snprintf(role_text, sizeof role_text, "; \"%s\" is %s", form.form, described);
  }
  char text[400];
  // A negative list_end means the slot lies beyond the fields the rule set reads, not after a "^".
  if (list_end < 0) {
    std::snprintf(text, sizeof text, "%.*s \"%.*s\" is not read: rule set %.*s reads only R24A to R24J%s",
                  static_cast<int>(item.size()), item.data(), static_cast<int>(value.size()), value.data(),
                  version, band.version.data(), role_text);
  } else {
    // list_end is the slot whose leading "^" ended the list, so its name says where reading
    // stopped.
    const std::string_view end = kDiagnosisItemNames[list_end];
    std::snprintf(text, sizeof text,
                  "%.*s \"%.*s\" is not read: the diagnosis list ends at %.*s, whose code begins with \"^\"%s",
                  static_cast<int>(item.size()), item.data(), static_cast<int>(value.size()), value.data(),
                  static_cast<int>(end.size()), end.data(), role_text);
  }
  // The intended value is empty because the code is not read in any form; the flag says whether
  // the unread code would have been a tier code.
  list.add({kCodeNotRead, item, value, "", "", role.rule != TierDecision::Rule::none, text});
}

void check_diagnoses(const RuleBook& book, const DiagnosisReading& reading, const Assessment& fields,
                     bool normalize, WarningList& list) {
  // Callers pass a reading whose band is not nullptr; both helpers dereference it.
  for (int slot = 0; slot < kDiagnosisFields; ++slot) {
    const DiagnosisReading::Slot& read = reading.slots[slot];
    switch (read.use) {
      case DiagnosisReading::Use::passed_over: break;
      case DiagnosisReading::Use::compared:
        check_code_form(book, *reading.band, slot, fields, read, normalize, list);
        break;
      case DiagnosisReading::Use::not_read: warn_not_read(book, *reading.band, slot, fields, read, list); break;
    }
  }
}

// Dates ---------------------------------------------------------------------

struct DateItem {
  std::string_view item;
  const char* what;
  std::string_view text;  // the 8 positions
};

// For example, 1900 is not a leap year and 2000 is.
constexpr bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool all_digits(std::string_view text) {
  // An empty view is not digits, so a blank part of a date fails the checks below.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether YYYYMMDD names a day of the calendar. A birth date may leave its
// month and day, or its day, blank: the grouper takes mid-year or mid-month.
bool is_calendar_date(std::string_view date, bool parts_may_be_blank) {
  // The year must be four digits. The month and day may be blank only where parts_may_be_blank
  // allows it, and a year of 0 is never a date.
  if (!all_digits(date.substr(0, 4))) return false;
  const int year = leading_integer(date.substr(0, 4));
  const std::string_view month_text = date.substr(4, 2);
  const std::string_view day_text = date.substr(6, 2);
  // Both month and day blank: only the year has to be valid.
  if (parts_may_be_blank && month_text == "  " && day_text == "  ") return year > 0;
  if (!all_digits(month_text)) return false;
  const int month = leading_integer(month_text);
  if (month < 1 || month > 12 || year == 0) return false;
  // Day alone blank: the month has already been checked.
  if (parts_may_be_blank && day_text == "  ") return true;
  if (!all_digits(day_text)) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int day = leading_integer(day_text);
  // For example, "20190229" gives 28 days for February 2019, so day 29 fails; "20200229" gives 29
  // and passes.
  const int days = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  return day >= 1 && day <= days;
}

// A date written month first, "12012019", as the YYYYMMDD it probably means
// when that is a calendar date; "" otherwise.
void likely_date(std::string_view value, char (&intended)[9]) {
  intended[0] = '\0';
  // Only an 8-digit value is tried. It is trimmed, so a padded field still qualifies.
  if (value.size() != 8 || !all_digits(value)) return;
  char out[9];
  // Swaps the halves: "12012019" becomes "2019" then "1201", giving "20191201". That result is
  // kept only if it is a calendar date.
  std::memcpy(out, value.data() + 4, 4);
  std::memcpy(out + 4, value.data(), 4);
  out[8] = '\0';
  if (is_calendar_date(std::string_view(out, 8), false)) std::memcpy(intended, out, sizeof out);
}

void check_dates(const RuleBook& book, const Assessment& fields, WarningList& list) {
  // Index 0 is the birth date, the only one whose month and day may be blank; `calendar` follows
  // the same order.
  const DateItem dates[] = {{"R6", "birth date", field_text(fields.BIRTH_DT)},
                            {"R12", "admission date", field_text(fields.ADMSN_DT)},
                            {"R40", "discharge date", field_text(fields.DSCHGR_DT)}};
  bool calendar[3] = {};
  char text[400];
  for (int i = 0; i < 3; ++i) {
    const DateItem& d = dates[i];
    const std::string_view value = trim_blanks(d.text);
    // A blank date gets no warning here, and its `calendar` entry stays false.
    if (value.empty()) continue;
    calendar[i] = is_calendar_date(d.text, i == 0);
    if (calendar[i]) continue;
    char read[16];
    // What the grouper took from the raw positions, shown as the value read.
    std::snprintf(read, sizeof read, "%d", static_cast<int>(leading_integer(d.text)));
    char intended[9];
    likely_date(value, intended);
    char hint[64] = "";
    if (intended[0] != '\0') std::snprintf(hint, sizeof hint, "; \"%s\" is probably meant", intended);
    std::snprintf(text, sizeof text, "%.*s \"%.*s\" (%s) is no calendar date in the form YYYYMMDD; "
                  "the grouper read it as %s%s",
                  static_cast<int>(d.item.size()), d.item.data(), static_cast<int>(value.size()), value.data(),
                  d.what, read, hint);
    list.add({kDate, d.item, value, read, intended, false, text});
  }

  const std::string_view discharge_value = trim_blanks(dates[2].text);
  if (discharge_value.empty()) return;
  const std::int32_t discharge = leading_integer(dates[2].text);
  // Checked only when both are calendar dates. YYYYMMDD orders numerically, so 20190105 < 20190110
  // means discharge before admission.
  if (calendar[1] && calendar[2] && discharge < leading_integer(dates[1].text)) {
    std::snprintf(text, sizeof text, "R40 \"%.*s\" (discharge date) is before R12 \"%.*s\" (admission date)",
                  static_cast<int>(discharge_value.size()), discharge_value.data(), 8, dates[1].text.data());
    list.add({kDate, "R40", discharge_value, discharge_value, "", false, text});
  }
  // No band holds the discharge date. The message tells whether the date falls before the first
  // band's start or after it.
  if (band_of(book.bands, discharge) == nullptr) {
    const std::int32_t first = book.bands.front().first;
    if (discharge < first) {
      std::snprintf(text, sizeof text,
                    "R40 \"%.*s\" (discharge date) lies in no rule set's band: the first begins on %d",
                    static_cast<int>(discharge_value.size()), discharge_value.data(), static_cast<int>(first));
    } else {
      std::snprintf(text, sizeof text,
                    "R40 \"%.*s\" (discharge date) lies in no rule set's band: no tier is given and the "
                    "grouper version is blank",
                    static_cast<int>(discharge_value.size()), discharge_value.data());
    }
    char read[16];
    std::snprintf(read, sizeof read, "%d", static_cast<int>(discharge));
    // The read value is the integer the grouper took as the discharge date.
    list.add({kDate, "R40", discharge_value, read, "", false, text});
  }
}

// The impairment group --------------------------------------------------------

// The code is read from the record's positions 722 to 728, the third to ninth
// of the field: anything in the first two of the R21A item is not read.
void check_impairment_group(const Assessment& fields, WarningList& list) {
  // Nine positions plus a terminator; positions 2 to 8 are the ones read.
  const char(&group)[10] = fields.IMPRMNT_GRP_ADMSN_CD;
  // Nothing stands in the unread positions, so nothing is lost and nothing is reported.
  if (group[0] == ' ' && group[1] == ' ') return;
  const std::string_view value = trim_blanks(field_text(group));
  char read[10];
  std::size_t n = 0;
  // Builds what the grouper reads: the non-blank characters of positions 2 to 8.
  for (int i = 2; i <= 8; ++i) {
    if (group[i] != ' ') read[n++] = group[i];
  }
  read[n] = '\0';
  // What the whole item spells, once placed where it is read.
  char meant[10];
  std::size_t m = 0;
  // Collects every non-blank character of positions 0 to 8. For example, "1234567  " reads as
  // "34567" but means "1234567".
  for (int i = 0; i <= 8; ++i) {
    if (group[i] != ' ' && group[i] != '\0') meant[m++] = group[i];
  }
  meant[m] = '\0';
  char placed[12] = "";
  char hint[128] = "";
  classification::Ric ric{};
  // Only seven characters fit the read positions. The probe holds them after two blanks, as in "
  // 1234567", and is looked up as a RIC.
  if (m <= 7) {
    char probe[10];
    std::memset(probe, ' ', 9);
    std::memcpy(probe + 2, meant, m);
    probe[9] = '\0';
    if (classification::find_ric(probe, ric)) {
      // The suggested field, two blanks then the code; it stays "" when no RIC matches, and the
      // hint is then empty too.
      std::snprintf(placed, sizeof placed, "  %s", meant);
      std::snprintf(hint, sizeof hint, "; written \"%s\", with two blanks first, it is impairment group %s (RIC %s)",
                    placed, meant, ric.RIC_Code);
    }
  }
  char text[400];
  std::snprintf(text, sizeof text,
                "R21A \"%.*s\" starts in the item's first two positions, which are not read: the impairment "
                "group is read from its third position on, as \"%s\"%s",
                static_cast<int>(value.size()), value.data(), read, hint);
  list.add({kImpairmentGroup, "R21A", value, read, placed, false, text});
}

// Item scores -------------------------------------------------------------------

void check_score(std::string_view item, std::string_view field, bool (*known)(std::int32_t),
                 std::int32_t counted, const char* codes, WarningList& list) {
  const std::string_view value = trim_blanks(field);
  const std::int32_t code = leading_integer(field);
  // A valid score is all digits and a known code. A blank score fails all_digits and is reported
  // as blank.
  if (all_digits(value) && known(code)) return;
  char read[16];
  // `counted` is what the grouper's recoding counted for this code, passed in by the caller.
  std::snprintf(read, sizeof read, "%d", static_cast<int>(counted));
  char text[400];
  if (value.empty()) {
    std::snprintf(text, sizeof text, "%.*s is blank, which is no code of %s; it counted as %d",
                  static_cast<int>(item.size()), item.data(), codes, static_cast<int>(counted));
  } else {
    std::snprintf(text, sizeof text, "%.*s \"%.*s\" is no code of %s; it counted as %d",
                  static_cast<int>(item.size()), item.data(), static_cast<int>(value.size()), value.data(), codes,
                  static_cast<int>(counted));
  }
  list.add({kScore, item, value, read, "", false, text});
}

void check_scores(const DateBand& rules, const Assessment& fields, WarningList& list) {
  using namespace classification;
  // The band's scoring decides the items: weighted motor and cognitive items, or Section GG with
  // H0350 and H0400.
  if (rules.scoring == Scoring::weighted) {
    constexpr const char* kCodes = "the weighted scoring (0 to 7)";
    for (int i = 0; i < kWeightedMotorItems; ++i) {
      const std::int32_t code = leading_integer(fields.motor_admission[i]);
      // weighted_motor_count takes the 1-based item number.
      check_score(kMotorItemNames[i], field_text(fields.motor_admission[i]), is_weighted_code,
                  weighted_motor_count(i + 1, code), kCodes, list);
    }
    for (int i = 0; i < kCognitiveItems; ++i) {
      const std::int32_t code = leading_integer(fields.cognitive_admission[i]);
      check_score(kCognitiveItemNames[i], field_text(fields.cognitive_admission[i]), is_weighted_code,
                  weighted_cognitive_count(code), kCodes, list);
    }
    return;
  }
  constexpr const char* kCodes = "the Section GG scoring (01 to 06, 07, 09, 10, 88)";
  for (int i = 0; i < kSectionGgItems; ++i) {
    const std::int32_t code = leading_integer(fields.section_gg[i]);
    check_score(kSectionGgItemNames[i], field_text(fields.section_gg[i]), is_section_gg_code,
                section_gg_count(i + 1, code), kCodes, list);
  }
  // Bladder and bowel continence are checked only under Section GG scoring.
  check_score("H0350", field_text(fields.H0350), is_h0350_code, recode_h0350(leading_integer(fields.H0350)),
              "bladder continence (0 to 5, 9)", list);
  check_score("H0400", field_text(fields.H0400), is_h0400_code, recode_h0400(leading_integer(fields.H0400)),
              "bowel continence (0 to 3, 9)", list);
}

}  // namespace

DiagnosisReading read_diagnoses(const RuleBook& book, const Assessment& fields) {
  DiagnosisReading reading;
  // The band comes from the discharge date. Without one the slots are left unfilled, and callers
  // must test `band` first.
  reading.band = band_of(book.bands, leading_integer(fields.DSCHGR_DT));
  if (reading.band == nullptr) return reading;
  const DateBand& band = *reading.band;
  int list_end = -1;  // the slot whose "^" ended the list
  for (int slot = 0; slot < kDiagnosisFields; ++slot) {
    DiagnosisReading::Slot& read = reading.slots[slot];
    read.use = DiagnosisReading::Use::passed_over;
    read.list_end = -1;
    // Copies all 9 bytes, terminator included, then strips the blanks the grouper ignores.
    std::memcpy(read.code, fields.CMRBD_COND[slot], sizeof read.code);
    strip_blanks(read.code);
    read.length = static_cast<std::uint8_t>(std::strlen(read.code));
    const std::string_view code = read.view();
    if (code.empty()) continue;
    const bool filler = all_carets(code);
    // Past the rule set's fields, or after a "^" ended the list, a fill-only code is ignored and
    // anything else is not read.
    if (slot >= band.diagnosis_fields || list_end >= 0) {
      if (filler) continue;
      read.use = DiagnosisReading::Use::not_read;
      // -1 when the slot lies past the band's fields, even if a "^" also ended the list earlier.
      read.list_end = slot >= band.diagnosis_fields ? -1 : list_end;
    } else if (band.caret_ends_list && code.front() == '^') {
      list_end = slot;  // fill or not, a leading "^" ends the list
      continue;
    } else if (filler) {
      continue;
    } else {
      read.use = DiagnosisReading::Use::compared;
    }
    // Reached only for compared and not_read slots; every passed_over path continues before this
    // line.
    read.form = code_form(code, band.code_system);
  }
  return reading;
}

void check_assessment(const RuleBook& book, const Assessment& fields, const DiagnosisReading& reading,
                      bool normalize_codes, WarningList& list) {
  // Warnings are listed in this order: dates, the impairment group, diagnoses, then scores.
  check_dates(book, fields, list);
  check_impairment_group(fields, list);
  if (reading.band != nullptr) check_diagnoses(book, reading, fields, normalize_codes, list);
  const std::int32_t discharge = leading_integer(fields.DSCHGR_DT);
  // Scores are checked under the band scoring_band_of picks for the discharge date, and not at all
  // when it finds none.
  if (const DateBand* rules = scoring_band_of(book.bands, discharge); rules != nullptr) {
    check_scores(*rules, fields, list);
  }
}

void normalize_diagnosis_codes(const DiagnosisReading& reading, Assessment& fields) {
  if (reading.band == nullptr) return;
  for (int slot = 0; slot < kDiagnosisFields; ++slot) {
    const DiagnosisReading::Slot& read = reading.slots[slot];
    // Only compared codes written in another form are rewritten; codes of the other system and
    // non-codes stay as given.
    if (read.use != DiagnosisReading::Use::compared || read.form.shape != CodeShape::other_form) continue;
    char(&field)[9] = fields.CMRBD_COND[slot];
    // Blanks the 8 positions and copies the form left-aligned. A form is at most 8 characters (7
    // plus the point, ICD-10 filled with "^"), so it fits before the terminator.
    std::memset(field, ' ', 8);
    std::memcpy(field, read.form.form, std::strlen(read.form.form));
    field[8] = '\0';
  }
}

}  // namespace rehabcmg::checks
