/*
 * Runs a streamed request on the grouping thread. run_batch picks rows or a report, and each hands
 * the request's options to group_batches. For every batch, its return codes go to the metrics and
 * its size to the pipe's assessment count. Rows are written into the pipe batch by batch, with the
 * header only before the first; a report is written whole once every batch is counted. The
 * reader's messages become the problem passed to finish, and an exception ends the pipe with
 * status 2.
 */
#include "cli/serve/batch_work.h"

#include <exception>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include "cli/pipeline.h"
#include "cli/share_summaries.h"
#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::cli::serve {
namespace {

// What the reader said, each line without the command's name before it.
std::string problems_of(const std::string& said) {
  std::string problems;
  std::istringstream lines(said);
  std::string line;
  constexpr std::string_view kName = "rehabcmg: ";
  while (std::getline(lines, line)) {
    // rfind with position 0 tests only for a prefix and does not search the rest of the line.
    if (line.rfind(kName, 0) == 0) line.erase(0, kName.size());
    // The --check summary line is no problem of the input.
    if (line.rfind("checked ", 0) == 0) continue;
    if (!problems.empty()) problems += "; ";
    problems += line;
  }
  return problems;
}

void count_codes(const Batch& batch, Metrics& metrics) {
  // The per-share tallies are summed first, so the metrics get one call per code for each batch;
  // Metrics::assessments skips the zeros.
  std::array<std::uint64_t, 100> codes{};
  for (const auto& share : batch.return_codes) {
    for (std::size_t code = 0; code < share.size(); ++code) codes[code] += share[code];
  }
  for (std::size_t code = 0; code < codes.size(); ++code) metrics.assessments(static_cast<unsigned>(code), codes[code]);
}

// The summary as the library writes it.
std::string summary_text(const rehabcmg_summary* summary, const BatchRequest& request) {
  const char* title = request.title.c_str();
  const std::int64_t length = request.report_html
                                  ? rehabcmg_summary_html(summary, request.min_cell, title, nullptr, 0)
                                  : rehabcmg_summary_json(summary, request.min_cell, nullptr, 0);
  // A negative length from the sizing call is taken as a failed allocation, which run_batch
  // reports in its own words.
  if (length < 0) throw std::bad_alloc();
  // One byte longer than the length; that last byte is overwritten below with the line end.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  if (request.report_html) {
    rehabcmg_summary_html(summary, request.min_cell, title, text.data(), text.size());
  } else {
    rehabcmg_summary_json(summary, request.min_cell, text.data(), text.size());
  }
  text.back() = '\n';
  return text;
}

int group_rows(BodyPipe& pipe, const BatchRequest& request, Metrics& metrics, std::ostream& messages) {
  const GroupOptions& options = request.input;
  std::string header;
  // Check columns are asked for when either check or normalize_codes is on, the same rule
  // assessment_rows uses.
  append_header(header, options.format, options.explain, options.keep, options.check || options.normalize_codes);
  bool header_sent = false;
  const int status = group_batches(
      options, messages, false, nullptr, [] { return true; },
      [&](const Batch& batch) {
        count_codes(batch, metrics);
        pipe.assessments += batch.items.size();
        std::string part;
        // Only the first batch carries the header, so a body of many batches still has just one.
        if (!header_sent) part = header;
        header_sent = true;
        for (const std::string& text : batch.outputs) part += text;
        // The pipe's answer, false once the request is abandoned, is what this callback gives back
        // to group_batches.
        return pipe.write(std::move(part));
      });
  // No rows: the header alone, once the whole body is known to be read.
  if (status == 0 && !header_sent && !header.empty() && !pipe.write(header)) return 2;
  return status;
}

int count_report(BodyPipe& pipe, const BatchRequest& request, Metrics& metrics, std::ostream& messages) {
  ShareSummaries summaries(nullptr);
  const int status = group_batches(
      request.input, messages, false, &summaries, [] { return true; },
      [&](const Batch& batch) {
        count_codes(batch, metrics);
        pipe.assessments += batch.items.size();
        return true;
      });
  // When the input could not be read, no report is written; the status and the messages still
  // reach finish.
  if (status != 0) return status;
  const SummaryPointer whole = summaries.merged();
  // A failed write means the request was abandoned, which status 2 stands for.
  return pipe.write(summary_text(whole.get(), request)) ? 0 : 2;
}

}  // namespace

void run_batch(BodyPipe& pipe, const BatchRequest& request, Metrics& metrics) {
  std::ostringstream messages;
  int status = 2;
  std::string problem;
  try {
    status = request.report ? count_report(pipe, request, metrics, messages)
                            : group_rows(pipe, request, metrics, messages);
    // Reached only if the grouping returns; after an exception, the problem is the exception's own
    // words.
    problem = problems_of(messages.str());
  } catch (const std::bad_alloc&) {
    problem = "not enough memory to group the body";
  } catch (const std::exception& error) {
    problem = error.what();
  } catch (...) {
    problem = "unexpected error";
  }
  pipe.finish(status, std::move(problem));
}

}  // namespace rehabcmg::cli::serve
