/*
 * Writes HTML into a caller's fixed buffer. Each byte goes through put, which stores it only while
 * the last byte stays free for the NUL, but counts it even when it is not stored. So finish
 * reports the full length even after the buffer ran out.
 */
#include "src/summary/html_text.h"

#include "src/summary/decimal_text.h"
#include "src/table_input/typed_cells.h"
#include "src/text/utf8.h"

namespace rehabcmg::summary {

HtmlText& HtmlText::raw(std::string_view markup) {
  for (char c : markup) put(c);
  return *this;
}

HtmlText& HtmlText::text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  utf8::for_each_character(
      text,
      [&](std::string_view character) {
        // Only a one-byte character can match these ASCII cases, because a multi-byte character
        // starts with a byte of 0x80 or above.
        switch (character[0]) {
          case '&': raw("&amp;"); break;
          case '<': raw("&lt;"); break;
          case '>': raw("&gt;"); break;
          case '"': raw("&quot;"); break;
          case '\'': raw("&#39;"); break;
          default:
            if (static_cast<unsigned char>(character[0]) < 0x20 && character[0] != '\t') {
              put(' ');  // no control character in a page
            } else {
              raw(character);
            }
        }
      },
      [&](unsigned char byte) {
        raw("\\x");
        put(kHex[byte >> 4]);
        put(kHex[byte & 15]);
      });
  return *this;
}

HtmlText& HtmlText::integer(std::int64_t value) {
  char digits[table_input::kTypedTextSize];
  return raw(std::string_view(digits, table_input::write_digits(value, digits)));
}

HtmlText& HtmlText::grouped(std::int64_t value) {
  char digits[table_input::kTypedTextSize];
  const std::string_view all(digits, table_input::write_digits(value, digits));
  const std::size_t sign = all.front() == '-' ? 1 : 0;
  raw(all.substr(0, sign));
  const std::string_view number = all.substr(sign);
  for (std::size_t i = 0; i < number.size(); ++i) {
    // A comma goes where the digits still to write are a multiple of three: 1234567 gets commas
    // before i=1 and i=4, giving 1,234,567.
    if (i > 0 && (number.size() - i) % 3 == 0) put(',');
    put(number[i]);
  }
  return *this;
}

HtmlText& HtmlText::decimal(std::int64_t micro, int decimals) {
  char digits[kDecimalTextSize];
  return raw(std::string_view(digits, decimal_text(micro, decimals, digits)));
}

std::size_t HtmlText::finish() {
  // When the text outgrew the buffer, the NUL takes the last byte, which put left free. The
  // returned length, plus one, is the size the caller needs.
  if (size_ > 0) out_[length_ < size_ ? length_ : size_ - 1] = '\0';
  return length_;
}

}  // namespace rehabcmg::summary
