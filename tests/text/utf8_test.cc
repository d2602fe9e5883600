// Which bytes form a valid UTF-8 character, and what the cuts, the check and
// the escape do with the bytes that form none: one table of texts, each read
// by every function.
#include "src/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rehabcmg::utf8 {
namespace {

struct Text {
  const char* what;
  std::string bytes;
  std::size_t first;    // character_length of the whole text
  std::string escaped;  // write_escaped with room for all of it
};

const std::vector<Text>& texts() {
  static const std::vector<Text> cases = {
      {"empty", "", 0, ""},
      {"ASCII", "R24A", 1, "R24A"},
      {"DEL and NUL-free control bytes stay", "\x7f\x01", 1, "\x7f\x01"},
      {"two bytes, smallest", "\xc2\x80", 2, "\xc2\x80"},
      {"two bytes, largest", "\xdf\xbf", 2, "\xdf\xbf"},
      {"three bytes, smallest", "\xe0\xa0\x80", 3, "\xe0\xa0\x80"},
      {"euro sign", "\xe2\x82\xac", 3, "\xe2\x82\xac"},
      {"last before the surrogates", "\xed\x9f\xbf", 3, "\xed\x9f\xbf"},
      {"first after the surrogates", "\xee\x80\x80", 3, "\xee\x80\x80"},
      {"four bytes, smallest", "\xf0\x90\x80\x80", 4, "\xf0\x90\x80\x80"},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", 4, "\xf4\x8f\xbf\xbf"},
      {"mixed valid", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 1, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"Latin-1 bytes", "\xe9\xe9", 0, "\\xe9\\xe9"},
      {"stray continuation bytes", "\x80\xbf", 0, "\\x80\\xbf"},
      {"overlong two bytes", "\xc0\xaf", 0, "\\xc0\\xaf"},
      {"overlong two bytes, C1", "\xc1\xbf", 0, "\\xc1\\xbf"},
      {"overlong three bytes", "\xe0\x80\xaf", 0, "\\xe0\\x80\\xaf"},
      {"overlong four bytes", "\xf0\x80\x80\xaf", 0, "\\xf0\\x80\\x80\\xaf"},
      {"surrogate", "\xed\xa0\x80", 0, "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, "\\xf4\\x90\\x80\\x80"},
      {"lead byte F5", "\xf5\x80\x80\x80", 0, "\\xf5\\x80\\x80\\x80"},
      {"bytes FE and FF", "\xfe\xff", 0, "\\xfe\\xff"},
      {"truncated by the end", "\xe2\x82", 0, "\\xe2\\x82"},
      {"truncated by ASCII", "\xe2\x82z", 0, "\\xe2\\x82z"},
      {"four bytes truncated", "\xf0\x9f\x98", 0, "\\xf0\\x9f\\x98"},
      {"valid after invalid", "\xe9\xc3\xa9", 0, "\\xe9\xc3\xa9"},
      {"a backslash is no escape", "\\xe9", 1, "\\xe9"},
  };
  return cases;
}

TEST(Utf8, CharacterLengthAndValidity) {
  for (const Text& t : texts()) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(character_length(t.bytes), t.first);
    // Valid exactly when escaping changes nothing.
    EXPECT_EQ(is_valid(t.bytes), t.escaped == t.bytes);
  }
}

TEST(Utf8, EscapedWithRoom) {
  for (const Text& t : texts()) {
    SCOPED_TRACE(t.what);
    std::vector<char> out(t.escaped.size() + 1, '#');
    EXPECT_EQ(write_escaped(t.bytes, out.data(), out.size()), t.escaped.size());
    EXPECT_EQ(std::string(out.data()), t.escaped);
    // Measured without room.
    EXPECT_EQ(write_escaped(t.bytes, nullptr, 0), t.escaped.size());
  }
}

// With too little room the writing is cut before the character or the \xNN
// that would not fit whole, and the full length is still returned.
TEST(Utf8, EscapedIntoTooLittleRoom) {
  const struct {
    std::string bytes;
    std::size_t size;
    std::string written;
    std::size_t full;
  } cases[] = {
      {"abc", 3, "ab", 3},
      {"ab\xe9", 5, "ab", 6},           // \xe9 needs 4 bytes, 2 + 4 + NUL > 5
      {"ab\xe9", 7, "ab\\xe9", 6},
      {"a\xc3\xa9" "b", 3, "a", 4},      // é would be cut in two
      {"a\xc3\xa9" "b", 4, "a\xc3\xa9", 4},
      {"\xe9z", 4, "", 5},              // no escape fits, nor anything after it
      {"abc", 1, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes + " into " + std::to_string(c.size));
    std::vector<char> out(c.size, '#');
    EXPECT_EQ(write_escaped(c.bytes, out.data(), out.size()), c.full);
    EXPECT_EQ(std::string(out.data()), c.written);
  }
}

// A cut to a size leaves out a character that would not fit whole; a byte of
// no character is one of its own, so bytes of another encoding are kept up to
// the size.
TEST(Utf8, FittingLength) {
  const struct {
    std::string bytes;
    std::size_t size;
    std::size_t fitting;
  } cases[] = {
      {"abc", 5, 3},
      {"abc", 3, 3},
      {"abc", 2, 2},
      {"abc", 0, 0},
      {"ab\xc3\xa9", 3, 2},             // in the middle of é
      {"ab\xc3\xa9", 4, 4},
      {"a\xe2\x82\xac", 2, 1},          // after the first byte of the euro sign
      {"a\xe2\x82\xac", 3, 1},          // after its second
      {"a\xe2\x82\xac" "b", 4, 4},
      {"\xf0\x9f\x98\x80" "x", 3, 0},
      {"\xe9\xe9\xe9", 2, 2},           // Latin-1: one byte each
      {"a\x80\x80\x80", 2, 2},          // stray continuation bytes: one each
      {"\xe2\x82z\xe2\x82", 4, 4},      // truncated characters: one byte each
      {"\xed\xa0\x80" "a", 2, 2},       // a surrogate's bytes: one each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes + " to " + std::to_string(c.size));
    EXPECT_EQ(fitting_length(c.bytes, c.size), c.fitting);
  }
}

// A text cut to a fixed size elsewhere loses the start of a character its end
// cut short, and only that: bytes that could begin no valid character stay.
// (The command's table, tests/cli/row_format_test.cc, holds the cuts of two,
// three and four bytes and the whole characters that stay.)
TEST(Utf8, WithoutCutCharacter) {
  const struct {
    std::string bytes;
    std::string kept;
  } cases[] = {
      {"\xc3", ""},
      {"ab\xe0\xa0", "ab"},                // the smallest three-byte start
      {"ab\xf0\x9f", "ab"},
      {"ab\xf4\x8f\xbf", "ab"},            // U+10FFFF's start
      {"ab\xc0", "ab\xc0"},                // overlong: no character begins so
      {"ab\xe0\x80", "ab\xe0\x80"},        // overlong three-byte start
      {"ab\xed\xa0", "ab\xed\xa0"},        // surrogate start
      {"ab\xf4\x90", "ab\xf4\x90"},        // past U+10FFFF
      {"ab\xf5\x80", "ab\xf5\x80"},        // F5 begins nothing
      {"\xe2\x82z", "\xe2\x82z"},          // cut short, but not by the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(without_cut_character(c.bytes), c.kept);
  }
}

TEST(Utf8, ForEachCharacterSeesEachCharacterAndEachStrayByte) {
  std::vector<std::string> seen;
  for_each_character(
      "a\xc3\xa9\xe9\xe2\x82\xac\x80", [&](std::string_view c) { seen.emplace_back(c); },
      [&](unsigned char byte) { seen.push_back("byte " + std::to_string(byte)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "\xc3\xa9", "byte 233", "\xe2\x82\xac", "byte 128"}));
}

}  // namespace
}  // namespace rehabcmg::utf8
