// The checks of an XML assessment's elements: items the document holds but the
// grouper does not read as the writer probably meant.
#pragma once

#include <string_view>

#include "src/checks/warning_list.h"

namespace tinyxml2 {
class XMLElement;
}

namespace rehabcmg::xml_input {

// Adds to `list` the warnings about the items under `assessment`: elements
// named as an item except for their case, items deeper than its children, an
// item given twice, a value longer than its item's positions. `record` is the
// record built from the document.
void check_items(const tinyxml2::XMLElement& assessment, std::string_view record, checks::WarningList& list);

}  // namespace rehabcmg::xml_input
