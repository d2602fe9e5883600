// The one reader of JSON strings: each escape undone, a character beyond the
// first plane from its surrogate pair, and every string that is no JSON
// string refused, with where the reading stopped.
#include "src/text/json_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rehabcmg::json_text {
namespace {

struct Case {
  const char* what;
  std::string text;  // the string, then what follows it
  bool read;
  std::string out;      // when read
  std::size_t after;    // where `at` stands after it, when read
};

TEST(JsonString, ReadsEachEscapeAndRefusesWhatJsonHasNot) {
  const std::vector<Case> cases = {
      {"plain", R"("R40",)", true, "R40", 5},
      {"empty", R"("")", true, "", 2},
      {"short escapes", R"("a\"b\\c\/d\be\ff\ng\rh\ti")", true, "a\"b\\c/d\be\ff\ng\rh\ti", 27},
      {"ASCII by number", R"("\u0041\u007a")", true, "Az", 14},
      {"two bytes", R"("caf\u00e9")", true, "caf\xC3\xA9", 11},
      {"three bytes, upper-case hex", R"("\u20AC")", true, "\xE2\x82\xAC", 8},
      {"a surrogate pair", R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80", 14},
      {"bytes as they are", "\"\xC3\xA9\"", true, "\xC3\xA9", 4},
      {"no opening quote", "R40", false, "", 0},
      {"no closing quote", R"("R40)", false, "", 0},
      {"an escape JSON has not", R"("\x41")", false, "", 0},
      {"a cut \\u escape", R"("\u00)", false, "", 0},
      {"a \\u escape of no hex", R"("\u00g1")", false, "", 0},
      {"a high surrogate alone", R"("\ud83d")", false, "", 0},
      {"a high surrogate before another escape", R"("\ud83d\n")", false, "", 0},
      {"a low surrogate first", R"("\ude00\ud83d")", false, "", 0},
      {"a backslash at the end", "\"\\", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t at = 0;
    std::string out;
    ASSERT_EQ(read_string(c.text, at, out), c.read);
    if (c.read) {
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(at, c.after);
    }
  }
}

TEST(JsonString, ReadsFromWhereItIsToldAndAppends) {
  const std::string text = R"({"kind": "code form"})";
  std::size_t at = 9;
  std::string out = "warning: ";
  ASSERT_TRUE(read_string(text, at, out));
  EXPECT_EQ(out, "warning: code form");
  EXPECT_EQ(text.substr(at), "}");
  at = text.size();
  EXPECT_FALSE(read_string(text, at, out));
}

}  // namespace
}  // namespace rehabcmg::json_text
