#include "src/text/json_string.h"

namespace rehabcmg::json_text {
namespace {

// Returns -1 for any byte that is not a hex digit, which hex4 treats as failure.
int hex_digit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

// The four hex digits at text[at], moving `at` past them.
bool hex4(std::string_view text, std::size_t& at, unsigned& code) {
  // The check comes before reading so that all four digits lie inside the text; a later bad digit
  // fails with `at` already moved and `code` partial.
  if (at + 4 > text.size()) return false;
  code = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(text[at++]);
    if (digit < 0) return false;
    code = code * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// Picks the byte count from the code point's size. Example: U+00E9 is below 0x800, so
// 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
void put_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

bool read_string(std::string_view text, std::size_t& at, std::string& out) {
  if (at >= text.size() || text[at] != '"') return false;
  ++at;
  while (at < text.size()) {
    const char c = text[at++];
    if (c == '"') return true;
    // Any byte other than a backslash, raw control bytes and non-ASCII included, is copied
    // unchanged.
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (at >= text.size()) return false;
    const char e = text[at++];
    switch (e) {
      case '"': case '\\': case '/': out.push_back(e); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        unsigned code = 0;
        if (!hex4(text, at, code)) return false;
        if (code >= 0xDC00 && code < 0xE000) return false;  // a low surrogate first
        if (code >= 0xD800 && code < 0xDC00) {
          unsigned low = 0;
          if (at + 2 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
          at += 2;
          if (!hex4(text, at, low) || low < 0xDC00 || low >= 0xE000) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        put_utf8(out, code);
        break;
      }
      default: return false;
    }
  }
  // Reached when the text ends before a closing quote.
  return false;
}

}  // namespace rehabcmg::json_text
