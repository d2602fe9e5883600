#include "src/checks/code_form.h"

#include <cstddef>
#include <cstring>

namespace rehabcmg::checks {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The code's characters in capitals, without its "^" fill and without one
// decimal point wherever it stands. False when what is left cannot be a code:
// empty, longer than 7 characters, or holding a second point, a "^" before
// other characters, or anything but letters and digits.
// `point` receives how many characters stood before the point (-1 for none).
bool bare_characters(std::string_view code, char (&bare)[8], std::size_t& length, int& point) {
  while (!code.empty() && code.back() == '^') code.remove_suffix(1);
  length = 0;
  point = -1;
  for (char c : code) {
    if (c == '.') {
      if (point >= 0) return false;
      point = static_cast<int>(length);
      continue;
    }
    c = upper(c);
    if (!is_digit(c) && !is_upper(c)) return false;
    if (length == sizeof bare) return false;
    bare[length++] = c;
  }
  return length > 0;
}

// An ICD-9-CM code without its point: three digits and up to two more, "V" and
// two digits and up to two more, or "E" and three digits and up to one more.
// Returns the length of its category (3 or 4), or 0.
std::size_t icd9_category(const char* bare, std::size_t length) {
  auto digits = [&](std::size_t from) {
    for (std::size_t i = from; i < length; ++i) {
      if (!is_digit(bare[i])) return false;
    }
    return true;
  };
  if (is_digit(bare[0])) return length >= 3 && length <= 5 && digits(0) ? 3 : 0;
  if (bare[0] == 'V') return length >= 3 && length <= 5 && digits(1) ? 3 : 0;
  if (bare[0] == 'E') return length >= 4 && length <= 5 && digits(1) ? 4 : 0;
  return 0;
}

// An ICD-10-CM code without its point: a letter, a digit, a letter or digit,
// then up to four letters or digits.
bool is_icd10(const char* bare, std::size_t length) {
  return length >= 3 && length <= 7 && is_upper(bare[0]) && is_digit(bare[1]);
}

void write_form(const char* bare, std::size_t length, std::size_t category, bool fill, char (&form)[9]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < category; ++i) form[n++] = bare[i];
  form[n++] = '.';
  for (std::size_t i = category; i < length; ++i) form[n++] = bare[i];
  while (fill && n < 8) form[n++] = '^';
  form[n] = '\0';
}

}  // namespace

CodeForm code_form(std::string_view code, CodeSystem system) {
  CodeForm result{CodeShape::not_a_code, {}};
  char bare[8];
  std::size_t length = 0;
  int point = -1;
  if (!bare_characters(code, bare, length, point)) return result;
  const bool icd10 = is_icd10(bare, length);
  // "E11.9" is an ICD-10-CM code; an ICD-9-CM "E" code has its point after
  // four characters ("E880.9").
  const std::size_t icd9 = icd10 && bare[0] == 'E' && point == 3 ? 0 : icd9_category(bare, length);
  if (system == CodeSystem::icd9_cm) {
    if (icd9 != 0) {
      write_form(bare, length, icd9, false, result.form);
    } else {
      result.shape = icd10 ? CodeShape::other_system : CodeShape::not_a_code;
      return result;
    }
  } else {
    if (icd10) {
      write_form(bare, length, 3, true, result.form);
    } else {
      result.shape = icd9 != 0 ? CodeShape::other_system : CodeShape::not_a_code;
      return result;
    }
  }
  result.shape = code == result.form ? CodeShape::compared_form : CodeShape::other_form;
  return result;
}

}  // namespace rehabcmg::checks
