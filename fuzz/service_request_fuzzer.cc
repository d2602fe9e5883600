// The service's reading of a JSON request body and its answer, on arbitrary
// bytes: read_assessment_request either refuses the body with a problem to
// show or gives the assessments, and then each action's answer is JSON that
// parses, holds exactly one row per assessment, each with a return code the
// grouper gives and a message, and counts each row's return code once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/serve/assessment_request.h"
#include "cli/serve/assessment_rows.h"

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "service_request_fuzzer: %s\n", what);
    std::abort();
  }
}

bool known_code(std::int64_t code) {
  return code == 0 || code == 1 || code == 2 || code == 3 || code == 5 || code == 6 || code == 7 || code == 9 ||
         code == 99;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rehabcmg::cli::serve;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const std::optional<AssessmentRequest> request = read_assessment_request(body, problem);
  if (!request) {
    require(!problem.empty(), "a refused body has no problem said");
    return 0;
  }
  for (const Action action : {Action::group, Action::explain, Action::check}) {
    ReturnCodeCounts counts{};
    const std::string answer = assessment_rows(*request, action, counts);
    const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    require(!parsed.is_discarded(), "the answer is not JSON");
    const nlohmann::json& rows = parsed.at("results");
    require(rows.size() == request->size(), "not one row per assessment");
    ReturnCodeCounts seen{};
    for (const nlohmann::json& row : rows) {
      const std::int64_t code = row.at("return_code").get<std::int64_t>();
      require(known_code(code), "a return code the grouper does not give");
      require(row.at("message").is_string(), "a row without its message");
      require((action == Action::explain) == row.contains("tier_rule"), "explain's fields where not asked");
      require((action == Action::check || request->normalize_codes) == row.contains("warnings"),
              "check's warnings where not asked");
      ++seen[static_cast<std::size_t>(code)];
    }
    require(seen == counts, "return codes counted otherwise than the rows give them");
  }
  return 0;
}
