// The answer to a request to group, explain or check assessments: one row per
// assessment, each the row `rehabcmg group --format jsonl` writes for it (with
// --explain or --check), gathered as {"results":[...]}.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cli/serve/assessment_request.h"

namespace rehabcmg::cli::serve {

enum class Action { group, explain, check };

// How many assessments got each return code (0 to 99).
using ReturnCodeCounts = std::array<std::uint64_t, 100>;

// The answer's JSON; `counts` receives the return codes.
std::string assessment_rows(const AssessmentRequest& request, Action action, ReturnCodeCounts& counts);

}  // namespace rehabcmg::cli::serve
