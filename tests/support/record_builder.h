// Builds fixed-width assessment records for tests: a blank record of the
// grouped length with values put at the positions of their XML element names.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "src/grouper/record.h"
#include "src/grouper/record_layout.h"
#include "src/grouper/field_index.h"

namespace rehabcmg::testing {

class RecordBuilder {
 public:
  explicit RecordBuilder(std::size_t length = kGroupedLength) : text_(length, ' ') {}

  // Writes `value` at the element's first position, as field_put does: as many
  // characters as the value has, running on past the field if it is longer.
  RecordBuilder& set(std::string_view element, std::string_view value) {
    const FieldLayout* field = find_field(element);
    if (field == nullptr) throw std::invalid_argument("unknown element " + std::string(element));
    return put(field->position, value);
  }

  RecordBuilder& put(int position, std::string_view value) {
    const std::size_t end = static_cast<std::size_t>(position - 1) + value.size();
    if (end > text_.size()) text_.resize(end, ' ');
    text_.replace(static_cast<std::size_t>(position - 1), value.size(), value);
    return *this;
  }

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// A record that passes screening: identity, an ordinary birth and admission
// date, the given discharge date and impairment group.
inline RecordBuilder grouped_record(std::string_view discharge, std::string_view impairment_group) {
  RecordBuilder b;
  b.set("ASMT_SYS_CD", "IRF-PAI")
      .set("TRANS_TYPE_CD", "1")
      .set("R6", "19500302")
      .set("R12", std::string(discharge.substr(0, 6)) + "01")
      .set("R40", discharge)
      .set("R21A", "  " + std::string(impairment_group));
  return b;
}

// The sixteen Section GG admission items, in scoring order.
inline constexpr const char* kSectionGgItems[16] = {
    "GG0130A1", "GG0130B1", "GG0130C1", "GG0130E1", "GG0130F1", "GG0130G1",
    "GG0130H1", "GG0170B1", "GG0170C1", "GG0170D1", "GG0170E1", "GG0170F1",
    "GG0170I1", "GG0170J1", "GG0170K1", "GG0170M1"};

// The twelve weighted admission motor items and the five cognitive items.
inline constexpr const char* kMotorItems[12] = {"R39AA", "R39BA", "R39CA", "R39DA",
                                                "R39EA", "R39FA", "R39GA", "R39HA",
                                                "R39IA", "R39JA", "R39LA", "R39MA"};
inline constexpr const char* kCognitiveItems[5] = {"R39NA", "R39OA", "R39PA", "R39QA", "R39RA"};

}  // namespace rehabcmg::testing
