/*
 * Escapes a text for JSON in two passes. The library first rewrites bytes that are not UTF-8, then
 * quotes, backslashes and control bytes are escaped here.
 */
#include "cli/serve/json_text.h"

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::cli::serve {

void append_json_string(std::string& out, std::string_view text) {
  // Four bytes of room per input byte, since each bad byte becomes \xNN. The resize keeps only
  // what the library reports it wrote.
  std::string valid(text.size() * 4 + 1, '\0');
  valid.resize(rehabcmg_escaped_text(text.data(), text.size(), valid.data(), valid.size()));
  out += '"';
  for (const char c : valid) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace rehabcmg::cli::serve
