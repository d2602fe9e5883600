// rehabcmg: groups IRF-PAI assessments from files or standard input.
//
//   rehabcmg group [FILE...] [-o OUT] [--format csv|jsonl] [--xml] [--table]
//                  [--delimiter C] [--keep COL[,COL...]] [--explain] [--check]
//                  [--normalize-codes] [-j N]
//                  [--max-xml-bytes N] [--quiet]
//   rehabcmg report [FILE...] [-o REPORT.html] [--json SUMMARY.json] [--min-cell N]
//                   [--weights WEIGHTS.csv] [--title TEXT] and group's input options
//   rehabcmg items
//   rehabcmg rule-sets
//   rehabcmg serve [--listen ADDRESS] [--port N] [--token-file FILE] and the limits
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "cli/catalog_listing.h"
#include "cli/options.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/serve/server.h"
#include "cli/standard_streams.h"

namespace {

int run(int argc, char** argv) {
  const rehabcmg::cli::Parsed parsed = rehabcmg::cli::parse_command_line(argc, argv, std::cout, std::cerr);
  if (!parsed.invocation) return std::cout.flush() ? parsed.status : 2;
  const rehabcmg::cli::Invocation& invocation = *parsed.invocation;
  if (invocation.subcommand == rehabcmg::cli::Subcommand::report) {
    const rehabcmg::cli::ReportOptions& options = invocation.report;
    // The JSON goes to standard output when no file is named for it.
    const bool to_standard_output = options.html.empty() && options.json.empty();
    return rehabcmg::cli::report_inputs(
        options, std::cerr, rehabcmg::cli::progress_is_shown(options.input.quiet, to_standard_output));
  }
  if (invocation.subcommand == rehabcmg::cli::Subcommand::serve) {
    return rehabcmg::cli::serve::serve(invocation.serve, std::cerr);
  }
  if (invocation.subcommand != rehabcmg::cli::Subcommand::group) {
    const std::string text = invocation.subcommand == rehabcmg::cli::Subcommand::items
                                 ? rehabcmg::cli::items_csv()
                                 : rehabcmg::cli::rule_sets_csv();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 2;
  }
  const rehabcmg::cli::GroupOptions& options = invocation.group;
  return rehabcmg::cli::group_inputs(
      options, std::cerr,
      rehabcmg::cli::progress_is_shown(options.quiet, options.writes_standard_output()));
}

}  // namespace

int main(int argc, char** argv) {
  if (!rehabcmg::cli::open_closed_standard_descriptors()) {
    // Nothing can be said: standard error may be what is missing.
    return 2;
  }
  // What cannot be handled where it happens (no memory, no thread to start)
  // ends the command with a message instead of an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rehabcmg: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "rehabcmg: unexpected error\n");
  }
  return 2;
}
