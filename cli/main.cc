// rehabcmg: groups IRF-PAI assessments from files or standard input.
//
//   rehabcmg group [FILE...] [-o OUT] [--format csv|jsonl] [--xml] [--table]
//                  [--delimiter C] [--keep COL[,COL...]] [--explain] [--check]
//                  [--normalize-codes] [-j N]
//                  [--max-xml-bytes N] [--quiet]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/batch_grouper.h"
#include "cli/catalog_listing.h"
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

// Whether the file name ends with `suffix`, whatever the case of its letters.
bool ends_with(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  std::string end = name.substr(name.size() - suffix.size());
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
  return end == suffix;
}

// The cell delimiter of tables: one character, or "tab".
std::optional<char> delimiter_of(const std::string& text) {
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n') return std::nullopt;
  return text[0];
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

// The most threads -j starts: far more than any machine's cores, and few
// enough that asking for them cannot exhaust the system.
constexpr unsigned kMostJobs = 1024;

// Reads a whole number from `lowest` to `highest`; nothing for anything else
// (a sign, blanks, letters, an empty text, a number out of range).
std::optional<std::uint64_t> whole_number(const std::string& text, std::uint64_t lowest, std::uint64_t highest) {
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// With standard input, output or error closed, the first files the command
// opens would take their descriptors: an input file would be read again as
// "-", or the rows written into it. Each closed one is opened on /dev/null
// first: standard input reads as empty, and standard output read-only, so
// that rows written to it fail instead of vanishing.
bool open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", (fd == 2 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

// The temporary output file, removed should a signal end the run. Set only
// by the main thread; read by the signal handler, on any thread.
char temporary_path[PATH_MAX + 64];
volatile std::sig_atomic_t temporary_exists = 0;

extern "C" void remove_temporary_and_die(int signal_number) {
  if (temporary_exists != 0) ::unlink(temporary_path);
  // The handler was reset to the default on entry (SA_RESETHAND): once this
  // handler returns, the signal, raised again, ends the process as it would
  // have without the handler.
  ::raise(signal_number);
}

// Where the rows go: standard output, or the file named with -o. A regular
// file (or a name not yet taken) is written under a temporary name beside it
// and renamed over it only once the run succeeds, so that a run that fails
// or is stopped leaves the file as it was. Anything else (a device, a pipe)
// is written in place.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
    discard_temporary();
  }

  // Opens the output; "" or "-" is standard output. On failure, says why on
  // standard error and returns false.
  bool open(const std::string& name) {
    if (name.empty() || name == "-") {
      name_ = "standard output";
      fd_ = STDOUT_FILENO;
      return true;
    }
    name_ = name;
    std::string target = name;
    struct stat info;
    if (::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      // A link is left a link: the file it names is the one replaced.
      if (char* resolved = ::realpath(name.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
      }
    }
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
      fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ < 0) return fail();
      return true;
    }
    replaces_file_ = exists;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string temporary = folder + "." + base + ".rehabcmg-XXXXXX";
    if (temporary.size() >= sizeof temporary_path) {
      errno = ENAMETOOLONG;
      return fail();
    }
    std::memcpy(temporary_path, temporary.c_str(), temporary.size() + 1);
    install_signal_handlers();
    fd_ = ::mkostemp(temporary_path, O_CLOEXEC);
    if (fd_ < 0) return fail();
    temporary_exists = 1;
    target_ = target;
    // mkstemp makes the file private to its owner; the rows get the
    // permissions of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) return fail();
    return true;
  }

  // Writes all of `text`; on failure, says why on standard error and returns
  // false.
  bool write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return fail();
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Ends the output: with `keep`, the rows replace the file named with -o;
  // without, the temporary file goes. Returns false when the rows cannot be
  // kept, having said why.
  bool finish(bool keep) {
    if (!keep) {
      discard_temporary();
      return true;
    }
    if (temporary_exists == 0) return true;
    // Before a file that holds earlier rows is replaced, the new rows reach
    // the disk, so that a power cut just after the rename cannot leave an
    // empty or partial file where the earlier rows were.
    if (replaces_file_ && ::fsync(fd_) != 0) return fail();
    if (::close(fd_) != 0) {
      fd_ = -1;
      return fail();
    }
    fd_ = -1;
    if (::rename(temporary_path, target_.c_str()) != 0) return fail();
    temporary_exists = 0;
    return true;
  }

 private:
  bool fail() {
    std::fprintf(stderr, "rehabcmg: cannot write %s: %s\n", name_.c_str(), std::strerror(errno));
    return false;
  }

  static void discard_temporary() {
    if (temporary_exists == 0) return;
    ::unlink(temporary_path);
    temporary_exists = 0;
  }

  static void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction previous {};
      // A signal the caller ignores (nohup, a background job) stays ignored.
      if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
      ::sigaction(signal_number, &action, nullptr);
    }
  }

  int fd_ = -1;
  std::string name_;
  std::string target_;  // the file the temporary one replaces
  bool replaces_file_ = false;  // the target held a file before this run
};

// Identifies a regular file by device and inode, through links.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<FileIdentity> regular_file(const std::string& name, int fd_if_dash) {
  struct stat info;
  const int got = name == "-" ? ::fstat(fd_if_dash, &info) : ::stat(name.c_str(), &info);
  if (got != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// Rows written into one of the inputs would destroy it, or, appended to it,
// be read again without end. Returns the input that is also the output.
std::optional<std::string> input_that_is_output(const std::vector<std::string>& inputs, const std::string& output) {
  const std::optional<FileIdentity> out = regular_file(output.empty() ? "-" : output, STDOUT_FILENO);
  if (!out) return std::nullopt;
  for (const std::string& input : inputs) {
    const std::optional<FileIdentity> in = regular_file(input, STDIN_FILENO);
    if (in && in->device == out->device && in->inode == out->inode) return input;
  }
  return std::nullopt;
}

// Whether standard output and standard error are the same terminal, where a
// progress line would be drawn over the rows.
bool output_shares_the_terminal() {
  struct stat out;
  struct stat err;
  return ::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
         out.st_rdev == err.st_rdev;
}

struct GroupOptions {
  std::vector<std::string> files;
  std::string output;
  std::string format = "csv";
  bool xml = false;
  bool table = false;
  std::string delimiter = ",";
  std::vector<std::string> keep;
  bool explain = false;
  bool check = false;
  bool normalize_codes = false;
  std::string jobs;  // a whole number, checked by run
  std::string max_xml_bytes;  // the same
  bool quiet = false;
};

int run_group(const GroupOptions& options, unsigned jobs, std::size_t max_xml_bytes, char delimiter) {
  const std::vector<std::string> names = options.files.empty() ? std::vector<std::string>{"-"} : options.files;
  if (const std::optional<std::string> input = input_that_is_output(names, options.output)) {
    if (options.output.empty() || options.output == "-") {
      std::fprintf(stderr, "rehabcmg: standard output is the input %s; write the rows to another file\n",
                   input->c_str());
    } else {
      std::fprintf(stderr, "rehabcmg: the output file %s is the input %s; write the rows to another file\n",
                   options.output.c_str(), input->c_str());
    }
    return 2;
  }
  Output out;
  if (!out.open(options.output)) return 2;

  std::vector<rehabcmg::cli::Input> inputs;
  inputs.reserve(names.size());
  for (const std::string& file : names) {
    const bool table = options.table || (!options.xml && ends_with(file, ".csv"));
    inputs.push_back({file, !table && (options.xml || ends_with(file, ".xml")), table});
  }
  // The progress line goes to a terminal, but not to the one the rows go to.
  const bool to_stdout = options.output.empty() || options.output == "-";
  const bool terminal = !options.quiet && ::isatty(STDERR_FILENO) && !(to_stdout && output_shares_the_terminal());
  rehabcmg::cli::ReaderLimits limits;
  limits.max_document = max_xml_bytes;
  rehabcmg::cli::InputReader reader(
      std::move(inputs),
      [terminal](const std::string& problem) {
        // On a terminal the message replaces the progress line.
        std::fprintf(stderr, terminal ? "\rrehabcmg: %s\033[K\n" : "rehabcmg: %s\n", problem.c_str());
      },
      limits);
  reader.read_tables_with({delimiter, options.keep});
  const rehabcmg::cli::RowOptions rows{options.format == "jsonl" ? Format::jsonl : Format::csv, options.explain,
                                       options.keep, options.check || options.normalize_codes,
                                       options.normalize_codes};
  // The same threads group the batches and copy the input files into memory.
  WorkerPool workers = start_workers(jobs);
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
  rehabcmg::cli::append_header(header, rows.format, rows.explain, rows.kept, rows.check);
  if (!out.write(header)) return 2;

  std::uint64_t records = 0;
  rehabcmg::cli::CheckTally tally;
  Batch* grouping = &batches[0];
  Batch* reading = &batches[1];
  Batch* writing = &batches[2];
  bool more = reader.next(*grouping) == rehabcmg::cli::ReadOutcome::items;
  bool pending = false;  // `writing` holds rows not yet written
  while (more || pending) {
    if (more) grouper.start(*grouping);
    if (pending) {
      // A write that fails ends the run at once: the rest would fail too.
      for (const std::string& text : writing->outputs) {
        if (!out.write(text)) return 2;
      }
      records += writing->items.size();
      for (const rehabcmg::cli::CheckTally& share : writing->tallies) tally.add(share);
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
  if (rows.check) std::fprintf(stderr, "rehabcmg: %s\n", rehabcmg::cli::summary(tally).c_str());

  const int status = reader.every_input_read() ? 0 : 1;
  // A run that could not read every input leaves the file named with -o as
  // it was.
  if (!out.finish(status == 0)) return 2;
  return status;
}

int run(int argc, char** argv) {
  CLI::App app{"Groups inpatient rehabilitation assessments (IRF-PAI) into case-mix groups."};
  app.set_version_flag("--version", version_text());
  app.require_subcommand(1);

  GroupOptions options;
  CLI::App* group = app.add_subcommand(
      "group",
      "Group fixed-width records (one per line), XML assessments (files ending in .xml) and "
      "CSV tables (files ending in .csv: a header row naming the items, one row per assessment); "
      "one output row per record, document or table row, in input order.");
  group->add_option("files", options.files, "input files; none or - reads standard input");
  group->add_option("-o,--output", options.output, "write the rows to this file instead of standard output");
  group->add_option("--format", options.format, "csv (with a header) or jsonl")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  group->add_flag("--xml", options.xml, "read every input as one XML assessment");
  group->add_flag("--table", options.table, "read every input, standard input included, as a CSV table");
  group->add_option("--delimiter", options.delimiter, "the cell delimiter of tables: , (default), ; or tab")
      ->type_name("C");
  group->add_option("--keep", options.keep,
                    "copy these table columns into every output row, after source and line")
      ->allow_extra_args(false)
      ->type_name("COL[,COL...]");
  group->add_flag("--explain", options.explain,
                  "add the rule that gave the tier (single code, pair or conditional; table row "
                  "and codes) and the CMG table row that matched");
  group->add_flag("--check", options.check,
                  "add a warnings column: what in each assessment the grouper probably reads otherwise than "
                  "meant (codes not in the form their rule set compares or not read, dates, the impairment "
                  "group's place, unknown scores, XML items not read); a summary ends on standard error");
  group->add_flag("--normalize-codes", options.normalize_codes,
                  "group with every diagnosis code written in the form its rule set compares, each change "
                  "listed in the warnings column (implies --check); without it the grouping is unchanged");
  group->add_option("-j,--jobs", options.jobs,
                    "threads that group, 1 to " + std::to_string(kMostJobs) + " (default: all cores)")
      ->type_name("N");
  group->add_option("--max-xml-bytes", options.max_xml_bytes,
                    "the largest XML document read, 1 to " + std::to_string(REHABCMG_MAX_XML_BYTES) +
                        " bytes (default: " + std::to_string(REHABCMG_MAX_XML_BYTES) +
                        "); a larger one gets a row with return code 99")
      ->type_name("N");
  group->add_flag("-q,--quiet", options.quiet, "no progress line on standard error");
  CLI::App* items = app.add_subcommand(
      "items", "List the 66 items the grouper reads, as CSV: name, label, kind, record position and length, "
               "and where a table's value goes.");
  CLI::App* rule_sets = app.add_subcommand(
      "rule-sets", "List the rule sets, as CSV: version, discharge dates, code system, diagnosis fields "
                   "read, scoring.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& done) {
    return app.exit(done);
  } catch (const CLI::CallForVersion& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    // Usage errors end with status 2, whichever CLI11 would give.
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc > 1 && argv[1][0] != '-' && first != "group" && first != "items" && first != "rule-sets") {
      std::fprintf(stderr, "rehabcmg: unknown command '%s'; the commands are 'group', 'items' and 'rule-sets'\n",
                   argv[1]);
    } else {
      std::fprintf(stderr, "rehabcmg: %s\n", error.what());
    }
    std::fprintf(stderr, "Run with --help for more information.\n");
    return 2;
  }

  if (items->parsed() || rule_sets->parsed()) {
    const std::string text = items->parsed() ? rehabcmg::cli::items_csv() : rehabcmg::cli::rule_sets_csv();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 2;
  }

  unsigned jobs = std::min(std::max(1U, std::thread::hardware_concurrency()), kMostJobs);
  if (group->count("--jobs") > 0) {
    const std::optional<std::uint64_t> asked = whole_number(options.jobs, 1, kMostJobs);
    if (!asked) {
      std::fprintf(stderr, "rehabcmg: -j takes a whole number of threads from 1 to %u, not '%s'\n", kMostJobs,
                   options.jobs.c_str());
      return 2;
    }
    jobs = static_cast<unsigned>(*asked);
  }
  std::size_t max_xml_bytes = REHABCMG_MAX_XML_BYTES;
  if (group->count("--max-xml-bytes") > 0) {
    // The library's bound may be lowered, not raised.
    const std::optional<std::uint64_t> asked = whole_number(options.max_xml_bytes, 1, REHABCMG_MAX_XML_BYTES);
    if (!asked) {
      std::fprintf(stderr, "rehabcmg: --max-xml-bytes takes a whole number of bytes from 1 to %d, not '%s'\n",
                   REHABCMG_MAX_XML_BYTES, options.max_xml_bytes.c_str());
      return 2;
    }
    max_xml_bytes = static_cast<std::size_t>(*asked);
  }
  const std::optional<char> delimiter = delimiter_of(options.delimiter);
  if (!delimiter) {
    std::fprintf(stderr, "rehabcmg: --delimiter takes one character (such as ; or ,) or the word tab, not '%s'\n",
                 options.delimiter.c_str());
    return 2;
  }
  if (options.xml && options.table) {
    std::fprintf(stderr, "rehabcmg: --xml and --table cannot both be given\n");
    return 2;
  }
  // Each --keep names one column or several, separated by commas.
  std::vector<std::string> keep;
  for (const std::string& names : options.keep) {
    std::size_t start = 0;
    for (std::size_t comma = names.find(','); ; comma = names.find(',', start)) {
      keep.push_back(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  options.keep = keep;
  for (std::size_t i = 0; i < options.keep.size(); ++i) {
    const std::string& name = options.keep[i];
    if (name.empty() || rehabcmg::cli::is_output_column(name) ||
        std::find(options.keep.begin(), options.keep.begin() + static_cast<std::ptrdiff_t>(i), name) !=
            options.keep.begin() + static_cast<std::ptrdiff_t>(i)) {
      std::fprintf(stderr,
                   "rehabcmg: --keep '%s': a kept column needs a name of its own, not empty, not given twice "
                   "and not one of the output columns\n",
                   name.c_str());
      return 2;
    }
    if (options.format == "jsonl" && !rehabcmg::cli::is_utf8(name)) {
      // A JSON key is text: a name in another encoding could not be told
      // from another one.
      std::fprintf(stderr,
                   "rehabcmg: --keep '%s': in JSON Lines a kept column's name is a key, which must be valid "
                   "UTF-8\n",
                   name.c_str());
      return 2;
    }
  }
  return run_group(options, jobs, max_xml_bytes, *delimiter);
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_closed_standard_descriptors()) {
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
