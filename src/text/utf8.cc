#include "src/text/utf8.h"

#include <cstring>

namespace rehabcmg::utf8 {
namespace {

// What the first byte of a character says of it: its length (0 when the byte
// starts no character) and the bounds of its second byte, which rule out
// overlong forms (E0 and F0), surrogates (ED) and code points past U+10FFFF
// (F4). Every later byte is a continuation byte, 80 to BF.
struct Lead {
  std::size_t length;
  unsigned char low;
  unsigned char high;
};

constexpr Lead lead_of(unsigned char first) {
  if (first < 0x80) return {1, 0, 0};
  if (first >= 0xc2 && first <= 0xdf) return {2, 0x80, 0xbf};
  if (first >= 0xe0 && first <= 0xef) {
    return {3, static_cast<unsigned char>(first == 0xe0 ? 0xa0 : 0x80),
            static_cast<unsigned char>(first == 0xed ? 0x9f : 0xbf)};
  }
  if (first >= 0xf0 && first <= 0xf4) {
    return {4, static_cast<unsigned char>(first == 0xf0 ? 0x90 : 0x80),
            static_cast<unsigned char>(first == 0xf4 ? 0x8f : 0xbf)};
  }
  return {0, 0, 0};
}

// How many bytes of `text` from its start, up to the lead's length, are those
// of a valid character: 1 (the lead) or more.
std::size_t agreeing_bytes(std::string_view text, const Lead& lead) {
  std::size_t n = 1;
  for (; n < lead.length && n < text.size(); ++n) {
    const auto byte = static_cast<unsigned char>(text[n]);
    const unsigned char low = n == 1 ? lead.low : 0x80;
    const unsigned char high = n == 1 ? lead.high : 0xbf;
    if (byte < low || byte > high) break;
  }
  return n;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::size_t character_length(std::string_view text) {
  if (text.empty()) return 0;
  const Lead lead = lead_of(static_cast<unsigned char>(text.front()));
  if (lead.length <= 1) return lead.length;
  return agreeing_bytes(text, lead) == lead.length ? lead.length : 0;
}

bool is_valid(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = character_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::size_t fitting_length(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text.size();
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = character_length(text.substr(at));
    const std::size_t step = length == 0 ? 1 : length;
    if (at + step > size) break;
    at += step;
  }
  return at;
}

std::string_view without_cut_character(std::string_view text) {
  // A character is at most four bytes: a cut one starts among the last three.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::string_view tail = text.substr(text.size() - back);
    const Lead lead = lead_of(static_cast<unsigned char>(tail.front()));
    if (lead.length > back && agreeing_bytes(tail, lead) == back) return text.substr(0, text.size() - back);
  }
  return text;
}

std::size_t write_escaped(std::string_view text, char* out, std::size_t size) {
  std::size_t full = 0;  // the length of the whole writing
  std::size_t used = 0;  // what of it is in `out`
  bool cut = size == 0;
  const auto put = [&](const char* piece, std::size_t length) {
    full += length;
    if (cut) return;
    if (used + length >= size) {
      cut = true;
      return;
    }
    std::memcpy(out + used, piece, length);
    used += length;
  };
  for_each_character(
      text, [&](std::string_view character) { put(character.data(), character.size()); },
      [&](unsigned char byte) {
        const char escape[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        put(escape, sizeof escape);
      });
  if (size > 0) out[used] = '\0';
  return full;
}

}  // namespace rehabcmg::utf8
