// `rehabcmg group` from end to end: reads the inputs in batches, groups each
// batch on the worker threads and writes its rows, in input order.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace rehabcmg::cli {

// Groups the inputs of `options` into its output. Problems with the inputs,
// the progress line (when `progress_shown`), the note that standard input is
// a terminal and the --check summary go to `messages`.
//
// Returns the exit status: 0 when every input was read, 1 when one could not
// be (the others are grouped; the file named with -o is then left as it was),
// 2 when the output cannot be written or is one of the inputs. Throws
// std::runtime_error when the threads cannot start.
int group_inputs(const GroupOptions& options, std::ostream& messages, bool progress_shown);

}  // namespace rehabcmg::cli
