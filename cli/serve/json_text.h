// A text written as a JSON string: each byte that is no UTF-8 as \xNN, as the
// library shows such bytes, then escaped as JSON needs.
#pragma once

#include <string>
#include <string_view>

namespace rehabcmg::cli::serve {

void append_json_string(std::string& out, std::string_view text);

}  // namespace rehabcmg::cli::serve
