// The command's checks (--check): each assessment's warnings, gathered in a
// buffer that one thread reuses, and the tally of a run that ends it with a
// summary line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "src/checks/warning_list.h"

namespace rehabcmg::cli {

// Runs group(list), which checks and groups one assessment into a warning
// list, and returns its return code, with `warnings` set to the warnings in
// `buffer`. An XML document may have more than the buffer holds: it is then
// checked again with room for all, so that no warning is lost.
template <typename Group>
std::int32_t with_warnings(std::vector<rehabcmg_warning>& buffer, std::span<const rehabcmg_warning>& warnings,
                           Group group) {
  if (buffer.size() < REHABCMG_MAX_WARNINGS) buffer.resize(REHABCMG_MAX_WARNINGS);
  checks::WarningList list(buffer.data(), buffer.size());
  std::int32_t code = group(list);
  std::size_t count = list.count();
  if (count > buffer.size()) {
    buffer.resize(count);
    checks::WarningList again(buffer.data(), buffer.size());
    code = group(again);
    count = again.count();
  }
  warnings = std::span<const rehabcmg_warning>(buffer.data(), count);
  return code;
}

// How many assessments were checked, how many of them have warnings, and how
// many warnings there are of each kind.
struct CheckTally {
  std::uint64_t checked = 0;
  std::uint64_t with_warnings = 0;
  std::array<std::uint64_t, std::size(checks::kKinds)> by_kind{};

  void add(std::span<const rehabcmg_warning> warnings);
  void add(const CheckTally& other);
};

// "checked 10 assessments: 3 with warnings; code form 4, code not read 1", the
// kinds most frequent first.
std::string summary(const CheckTally& tally);

}  // namespace rehabcmg::cli
