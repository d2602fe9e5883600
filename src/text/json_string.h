// A JSON string read from a text, as the library and the command read the
// rows that `rehabcmg group` writes as JSON Lines: one reader of strings and
// their escapes for both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rehabcmg::json_text {

// Reads the JSON string that starts at text[at] (its opening quote) into
// `out`, appending, with its escapes undone: \" \\ \/ \b \f \n \r \t, and
// \uXXXX (a surrogate pair as one character) as the character's UTF-8.
// Moves `at` past the closing quote. False when no string starts at `at`,
// an escape is none of JSON's (a lone or reversed surrogate included), or
// the text ends first; `at` and `out` are then left wherever it stopped.
bool read_string(std::string_view text, std::size_t& at, std::string& out);

}  // namespace rehabcmg::json_text
