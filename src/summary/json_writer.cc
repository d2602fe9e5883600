/*
 * Builds JSON in a caller's buffer, counting every byte but storing only those that fit before the
 * last byte, which stays free for the NUL. A first_ flag, set by each open and cleared by a
 * member, an element or a close, decides where commas go.
 */
#include "src/summary/json_writer.h"

#include "src/summary/decimal_text.h"
#include "src/table_input/typed_cells.h"

#include "src/text/utf8.h"

namespace rehabcmg::summary {

void JsonWriter::put(char c) {
  if (length_ + 1 < size_) out_[length_] = c;
  ++length_;
}

void JsonWriter::raw(std::string_view text) {
  for (char c : text) put(c);
}

void JsonWriter::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  put('"');
  utf8::for_each_character(
      text,
      [&](std::string_view character) {
        const auto c = static_cast<unsigned char>(character[0]);
        if (c == '"' || c == '\\') {
          put('\\');
          put(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&') {
          raw("\\u00");
          put(kHex[c >> 4]);
          put(kHex[c & 15]);
        } else {
          raw(character);
        }
      },
      [&](unsigned char byte) {
        // The C++ literal holds two backslashes, so a JSON reader decodes byte 0xff back to the
        // text \xff.
        raw("\\\\x");
        put(kHex[byte >> 4]);
        put(kHex[byte & 15]);
      });
  put('"');
}

void JsonWriter::integer(std::int64_t value) {
  char digits[table_input::kTypedTextSize];
  raw(std::string_view(digits, table_input::write_digits(value, digits)));
}

void JsonWriter::decimal(std::int64_t micro, int decimals) {
  char digits[kDecimalTextSize];
  raw(std::string_view(digits, decimal_text(micro, decimals, digits)));
}

void JsonWriter::separate() {
  if (!first_) put(',');
  first_ = false;
}

void JsonWriter::key(std::string_view name) {
  separate();
  string(name);
  put(':');
}

void JsonWriter::open(char c) {
  put(c);
  first_ = true;
}

// Clearing first_ here gives the enclosing container's next member its comma, as in
// {"a":{},"b":1}.
void JsonWriter::close(char c) {
  put(c);
  first_ = false;
}

std::size_t JsonWriter::finish() {
  if (size_ > 0) out_[length_ < size_ ? length_ : size_ - 1] = '\0';
  return length_;
}

}  // namespace rehabcmg::summary
