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
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n') return std::nullopt;
  return text[0];
}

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

// Each --keep names one column or several, separated by commas.
KeptColumns split_at_commas(const std::vector<std::string>& given) {
  KeptColumns names;
  for (const std::string& text : given) {
    std::size_t start = 0;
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
  app.require_subcommand(1);

  Given& g = given_;
  group_ = app.add_subcommand(
      "group",
      "Group fixed-width records (one per line), XML assessments (files ending in .xml) and "
      "CSV tables (files ending in .csv: a header row naming the items, one row per assessment); "
      "one output row per record, document or table row, in input order.");
  group_->add_option("files", g.files, "input files; none or - reads standard input");
  group_->add_option("-o,--output", g.output, "write the rows to this file instead of standard output");
  group_->add_option("--format", g.format, "csv (with a header) or jsonl")->check(CLI::IsMember({"csv", "jsonl"}));
  group_->add_flag("--xml", g.xml, "read every input as one XML assessment");
  group_->add_flag("--table", g.table, "read every input, standard input included, as a CSV table");
  group_->add_option("--delimiter", g.delimiter, "the cell delimiter of tables: , (default), ; or tab")
      ->type_name("C");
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
  group_->add_option("-j,--jobs", g.jobs,
                     "threads that group, 1 to " + std::to_string(kMostJobs) + " (default: all cores)")
      ->type_name("N");
  group_->add_option("--max-xml-bytes", g.max_xml_bytes,
                     "the largest XML document read, 1 to " + std::to_string(REHABCMG_MAX_XML_BYTES) +
                         " bytes (default: " + std::to_string(REHABCMG_MAX_XML_BYTES) +
                         "); a larger one gets a row with return code 99")
      ->type_name("N");
  group_->add_flag("-q,--quiet", g.quiet,
                   "no progress line on standard error, and no note that standard input is a terminal");
  items_ = app.add_subcommand(
      "items", "List the 66 items the grouper reads, as CSV: name, label, kind, record position and length, "
               "and where a table's value goes.");
  rule_sets_ = app.add_subcommand(
      "rule-sets", "List the rule sets, as CSV: version, discharge dates, code system, diagnosis fields "
                   "read, scoring.");
}

CommandLine::~CommandLine() = default;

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
    if (argc > 1 && argv[1][0] != '-' && first != "group" && first != "items" && first != "rule-sets") {
      err << "rehabcmg: unknown command '" << first << "'; the commands are 'group', 'items' and 'rule-sets'\n";
    } else {
      err << "rehabcmg: " << error.what() << "\n";
    }
    err << "Run with --help for more information.\n";
    return {std::nullopt, 2};
  }
  if (items_->parsed()) return {Invocation{Subcommand::items, {}}, 0};
  if (rule_sets_->parsed()) return {Invocation{Subcommand::rule_sets, {}}, 0};
  return checked(err);
}

Parsed CommandLine::checked(std::ostream& err) const {
  const Given& g = given_;
  GroupOptions options;
  options.files = g.files.empty() ? std::vector<std::string>{"-"} : g.files;
  options.output = g.output;
  options.format = g.format == "jsonl" ? Format::jsonl : Format::csv;
  options.xml = g.xml;
  options.table = g.table;
  options.explain = g.explain;
  options.check = g.check;
  options.normalize_codes = g.normalize_codes;
  options.quiet = g.quiet;

  options.jobs = std::min(std::max(1U, std::thread::hardware_concurrency()), kMostJobs);
  if (group_->count("--jobs") > 0) {
    const std::optional<std::uint64_t> asked = whole_number(g.jobs, 1, kMostJobs);
    if (!asked) {
      err << "rehabcmg: -j takes a whole number of threads from 1 to " << kMostJobs << ", not '" << g.jobs << "'\n";
      return usage_error();
    }
    options.jobs = static_cast<unsigned>(*asked);
  }
  options.max_xml_bytes = REHABCMG_MAX_XML_BYTES;
  if (group_->count("--max-xml-bytes") > 0) {
    // The library's bound may be lowered, not raised.
    const std::optional<std::uint64_t> asked = whole_number(g.max_xml_bytes, 1, REHABCMG_MAX_XML_BYTES);
    if (!asked) {
      err << "rehabcmg: --max-xml-bytes takes a whole number of bytes from 1 to " << REHABCMG_MAX_XML_BYTES
          << ", not '" << g.max_xml_bytes << "'\n";
      return usage_error();
    }
    options.max_xml_bytes = static_cast<std::size_t>(*asked);
  }
  const std::optional<char> delimiter = delimiter_of(g.delimiter);
  if (!delimiter) {
    err << "rehabcmg: --delimiter takes one character (such as ; or ,) or the word tab, not '" << g.delimiter
        << "'\n";
    return usage_error();
  }
  options.delimiter = *delimiter;
  if (g.xml && g.table) {
    err << "rehabcmg: --xml and --table cannot both be given\n";
    return usage_error();
  }
  options.keep = split_at_commas(g.keep);
  for (auto name = options.keep.begin(); name != options.keep.end(); ++name) {
    if (name->empty() || is_output_column(*name) || std::find(options.keep.begin(), name, *name) != name) {
      err << "rehabcmg: --keep '" << *name
          << "': a kept column needs a name of its own, not empty, not given twice and not one of the output "
             "columns\n";
      return usage_error();
    }
    if (options.format == Format::jsonl && !is_utf8(*name)) {
      // A JSON key is text: a name in another encoding could not be told
      // from another one.
      err << "rehabcmg: --keep '" << *name
          << "': in JSON Lines a kept column's name is a key, which must be valid UTF-8\n";
      return usage_error();
    }
  }
  return {Invocation{Subcommand::group, std::move(options)}, 0};
}

Parsed parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return CommandLine().parse(argc, argv, out, err);
}

}  // namespace rehabcmg::cli
