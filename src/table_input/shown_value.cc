/*
 * Writes a value into a message quoted, with control bytes, the quote and the backslash as \xHH,
 * cut where utf8::fitting_length puts 48 bytes and then marked with "...".
 */
#include "src/table_input/shown_value.h"

#include <algorithm>
#include <cstdio>

#include "src/text/utf8.h"

namespace rehabcmg::table_input {

void append_shown_value(char* text, std::size_t size, std::size_t& used, std::string_view value) {
  constexpr std::size_t kShown = 48;
  const std::size_t cut = utf8::fitting_length(value, kShown);
  auto put = [&](const char* part) {
    const int n = std::snprintf(text + used, size - used, "%s", part);
    // snprintf returns the length it wanted to write, so `used` is clamped to size - 1, the NUL,
    // and once full every later put writes nothing.
    if (n > 0) used = std::min(size - 1, used + static_cast<std::size_t>(n));
  };
  put("\"");
  for (const char c : value.substr(0, cut)) {
    const auto byte = static_cast<unsigned char>(c);
    char piece[8];
    if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
      std::snprintf(piece, sizeof piece, "\\x%02x", byte);
    } else {
      piece[0] = c;
      piece[1] = '\0';
    }
    put(piece);
  }
  put(value.size() > cut ? "\"..." : "\"");
}

}  // namespace rehabcmg::table_input
