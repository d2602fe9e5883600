// Descriptions of unusable documents are cut to fixed sizes (by the parser, by
// the library, by a caller's buffer) and may quote the document's own bytes:
// a cut must not leave part of a UTF-8 character at the end.
#pragma once

#include <cstddef>
#include <string_view>

namespace rehabcmg::xml_input {

// `text` without the incomplete UTF-8 character a cut may have left at its
// end. Bytes that start no character are left for the reader to replace.
constexpr std::string_view without_cut_character(std::string_view text) {
  // A character is at most four bytes: its start is among the last four.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (byte < 0x80) return text;  // ASCII: nothing cut
    if ((byte & 0xc0) == 0xc0) {   // the start of the last character
      const std::size_t expected = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
      return back < expected ? text.substr(0, text.size() - back) : text;
    }
  }
  return text;
}

}  // namespace rehabcmg::xml_input
