#include "src/summary/json_writer.h"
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
        } else if (c < 0x20 || c == 0x7f) {
          raw("\\u00");
          put(kHex[c >> 4]);
          put(kHex[c & 15]);
        } else {
          raw(character);
        }
      },
      [&](unsigned char byte) {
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
  std::int64_t unit = 1;
  for (int d = decimals; d < 6; ++d) unit *= 10;
  const std::int64_t scaled = (micro + unit / 2) / unit;
  std::int64_t power = 1;
  for (int d = 0; d < decimals; ++d) power *= 10;
  integer(scaled / power);
  if (decimals == 0) return;
  put('.');
  std::int64_t fraction = scaled % power;
  for (std::int64_t p = power / 10; p > 0; p /= 10) {
    put(static_cast<char>('0' + fraction / p));
    fraction %= p;
  }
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

void JsonWriter::close(char c) {
  put(c);
  first_ = false;
}

std::size_t JsonWriter::finish() {
  if (size_ > 0) out_[length_ < size_ ? length_ : size_ - 1] = '\0';
  return length_;
}

}  // namespace rehabcmg::summary
