/*
 * Turns one typed cell (integer, double, logical, day count, timestamp or JSON) or a number
 * written in decimal into an item's text, or marks it missing, or refuses it with a message.
 * typed_cell_text checks the validity bitmap first, then the host's missing markers, then
 * dispatches on the column type: integers go through whole_number, doubles through real_number,
 * day counts through date, and times through timestamp, which hands exact midnights on to date.
 * Every refusal writes the item's name, the value as shown and the problem into the row error
 * through describe. A number in a code item is refused before any other check on it. Placed text
 * is written to the caller's kTypedTextSize buffer, which `text` then views.
 */
#include "src/table_input/typed_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "src/grouper/item_catalog.h"
#include "src/grouper/record_layout.h"

namespace rehabcmg::table_input {
namespace {

// A double shown in a message, in its shortest form ("1.1", "3.5", "NaN").
void show_double(double value, char (&shown)[kTypedTextSize]) {
  if (std::isnan(value)) {
    std::snprintf(shown, sizeof shown, "NaN");
  } else if (std::isinf(value)) {
    std::snprintf(shown, sizeof shown, value > 0 ? "Inf" : "-Inf");
  } else {
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // double; the last byte is kept for the NUL, and on failure the text is left empty.
    const auto [end, ec] = std::to_chars(shown, shown + sizeof shown - 1, value);
    *(ec == std::errc() ? end : shown) = '\0';
  }
}

// `field` indexes xml_field_map, and the name is printed by its length, so it needs no NUL;
// snprintf cuts a description longer than error.description.
void describe(int field, const char* shown, const char* problem, RowError& error) {
  const std::string_view name = xml_field_map[field].name;
  std::snprintf(error.description, sizeof error.description, "%.*s value %s %s", static_cast<int>(name.size()),
                name.data(), shown, problem);
}

// Numbers in code items lose their form: leading zeros, trailing zeros after
// the point, and the point itself where it stands.
bool refuses_numbers(int field, const char* shown, RowError& error) {
  // Only the impairment group and diagnosis code kinds refuse; the message is written here and the
  // caller returns unusable.
  const std::int32_t kind = item_kind(field);
  if (kind == REHABCMG_ITEM_IMPAIRMENT_GROUP) {
    describe(field, shown,
             "is a number; impairment group codes lose their form as numbers (01.1 reads as 1.1): read the column "
             "as text",
             error);
    return true;
  }
  if (kind == REHABCMG_ITEM_DIAGNOSIS_CODE) {
    describe(field, shown,
             "is a number; diagnosis codes lose their form as numbers (0389 reads as 389, 250.00 as 250): read "
             "the column as text",
             error);
    return true;
  }
  return false;
}

TypedCell whole_number(std::int64_t value, int field, char (&buffer)[kTypedTextSize], std::string_view& text,
                       RowError& error) {
  // The digits are written before the code-item check so that the refusal can quote them, e.g. 389
  // for an integer cell in a diagnosis item.
  const std::size_t n = write_digits(value, buffer);
  if (refuses_numbers(field, buffer, error)) return TypedCell::unusable;
  text = std::string_view(buffer, n);
  return TypedCell::text;
}

TypedCell real_number(double value, int field, char (&buffer)[kTypedTextSize], std::string_view& text,
                      RowError& error) {
  // The usual cell, a whole number in an item that takes numbers, is written
  // at once; the value is shown only in a message.
  if (takes_numbers(field) && std::fabs(value) < 9.0e18 && value == std::trunc(value)) {
    // This path covers only items that take numbers; a whole double in a code item falls through,
    // so refuses_numbers quotes it in its shortest form.
    return whole_number(static_cast<std::int64_t>(value), field, buffer, text, error);
  }
  char shown[kTypedTextSize];
  show_double(value, shown);
  // The code-item check comes first, so a NaN or an infinity in a code item also gets the
  // read-as-text message.
  if (refuses_numbers(field, shown, error)) return TypedCell::unusable;
  if (std::isnan(value)) {
    describe(field, shown, "is not a number (NaN); give a whole number, a text or a missing value", error);
    return TypedCell::unusable;
  }
  if (std::isinf(value)) {
    describe(field, shown, "is infinite; give a whole number, a text or a missing value", error);
    return TypedCell::unusable;
  }
  if (value != std::trunc(value)) {
    describe(field, shown, "is a number that is not whole; the item takes a whole number or a text", error);
    return TypedCell::unusable;
  }
  if (std::fabs(value) < 9.0e18) return whole_number(static_cast<std::int64_t>(value), field, buffer, text, error);
  // Far too long for any item; its digits say so in the usual message.
  const int n = std::snprintf(buffer, sizeof buffer, "%.0f", value);
  // A whole value of at least 9e18 is written in full by %.0f, e.g. 1e19 as twenty digits; a
  // longer one is cut to the 31 bytes before the NUL, and either way it is returned as text.
  text = std::string_view(buffer, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof buffer - 1) : 0);
  return TypedCell::text;
}

// The civil date of a day count since 1970-01-01 (proleptic Gregorian).
struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Adds 719468 so that the count runs from 0000-03-01, years going March to February so that a leap
// day ends its year; era is the 400-year cycle of 146097 days, floored for negative counts. Trace
// for 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month 1, year 369 + 1600
// + 1 = 1970.
Civil civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
  // next civil year, hence the +1 on the year.
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Day counts of the years 0001 to 9999, the dates YYYYMMDD can hold.
constexpr std::int64_t kFirstDay = -719162;  // 0001-01-01
// date() refuses any count outside these bounds, which keeps every year it writes within four
// digits for YYYYMMDD.
constexpr std::int64_t kLastDay = 2932896;   // 9999-12-31

TypedCell date(std::int64_t days, int field, char (&buffer)[kTypedTextSize], std::string_view& text,
               RowError& error) {
  char shown[kTypedTextSize];
  if (days < kFirstDay || days > kLastDay) {
    std::snprintf(shown, sizeof shown, "(day %lld from 1970-01-01)", static_cast<long long>(days));
    describe(field, shown, "is a date outside the years 0001 to 9999", error);
    return TypedCell::unusable;
  }
  const Civil civil = civil_from_days(days);
  // A valid date in any other kind of item is refused, shown in ISO form with the item's kind
  // named.
  if (item_kind(field) != REHABCMG_ITEM_DATE) {
    std::snprintf(shown, sizeof shown, "%04lld-%02u-%02u", static_cast<long long>(civil.year), civil.month,
                  civil.day);
    char problem[96];
    const std::string_view kind = item_kind_name(item_kind(field));
    std::snprintf(problem, sizeof problem, "is a date; the item is a %.*s, not a date", static_cast<int>(kind.size()),
                  kind.data());
    describe(field, shown, problem, error);
    return TypedCell::unusable;
  }
  // YYYYMMDD by hand, the year between 0001 and 9999.
  const unsigned parts[3] = {static_cast<unsigned>(civil.year), civil.month, civil.day};
  const int widths[3] = {4, 2, 2};
  std::size_t at = 8;
  // Fills positions 7 down to 0, day first, each part zero-padded to its width: 1970-01-01 becomes
  // "19700101".
  for (int part = 2; part >= 0; --part) {
    unsigned v = parts[part];
    for (int k = 0; k < widths[part]; ++k) {
      buffer[--at] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
  buffer[8] = '\0';
  text = std::string_view(buffer, 8);
  return TypedCell::text;
}

// A timestamp names a date when it is midnight UTC, as a date read into a
// timestamp column is; a time of day is refused rather than cut off, since
// its date depends on a time zone the cell does not hold.
TypedCell timestamp(std::int64_t seconds, std::int64_t nanoseconds, int field, char (&buffer)[kTypedTextSize],
                    std::string_view& text, RowError& error) {
  constexpr std::int64_t kDay = 86400;
  // Floor division, so a time before 1970 falls on the previous day: -1 gives day -1 and second
  // 86399 (1969-12-31T23:59:59Z), while -86400 gives day -1 and second 0, a date.
  const std::int64_t days = seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
  const std::int64_t second_of_day = seconds - days * kDay;
  // Only an exact midnight with no fraction becomes a date, and then meets date()'s range and
  // item-kind checks.
  if (second_of_day == 0 && nanoseconds == 0) return date(days, field, buffer, text, error);
  char shown[64];
  if (days < kFirstDay || days > kLastDay) {
    std::snprintf(shown, sizeof shown, "(second %lld from 1970-01-01)", static_cast<long long>(seconds));
  } else {
    const Civil civil = civil_from_days(days);
    std::snprintf(shown, sizeof shown, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(civil.year),
                  civil.month, civil.day, static_cast<long long>(second_of_day / 3600),
                  static_cast<long long>(second_of_day / 60 % 60), static_cast<long long>(second_of_day % 60));
  }
  describe(field, shown, "is a date and time, not a date: give the column as dates", error);
  return TypedCell::unusable;
}

TypedCell logical(bool value, int field, RowError& error) {
  describe(field, value ? "TRUE" : "FALSE", "is a logical value; read the column as text or numbers", error);
  return TypedCell::unusable;
}

// The written number shown in a message: as written, cut if long.
void show_written(std::string_view written, char (&shown)[kTypedTextSize]) {
  // At most kTypedTextSize - 4 bytes are copied, leaving room for "..." and the NUL; a byte that
  // is not printable ASCII becomes '?'.
  const std::size_t n = std::min(written.size(), sizeof shown - 4);
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(written[i]);
    shown[at++] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  if (n < written.size()) {
    shown[at++] = '.';
    shown[at++] = '.';
    shown[at++] = '.';
  }
  shown[at] = '\0';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The message quotes the written text, so it is made before parsing; a code item is refused even
// before the syntax is checked.
TypedCell decimal_text(std::string_view written, int field, char (&buffer)[kTypedTextSize], std::string_view& text,
                       RowError& error) {
  char shown[kTypedTextSize];
  show_written(written, shown);
  if (refuses_numbers(field, shown, error)) return TypedCell::unusable;
  // sign, digits, an optional point and digits, an optional exponent
  std::size_t i = 0;
  const std::size_t n = written.size();
  const bool negative = i < n && written[i] == '-';
  if (i < n && (written[i] == '-' || written[i] == '+')) ++i;
  const std::size_t int_start = i;
  while (i < n && is_digit(written[i])) ++i;
  const std::string_view int_digits = written.substr(int_start, i - int_start);
  std::string_view frac_digits;
  if (i < n && written[i] == '.') {
    const std::size_t frac_start = ++i;
    while (i < n && is_digit(written[i])) ++i;
    frac_digits = written.substr(frac_start, i - frac_start);
  }
  long long exponent = 0;
  bool well_formed = !int_digits.empty() || !frac_digits.empty();
  // The exponent is read only after at least one digit; its value stops growing past 1000000, far
  // beyond the length check below, so a long run of exponent digits stays within long long.
  if (well_formed && i < n && (written[i] == 'e' || written[i] == 'E')) {
    ++i;
    const bool exponent_negative = i < n && written[i] == '-';
    if (i < n && (written[i] == '-' || written[i] == '+')) ++i;
    const std::size_t exponent_start = i;
    while (i < n && is_digit(written[i])) {
      if (exponent < 1000000) exponent = exponent * 10 + (written[i] - '0');
      ++i;
    }
    well_formed = i > exponent_start;
    if (exponent_negative) exponent = -exponent;
  }
  // Refuses a lone sign or point, an 'e' with no digits after it and any trailing byte, e.g. "1e"
  // or "1.5x".
  if (!well_formed || i != n) {
    describe(field, shown, "is not a number written in decimal", error);
    return TypedCell::unusable;
  }
  // The digits d1 d2 ... with the point after the first `point` of them.
  auto digit = [&](std::size_t k) { return k < int_digits.size() ? int_digits[k] : frac_digits[k - int_digits.size()]; };
  const std::size_t count = int_digits.size() + frac_digits.size();
  std::size_t first = 0;
  while (first < count && digit(first) == '0') ++first;
  // `point` is where the decimal point falls in the run of digits once the exponent is applied:
  // "1.50e1" has digits 150 and point 2.
  const long long point = static_cast<long long>(int_digits.size()) + exponent;
  // Whole means every nonzero digit lies before the point: "2.5" fails at k 1 with digit 5, while
  // "150.0" passes.
  for (std::size_t k = first; k < count; ++k) {
    if (static_cast<long long>(k) >= point && digit(k) != '0') {
      describe(field, shown, "is a number that is not whole; the item takes a whole number or a text", error);
      return TypedCell::unusable;
    }
  }
  // Whole: its digits are those before the point, then zeros up to it.
  const long long length = first < count ? point - static_cast<long long>(first) : 0;
  // The limit of 30 leaves room for a sign and the NUL in the 32-byte buffer; "1e99" is refused
  // here.
  if (length > static_cast<long long>(sizeof buffer) - 2) {
    describe(field, shown, "is a number far longer than any item", error);
    return TypedCell::unusable;
  }
  std::size_t at = 0;
  // Only a zero value gets here, since a nonzero digit at or after the point was refused above; it
  // is written without its sign, so "-0.0" becomes "0".
  if (length <= 0) {
    buffer[at++] = '0';
  } else {
    if (negative) buffer[at++] = '-';
    for (long long k = 0; k < length; ++k) {
      const std::size_t index = first + static_cast<std::size_t>(k);
      buffer[at++] = index < count ? digit(index) : '0';
    }
  }
  buffer[at] = '\0';
  text = std::string_view(buffer, at);
  return TypedCell::text;
}

// These are the two kinds that refuses_numbers rejects, so both agree on which items take numbers.
bool takes_numbers(int field) {
  const std::int32_t kind = item_kind(field);
  return kind != REHABCMG_ITEM_IMPAIRMENT_GROUP && kind != REHABCMG_ITEM_DIAGNOSIS_CODE;
}

std::size_t cell_size(std::int32_t type) {
  switch (type) {
    case REHABCMG_CELLS_INT32:
    case REHABCMG_CELLS_BOOL32:
    case REHABCMG_CELLS_DATE32: return 4;
    case REHABCMG_CELLS_INT64:
    case REHABCMG_CELLS_DOUBLE:
    case REHABCMG_CELLS_DATE_DOUBLE:
    case REHABCMG_CELLS_TIMESTAMP_NS:
    case REHABCMG_CELLS_TIMESTAMP_SECONDS: return 8;
    case REHABCMG_CELLS_BOOL8: return 1;
    default: return 0;
  }
}

TypedCell typed_cell_text(const rehabcmg_typed_column& column, std::size_t row, int field,
                          char (&buffer)[kTypedTextSize], std::string_view& text, RowError& error) {
  // The validity bitmap is read first, so a cell it marks is missing whatever its type, JSON
  // included.
  if (marked_missing(column.validity, row)) return TypedCell::missing;
  if (column.type == REHABCMG_CELLS_JSON_OBJECT || column.type == REHABCMG_CELLS_JSON_ARRAY) {
    const std::string_view name = xml_field_map[field].name;
    std::snprintf(error.description, sizeof error.description, "%.*s value is a JSON %s; give a text, a number or null",
                  static_cast<int>(name.size()), name.data(),
                  column.type == REHABCMG_CELLS_JSON_OBJECT ? "object" : "array");
    return TypedCell::unusable;
  }
  if (column.data == nullptr) return TypedCell::missing;
  switch (column.type) {
    case REHABCMG_CELLS_INT32: {
      const auto v = cell_value<std::int32_t>(column, row);
      if (int32_missing(column, v)) return TypedCell::missing;
      return whole_number(v, field, buffer, text, error);
    }
    case REHABCMG_CELLS_INT64: {
      const auto v = cell_value<std::int64_t>(column, row);
      if (int64_missing(column, v)) return TypedCell::missing;
      return whole_number(v, field, buffer, text, error);
    }
    case REHABCMG_CELLS_DOUBLE: {
      const auto v = cell_value<double>(column, row);
      if (double_missing(column, v)) return TypedCell::missing;
      return real_number(v, field, buffer, text, error);
    }
    // One-byte logical cells have no missing marker; only the validity bitmap can make them
    // missing.
    case REHABCMG_CELLS_BOOL8: return logical(cell_value<std::uint8_t>(column, row) != 0, field, error);
    case REHABCMG_CELLS_BOOL32: {
      const auto v = cell_value<std::int32_t>(column, row);
      if (int32_missing(column, v)) return TypedCell::missing;
      return logical(v != 0, field, error);
    }
    case REHABCMG_CELLS_DATE32: {
      const auto v = cell_value<std::int32_t>(column, row);
      if (int32_missing(column, v)) return TypedCell::missing;
      return date(v, field, buffer, text, error);
    }
    case REHABCMG_CELLS_DATE_DOUBLE: {
      const auto v = cell_value<double>(column, row);
      if (double_missing(column, v)) return TypedCell::missing;
      // The bound keeps the day count well inside int64 for the cast; date() then refuses anything
      // outside the years 0001 to 9999.
      if (!std::isfinite(v) || std::fabs(v) > 1e9) {
        char shown[kTypedTextSize];
        show_double(v, shown);
        describe(field, shown, "is a day count that is no date", error);
        return TypedCell::unusable;
      }
      // A fractional day count is floored to its day, e.g. 0.75 gives 1970-01-01.
      return date(static_cast<std::int64_t>(std::floor(v)), field, buffer, text, error);
    }
    case REHABCMG_CELLS_TIMESTAMP_NS: {
      const auto v = cell_value<std::int64_t>(column, row);
      if (int64_missing(column, v)) return TypedCell::missing;
      constexpr std::int64_t kBillion = 1000000000;
      // Division truncates toward zero, so a negative value is adjusted: -1 ns gives seconds 0 and
      // nanos -1, then -1 and 999999999.
      std::int64_t seconds = v / kBillion, nanos = v % kBillion;
      if (nanos < 0) {
        nanos += kBillion;
        --seconds;
      }
      return timestamp(seconds, nanos, field, buffer, text, error);
    }
    case REHABCMG_CELLS_TIMESTAMP_SECONDS: {
      const auto v = cell_value<double>(column, row);
      if (double_missing(column, v)) return TypedCell::missing;
      if (!std::isfinite(v) || std::fabs(v) > 1e14) {
        char shown[kTypedTextSize];
        show_double(v, shown);
        describe(field, shown, "is a time in seconds that is no date", error);
        return TypedCell::unusable;
      }
      const double whole = std::floor(v);
      // A fraction is passed as a nanosecond count of 1, enough to refuse the value as a time of
      // day; the time shown drops the fraction.
      return timestamp(static_cast<std::int64_t>(whole), v == whole ? 0 : 1, field, buffer, text, error);
    }
    default: {
      char shown[kTypedTextSize];
      std::snprintf(shown, sizeof shown, "(cell type %d)", static_cast<int>(column.type));
      describe(field, shown, "is of a cell type this library does not know", error);
      return TypedCell::unusable;
    }
  }
}

}  // namespace rehabcmg::table_input
