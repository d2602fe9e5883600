// Runs the grouping routine on a test record and keeps every output.
#pragma once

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
