#include "src/grouper/classification/score_text.h"

#include <cstring>

namespace rehabcmg::classification {
namespace {

// Writes the decimal digits of `value` with a leading "-" when negative into
// `str` and returns the length: at most 11 characters, with room left for the
// point that format_tenths inserts.
int plain_decimal(std::int32_t value, char (&str)[13]) {
  char digits[11];
  int count = 0;
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  int length = 0;
  if (value < 0) str[length++] = '-';
  while (count > 0) str[length++] = digits[--count];
  str[length] = '\0';
  return length;
}

void copy_bounded(const char* str, int length, char (&text)[kMotorScoreSize]) {
  if (length > kMotorScoreSize - 1) length = kMotorScoreSize - 1;
  std::memcpy(text, str, static_cast<std::size_t>(length));
  text[length] = '\0';
}

}  // namespace

void format_tenths(std::int32_t tenths, char (&text)[kMotorScoreSize]) {
  char str[13];
  int length = plain_decimal(tenths, str);
  // Move the last digit one place to the right and put the point where it stood.
  str[length] = str[length - 1];
  str[length - 1] = '.';
  str[++length] = '\0';
  copy_bounded(str, length, text);
}

void format_points(std::int32_t points, char (&text)[kMotorScoreSize]) {
  char str[13];
  const int length = plain_decimal(points, str);
  copy_bounded(str, length, text);
}

}  // namespace rehabcmg::classification
