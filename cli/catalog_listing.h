// The command's `items` and `rule-sets`: what the library reads and groups by,
// as CSV tables, from the lists the library publishes.
#pragma once

#include <string>

namespace rehabcmg::cli {

// name,label,kind,position,length,value_position,value_length: one row per
// item, in record order.
std::string items_csv();

// version,first_discharge,last_discharge,code_system,diagnosis_fields,
// caret_ends_list,scoring: one row per rule set, oldest first; the newest has
// no last discharge date.
std::string rule_sets_csv();

}  // namespace rehabcmg::cli
