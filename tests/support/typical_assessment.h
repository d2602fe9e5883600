// The typical assessment of the tests, stated once: a stroke patient
// (impairment group 01.1) born 1950-03-02, admitted 2019-11-01 and discharged
// 2019-11-15, every Section GG item 04 with bladder 2 and bowel 1 (motor score
// 64 + 3 + 3 = 70) and one tier-B comorbidity, J38.01. It groups to B0102 at
// age 69 under rule set 4.00.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/caller_buffers.h"
#include "tests/support/record_builder.h"

namespace rehabcmg::testing {

struct ItemValue {
  std::string_view element;
  std::string value;
};

// Its items in record order, each value as it is written by hand: no longer
// than it needs to be. `section_gg_value` goes to all sixteen Section GG items.
inline std::vector<ItemValue> typical_items(std::string_view section_gg_value = "04") {
  std::vector<ItemValue> items = {
      {"ASMT_SYS_CD", "IRF-PAI"}, {"TRANS_TYPE_CD", "1"}, {"R6", "19500302"}, {"R12", "20191101"},
      {"R21A", "  01.1"},         {"R24A", "J38.01^^"},   {"R40", "20191115"}};
  for (const char* item : kSectionGgItems) items.push_back({item, std::string(section_gg_value)});
  items.push_back({"H0350", "2"});
  items.push_back({"H0400", "1"});
  return items;
}

// The typical assessment as a fixed-width record.
inline RecordBuilder typical_record() {
  RecordBuilder b;
  for (const ItemValue& item : typical_items()) b.set(item.element, item.value);
  return b;
}

// Its items as the child elements of an ASSESSMENT element, one <ITEM>value</ITEM>
// each, the texts as short as the values.
inline std::string typical_item_elements(std::string_view section_gg_value = "04") {
  std::string elements;
  for (const ItemValue& item : typical_items(section_gg_value)) {
    elements += "<" + std::string(item.element) + ">" + item.value + "</" + std::string(item.element) + ">";
  }
  return elements;
}

// The outputs of the typical assessment, through any of the grouping functions.
inline void expect_typical_outputs(const Buffers& out) {
  EXPECT_STREQ(out.result, "B0102");
  EXPECT_EQ(out.return_code, REHABCMG_GROUPED);
  EXPECT_STREQ(out.motor_score, "70");
  EXPECT_EQ(out.cognitive_score, 0);
  EXPECT_EQ(out.age, 69);
  EXPECT_STREQ(out.grouper_version, "4.00");
  EXPECT_STREQ(out.library_version, "4.00");
}

}  // namespace rehabcmg::testing
