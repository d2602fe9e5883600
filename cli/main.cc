// rehabcmg: groups IRF-PAI assessments from files or standard input.
//
//   rehabcmg group [FILE...] [-o OUT] [--format csv|jsonl] [--xml] [--explain] [-j N] [--quiet]
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/batch_grouper.h"
#include "cli/input_reader.h"
#include "cli/parallel_file_reader.h"
#include "cli/row_format.h"
#include "cli/worker_pool.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/grouping.h"
#include "rehabcmg/rehabcmg.h"

namespace {

using rehabcmg::cli::Batch;
using rehabcmg::cli::Format;
using rehabcmg::cli::WorkerPool;

bool ends_with_xml(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
  return end == ".xml";
}

std::string version_text() {
  std::string text = std::string("rehabcmg ") + rehabcmg_version() + "\ngrouping rules " +
                     std::string(rehabcmg::kLibraryVersion) + "; rule sets";
  for (const rehabcmg::DateBand& band : rehabcmg::date_bands) {
    text += " " + std::string(band.version);
  }
  return text;
}

// Reports progress on standard error, at most a few times a second.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown), start_(Clock::now()), last_(start_) {}

  void update(std::uint64_t records, std::uint64_t bytes_read, std::uint64_t known_size) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%llu records, %.0f records/s", static_cast<unsigned long long>(records),
                 seconds > 0 ? static_cast<double>(records) / seconds : 0.0);
    if (known_size > 0) {
      std::fprintf(stderr, ", %.0f%% of input read",
                   100.0 * static_cast<double>(std::min(bytes_read, known_size)) / static_cast<double>(known_size));
    }
    std::fprintf(stderr, "\033[K");
  }

  void finish(std::uint64_t records) {
    if (!shown_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "\r%llu records in %.2f s\033[K\n", static_cast<unsigned long long>(records), seconds);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  Clock::time_point start_;
  Clock::time_point last_;
};

// Starts the worker threads, or says why they cannot start.
WorkerPool start_workers(unsigned jobs) {
  try {
    return WorkerPool(jobs);
  } catch (const std::system_error& error) {
    throw std::runtime_error("cannot start " + std::to_string(jobs) + " grouping threads (" +
                             error.what() + "); try fewer with -j");
  }
}

struct GroupOptions {
  std::vector<std::string> files;
  std::string output;
  std::string format = "csv";
  bool xml = false;
  bool explain = false;
  unsigned jobs = 0;
  bool quiet = false;
};

int run_group(const GroupOptions& options) {
  std::FILE* out = stdout;
  if (!options.output.empty() && options.output != "-") {
    out = std::fopen(options.output.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "rehabcmg: cannot write %s: %s\n", options.output.c_str(), std::strerror(errno));
      return 2;
    }
  }
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  std::vector<rehabcmg::cli::Input> inputs;
  for (const std::string& file : options.files.empty() ? std::vector<std::string>{"-"} : options.files) {
    inputs.push_back({file, options.xml || ends_with_xml(file)});
  }
  const bool terminal = !options.quiet && ::isatty(STDERR_FILENO);
  rehabcmg::cli::InputReader reader(std::move(inputs), [terminal](const std::string& problem) {
    // On a terminal the message replaces the progress line.
    std::fprintf(stderr, terminal ? "\rrehabcmg: %s\033[K\n" : "rehabcmg: %s\n", problem.c_str());
  });
  const rehabcmg::cli::RowOptions rows{options.format == "jsonl" ? Format::jsonl : Format::csv,
                                       options.explain};
  // The same threads group the batches and copy the input files into memory.
  WorkerPool workers = start_workers(options.jobs != 0 ? options.jobs
                                                       : std::max(1U, std::thread::hardware_concurrency()));
  rehabcmg::cli::ParallelFileReader files(workers);
  reader.read_files_with([&files](int fd, std::uint64_t offset, char* into, std::size_t length) {
    return files.read_at(fd, offset, into, length);
  });
  // Three batches go round: while the workers group one, the rows of the one
  // before are written and the next is read. The grouper goes before them: it
  // waits for the batch it is grouping.
  Batch batches[3];
  rehabcmg::cli::BatchGrouper grouper(workers, reader.inputs(), rows);
  Progress progress(terminal);

  std::string header;
  rehabcmg::cli::append_header(header, rows.format, rows.explain);
  std::fwrite(header.data(), 1, header.size(), out);

  std::uint64_t records = 0;
  Batch* grouping = &batches[0];
  Batch* reading = &batches[1];
  Batch* writing = &batches[2];
  bool more = reader.next(*grouping) == rehabcmg::cli::ReadOutcome::items;
  bool pending = false;  // `writing` holds rows not yet written
  while (more || pending) {
    if (more) grouper.start(*grouping);
    if (pending) {
      for (const std::string& text : writing->outputs) std::fwrite(text.data(), 1, text.size(), out);
      records += writing->items.size();
      progress.update(records, reader.bytes_read(), reader.known_size());
      pending = false;
    }
    if (!more) break;
    const bool next = reader.next(*reading) == rehabcmg::cli::ReadOutcome::items;
    grouper.wait();
    std::swap(writing, grouping);  // the grouped batch waits to be written
    std::swap(grouping, reading);  // the batch just read is grouped next
    pending = true;
    more = next;
  }
  progress.finish(records);

  const bool written = std::fflush(out) == 0 && !std::ferror(out) && (out == stdout || std::fclose(out) == 0);
  if (!written) {
    std::fprintf(stderr, "rehabcmg: cannot write %s\n", options.output.empty() ? "standard output" : options.output.c_str());
    return 2;
  }
  return reader.every_input_read() ? 0 : 1;
}

int run(int argc, char** argv) {
  CLI::App app{"Groups inpatient rehabilitation assessments (IRF-PAI) into case-mix groups."};
  app.set_version_flag("--version", version_text());
  app.require_subcommand(1);

  GroupOptions options;
  CLI::App* group = app.add_subcommand(
      "group",
      "Group fixed-width records (one per line) and XML assessments (files ending in .xml); "
      "one output row per record, in input order.");
  group->add_option("files", options.files, "input files; none or - reads standard input");
  group->add_option("-o,--output", options.output, "write the rows to this file instead of standard output");
  group->add_option("--format", options.format, "csv (with a header) or jsonl")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  group->add_flag("--xml", options.xml, "read every input as one XML assessment");
  group->add_flag("--explain", options.explain,
                  "add the rule that gave the tier (single code, pair or conditional; table row "
                  "and codes) and the CMG table row that matched");
  group->add_option("-j,--jobs", options.jobs, "threads that group (default: all cores)")
      ->check(CLI::PositiveNumber);
  group->add_flag("-q,--quiet", options.quiet, "no progress line on standard error");

  CLI11_PARSE(app, argc, argv);
  return run_group(options);
}

}  // namespace

int main(int argc, char** argv) {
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
