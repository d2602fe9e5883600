/*
 * Tests of read_assessment_request, which turns a request body into an optional request and, on
 * refusal, leaves the reason in its `problem` argument. One test feeds bodies that must be refused
 * and checks how each reason begins; others check what an accepted body keeps: item objects with
 * their keys in order and each value's JSON type and text, and records or XML documents as exact
 * strings. A last test checks that very deep nesting is refused with its own reason.
 */
#include "cli/serve/assessment_request.h"

#include <gtest/gtest.h>

#include <string>

namespace rehabcmg::cli::serve {
namespace {

// Bodies the reader must refuse, each with the start of what it says.
TEST(AssessmentRequest, RefusesWhatIsNoRequestWithWhy) {
  const struct {
    const char* body;
    const char* said;
  } cases[] = {
      {"", "the body is not JSON"},
      {"nul", "the body is not JSON: parse error"},
      {"{\"records\":[\"a\"]} x", "the body is not JSON"},
      {"[1]", "the body is a JSON array"},
      {"\"text\"", "the body must be a JSON object"},
      {"{}", "the body names no assessments"},
      {"{\"normalize_codes\":true}", "the body names no assessments"},
      {"{\"records\":\"x\"}", "\"records\" must be an array, not a string"},
      {"{\"records\":[1]}", "\"records\" must be an array of strings, not of a number"},
      {"{\"xml\":[{}]}", "\"xml\" must be an array of strings, not of an object"},
      {"{\"assessments\":[\"R21A\"]}", "\"assessments\" must be an array of objects"},
      {"{\"assessments\":{}}", "\"assessments\" must be an array, not an object"},
      {"{\"records\":[],\"xml\":[]}", "give only one of"},
      {"{\"Records\":[]}", "unknown member \"Records\""},
      {"{\"normalize_codes\":\"yes\"}", "\"normalize_codes\" must be true or false, not a string"},
      {"{\"records\":[\"\xff\"]}", "the body is not JSON: parse error"},
      {"{\"records\":[\"\\ud800\"]}", "the body is not JSON: parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::string problem;
    EXPECT_FALSE(read_assessment_request(c.body, problem).has_value());
    // Only the start of the reason is compared, so a reason may add detail after it; "nul", for
    // instance, is matched by "the body is not JSON: parse error" and whatever follows.
    EXPECT_EQ(problem.rfind(c.said, 0), 0U) << problem;
  }
}

// Every key of an item object is kept in order, a repeated one too, and each
// value as its JSON type gives it: a number as written, so that the library
// reads it exactly; an object or array nested however deep is one value.
TEST(AssessmentRequest, KeepsItemObjectsAsGiven) {
  std::string problem;
  // The number 3.0e0 must come back as the text "3.0e0", not as 3, and both R21A members must be
  // kept, the second holding null.
  const auto request = read_assessment_request(
      R"({"normalize_codes":true,"assessments":[{"R40":20191115,"GG0130A1":3.0e0,"R21A":"01.1","R21A":null,)"
      R"("H0350":true,"R24A":{"a":[1,{"b":2}]},"R24B":[[]]},{}]})",
      problem);
  ASSERT_TRUE(request.has_value()) << problem;
  EXPECT_TRUE(request->normalize_codes);
  ASSERT_EQ(request->form, AssessmentForm::items);
  ASSERT_EQ(request->objects.size(), 2U);
  const ItemObject& first = request->objects[0];
  const struct {
    const char* name;
    ItemValue::Type type;
    const char* text;
  } expected[] = {
      {"R40", ItemValue::Type::number, "20191115"},   {"GG0130A1", ItemValue::Type::number, "3.0e0"},
      {"R21A", ItemValue::Type::text, "01.1"},        {"R21A", ItemValue::Type::null, ""},
      {"H0350", ItemValue::Type::boolean, ""},        {"R24A", ItemValue::Type::object, ""},
      {"R24B", ItemValue::Type::array, ""},
  };
  ASSERT_EQ(first.size(), std::size(expected));
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(first[i].first, expected[i].name);
    EXPECT_EQ(first[i].second.type, expected[i].type);
    EXPECT_EQ(first[i].second.text, expected[i].text);
  }
  // The H0350 entry has empty text, so its true value is seen only through `truth`.
  EXPECT_TRUE(first[4].second.truth);
  // An empty item object is accepted as an item with no keys, though an empty body object is
  // refused above.
  EXPECT_TRUE(request->objects[1].empty());
}

TEST(AssessmentRequest, KeepsRecordsAndDocumentsByteForByte) {
  std::string problem;
  const auto records = read_assessment_request(R"({"records":["a\u0000b\nc","",""]})", problem);
  ASSERT_TRUE(records.has_value()) << problem;
  EXPECT_EQ(records->form, AssessmentForm::records);
  ASSERT_EQ(records->texts.size(), 3U);
  // The expected value is built with its length, because a C string would end at the NUL.
  EXPECT_EQ(records->texts[0], std::string("a\0b\nc", 5));
  const auto xml = read_assessment_request(R"({"xml":["<ASSESSMENT/>"]})", problem);
  ASSERT_TRUE(xml.has_value()) << problem;
  EXPECT_EQ(xml->form, AssessmentForm::xml);
  EXPECT_EQ(xml->texts.at(0), "<ASSESSMENT/>");
}

// A value nested deeper than any item could hold is refused before it fills
// the memory.
TEST(AssessmentRequest, RefusesDeepNesting) {
  std::string body = R"({"assessments":[{"R21A":)";
  // The body is never closed; the test passes only if the depth limit refuses it before the
  // missing brackets are reached.
  body += std::string(100000, '[');
  std::string problem;
  EXPECT_FALSE(read_assessment_request(body, problem).has_value());
  EXPECT_NE(problem.find("nests deeper than"), std::string::npos) << problem;
}

}  // namespace
}  // namespace rehabcmg::cli::serve
