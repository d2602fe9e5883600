// The command line: the subcommands and their options, as --help shows them,
// parsed and checked into one structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

#include "cli/row_format.h"
#include "cli/serve/serve_options.h"

namespace CLI {
class App;
}

namespace rehabcmg::cli {

// The most threads -j starts: far more than any machine's cores, and few
// enough that asking for them cannot exhaust the system.
constexpr unsigned kMostJobs = 1024;

// What `rehabcmg group` was asked to do, every value checked.
struct GroupOptions {
  std::vector<std::string> files;  // the inputs, "-" standard input; {"-"} when none is named
  std::string output;              // -o; "" or "-" is standard output
  Format format = Format::csv;
  bool xml = false;                // every input is one XML assessment
  bool table = false;              // every input is a CSV table
  char delimiter = ',';
  KeptColumns keep;                // each name once, none an output column
  bool explain = false;
  bool check = false;
  bool normalize_codes = false;
  unsigned jobs = 1;               // 1 to kMostJobs
  std::size_t max_xml_bytes = 0;   // 1 to REHABCMG_MAX_XML_BYTES
  bool quiet = false;
  // Where the input named "-" is read from: standard input when not set, else
  // this function, as from read(2).
  std::function<ssize_t(char*, std::size_t)> standard_input = {};

  bool writes_standard_output() const { return output.empty() || output == "-"; }
};

// What `rehabcmg report` was asked to do: the inputs, read as `group` reads
// them (`input`, whose output and row options are unused), and the report.
struct ReportOptions {
  GroupOptions input;
  std::string html;            // -o: the HTML page; "" for none
  std::string json;            // --json: the summary JSON; "" for none, when html is given
  std::int64_t min_cell = 11;  // counts below it are hidden; 1 hides none
  std::string weights;         // --weights: the CMG relative weights, CSV; "" for none
  std::string title;           // --title; "" for the library's
  bool grouped = false;        // the inputs are rows that `group` wrote
};

// What --min-cell is when not given: the library's own default.
constexpr std::int64_t kDefaultMinCell = 11;

enum class Subcommand { group, report, items, rule_sets, serve };

struct Invocation {
  Subcommand subcommand;
  GroupOptions group;    // for Subcommand::group
  ReportOptions report;  // for Subcommand::report
  serve::ServeOptions serve = {};  // for Subcommand::serve
};

// The parsed command line, or the status the command ends with at once: 0
// once --help or --version has been written to `out`, 2 for a usage error,
// said on `err`.
struct Parsed {
  std::optional<Invocation> invocation;
  int status = 0;
};

Parsed parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The subcommands and their options, with the words --help shows: what
// parse_command_line parses, and what the manual page lists.
class CommandLine {
 public:
  CommandLine();
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  const CLI::App& app() const { return *app_; }
  Parsed parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

 private:
  // The values as given, checked by parse.
  struct Given {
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
    std::string jobs;
    std::string max_xml_bytes;
    bool quiet = false;
    std::string json;
    std::string min_cell;
    std::string weights;
    std::string title;
    bool grouped = false;
    // serve
    std::string listen = "127.0.0.1";
    std::string port = "8080";
    std::string token_file;
    std::string threads;
    std::string max_body;
    std::string max_upload;
    std::string max_header;
    std::string max_connections;
    std::string max_streams;
    std::string request_timeout;
    std::string idle_timeout;
    std::string grace;
    std::string cors_origin;
  };
  static void add_reading_options(CLI::App& sub, Given& g);
  static void add_running_options(CLI::App& sub, Given& g, const std::string& oversized);
  // The options common to group and report, checked, from subcommand `sub`.
  std::optional<GroupOptions> checked_input(const CLI::App& sub, std::ostream& err) const;
  Parsed checked_group(std::ostream& err) const;
  Parsed checked_report(std::ostream& err) const;
  Parsed checked_serve(std::ostream& err) const;

  Given given_;
  std::unique_ptr<CLI::App> app_;
  CLI::App* group_;
  CLI::App* report_;
  CLI::App* items_;
  CLI::App* rule_sets_;
  CLI::App* serve_;
};

// What --version prints.
std::string version_text();

}  // namespace rehabcmg::cli
