// What the service publishes of the library: its items, its rule sets, its
// versions and an example assessment, as JSON texts made once at start.
#pragma once

#include <string>

namespace rehabcmg::cli::serve {

std::string items_json();      // {"items":[{"name",...}, ...]}, the fields of `rehabcmg items`
std::string rule_sets_json();  // {"rule_sets":[...]}, the fields of `rehabcmg rule-sets`
std::string version_json();    // {"release", "library_version", "rule_sets"}
// {"items": {...}, "record": "...", "xml": "..."}: the first assessment of
// the bundled examples as an item object (the first row of the example
// table), as a record and as an XML document.
std::string example_json();

}  // namespace rehabcmg::cli::serve
