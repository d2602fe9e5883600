// Writes the manual page rehabcmg(1) to standard output: the subcommands and
// options from the command line that --help lists (cli/options.cc), the
// output columns from the header the command writes, and the exit statuses.
// CTest checks that packaging/debian/rehabcmg.1 is what this writes; the
// target manual_page writes it there.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/row_format.h"

namespace {

// Text as troff prints it: a backslash and a minus sign as such, and no line
// that troff would read as a request.
std::string roff(std::string_view text) {
  // Builds the escaped copy one character at a time: a backslash becomes \e, which troff prints as
  // a backslash, and each hyphen becomes \- so it prints as a minus sign; "--jobs" comes out as
  // "\-\-jobs".
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Only the start is checked because each text is written at the start of a page line, where a
  // leading period or apostrophe would be read as a request; the zero-width \& in front keeps it
  // as text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A description of --help as a sentence, its first word as --help has it
// (csv, jsonl are words of the command line).
std::string sentence(std::string text) {
  // The period is added before escaping and only when the text does not already end in one, so
  // "csv or jsonl" becomes "csv or jsonl." and an empty text stays empty.
  if (!text.empty() && text.back() != '.') text += '.';
  return roff(text);
}

// One entry of the column table: a column name as the header spells it, and the text the page
// prints under it.
struct Column {
  const char* name;
  const char* meaning;
};

// What each output column holds; every column of the header the command
// writes must be here, and nothing else.
const Column kColumns[] = {
    {"source", "the input file as named, - for standard input"},
    {"line", "the record's line, 1 for an XML document, the data row of a table (the header is row 0)"},
    {"return_code", "0 when the assessment was grouped; otherwise the reason it was not, which message says "
                    "in words; 99 for an XML document or table row that could not be used"},
    {"result", "the comorbidity tier letter with the four-digit CMG, such as B0102; empty when not grouped"},
    {"tier", "the tier letter of result"},
    {"cmg", "the four digits of result"},
    {"motor_score", "the motor score"},
    {"cognitive_score", "the cognitive score"},
    {"age", "the age at admission"},
    {"grouper_version", "the rule set chosen by the discharge date"},
    {"library_version", "the grouping rules' version"},
    {"message", "what a non-zero return code means, and notes on the record (short, cut by a NUL byte, "
                "longer than a record), joined by semicolons"},
    {"tier_rule", "with --explain: the rule that gave the tier: single code, pair, conditional or none"},
    {"tier_row", "with --explain: its row in the rule set's table"},
    {"tier_codes", "with --explain: its code or codes"},
    {"cmg_table", "with --explain: the CMG table, section GG or weighted"},
    {"cmg_row", "with --explain: the row of the CMG table that matched"},
    {"warnings", "with --check: what the grouper probably reads otherwise than meant, joined by semicolons"},
};

// A linear search of kColumns; nullptr for a name it lacks, which write_page takes as a column
// without a description.
const char* meaning_of(std::string_view name) {
  for (const Column& column : kColumns) {
    if (name == column.name) return column.meaning;
  }
  return nullptr;
}

// The columns of the CSV header with --explain and --check.
std::vector<std::string> header_columns() {
  // The header comes from the same function the command writes it with, so the page follows any
  // change to the columns instead of keeping a list of its own.
  std::string header;
  rehabcmg::cli::append_header(header, rehabcmg::cli::Format::csv, true, {}, true);
  std::vector<std::string> names;
  std::string name;
  // A comma or a line end closes a name, so "source,line\n" gives source and line; the header's
  // closing newline is what pushes the last name.
  for (const char c : header) {
    if (c == ',' || c == '\n') {
      names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// Writes one tagged paragraph per option of a subcommand: short names with one dash first, then
// long names with two, in bold, and for options that take a value the type name in italics.
void options_of(const CLI::App& group, std::ostream& out) {
  for (const CLI::Option* option : group.get_options()) {
    // The positional files are described with the subcommands, and --help once at the end of
    // OPTIONS, so neither is listed here.
    if (option->get_positional() || option->get_lnames() == std::vector<std::string>{"help"}) continue;
    out << ".TP\n";
    std::string names;
    for (const std::string& name : option->get_snames()) names += (names.empty() ? "" : ", ") + ("-" + name);
    for (const std::string& name : option->get_lnames()) names += (names.empty() ? "" : ", ") + ("--" + name);
    out << "\\fB" << roff(names) << "\\fR";
    // Flags have a type size of 0 and so get no value name; an option given type_name("N") shows
    // N.
    if (option->get_type_size() != 0) out << " \\fI" << roff(option->get_type_name()) << "\\fR";
    out << "\n" << sentence(option->get_description()) << "\n";
  }
}

// Builds the same command line that parsing uses, so the page shows the descriptions --help shows;
// the columns are checked before anything is written, so a mismatch leaves standard output empty
// and ends with status 1.
int write_page() {
  const rehabcmg::cli::CommandLine command_line;
  const CLI::App& app = command_line.app();
  const CLI::App* group = app.get_subcommand("group");
  const CLI::App* report = app.get_subcommand("report");
  const CLI::App* items = app.get_subcommand("items");
  const CLI::App* rule_sets = app.get_subcommand("rule-sets");
  const CLI::App* serve = app.get_subcommand("serve");

  std::vector<std::string> columns = header_columns();
  for (const std::string& column : columns) {
    // The first column of the header with no entry in kColumns stops the page with its name.
    if (meaning_of(column) == nullptr) {
      std::cerr << "manual_page: the output column " << column << " has no meaning written in cli/manual_page.cc\n";
      return 1;
    }
  }
  // Every header column was found above, so with distinct header names a count that differs means
  // kColumns holds a name the command does not write.
  if (columns.size() != std::size(kColumns)) {
    std::cerr << "manual_page: cli/manual_page.cc describes columns the command does not write\n";
    return 1;
  }

  std::ostream& out = std::cout;
  // The fixed parts are written already escaped; descriptions that come from CLI11 go through
  // roff.
  out << ".\\\" Written by the rehabcmg_manual program (cli/manual_page.cc); not by hand.\n"
         ".TH REHABCMG 1 \"\" \"rehabcmg\" \"User Commands\"\n"
         ".SH NAME\n"
         "rehabcmg \\- group inpatient rehabilitation assessments into case\\-mix groups\n"
         ".SH SYNOPSIS\n"
         ".B rehabcmg group\n.RI [ options ]\n.RI [ file ...]\n.br\n"
         ".B rehabcmg report\n.RI [ options ]\n.RI [ file ...]\n.br\n"
         ".B rehabcmg items\n.br\n"
         ".B rehabcmg rule\\-sets\n.br\n"
         ".B rehabcmg serve\n.RI [ options ]\n.br\n"
         ".B rehabcmg \\-\\-version\n"
         ".SH DESCRIPTION\n"
      << roff(app.get_description()) << "\n.TP\n.B rehabcmg group\n"
      << roff(group->get_description()) << "\nWithout files, or with\n.BR \\- ,\nit reads standard input.\n"
      << ".TP\n.B rehabcmg report\n" << roff(report->get_description())
      << "\nIt reads what\n.B rehabcmg group\nreads, in the same way.\n"
      << ".TP\n.B rehabcmg items\n" << roff(items->get_description()) << "\n"
      << ".TP\n.B rehabcmg rule\\-sets\n" << roff(rule_sets->get_description()) << "\n"
      << ".TP\n.B rehabcmg serve\n" << roff(serve->get_description()) << "\n"
      << ".SH OPTIONS\nThe options of\n.BR \"rehabcmg group\" :\n";
  // Only group, report and serve are listed, since items and rule-sets take no options.
  options_of(*group, out);
  out << ".PP\nThe options of\n.BR \"rehabcmg report\" :\n";
  options_of(*report, out);
  out << ".PP\nThe options of\n.BR \"rehabcmg serve\" :\n";
  options_of(*serve, out);
  out << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nList the options and exit.\n"
         ".TP\n\\fB\\-\\-version\\fR\nPrint the release, the grouping rules' version and the rule sets, and exit.\n"
         ".SH STANDARD INPUT\n"
         "When standard input is read and is a terminal,\n.B rehabcmg group\n"
         "says on standard error what it waits for (fixed\\-width records, one XML assessment or a CSV table)\n"
         "and that Ctrl\\-D at the start of a line ends the input;\n.B \\-\\-quiet\n"
         "leaves the note out. From a pipe or a file it says nothing.\n"
         ".SH OUTPUT COLUMNS\n"
         "One row per record, XML document or table row, in input order: CSV with a header row, or with\n"
         ".B \\-\\-format jsonl\n"
         "one JSON object per line with the same keys. The columns named with\n.B \\-\\-keep\n"
         "come right after\n.BR line .\n";
  // Columns are described in the header's order, not kColumns' order, so the page lists them as
  // they appear in the output.
  for (const std::string& column : columns) {
    out << ".TP\n.B " << roff(column) << "\n" << sentence(meaning_of(column)) << "\n";
  }
  out << ".SH EXIT STATUS\n"
         ".TP\n.B 0\nEvery input was read, whatever the return codes of the assessments.\n"
         ".TP\n.B 1\nAn input could not be opened or read, or a table could not be read; the other inputs were\n"
         "grouped, and the file named with\n.B \\-o\nwas left as it was (by\n.BR \"rehabcmg report\" ,\n"
         "no report is written, and the files named with\n.B \\-o\nand\n.B \\-\\-json\nare left as they were).\n"
         ".TP\n.B 2\nA usage error, a weights file that cannot be read or used, an output that cannot be written\n"
         "or that is one of the inputs, threads that cannot start, or an unexpected error.\n"
         ".TP\n.B 128 + N\nSignal N (SIGINT, SIGTERM, SIGHUP) stopped the run; the file named with\n.B \\-o\n"
         "was left as it was.\n"
         "\n.B rehabcmg serve\nends with 0 once SIGTERM or SIGINT stopped it, and with 2 when it cannot start.\n"
         ".SH EXAMPLES\n"
         "Group a file of records, and a table keeping its stay numbers, checked, into a file:\n"
         ".PP\n.nf\n.RS\n"
         "rehabcmg group assessments.txt\n"
         "rehabcmg group \\-q \\-\\-check \\-\\-keep stay_id stays.csv \\-o checked.csv\n"
         "rehabcmg group \\-\\-format jsonl \\-\\-explain assessment.xml\n"
         "rehabcmg report \\-o report.html \\-\\-weights weights.csv \\-\\-title \"FY2025\" stays.csv\n"
         "rehabcmg items\n"
         "rehabcmg serve \\-\\-port 8080\n"
         ".RE\n.fi\n"
         ".SH SEE ALSO\n"
         "The C interface of the same grouping is in the package\n.BR librehabcmg\\-dev ,\n"
         "header\n.IR rehabcmg/rehabcmg.h .\n";
  // A failed write or flush leaves the stream failed, which turns into status 1 rather than a page
  // that only looks complete.
  out.flush();
  return out ? 0 : 1;
}

}  // namespace

// An exception, such as one thrown while CLI11 builds the command line, becomes a message and
// status 1.
int main() {
  try {
    return write_page();
  } catch (const std::exception& error) {
    std::cerr << "manual_page: " << error.what() << "\n";
  }
  return 1;
}
