// The body of a request to group, explain or check assessments, read from
// JSON: the assessments as records, as XML documents or as objects of item
// names and values, each value kept as it was given (an item named twice
// stays twice, so that the grouper says so).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rehabcmg::cli::serve {

// One value of an item object.
struct ItemValue {
  enum class Type { text, number, boolean, null, object, array };
  Type type = Type::null;
  std::string text;  // the string, or the number as written in decimal
  bool truth = false;
};

using ItemObject = std::vector<std::pair<std::string, ItemValue>>;

enum class AssessmentForm { records, xml, items };

struct AssessmentRequest {
  AssessmentForm form = AssessmentForm::records;
  std::vector<std::string> texts;   // records or XML documents
  std::vector<ItemObject> objects;  // item objects
  bool normalize_codes = false;
  std::size_t size() const { return form == AssessmentForm::items ? objects.size() : texts.size(); }
};

// Reads `body`; on failure returns nothing and sets `problem` to what is
// wrong, in words fit for the client ("the body is not JSON: ...").
std::optional<AssessmentRequest> read_assessment_request(std::string_view body, std::string& problem);

}  // namespace rehabcmg::cli::serve
