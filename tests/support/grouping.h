// Runs the grouping routine on a test record and keeps every output.
#pragma once

#include <cstdint>
#include <string>

#include "src/grouper/grouping.h"
#include "tests/support/record_builder.h"

namespace rehabcmg::testing {

struct Grouped {
  std::int32_t code;
  GroupingOutputs out;
  GroupingTrace trace;
};

inline Grouped group(const std::string& record) {
  Grouped g{};
  g.code = cmg_400(RecordView{record}, g.out, &g.trace);
  return g;
}

inline Grouped group(const RecordBuilder& builder) { return group(builder.str()); }

// The same by the rules of another rule book than the library's.
inline Grouped group(const RuleBook& book, const std::string& record) {
  Grouped g{};
  g.code = cmg_400(book, RecordView{record}, g.out, &g.trace);
  return g;
}

}  // namespace rehabcmg::testing
