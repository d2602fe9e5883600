#include "cli/pipeline.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/batch_grouper.h"
#include "cli/input_reader.h"
#include "cli/output_file.h"
#include "cli/parallel_file_reader.h"
#include "cli/progress.h"
#include "cli/standard_streams.h"
#include "cli/worker_pool.h"

namespace rehabcmg::cli {
namespace {

// Whether the file name ends with `suffix`, whatever the case of its letters.
bool ends_with(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  std::string end = name.substr(name.size() - suffix.size());
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
  return end == suffix;
}

// Starts the worker threads, or says why they cannot start.
WorkerPool start_workers(unsigned jobs) {
  try {
    return WorkerPool(jobs);
  } catch (const std::system_error& error) {
    throw std::runtime_error("cannot start " + std::to_string(jobs) + " grouping threads (" + error.what() +
                             "); try fewer with -j");
  }
}

}  // namespace

int group_batches(const GroupOptions& options, std::ostream& messages, bool progress_shown,
                  ShareSummaries* summaries, const std::function<bool()>& started,
                  const std::function<bool(const Batch&)>& grouped) {
  std::vector<Input> inputs;
  inputs.reserve(options.files.size());
  for (const std::string& file : options.files) {
    const bool table = options.table || (!options.xml && ends_with(file, ".csv"));
    inputs.push_back({file, !table && (options.xml || ends_with(file, ".xml")), table});
    if (file == "-") inputs.back().read = options.standard_input;
  }
  Progress progress(messages, progress_shown);
  ReaderLimits limits;
  limits.max_document = options.max_xml_bytes;
  InputReader reader(
      std::move(inputs), [&progress](const std::string& problem) { progress.note(problem); }, limits);
  reader.read_tables_with({options.delimiter, options.keep});
  const RowOptions rows{options.format, options.explain, options.keep, options.check || options.normalize_codes,
                        options.normalize_codes};
  // The same threads group the batches and copy the input files into memory.
  WorkerPool workers = start_workers(options.jobs);
  ParallelFileReader files(workers);
  reader.read_files_with([&files](int fd, std::uint64_t offset, char* into, std::size_t length) {
    return files.read_at(fd, offset, into, length);
  });
  // Three batches go round: while the workers group one, the one before is
  // handed on (its rows written) and the next is read. The grouper goes
  // before them: it waits for the batch it is grouping.
  Batch batches[3];
  BatchGrouper grouper(workers, reader.inputs(), rows, summaries);

  if (!started()) return 2;
  if (!options.quiet && !options.standard_input && reads_a_terminal(options.files)) {
    messages << waiting_note(options.table ? InputKind::table : options.xml ? InputKind::xml : InputKind::records)
             << std::flush;
  }

  std::uint64_t records = 0;
  CheckTally tally;
  Batch* grouping = &batches[0];
  Batch* reading = &batches[1];
  Batch* writing = &batches[2];
  bool more = reader.next(*grouping) == ReadOutcome::items;
  bool pending = false;  // `writing` holds a grouped batch not yet handed on
  while (more || pending) {
    if (more) grouper.start(*grouping);
    if (pending) {
      // A write that fails ends the run at once: the rest would fail too.
      if (!grouped(*writing)) return 2;
      records += writing->items.size();
      for (const CheckTally& share : writing->tallies) tally.add(share);
      progress.update(records, reader.bytes_read(), reader.known_size());
      pending = false;
    }
    if (!more) break;
    const bool next = reader.next(*reading) == ReadOutcome::items;
    grouper.wait();
    std::swap(writing, grouping);  // the grouped batch waits to be handed on
    std::swap(grouping, reading);  // the batch just read is grouped next
    pending = true;
    more = next;
  }
  progress.finish(records);
  if (rows.check) messages << "rehabcmg: " << summary(tally) << "\n" << std::flush;
  return reader.every_input_read() ? 0 : 1;
}

int group_inputs(const GroupOptions& options, std::ostream& messages, bool progress_shown) {
  if (const std::optional<std::string> input = input_that_is_output(options.files, options.output)) {
    if (options.writes_standard_output()) {
      messages << "rehabcmg: standard output is the input " << *input << "; write the rows to another file\n";
    } else {
      messages << "rehabcmg: the output file " << options.output << " is the input " << *input
               << "; write the rows to another file\n";
    }
    return 2;
  }
  OutputFile out;
  if (!out.open(options.output)) {
    messages << "rehabcmg: " << out.problem() << "\n";
    return 2;
  }
  auto written = [&out, &messages](std::string_view text) {
    if (out.write(text)) return true;
    messages << "rehabcmg: " << out.problem() << "\n";
    return false;
  };
  const int status = group_batches(
      options, messages, progress_shown, nullptr,
      [&] {
        std::string header;
        append_header(header, options.format, options.explain, options.keep,
                      options.check || options.normalize_codes);
        return written(header);
      },
      [&](const Batch& batch) {
        for (const std::string& text : batch.outputs) {
          if (!written(text)) return false;
        }
        return true;
      });
  if (status == 2) return 2;
  // A run that could not read every input leaves the file named with -o as
  // it was.
  if (!out.finish(status == 0)) {
    messages << "rehabcmg: " << out.problem() << "\n";
    return 2;
  }
  return status;
}

}  // namespace rehabcmg::cli
