/*
 * Checks a record before grouping, in a fixed order, and returns the code of the first check that
 * fails: assessment system, transaction type, discharge date, then the birth date against the
 * admission date. It then computes the whole-year age at admission. The birth month and day
 * defaults are written into the caller's fields, so later readers see the filled-in date.
 */
#include "src/grouper/screening.h"

#include <string_view>

#include "src/grouper/date_bands.h"

namespace rehabcmg {
namespace {

// Blanks anywhere in the first ten characters are dropped before comparing, so "IRF - PAI" also
// matches.
bool is_irf_pai(const char (&ASMT_SYS_CD)[11]) {
  char IRF_PAI[11];
  int kept = 0;
  for (int i = 0; i < 10; ++i) {
    if (ASMT_SYS_CD[i] != ' ') IRF_PAI[kept++] = ASMT_SYS_CD[i];
  }
  return std::string_view(IRF_PAI, static_cast<std::size_t>(kept)) == "IRF-PAI";
}

std::int32_t date_part(const char* date, int offset, int length) {
  return leading_integer(std::string_view(date + offset, static_cast<std::size_t>(length)));
}

}  // namespace

ScreeningResult screen(Assessment& fields, std::int32_t discharge) {
  if (!is_irf_pai(fields.ASMT_SYS_CD)) return {REHABCMG_NOT_IRF_PAI, false, 0};
  if (fields.TRANS_TYPE_CD[0] == '3') return {REHABCMG_TRANSACTION_TYPE_3, false, 0};
  if (discharge < kEarliestDischarge) return {REHABCMG_DISCHARGE_TOO_EARLY, false, 0};

  char* birth = fields.BIRTH_DT;
  const char* admission = fields.ADMSN_DT;
  bool birth_has_blank = false;
  for (int i = 0; i < 8; ++i) birth_has_blank = birth_has_blank || birth[i] == ' ';
  // This check runs before the defaults below fill in blanks.
  if (birth_has_blank && std::string_view(birth, 4) == std::string_view(admission, 4)) {
    return {REHABCMG_BIRTH_YEAR_UNCERTAIN, false, 0};
  }

  // An unknown birth month or day is taken as mid-year, mid-month.
  if (birth[4] == ' ' && birth[5] == ' ') {
    birth[4] = '0';
    birth[5] = '6';
  }
  if (birth[6] == ' ' && birth[7] == ' ') {
    birth[6] = '1';
    birth[7] = '5';
  }

  // The defaults have been applied by now, so a birth date with an unknown month or day can still
  // be ordered against the admission date.
  if (leading_integer(fields.ADMSN_DT) < leading_integer(fields.BIRTH_DT)) {
    return {REHABCMG_ADMISSION_BEFORE_BIRTH, false, 0};
  }

  const std::int32_t years = date_part(admission, 0, 4) - date_part(birth, 0, 4);
  const std::int32_t admission_month = date_part(admission, 4, 2);
  const std::int32_t birth_month = date_part(birth, 4, 2);
  std::int32_t age = years;
  // Example: admission 20240310 and birth 19500615 give years 74; month 3 is before 6, so the age
  // is 73.
  if (admission_month < birth_month ||
      (admission_month == birth_month && date_part(admission, 6, 2) < date_part(birth, 6, 2))) {
    age = years - 1;
  }
  if (age > kMaximumAge) return {REHABCMG_AGE_ABOVE_140, true, age};
  return {REHABCMG_GROUPED, true, age};
}

}  // namespace rehabcmg
