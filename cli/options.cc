/*
 * Turns the command line into an Invocation for group, report, items, rule-sets or serve.
 * CommandLine builds one CLI11 App whose subcommands all bind their options into the single Given
 * struct; numbers are taken as text and only checked after parsing, so the bounds and messages are
 * the command's own. parse runs CLI11, answers help, version and parse errors itself, then hands
 * over to checked_group, checked_report or checked_serve, which copy Given into option structs and
 * check them. checked_input does the part that group and report share. Every refusal is written to
 * err and gives status 2 with no invocation.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>

#include "rehabcmg/rehabcmg.h"
#include "src/grouper/date_bands.h"
#include "src/grouper/grouping.h"

namespace rehabcmg::cli {
namespace {

// The cell delimiter of tables: one character, or "tab".
std::optional<char> delimiter_of(const std::string& text) {
  // "tab" and the two characters backslash-t both give a tab; anything else must be exactly one
  // character. A double quote, CR and LF are refused because in a CSV table they already mark
  // quoting and the end of a row.
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n') return std::nullopt;
  return text[0];
}

// Reads a whole number from `lowest` to `highest`; nothing for anything else
// (a sign, blanks, letters, an empty text, a number out of range).
std::optional<std::uint64_t> whole_number(const std::string& text, std::uint64_t lowest, std::uint64_t highest) {
  // from_chars takes no sign and no leading blank, and it reports overflow as an error; stop must
  // reach the end, so "4x" is refused. With the bounds 1 to 256, "12" gives 12, "300" gives
  // nothing and "08" gives 8.
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// Each --keep names one column or several, separated by commas.
KeptColumns split_at_commas(const std::vector<std::string>& given) {
  KeptColumns names;
  for (const std::string& text : given) {
    std::size_t start = 0;
    // Each comma closes a piece, and the last piece runs to the end: "a,b" gives a and b, while
    // "a," gives a and an empty name, which is kept so that checked_group can refuse it.
    for (std::size_t comma = text.find(','); ; comma = text.find(',', start)) {
      names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return names;
}

// A usage error, said on standard error already.
Parsed usage_error() { return {std::nullopt, 2}; }

}  // namespace

// How the inputs are read, the same for group and report.
void CommandLine::add_reading_options(CLI::App& sub, Given& g) {
  // group and report bind these to the same Given fields; only one subcommand is parsed per run,
  // so they never clash.
  sub.add_flag("--xml", g.xml, "read every input as one XML assessment");
  sub.add_flag("--table", g.table, "read every input, standard input included, as a CSV table");
  sub.add_option("--delimiter", g.delimiter, "the cell delimiter of tables: , (default), ; or tab")
      ->type_name("C");
}

// Threads, the XML limit and quiet, the same for group and report;
// `oversized` is what a document over the limit gets.
void CommandLine::add_running_options(CLI::App& sub, Given& g, const std::string& oversized) {
  // Stored as text; checked_input checks it against the bounds shown in this help text, and only
  // when it was given.
  sub.add_option("-j,--jobs", g.jobs,
                 "threads that group, 1 to " + std::to_string(kMostJobs) + " (default: all cores)")
      ->type_name("N");
  sub.add_option("--max-xml-bytes", g.max_xml_bytes,
                 "the largest XML document read, 1 to " + std::to_string(REHABCMG_MAX_XML_BYTES) +
                     " bytes (default: " + std::to_string(REHABCMG_MAX_XML_BYTES) + "); a larger one gets " +
                     oversized)
      ->type_name("N");
  sub.add_flag("-q,--quiet", g.quiet,
               "no progress line on standard error, and no note that standard input is a terminal");
}

namespace {

}  // namespace

// The first line holds the release; the second holds the grouping rules' version, then each date
// band's version in the order of date_bands.
std::string version_text() {
  std::string text = std::string("rehabcmg ") + rehabcmg_version() + "\ngrouping rules " +
                     std::string(kLibraryVersion) + "; rule sets";
  for (const DateBand& band : date_bands) {
    text += " " + std::string(band.version);
  }
  return text;
}

CommandLine::CommandLine()
    : app_(std::make_unique<CLI::App>(
          "Groups inpatient rehabilitation assessments (IRF-PAI) into case-mix groups.")) {
  CLI::App& app = *app_;
  app.set_version_flag("--version", version_text());
  // Exactly one subcommand must be given, which lets parse fall through to group when no other
  // subcommand was parsed.
  app.require_subcommand(1);

  Given& g = given_;
  // Several subcommands bind the same Given fields (files, output, check, quiet, jobs), so
  // whichever one is parsed fills them.
  group_ = app.add_subcommand(
      "group",
      "Group fixed-width records (one per line), XML assessments (files ending in .xml) and "
      "CSV tables (files ending in .csv: a header row naming the items, one row per assessment); "
      "one output row per record, document or table row, in input order.");
  group_->add_option("files", g.files, "input files; none or - reads standard input");
  group_->add_option("-o,--output", g.output, "write the rows to this file instead of standard output");
  group_->add_option("--format", g.format, "csv (with a header) or jsonl")->check(CLI::IsMember({"csv", "jsonl"}));
  add_reading_options(*group_, g);
  // Each --keep takes one argument, so in "--keep a b" the b stays an input file; several columns
  // need commas or more than one --keep.
  group_->add_option("--keep", g.keep, "copy these table columns into every output row, after source and line")
      ->allow_extra_args(false)
      ->type_name("COL[,COL...]");
  group_->add_flag("--explain", g.explain,
                   "add the rule that gave the tier (single code, pair or conditional; table row "
                   "and codes) and the CMG table row that matched");
  group_->add_flag("--check", g.check,
                   "add a warnings column: what in each assessment the grouper probably reads otherwise than "
                   "meant (codes not in the form their rule set compares or not read, dates, the impairment "
                   "group's place, unknown scores, XML items not read); a summary ends on standard error");
  group_->add_flag("--normalize-codes", g.normalize_codes,
                   "group with every diagnosis code written in the form its rule set compares, each change "
                   "listed in the warnings column (implies --check); without it the grouping is unchanged");
  // The text differs for report, which counts an oversized document under return code 99 instead
  // of writing a row for it.
  add_running_options(*group_, g, "a row with return code 99");
  report_ = app.add_subcommand(
      "report",
      "Count the assessments that group reads (records, XML assessments, CSV tables) into a case-mix "
      "report: the summary JSON (small counts hidden), and with -o a self-contained HTML page of charts.");
  report_->add_option("files", g.files, "input files; none or - reads standard input");
  report_->add_option("-o,--output", g.output, "write the HTML report to this file")->type_name("FILE");
  report_->add_option("--json", g.json,
                      "write the summary JSON to this file (without -o and --json, to standard output)")
      ->type_name("FILE");
  report_->add_option("--min-cell", g.min_cell,
                      "hide every count from 1 to N-1 (default: " + std::to_string(kDefaultMinCell) +
                          "; 1 hides none; 0 is the default)")
      ->type_name("N");
  report_->add_option("--weights", g.weights,
                      "CMG relative weights, a CSV file with the columns cmg, tier, relative_weight and "
                      "optionally rule_set or fiscal_year: the report adds the case-mix index")
      ->type_name("FILE.csv");
  report_->add_option("--title", g.title, "the heading of the HTML report (default: Case-mix report)")
      ->type_name("TEXT");
  report_->add_flag("--grouped", g.grouped,
                    "read every input as the rows group wrote (CSV or JSON Lines, with any --keep, --check "
                    "and --explain columns) and count them");
  add_reading_options(*report_, g);
  report_->add_flag("--check", g.check,
                    "check each assessment as group --check does and count the warnings by kind and item");
  report_->add_flag("--normalize-codes", g.normalize_codes,
                    "group with every diagnosis code written in the form its rule set compares, as group "
                    "--normalize-codes does (implies --check)");
  add_running_options(*report_, g, "return code 99");
  items_ = app.add_subcommand(
      "items", "List the 66 items the grouper reads, as CSV: name, label, kind, record position and length, "
               "and where a table's value goes.");
  rule_sets_ = app.add_subcommand(
      "rule-sets", "List the rule sets, as CSV: version, discharge dates, code system, diagnosis fields "
                   "read, scoring.");
  serve_ = app.add_subcommand(
      "serve",
      "Answer over HTTP: group, explain and check assessments sent as JSON, group or report on uploaded "
      "files, and show a page for coders at /. Listens on 127.0.0.1 unless told otherwise; stops on SIGTERM.");
  // A default ServeOptions is used only for the defaults printed in the help, the same values
  // checked_serve starts from.
  const serve::ServeOptions d;
  serve_->add_option("--listen", g.listen,
                     "the IP address listened on (default: " + d.listen +
                         "); any other than a loopback address needs --token-file")
      ->type_name("ADDRESS");
  serve_->add_option("--port", g.port, "the TCP port (default: " + std::to_string(d.port) + "; 0 any free port)")
      ->type_name("N");
  serve_->add_option("--token-file", g.token_file,
                     "a file whose first line is the access token that requests to /v1/ and /metrics must "
                     "give as Authorization: Bearer TOKEN")
      ->type_name("FILE");
  serve_->add_option("--threads", g.threads, "threads that answer requests (default: all cores)")->type_name("N");
  serve_->add_option("-j,--jobs", g.jobs,
                     "threads that group each upload, 1 to " + std::to_string(kMostJobs) + " (default: all cores)")
      ->type_name("N");
  serve_->add_flag("-q,--quiet", g.quiet, "no access log on standard error (one line per request: method, "
                                          "path, status, sizes, time and counts, never what it holds)");
  serve_->add_option("--max-body", g.max_body,
                     "the largest JSON request body, in bytes (default: " + std::to_string(d.max_body) + ")")
      ->type_name("BYTES");
  serve_->add_option("--max-upload", g.max_upload,
                     "the largest uploaded file, in bytes; it is grouped as it arrives, never held whole "
                     "(default: " + std::to_string(d.max_upload) + ")")
      ->type_name("BYTES");
  serve_->add_option("--max-header", g.max_header,
                     "the largest request line and header fields, in bytes (default: " +
                         std::to_string(d.max_header) + ")")
      ->type_name("BYTES");
  serve_->add_option("--max-connections", g.max_connections,
                     "connections open at once; more are answered 503 (default: " +
                         std::to_string(d.max_connections) + ")")
      ->type_name("N");
  serve_->add_option("--max-streams", g.max_streams,
                     "uploads grouped at once; more are answered 503 (default: " + std::to_string(d.max_streams) +
                         ")")
      ->type_name("N");
  serve_->add_option("--request-timeout", g.request_timeout,
                     "seconds for a request's header and JSON body to arrive, for each MiB of an upload, and "
                     "for each part of an answer to be taken (default: " + std::to_string(d.request_timeout) + ")")
      ->type_name("SECONDS");
  serve_->add_option("--idle-timeout", g.idle_timeout,
                     "seconds a kept-alive connection may wait for its next request (default: " +
                         std::to_string(d.idle_timeout) + ")")
      ->type_name("SECONDS");
  serve_->add_option("--grace", g.grace,
                     "seconds given at SIGTERM to the requests in flight (default: " + std::to_string(d.grace) + ")")
      ->type_name("SECONDS");
  serve_->add_option("--cors-origin", g.cors_origin,
                     "let pages from this origin (such as https://intranet.example) call the API; * any")
      ->type_name("ORIGIN");
}

CommandLine::~CommandLine() = default;

// Help and version are printed by CLI11 with its own exit status and give no invocation; every
// parse error gives status 2.
Parsed CommandLine::parse(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    app_->parse(argc, argv);
  } catch (const CLI::CallForHelp& done) {
    return {std::nullopt, app_->exit(done, out, err)};
  } catch (const CLI::CallForVersion& done) {
    return {std::nullopt, app_->exit(done, out, err)};
  } catch (const CLI::ParseError& error) {
    // Usage errors end with status 2, whichever CLI11 would give.
    const std::string_view first = argc > 1 ? argv[1] : "";
    // When the first argument is neither an option nor a known subcommand, "rehabcmg grop" is told
    // the command is unknown instead of getting CLI11's message; an empty first argument also
    // takes this branch.
    if (argc > 1 && argv[1][0] != '-' && first != "group" && first != "report" && first != "items" &&
        first != "rule-sets" && first != "serve") {
      err << "rehabcmg: unknown command '" << first
          << "'; the commands are 'group', 'report', 'items', 'rule-sets' and 'serve'\n";
    } else {
      err << "rehabcmg: " << error.what() << "\n";
    }
    err << "Run with --help for more information.\n";
    return {std::nullopt, 2};
  }
  // items and rule-sets take no options, so their invocation carries empty group and report
  // options.
  if (items_->parsed()) return {Invocation{Subcommand::items, {}, {}}, 0};
  if (rule_sets_->parsed()) return {Invocation{Subcommand::rule_sets, {}, {}}, 0};
  if (serve_->parsed()) return checked_serve(err);
  // Since exactly one subcommand was parsed, anything that is not report here is group.
  return report_->parsed() ? checked_report(err) : checked_group(err);
}

// `sub` is the subcommand that was parsed, so count() sees only the options typed for it.
std::optional<GroupOptions> CommandLine::checked_input(const CLI::App& sub, std::ostream& err) const {
  const Given& g = given_;
  GroupOptions options;
  // No files means standard input, named "-" like an input given on the command line.
  options.files = g.files.empty() ? std::vector<std::string>{"-"} : g.files;
  options.output = g.output;
  // Anything but "jsonl" is CSV, including the empty format of report, which has no --format.
  options.format = g.format == "jsonl" ? Format::jsonl : Format::csv;
  options.xml = g.xml;
  options.table = g.table;
  options.explain = g.explain;
  options.check = g.check;
  options.normalize_codes = g.normalize_codes;
  options.quiet = g.quiet;

  // hardware_concurrency may report 0, which becomes 1; the result is capped at kMostJobs.
  options.jobs = std::min(std::max(1U, std::thread::hardware_concurrency()), kMostJobs);
  // Checked only when the option was typed, so an empty value such as -j "" is refused instead of
  // falling back to the default.
  if (sub.count("--jobs") > 0) {
    const std::optional<std::uint64_t> asked = whole_number(g.jobs, 1, kMostJobs);
    if (!asked) {
      err << "rehabcmg: -j takes a whole number of threads from 1 to " << kMostJobs << ", not '" << g.jobs << "'\n";
      return std::nullopt;
    }
    options.jobs = static_cast<unsigned>(*asked);
  }
  options.max_xml_bytes = REHABCMG_MAX_XML_BYTES;
  if (sub.count("--max-xml-bytes") > 0) {
    // The library's bound may be lowered, not raised.
    const std::optional<std::uint64_t> asked = whole_number(g.max_xml_bytes, 1, REHABCMG_MAX_XML_BYTES);
    if (!asked) {
      err << "rehabcmg: --max-xml-bytes takes a whole number of bytes from 1 to " << REHABCMG_MAX_XML_BYTES
          << ", not '" << g.max_xml_bytes << "'\n";
      return std::nullopt;
    }
    options.max_xml_bytes = static_cast<std::size_t>(*asked);
  }
  // The delimiter is checked whether or not it was given, so the default held in Given must itself
  // pass delimiter_of.
  const std::optional<char> delimiter = delimiter_of(g.delimiter);
  if (!delimiter) {
    err << "rehabcmg: --delimiter takes one character (such as ; or ,) or the word tab, not '" << g.delimiter
        << "'\n";
    return std::nullopt;
  }
  options.delimiter = *delimiter;
  if (g.xml && g.table) {
    err << "rehabcmg: --xml and --table cannot both be given\n";
    return std::nullopt;
  }
  return options;
}

Parsed CommandLine::checked_group(std::ostream& err) const {
  const Given& g = given_;
  std::optional<GroupOptions> checked = checked_input(*group_, err);
  if (!checked) return usage_error();
  GroupOptions& options = *checked;
  options.keep = split_at_commas(g.keep);
  for (auto name = options.keep.begin(); name != options.keep.end(); ++name) {
    // Searching only the names before the current one finds a repeat: "--keep a,b --keep a"
    // refuses the second a. A name equal to an output column would put the same key twice into a
    // row.
    if (name->empty() || is_output_column(*name) || std::find(options.keep.begin(), name, *name) != name) {
      err << "rehabcmg: --keep '" << *name
          << "': a kept column needs a name of its own, not empty, not given twice and not one of the output "
             "columns\n";
      return usage_error();
    }
    // Only JSON Lines requires UTF-8; a CSV header writes the name as it was given.
    if (options.format == Format::jsonl && !is_utf8(*name)) {
      // A JSON key is text: a name in another encoding could not be told
      // from another one.
      err << "rehabcmg: --keep '" << *name
          << "': in JSON Lines a kept column's name is a key, which must be valid UTF-8\n";
      return usage_error();
    }
  }
  return {Invocation{Subcommand::group, std::move(options), {}}, 0};
}

Parsed CommandLine::checked_report(std::ostream& err) const {
  const Given& g = given_;
  std::optional<GroupOptions> input = checked_input(*report_, err);
  if (!input) return usage_error();
  ReportOptions options;
  options.input = std::move(*input);
  // For report, -o names the HTML page, so it is moved into html and cleared from the input
  // options, where it would name the rows' output.
  options.input.output.clear();
  options.html = g.output;
  options.json = g.json;
  options.weights = g.weights;
  options.title = g.title;
  options.grouped = g.grouped;
  if (g.grouped) {
    // -j and -q stay allowed with --grouped; the options that read or check assessments are
    // refused, each by its own name.
    for (const char* name : {"--xml", "--table", "--delimiter", "--check", "--normalize-codes", "--max-xml-bytes"}) {
      if (report_->count(name) > 0) {
        err << "rehabcmg: --grouped reads the rows group wrote, which were read and checked already; " << name
            << " cannot be given with it\n";
        return usage_error();
      }
    }
  }
  if (report_->count("--min-cell") > 0) {
    // The upper bound INT64_MAX keeps the cast to int64 exact; 0 is accepted.
    const std::optional<std::uint64_t> asked = whole_number(g.min_cell, 0, INT64_MAX);
    if (!asked) {
      err << "rehabcmg: --min-cell takes a whole number of assessments from 0 (the default, "
          << kDefaultMinCell << ") up, not '" << g.min_cell << "'\n";
      return usage_error();
    }
    options.min_cell = static_cast<std::int64_t>(*asked);
  }
  // Only a typed -o or --json is checked: an empty name or "-" is refused, while an option that
  // was left out stays empty.
  for (const std::string* name : {&options.html, &options.json}) {
    if (report_->count(name == &options.html ? "--output" : "--json") > 0 && (name->empty() || *name == "-")) {
      // A report is written to a file; the JSON alone goes to standard
      // output without --json.
      err << "rehabcmg: " << (name == &options.html ? "-o" : "--json")
          << " takes the name of a file, not '" << *name << "'\n";
      return usage_error();
    }
  }
  // The names are compared as text, so this catches the same spelling given twice.
  if (!options.html.empty() && options.html == options.json) {
    err << "rehabcmg: -o and --json name the same file " << options.html << "\n";
    return usage_error();
  }
  return {Invocation{Subcommand::report, {}, std::move(options)}, 0};
}

// Each number starts from the ServeOptions default (threads and jobs from the core count) and is
// replaced only when its option was typed. Every bound fits the field it is narrowed into, so each
// cast keeps the value: a port of at most 65535 fits 16 bits.
Parsed CommandLine::checked_serve(std::ostream& err) const {
  const Given& g = given_;
  serve::ServeOptions options;
  options.listen = g.listen;
  options.token_file = g.token_file;
  options.cors_origin = g.cors_origin;
  options.quiet = g.quiet;
  const unsigned cores = std::min(std::max(1U, std::thread::hardware_concurrency()), kMostJobs);
  // Each number: its option, where it goes, and its bounds.
  struct Number {
    const char* option;
    // A reference into given_, which outlives the table.
    const std::string& given;
    std::uint64_t lowest, highest;
    const char* unit;
    std::uint64_t* value;
  };
  std::uint64_t port = options.port, threads = cores, jobs = cores, max_body = options.max_body,
                max_upload = options.max_upload, max_header = options.max_header,
                max_connections = options.max_connections, max_streams = options.max_streams,
                request_timeout = options.request_timeout, idle_timeout = options.idle_timeout,
                grace = options.grace;
  // A value out of range is named with its bounds and unit: "--max-streams 300" is told it takes a
  // whole number of uploads from 1 to 256.
  const Number numbers[] = {
      {"--port", g.port, 0, 65535, "port", &port},
      {"--threads", g.threads, 1, kMostJobs, "threads", &threads},
      {"--jobs", g.jobs, 1, kMostJobs, "threads", &jobs},
      {"--max-body", g.max_body, 1, std::uint64_t{1} << 30, "bytes", &max_body},
      {"--max-upload", g.max_upload, 1, UINT64_MAX, "bytes", &max_upload},
      {"--max-header", g.max_header, 256, 1 << 20, "bytes", &max_header},
      {"--max-connections", g.max_connections, 1, 1 << 20, "connections", &max_connections},
      {"--max-streams", g.max_streams, 1, 256, "uploads", &max_streams},
      {"--request-timeout", g.request_timeout, 1, 86400, "seconds", &request_timeout},
      {"--idle-timeout", g.idle_timeout, 1, 86400, "seconds", &idle_timeout},
      {"--grace", g.grace, 0, 3600, "seconds", &grace},
  };
  for (const Number& number : numbers) {
    if (serve_->count(number.option) == 0) continue;
    const std::optional<std::uint64_t> asked = whole_number(number.given, number.lowest, number.highest);
    if (!asked) {
      err << "rehabcmg: " << number.option << " takes a whole number of " << number.unit << " from "
          << number.lowest << " to " << number.highest << ", not '" << number.given << "'\n";
      return usage_error();
    }
    *number.value = *asked;
  }
  options.port = static_cast<std::uint16_t>(port);
  options.threads = static_cast<unsigned>(threads);
  options.jobs = static_cast<unsigned>(jobs);
  options.max_body = max_body;
  options.max_upload = max_upload;
  options.max_header = static_cast<std::uint32_t>(max_header);
  options.max_connections = static_cast<std::uint32_t>(max_connections);
  options.max_streams = static_cast<unsigned>(max_streams);
  options.request_timeout = static_cast<unsigned>(request_timeout);
  options.idle_timeout = static_cast<unsigned>(idle_timeout);
  options.grace = static_cast<unsigned>(grace);
  // The serve options are set after construction because the aggregate's first members are the
  // group and report options.
  Invocation invocation{Subcommand::serve, {}, {}};
  invocation.serve = std::move(options);
  return {std::move(invocation), 0};
}

Parsed parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A fresh CommandLine for each call, so Given starts from its defaults every time.
  return CommandLine().parse(argc, argv, out, err);
}

}  // namespace rehabcmg::cli
