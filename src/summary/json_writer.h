// JSON written into a caller's buffer while there is room, its whole length
// counted, so that a caller learns the size it needs from a first call. Texts
// are written as valid UTF-8: a byte that starts no UTF-8 character becomes
// the text \xNN, as in the library's messages; < > and & are written as
// \u003c, \u003e and \u0026, so that the JSON can stand in a page as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rehabcmg::summary {

class JsonWriter {
 public:
  JsonWriter(char* out, std::size_t size) : out_(out), size_(out == nullptr ? 0 : size) {}

  void raw(std::string_view text);
  void string(std::string_view text);
  void integer(std::int64_t value);
  // millionths as a decimal number with `decimals` (at most 6) decimals, rounded half up.
  void decimal(std::int64_t micro, int decimals);
  // "name": then a value follows; a comma goes before every member but the first.
  void key(std::string_view name);
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // A value in an array (a comma before it when it is not the first).
  void element() { separate(); }

  // Ends the text with its NUL (within the buffer) and returns its length.
  std::size_t finish();

 private:
  void put(char c);
  void separate();
  void open(char c);
  void close(char c);

  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
  bool first_ = true;  // no member or element yet in the innermost object or array
};

}  // namespace rehabcmg::summary
