// `rehabcmg serve`: listens, accepts within the connection limit, answers on
// its threads, and stops on SIGTERM or SIGINT once the requests in flight are
// answered or the grace period is over.
#pragma once

#include <ostream>

#include "cli/serve/serve_options.h"

namespace rehabcmg::cli::serve {

// Serves until stopped. What it says at start (the address, whether a token
// is needed), the access log and its problems go to `messages`.
// Returns the exit status: 0 stopped by a signal, 2 when it cannot start.
int serve(const ServeOptions& options, std::ostream& messages);

}  // namespace rehabcmg::cli::serve
