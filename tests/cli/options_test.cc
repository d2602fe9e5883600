// The command line parsed and checked in process: argument lists, the
// structure they give, and the message and status of each one refused.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::cli {
namespace {

struct Parse {
  Parsed parsed;
  std::string out;
  std::string err;
};

// Puts the program name in front, as argv[0] would hold it, so each test lists only what follows
// the program name. The pointers gathered into argv point into the strings of this by-value copy,
// so they stay valid until the call below returns.
Parse parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "rehabcmg");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::ostringstream out;
  std::ostringstream err;
  // Standard output and error go into string streams, so each test can compare the exact text of
  // both, and neither is written to the test process's own streams.
  Parsed parsed = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  // status is not set here: it stays whatever parse_command_line put in parsed, and the tests read
  // it through run.parsed.status.
  return {std::move(parsed), out.str(), err.str()};
}

// Expects a clean parse of the group subcommand: nothing on standard error and an invocation
// present.
GroupOptions group_of(const std::vector<std::string>& arguments) {
  const Parse run = parse(arguments);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.parsed.invocation.has_value());
  // EXPECT does not stop the test, so an absent invocation returns default options here rather
  // than dereferencing an empty optional.
  if (!run.parsed.invocation) return {};
  EXPECT_EQ(run.parsed.invocation->subcommand, Subcommand::group);
  return run.parsed.invocation->group;
}

TEST(Options, DefaultsOfGroup) {
  const GroupOptions options = group_of({"group"});
  // With no files named, the single file "-" is expected, meaning standard input.
  EXPECT_EQ(options.files, std::vector<std::string>{"-"});
  EXPECT_TRUE(options.writes_standard_output());
  EXPECT_EQ(options.format, Format::csv);
  EXPECT_FALSE(options.xml || options.table || options.explain || options.check || options.normalize_codes ||
               options.quiet);
  EXPECT_EQ(options.delimiter, ',');
  EXPECT_TRUE(options.keep.empty());
  // hardware_concurrency may report 0; the max with 1 keeps at least one job and the min caps it
  // at kMostJobs. For example, a report of 0 gives an expected value of 1.
  EXPECT_EQ(options.jobs, std::min(std::max(1U, std::thread::hardware_concurrency()), kMostJobs));
  EXPECT_EQ(options.max_xml_bytes, static_cast<std::size_t>(REHABCMG_MAX_XML_BYTES));
}

TEST(Options, EveryOptionLandsInItsField) {
  // Two --keep options accumulate in order, and each is split at commas, so "stay_id,ward" then
  // "bed" give three columns. The word tab stands for a tab character.
  const GroupOptions options =
      group_of({"group", "a.txt", "-", "b.csv", "-o", "rows.jsonl", "--format", "jsonl", "--table", "--delimiter",
                "tab", "--keep", "stay_id,ward", "--keep", "bed", "--explain", "--normalize-codes", "-j", "3",
                "--max-xml-bytes", "1000", "-q"});
  EXPECT_EQ(options.files, (std::vector<std::string>{"a.txt", "-", "b.csv"}));
  EXPECT_EQ(options.output, "rows.jsonl");
  EXPECT_FALSE(options.writes_standard_output());
  EXPECT_EQ(options.format, Format::jsonl);
  EXPECT_TRUE(options.table);
  EXPECT_FALSE(options.xml);
  EXPECT_EQ(options.delimiter, '\t');
  EXPECT_EQ(options.keep, (KeptColumns{"stay_id", "ward", "bed"}));
  EXPECT_TRUE(options.explain);
  EXPECT_TRUE(options.normalize_codes);
  EXPECT_FALSE(options.check);  // the pipeline draws --check from --normalize-codes
  EXPECT_EQ(options.jobs, 3u);
  EXPECT_EQ(options.max_xml_bytes, 1000u);
  EXPECT_TRUE(options.quiet);

  // An -o of "-" still counts as standard output.
  EXPECT_TRUE(group_of({"group", "-o", "-"}).writes_standard_output());
  EXPECT_EQ(group_of({"group", "--delimiter", ";"}).delimiter, ';');
  // The two characters backslash and t are also read as a tab.
  EXPECT_EQ(group_of({"group", "--delimiter", "\\t"}).delimiter, '\t');
  // 1024 is the highest -j accepted; 1025 is refused below.
  EXPECT_EQ(group_of({"group", "-j", "1024"}).jobs, 1024u);
  EXPECT_EQ(group_of({"group", "--max-xml-bytes", "1"}).max_xml_bytes, 1u);
  EXPECT_TRUE(group_of({"group", "--xml"}).xml);
  EXPECT_TRUE(group_of({"group", "--check"}).check);
}

TEST(Options, ListingsTakeNoOptions) {
  // The listing subcommands parse on their own, but adding even -q to them is refused with status
  // 2.
  for (const auto& [word, subcommand] : {std::pair{"items", Subcommand::items},
                                         std::pair{"rule-sets", Subcommand::rule_sets}}) {
    SCOPED_TRACE(word);
    const Parse run = parse({word});
    ASSERT_TRUE(run.parsed.invocation.has_value()) << run.err;
    EXPECT_EQ(run.parsed.invocation->subcommand, subcommand);
    EXPECT_EQ(parse({word, "-q"}).parsed.status, 2);
  }
}

// Each refused command line: status 2, nothing on standard output, and the
// whole of standard error.
TEST(Options, UsageErrorsSayWhatWasWrong) {
  // Only refusals from the parser itself end with this hint; the checks on the values of -j,
  // --max-xml-bytes, --delimiter, --keep and --xml with --table do not add it.
  const std::string more = "Run with --help for more information.\n";
  // Each case pairs an argument list with the exact standard error it must produce.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{}, "rehabcmg: A subcommand is required\n" + more},
      {{"gruop"}, "rehabcmg: unknown command 'gruop'; the commands are 'group', 'report', 'items', 'rule-sets' and 'serve'\n" + more},
      {{"group", "--format", "xml"}, "rehabcmg: --format: xml not in {csv,jsonl}\n" + more},
      {{"group", "--no-such-option"}, "rehabcmg: The following argument was not expected: --no-such-option\n" + more},
      {{"group", "-j", "0"}, "rehabcmg: -j takes a whole number of threads from 1 to 1024, not '0'\n"},
      {{"group", "-j", "1025"}, "rehabcmg: -j takes a whole number of threads from 1 to 1024, not '1025'\n"},
      {{"group", "-j", "-3"}, "rehabcmg: -j takes a whole number of threads from 1 to 1024, not '-3'\n"},
      {{"group", "-j", " 2"}, "rehabcmg: -j takes a whole number of threads from 1 to 1024, not ' 2'\n"},
      {{"group", "-j", ""}, "rehabcmg: -j takes a whole number of threads from 1 to 1024, not ''\n"},
      {{"group", "-j", "18446744073709551617"},
       "rehabcmg: -j takes a whole number of threads from 1 to 1024, not '18446744073709551617'\n"},
      {{"group", "--max-xml-bytes", "0"},
       "rehabcmg: --max-xml-bytes takes a whole number of bytes from 1 to 4194304, not '0'\n"},
      {{"group", "--max-xml-bytes", "4194305"},
       "rehabcmg: --max-xml-bytes takes a whole number of bytes from 1 to 4194304, not '4194305'\n"},
      {{"group", "--delimiter", ";;"},
       "rehabcmg: --delimiter takes one character (such as ; or ,) or the word tab, not ';;'\n"},
      {{"group", "--delimiter", "\""},
       "rehabcmg: --delimiter takes one character (such as ; or ,) or the word tab, not '\"'\n"},
      {{"group", "--delimiter", "\n"},
       "rehabcmg: --delimiter takes one character (such as ; or ,) or the word tab, not '\n'\n"},
      {{"group", "--xml", "--table"}, "rehabcmg: --xml and --table cannot both be given\n"},
      {{"group", "--keep", "a,,b"},
       "rehabcmg: --keep '': a kept column needs a name of its own, not empty, not given twice and not one of "
       "the output columns\n"},
      {{"group", "--keep", "a", "--keep", "a"},
       "rehabcmg: --keep 'a': a kept column needs a name of its own, not empty, not given twice and not one of "
       "the output columns\n"},
      {{"group", "--keep", "cmg"},
       "rehabcmg: --keep 'cmg': a kept column needs a name of its own, not empty, not given twice and not one "
       "of the output columns\n"},
      {{"group", "--format", "jsonl", "--keep", "M\xe9ller"},
       "rehabcmg: --keep 'M\xe9ller': in JSON Lines a kept column's name is a key, which must be valid UTF-8\n"},
  };
  // The arguments are joined with spaces into the trace label, so a failure names the command line
  // that caused it.
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE(shown);
    const Parse run = parse(c.arguments);
    // Every refusal leaves no invocation, returns status 2 and writes nothing to standard output.
    EXPECT_FALSE(run.parsed.invocation.has_value());
    EXPECT_EQ(run.parsed.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Not UTF-8 is fine in CSV, whose cells keep their bytes.
  EXPECT_EQ(group_of({"group", "--keep", "M\xe9ller"}).keep, KeptColumns{"M\xe9ller"});
}

TEST(Options, HelpAndVersionEndAtOnceWithStatusZero) {
  // Help for a subcommand goes to standard output with status 0 and no invocation, so the caller
  // stops without running anything.
  const Parse help = parse({"group", "--help"});
  EXPECT_FALSE(help.parsed.invocation.has_value());
  EXPECT_EQ(help.parsed.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("Usage: rehabcmg group [OPTIONS] [files...]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-j,--jobs N"), std::string::npos) << help.out;

  const Parse version = parse({"--version"});
  EXPECT_FALSE(version.parsed.invocation.has_value());
  EXPECT_EQ(version.parsed.status, 0);
  // The version output is exactly version_text followed by a newline.
  EXPECT_EQ(version.out, version_text() + "\n");
  // rfind with position 0 is a prefix test: the text must begin with the program name and version,
  // followed on the next line by the grouping rules line.
  EXPECT_EQ(version.out.rfind(std::string("rehabcmg ") + rehabcmg_version() + "\ngrouping rules ", 0), 0u)
      << version.out;
}

}  // namespace
}  // namespace rehabcmg::cli
