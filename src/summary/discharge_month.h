// Discharge dates as the summary counts them: a month from 1990-01 to 2100-12
// (an index from 0), and the fiscal year it belongs to (October to September:
// fiscal year 2025 runs from 2024-10 to 2025-09).
#pragma once

#include <cstdint>

namespace rehabcmg::summary {

inline constexpr int kFirstYear = 1990;
inline constexpr int kLastYear = 2100;
inline constexpr int kMonthCount = (kLastYear - kFirstYear + 1) * 12;
inline constexpr int kFirstFiscalYear = kFirstYear;
inline constexpr int kFiscalYearCount = kLastYear - kFirstYear + 2;  // 1990 to 2101

// The month index of a YYYYMMDD date, or -1 when the date is outside the
// range or holds no month 1 to 12 and day 1 to 31.
constexpr int month_index(std::int32_t date) {
  if (date <= 0) return -1;
  const int year = date / 10000, month = date / 100 % 100, day = date % 100;
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) return -1;
  return (year - kFirstYear) * 12 + month - 1;
}

constexpr int month_year(int index) { return kFirstYear + index / 12; }
constexpr int month_number(int index) { return index % 12 + 1; }

// A month index as "YYYY-MM", NUL-terminated.
constexpr void month_name(int index, char (&name)[8]) {
  const int year = month_year(index), month = month_number(index);
  const char text[8] = {char('0' + year / 1000), char('0' + year / 100 % 10), char('0' + year / 10 % 10),
                        char('0' + year % 10),   '-',
                        char('0' + month / 10),  char('0' + month % 10),    '\0'};
  for (int i = 0; i < 8; ++i) name[i] = text[i];
}

// The fiscal year of a month index, as an index from kFirstFiscalYear.
constexpr int fiscal_year_index(int month) {
  return month_year(month) + (month_number(month) >= 10 ? 1 : 0) - kFirstFiscalYear;
}

static_assert(month_index(19900115) == 0 && month_index(21001231) == kMonthCount - 1);
static_assert(month_index(20241301) == -1 && month_index(20240100) == -1 && month_index(19891231) == -1);
static_assert(fiscal_year_index(month_index(20241001)) == 2025 - kFirstFiscalYear &&
              fiscal_year_index(month_index(20250930)) == 2025 - kFirstFiscalYear);

}  // namespace rehabcmg::summary
