// Codes of up to 8 characters packed into one 64-bit key, so that two codes are
// equal as whole strings exactly when their keys are equal. Codes never hold a
// NUL, and the bytes after the last character are zero.
#pragma once

#include <cstdint>
#include <string_view>

namespace rehabcmg {

using CodeKey = std::uint64_t;

constexpr CodeKey code_key(std::string_view code) {
  CodeKey key = 0;
  for (std::size_t i = 0; i < code.size() && i < 8; ++i) {
    key |= static_cast<CodeKey>(static_cast<unsigned char>(code[i])) << (8 * i);
  }
  return key;
}

}  // namespace rehabcmg
