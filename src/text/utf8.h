// UTF-8 as the library and the command read it: which bytes form a valid
// character (no overlong forms, surrogates or code points past U+10FFFF), and
// what becomes of the bytes that form none. Every cut, check and escape of a
// text is made of character_length.
#pragma once

#include <cstddef>
#include <string_view>

namespace rehabcmg::utf8 {

// The length of the valid UTF-8 character at the start of `text` (1 to 4
// bytes), or 0 when its first byte starts none: a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF, or a character
// cut short by the end of `text` or by a byte that cannot follow. 0 for an
// empty text.
std::size_t character_length(std::string_view text);

// Calls character(piece) for each valid character of `text`, and
// invalid(byte) for each byte that starts none, in order.
template <typename Character, typename Invalid>
void for_each_character(std::string_view text, Character&& character, Invalid&& invalid) {
  while (!text.empty()) {
    const std::size_t length = character_length(text);
    if (length == 0) {
      invalid(static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    character(text.substr(0, length));
    text.remove_prefix(length);
  }
}

// Whether every byte of `text` belongs to a valid character.
bool is_valid(std::string_view text);

// The length of the longest start of `text` of at most `size` bytes that
// ends between two characters: a character that would not fit whole is left
// out. A byte that starts no character counts as one of its own.
std::size_t fitting_length(std::string_view text, std::size_t size);

// `text` without the character its end cut short: one to three bytes that
// begin a valid character but end before it does. Bytes that could begin no
// valid character are kept.
std::string_view without_cut_character(std::string_view text);

// Writes `text` into out[0..size) as valid UTF-8, NUL-terminated: each valid
// character as it is, and each byte that starts none as the four characters
// \xNN (NN its value in lower-case hex). What does not fit is cut before the
// character or the \xNN that would not fit whole; nothing is written when
// size is 0 (then `out` may be null). Returns the length of the whole text so
// written, without its NUL: the same as text.size() exactly when `text` is
// valid UTF-8.
std::size_t write_escaped(std::string_view text, char* out, std::size_t size);

}  // namespace rehabcmg::utf8
