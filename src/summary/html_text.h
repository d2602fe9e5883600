// HTML written into a caller's buffer while there is room, its whole length
// counted (as JsonWriter does for JSON). Texts are escaped for an element's
// content and for an attribute's value alike; a byte that starts no UTF-8
// character becomes the text \xNN, as in the library's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rehabcmg::summary {

class HtmlText {
 public:
  HtmlText(char* out, std::size_t size) : out_(out), size_(out == nullptr ? 0 : size) {}

  // Markup, written as it is.
  HtmlText& raw(std::string_view markup);
  // A text, with & < > " ' escaped.
  HtmlText& text(std::string_view text);
  // An integer as digits ("12345"), for attributes and coordinates.
  HtmlText& integer(std::int64_t value);
  // An integer grouped by thousands for reading ("12,345").
  HtmlText& grouped(std::int64_t value);
  // millionths with `decimals` (at most 6) decimals, rounded half up.
  HtmlText& decimal(std::int64_t micro, int decimals);

  // Where the text stands, and room to write through another writer there
  // (which must count what it writes, as JsonWriter does); skip() then moves
  // past what it wrote.
  char* here() const { return length_ < size_ ? out_ + length_ : nullptr; }
  std::size_t room() const { return length_ < size_ ? size_ - length_ : 0; }
  void skip(std::size_t written) { length_ += written; }

  // Ends the text with its NUL (within the buffer) and returns its length.
  std::size_t finish();

 private:
  void put(char c) {
    if (length_ + 1 < size_) out_[length_] = c;
    ++length_;
  }

  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
};

}  // namespace rehabcmg::summary
