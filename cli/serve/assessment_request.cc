/*
 * Reads the JSON body of an assessment request in one streaming pass, keeping only the texts of
 * "records" or "xml", or the item objects of "assessments", and the "normalize_codes" flag. The
 * parser calls RequestReader's handlers in document order; the reader tracks how deep it is (body
 * object, a member's array, an item object) and which body member it is in, and from those two
 * decides where each value goes or what to refuse. An item value that is itself an object or array
 * keeps only its type, and its contents are passed over, up to a nesting bound. The first refusal
 * or parse error becomes the problem returned.
 */
#include "cli/serve/assessment_request.h"

#include <nlohmann/json.hpp>

namespace rehabcmg::cli::serve {
namespace {

// How deep a value in an item object may nest before the body is refused:
// no item holds such a value, and a bound keeps the reading's memory small.
constexpr int kMostNesting = 64;

// Reads the body as it is parsed, keeping only what the request needs.
class RequestReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Filled as the parse goes; only one of its texts and objects receives values, since only one
  // form member's array is accepted.
  AssessmentRequest request;
  std::string problem;
  // Set by the first form member whose value is an array; read_assessment_request refuses a body
  // where it stays false.
  bool forms_given = false;

  bool null() override { return scalar(ItemValue{ItemValue::Type::null, {}, false}, "null"); }
  bool boolean(bool value) override {
    // Only a boolean directly under the body's "normalize_codes" sets the flag; a boolean anywhere
    // else is an item value or a wrong type.
    if (level_ == 1 && member_ == "normalize_codes") {
      request.normalize_codes = value;
      return true;
    }
    return scalar(ItemValue{ItemValue::Type::boolean, {}, value}, value ? "true" : "false");
  }
  bool number_integer(number_integer_t value) override {
    return scalar(ItemValue{ItemValue::Type::number, std::to_string(value), false}, "a number");
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(ItemValue{ItemValue::Type::number, std::to_string(value), false}, "a number");
  }
  // The number keeps its text as written in the body rather than the parsed double, so a value
  // such as 1.50 reaches the item unchanged.
  bool number_float(number_float_t /*value*/, const string_t& written) override {
    return scalar(ItemValue{ItemValue::Type::number, written, false}, "a number");
  }
  bool string(string_t& value) override {
    // Each string in the "records" or "xml" array is one input text; a string in the "assessments"
    // array falls through to scalar and is refused.
    if (level_ == 2 && in_texts()) {
      request.texts.push_back(std::move(value));
      return true;
    }
    return scalar(ItemValue{ItemValue::Type::text, std::move(value), false}, "a string");
  }
  bool binary(binary_t& /*value*/) override { return refuse("the body holds binary data, which JSON does not"); }

  bool start_object(std::size_t /*elements*/) override {
    // Inside a skipped item value, a nested object only deepens the skip.
    if (skipping()) return deeper();
    if (level_ == 0) {
      ++level_;
      return true;
    }
    // Each object in the "assessments" array starts a new item object, which key() and the value
    // handlers then fill.
    if (level_ == 2 && member_ == "assessments") {
      request.objects.emplace_back();
      ++level_;
      return true;
    }
    // An object as an item's value is recorded by its type only.
    if (level_ == 3) return start_skipping(ItemValue::Type::object);
    return wrong_type("an object");
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t /*elements*/) override {
    if (skipping()) return deeper();
    if (level_ == 0) return refuse("the body is a JSON array; send an object such as {\"records\": [...]}");
    if (level_ == 1 && is_form(member_)) {
      // After "records":[...] has been read, "xml":[...] ends the parse here, even when the first
      // array was empty.
      if (forms_given) return refuse("give only one of \"records\", \"xml\" and \"assessments\"");
      forms_given = true;
      request.form = member_ == "records" ? AssessmentForm::records
                     : member_ == "xml"   ? AssessmentForm::xml
                                          : AssessmentForm::items;
      ++level_;
      return true;
    }
    if (level_ == 3) return start_skipping(ItemValue::Type::array);
    return wrong_type("an array");
  }
  bool end_array() override { return leave(); }
  bool key(string_t& name) override {
    if (skipping()) return true;
    if (level_ == 1) {
      if (!is_form(name) && name != "normalize_codes") {
        return refuse("unknown member \"" + name +
                      "\"; the members are \"records\", \"xml\" or \"assessments\", and \"normalize_codes\"");
      }
      member_ = std::move(name);
      return true;
    }
    // Keys past the body's level belong to the newest item object; each name opens a pair whose
    // empty value the next scalar or start_skipping fills. A repeated name gives a second pair.
    request.objects.back().emplace_back(std::move(name), ItemValue{});
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) override {
    if (problem.empty()) {
      std::string what = error.what();
      // The library's own prefix names its exception class, which says nothing
      // to a client.
      if (const std::size_t bracket = what.find("] "); what.rfind("[json.", 0) == 0 && bracket != std::string::npos) {
        what.erase(0, bracket + 2);
      }
      problem = "the body is not JSON: " + what;
    }
    return false;
  }

 private:
  static bool is_form(const std::string& name) {
    return name == "records" || name == "xml" || name == "assessments";
  }
  bool in_texts() const { return member_ == "records" || member_ == "xml"; }
  bool skipping() const { return skip_depth_ > 0; }
  // skip_depth_ is 1 for the item's value itself, so the 64th container nested inside it brings
  // the count to 65 and refuses the body.
  bool deeper() {
    if (++skip_depth_ > kMostNesting) return refuse("a value nests deeper than " + std::to_string(kMostNesting) + " levels");
    return true;
  }
  bool start_skipping(ItemValue::Type type) {
    request.objects.back().back().second = ItemValue{type, {}, false};
    skip_depth_ = 1;
    return true;
  }
  // Closing a skipped container lowers only the skip depth; when that returns to 0 the item object
  // is current again and level_ stays 3.
  bool leave() {
    if (skipping()) {
      --skip_depth_;
      return true;
    }
    --level_;
    return true;
  }
  // Returning false stops the parser; the first reason given is the one kept.
  bool refuse(std::string why) {
    if (problem.empty()) problem = std::move(why);
    return false;
  }
  bool wrong_type(const char* what) {
    if (level_ == 1 && member_ == "normalize_codes") return refuse("\"normalize_codes\" must be true or false, not " + std::string(what));
    if (level_ == 1) return refuse("\"" + member_ + "\" must be an array, not " + what);
    if (level_ == 2 && in_texts()) return refuse("\"" + member_ + "\" must be an array of strings, not of " + what);
    if (level_ == 2) return refuse("\"assessments\" must be an array of objects of item names and values, not of " + std::string(what));
    return refuse("unexpected " + std::string(what));
  }
  // Scalars are kept only as item values; at the body's or an array's level they go to wrong_type,
  // which names the member and what it must hold.
  bool scalar(ItemValue value, const char* what) {
    if (skipping()) return true;
    if (level_ == 0) return refuse("the body must be a JSON object such as {\"records\": [...]}");
    if (level_ == 3) {
      request.objects.back().back().second = std::move(value);
      return true;
    }
    return wrong_type(what);
  }

  int level_ = 0;        // 1 in the body's object, 2 in a member's array, 3 in an item object
  int skip_depth_ = 0;   // inside a value of an item object that is itself an object or array
  std::string member_;   // the member of the body being read
};

}  // namespace

std::optional<AssessmentRequest> read_assessment_request(std::string_view body, std::string& problem) {
  RequestReader reader;
  // False when a handler returned false or the body is not JSON.
  const bool read = nlohmann::json::sax_parse(body.begin(), body.end(), &reader);
  if (!read) {
    problem = reader.problem.empty() ? "the body is not JSON" : reader.problem;
    return std::nullopt;
  }
  // A well-formed body with no form array, such as {} or {"normalize_codes":true}, names nothing
  // to assess.
  if (!reader.forms_given) {
    problem = "the body names no assessments: give \"records\", \"xml\" or \"assessments\", an array";
    return std::nullopt;
  }
  return std::move(reader.request);
}

}  // namespace rehabcmg::cli::serve
