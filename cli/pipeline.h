// `rehabcmg group` from end to end: reads the inputs in batches, groups each
// batch on the worker threads and writes its rows, in input order.
#pragma once

#include <functional>
#include <ostream>

#include "cli/input_reader.h"
#include "cli/options.h"
#include "cli/share_summaries.h"

namespace rehabcmg::cli {

// Reads the inputs of `options` (-o, --format, --keep and --explain aside) in
// batches and groups each batch on the worker threads, what `group` and
// `report` share. `started` is called once the threads run and before the
// first read; each grouped batch is then handed to `grouped`, in input order.
// With `summaries`, the batches' rows are counted there instead of written to
// each batch's outputs. Problems with the inputs, the progress line, the note
// that standard input is a terminal and the --check summary go to `messages`.
//
// Returns 0 when every input was read, 1 when one could not be (the others
// are grouped), 2 as soon as `started` or `grouped` returns false. Throws
// std::runtime_error when the threads cannot start.
int group_batches(const GroupOptions& options, std::ostream& messages, bool progress_shown,
                  ShareSummaries* summaries, const std::function<bool()>& started,
                  const std::function<bool(const Batch&)>& grouped);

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
