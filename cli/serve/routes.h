// What the service answers at each path: which routes there are, which
// methods each takes, and the answers of the routes whose request is read
// whole (everything but the streamed batch and report).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/serve/batch_work.h"
#include "cli/serve/metrics.h"
#include "cli/serve/server_state.h"

namespace rehabcmg::cli::serve {

// How a route's request body is read.
enum class BodyUse { none, whole, streamed };

struct RouteInfo {
  Route route = Route::other;
  const char* methods = "";  // as the Allow header lists them
  BodyUse body = BodyUse::none;
  bool needs_token = true;   // when the server has an access token
};

// The route of `path` (without its query); Route::other when there is none.
RouteInfo route_of(std::string_view path);

struct Answer {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::uint64_t assessments = 0;  // assessments the answer holds, for the log
};

// {"error":"..."} with `status`.
Answer error_answer(unsigned status, std::string_view message);

// The answer of a route read whole: `method` "GET" or "POST", `body` the
// request's body.
Answer whole_answer(Route route, std::string_view body, ServerState& state);

// The streamed request that `target`'s query asks for: its options read as
// the command reads its own, with `problem` set (and nothing returned) when
// they cannot be used.
std::optional<BatchRequest> batch_request(Route route, std::string_view query, const ServeOptions& options,
                                          std::string& problem);

}  // namespace rehabcmg::cli::serve
