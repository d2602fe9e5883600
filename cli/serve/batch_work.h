// The grouping of a streamed request, on a thread of its own: the body read
// from the pipe as `rehabcmg group` reads standard input, and the rows, or the
// report, written back into it.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "cli/serve/body_pipe.h"
#include "cli/serve/metrics.h"

namespace rehabcmg::cli::serve {

struct BatchRequest {
  GroupOptions input;  // files {"-"}; the input kind, the row options and the jobs
  bool report = false;       // a report instead of rows
  bool report_html = true;   // the report's HTML page, or its summary JSON
  std::int64_t min_cell = 11;
  std::string title;
};

// Groups the body and writes the rows, or counts it and writes the report,
// then finishes the pipe. Catches everything: what goes wrong ends the pipe
// with status 2 and says why.
void run_batch(BodyPipe& pipe, const BatchRequest& request, Metrics& metrics);

}  // namespace rehabcmg::cli::serve
