// A value shown inside a message: quoted and printable, cut when long.
#pragma once

#include <cstddef>
#include <string_view>

namespace rehabcmg::table_input {

// Appends `value` to the NUL-terminated text of `size` bytes whose first
// `used` bytes are taken, as a quoted, printable text: control bytes, the
// quote and the backslash are shown as \xHH, and a long value is cut after
// 48 bytes, or before them at the start of the UTF-8 character that the cut
// would split, and followed by "...". `used` receives the new length.
void append_shown_value(char* text, std::size_t size, std::size_t& used, std::string_view value);

}  // namespace rehabcmg::table_input
