// `rehabcmg report` from end to end: the inputs read and grouped as `group`
// reads and groups them, counted into the library's summary instead of
// written as rows, and the summary written as JSON and as an HTML page.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace rehabcmg::cli {

// Counts the inputs of `options` and writes the report. Problems, the
// progress line (when `progress_shown`) and the --check summary go to
// `messages`.
//
// Returns the exit status: 0 when every input was read and the report
// written; 1 when an input could not be read (nothing is written then, and
// the files named with -o and --json are left as they were); 2 for a weights
// file that cannot be used, an output that cannot be written or is one of the
// inputs. Throws std::runtime_error when the threads cannot start.
int report_inputs(const ReportOptions& options, std::ostream& messages, bool progress_shown);

}  // namespace rehabcmg::cli
