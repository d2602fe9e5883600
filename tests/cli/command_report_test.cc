// `rehabcmg report` end to end: its JSON is the library's summary of the same
// assessments added through the C interface, whatever the threads, the split
// into files or standard input; small counts are hidden; the HTML page is
// self-contained; weights give a case-mix index; a run that fails replaces no
// output; bad options and weights files are refused in so many words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/cli/command_fixture.h"
#include "tests/support/assessment_mix.h"

namespace rehabcmg {
namespace {

using testing::CommandTest;
using testing::Outcome;
using testing::read_file;
namespace fs = std::filesystem;

struct SummaryFree {
  void operator()(rehabcmg_summary* summary) const { rehabcmg_summary_free(summary); }
};
using Summary = std::unique_ptr<rehabcmg_summary, SummaryFree>;

struct WeightsFree {
  void operator()(rehabcmg_weights* weights) const { rehabcmg_weights_free(weights); }
};
using Weights = std::unique_ptr<rehabcmg_weights, WeightsFree>;

// The summary of `records` as a host makes it through the C interface: each
// grouped by rehabcmg_group_records and added with its discharge date, all
// under the input `source` (none when empty).
Summary summary_of(const std::vector<std::string>& records, const rehabcmg_weights* weights = nullptr,
                   const std::string& source = "") {
  // The weights pointer may be null, as in the default argument, and the summary then has none;
  // the deleter frees it through rehabcmg_summary_free when the caller's Summary goes.
  Summary summary(rehabcmg_summary_new(weights));
  // An empty source names no input, so input 0 is named only when a source is given; the command's
  // runs name theirs, so the tests that compare with them pass all_'s path here.
  if (!source.empty()) {
    EXPECT_EQ(rehabcmg_summary_set_source(summary.get(), 0, source.c_str()), 0);
  }
  for (const std::string& record : records) {
    rehabcmg_result result;
    // The length passed counts the terminating NUL as well as the record's characters.
    rehabcmg_group_records(record.c_str(), record.size() + 1, 1, &result);
    // No warnings array and -1 as their count, unlike the checked test below, which passes what
    // rehabcmg_check gave and how many.
    EXPECT_EQ(rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &result,
                                   rehabcmg_record_discharge_date(record.c_str()), nullptr, nullptr, -1),
              0);
  }
  return summary;
}

std::string json_of(const rehabcmg_summary* summary, std::int64_t min_cell) {
  // The first call, with no buffer, gives the text's length; the string is one longer so the
  // second call has room for its NUL. For example, 100 bytes of JSON give a 101-byte string whose
  // last byte, the NUL, becomes the newline the command ends its output with.
  std::string text(static_cast<std::size_t>(rehabcmg_summary_json(summary, min_cell, nullptr, 0)) + 1, '\0');
  rehabcmg_summary_json(summary, min_cell, text.data(), text.size());
  text.back() = '\n';
  return text;
}

// Sized and finished as json_of is, so the page compares byte for byte with the file the command
// writes.
std::string html_of(const rehabcmg_summary* summary, std::int64_t min_cell, const char* title) {
  std::string text(static_cast<std::size_t>(rehabcmg_summary_html(summary, min_cell, title, nullptr, 0)) + 1,
                   '\0');
  rehabcmg_summary_html(summary, min_cell, title, text.data(), text.size());
  text.back() = '\n';
  return text;
}

// The range is half-open and each record ends with a newline, so joined(r, 0, 3) is three lines
// and joined(r, 0, 0) is empty.
std::string joined(const std::vector<std::string>& records, std::size_t first, std::size_t last) {
  std::string text;
  for (std::size_t i = first; i < last; ++i) text += records[i] + "\n";
  return text;
}

// The JSON is taken by value, so the caller's object keeps its members; a member that is not there
// is skipped by erase.
nlohmann::json without(nlohmann::json json, std::initializer_list<const char*> members) {
  for (const char* member : members) json.erase(member);
  return json;
}

// Enough assessments of every kind that many counts pass the default
// min_cell, and some do not.
class ReportTest : public CommandTest {
 protected:
  // Each test starts with the fixture's directory holding all.txt, the 3,000 mixed records one per
  // line.
  void SetUp() override {
    CommandTest::SetUp();
    records_ = testing::assessment_mix(3000);
    all_ = file("all.txt", joined(records_, 0, records_.size()));
  }

  // Single quotes keep spaces and other shell characters in the path from splitting the command
  // line.
  std::string quoted(const fs::path& path) const { return "'" + path.string() + "'"; }

  std::vector<std::string> records_;
  fs::path all_;
};

// The counts a report's JSON holds, by their keys: every one of them is
// hidden below min_cell.
bool is_count_key(const std::string& key) {
  // The 17 key names; any member under one of them is treated as a count, at whatever depth it
  // appears.
  static const char* const kKeys[] = {"read",   "grouped",       "not_grouped", "assessments",
                                      "stays",  "checked",       "with_warnings", "warnings",
                                      "other_messages", "unrecognised_results", "missing_weights",
                                      "weighted_stays", "outside", "A", "B", "C", "D"};
  for (const char* k : kKeys) {
    if (key == k) return true;
  }
  return false;
}

// Walks the JSON: every count shown is 0 or at least min_cell; counts the
// hidden ones (null).
void expect_no_small_count(const nlohmann::json& json, std::int64_t min_cell, int& hidden) {
  // Every member is walked whether or not it is a count, so counts nested in by_cmg, tiers or
  // by_source are reached too. With min_cell 11, "stays": 5 fails, "stays": 0 and 11 pass, and
  // "stays": null adds one to hidden.
  if (json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      // Only integer values are held to min_cell; an index or a weight under another key is never
      // tested.
      if (is_count_key(key) && value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        EXPECT_TRUE(n == 0 || n >= min_cell) << key << " = " << n;
      }
      if (is_count_key(key) && value.is_null()) ++hidden;
      expect_no_small_count(value, min_cell, hidden);
    }
  } else if (json.is_array()) {
    for (const auto& value : json) expect_no_small_count(value, min_cell, hidden);
  }
}

TEST_F(ReportTest, JsonIsTheLibrarysSummaryOfTheSameAssessments) {
  // The expected summary is built once, named as the command names its one input, and compared
  // with every run's output below.
  const Summary expected = summary_of(records_, nullptr, all_.string());
  struct Case {
    std::string arguments;
    std::int64_t min_cell;
  };
  const Case cases[] = {
      {"", 11},  // the default
      {"--min-cell 1", 1},
      {"--min-cell 40", 40},
      {"--min-cell 0", 0},  // the library's default, 11
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Each run is compared with the library's JSON at the min_cell the options give, byte for
    // byte, newline included, and must write nothing to standard error.
    const Outcome r = run("report -q " + c.arguments + " " + quoted(all_));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, json_of(expected.get(), c.min_cell));
    EXPECT_EQ(r.err, "");
  }
}

// Checked, each assessment's warnings are counted as rehabcmg_check gives
// them, by the threads that group.
TEST_F(ReportTest, CheckedJsonIsTheLibrarysSummaryOfTheChecks) {
  // Once plainly checked and once with codes normalised; each loop's summary is built with the
  // same options that the command's flag asks for.
  for (const std::uint32_t options : {0u, static_cast<std::uint32_t>(REHABCMG_NORMALIZE_CODES)}) {
    SCOPED_TRACE(options);
    Summary expected(rehabcmg_summary_new(nullptr));
    rehabcmg_summary_set_source(expected.get(), 0, all_.string().c_str());
    // Sized to REHABCMG_MAX_WARNINGS so that every warning rehabcmg_check gives for one record
    // fits.
    std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS);
    for (const std::string& record : records_) {
      rehabcmg_result result;
      std::size_t count = 0;
      rehabcmg_check(record.c_str(), options, &result, warnings.data(), warnings.size(), &count);
      ASSERT_EQ(rehabcmg_summary_add(expected.get(), REHABCMG_INPUT_RECORD, &result,
                                     rehabcmg_record_discharge_date(record.c_str()), nullptr, warnings.data(),
                                     static_cast<std::int64_t>(count)),
                0);
    }
    const std::string flag = options == 0 ? "--check" : "--normalize-codes";
    // Two threads, so the counts must come out the same when the checking is shared between them.
    const Outcome r = run("report -q -j2 --min-cell 1 " + flag + " " + quoted(all_));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, json_of(expected.get(), 1));
    // A batch with no warnings would make the comparison above hold however warnings were counted,
    // so at least one must be there.
    EXPECT_GT(nlohmann::json::parse(r.out).at("checks").at("warnings").get<std::int64_t>(), 0);
  }
}

TEST_F(ReportTest, SameJsonWhateverTheThreadsTheFilesOrStandardInput) {
  // For 3,000 records third is 1,000: a holds 0 to 999, b 1,000 to 1,999, c the rest, which takes
  // any remainder when the size does not divide by three.
  const std::size_t third = records_.size() / 3;
  const std::vector<std::string> a(records_.begin(), records_.begin() + third),
      b(records_.begin() + third, records_.begin() + 2 * third), c(records_.begin() + 2 * third, records_.end());
  const fs::path a_file = file("a.txt", joined(a, 0, a.size()));
  const fs::path b_file = file("b.txt", joined(b, 0, b.size()));
  const fs::path c_file = file("c.txt", joined(c, 0, c.size()));
  // The whole, and the totals of each input, as the library gives them.
  const nlohmann::json whole = nlohmann::json::parse(json_of(summary_of(records_).get(), 1));
  // Each input is summarised alone under its own name; its one by_source entry then has source set
  // to i, its place on the command line, so the list can match the by_source of a run with several
  // inputs.
  auto totals_of = [](const std::vector<std::pair<std::string, const std::vector<std::string>*>>& inputs) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const nlohmann::json one =
          nlohmann::json::parse(json_of(summary_of(*inputs[i].second, nullptr, inputs[i].first).get(), 1));
      nlohmann::json entry = one.at("by_source").at(0);
      entry["source"] = i;
      list.push_back(entry);
    }
    return list;
  };
  struct Case {
    std::string line;
    nlohmann::json by_source;
  };
  const Case cases[] = {
      {command() + " report -q --min-cell 1 -j1 " + quoted(all_), totals_of({{all_.string(), &records_}})},
      {command() + " report -q --min-cell 1 -j2 " + quoted(all_), totals_of({{all_.string(), &records_}})},
      {command() + " report -q --min-cell 1 -j2 " + quoted(a_file) + " " + quoted(b_file) + " " + quoted(c_file),
       totals_of({{a_file.string(), &a}, {b_file.string(), &b}, {c_file.string(), &c}})},
      {command() + " report -q --min-cell 1 -j2 < " + quoted(all_), totals_of({{"-", &records_}})},
      {"cat " + quoted(b_file) + " | " + command() + " report -q --min-cell 1 -j2 " + quoted(a_file) + " - " +
           quoted(c_file),
       totals_of({{a_file.string(), &a}, {"-", &b}, {c_file.string(), &c}})},
  };
  // The loop variable hides the fixture's run, so each line is run whole through run_line, pipes
  // and redirections included.
  for (const Case& run : cases) {
    SCOPED_TRACE(run.line);
    const Outcome r = run_line(run.line);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json got = nlohmann::json::parse(r.out);
    EXPECT_EQ(got.at("by_source"), run.by_source);
    EXPECT_EQ(got.at("source_count"), run.by_source.size());
    // Apart from the members that tell inputs apart, every run must equal the library's summary of
    // all 3,000 records, at min_cell 1 so that no count is hidden.
    EXPECT_EQ(without(got, {"by_source", "source_count", "other_sources"}),
              without(whole, {"by_source", "source_count", "other_sources"}));
  }
}

TEST_F(ReportTest, NoCountBelowMinCellIsShown) {
  // 2, 11 and 60: each must hide something and show no count from 1 up to min_cell - 1.
  for (const std::int64_t min_cell : {2, 11, 60}) {
    SCOPED_TRACE(min_cell);
    const Outcome r = run("report -q --min-cell " + std::to_string(min_cell) + " " + quoted(all_));
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    // The report states the threshold it used.
    EXPECT_EQ(json.at("suppressed_below").get<std::int64_t>(), min_cell);
    int hidden = 0;
    expect_no_small_count(json, min_cell, hidden);
    // 3,000 stays over 90 CMGs, ages and months: some counts are small.
    EXPECT_GT(hidden, 0);
  }
  // At min_cell 1 every count is 0 or at least 1, so nothing may be hidden.
  const Outcome all = run("report -q --min-cell 1 " + quoted(all_));
  int hidden = 0;
  expect_no_small_count(nlohmann::json::parse(all.out), 1, hidden);
  EXPECT_EQ(hidden, 0);
}

TEST_F(ReportTest, HtmlPageIsTheLibrarysSelfContainedAndTitled) {
  const fs::path html = dir_ / "report.html", json = dir_ / "summary.json";
  // The angle brackets, ampersand and double quotes show whether the title is escaped in the page;
  // the shell passes it whole inside the single quotes.
  const std::string title = "Case mix <FY2025> & \"costs\"";
  const Outcome r = run("report -q -o " + quoted(html) + " --json " + quoted(json) + " --title '" + title + "' " +
                        quoted(all_));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // with -o the JSON goes to its file only
  const Summary expected = summary_of(records_, nullptr, all_.string());
  const std::string page = read_file(html);
  // With no --min-cell the page and the JSON both use 11.
  EXPECT_EQ(page, html_of(expected.get(), 11, title.c_str()));
  EXPECT_EQ(read_file(json), json_of(expected.get(), 11));
  // The page must need nothing from elsewhere: no links by web address and no script loaded from a
  // file.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  // The title appears only escaped, never as markup.
  EXPECT_EQ(page.find("<FY2025>"), std::string::npos);
  EXPECT_NE(page.find("Case mix &lt;FY2025&gt; &amp;"), std::string::npos);

  // -o alone writes no JSON anywhere.
  const Outcome alone = run("report -q -o " + quoted(dir_ / "alone.html") + " " + quoted(all_));
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, "");
  // Without --title the page matches the library's page for an empty title.
  EXPECT_EQ(read_file(dir_ / "alone.html"), html_of(expected.get(), 11, ""));
}

TEST_F(ReportTest, WeightsGiveTheLibrarysCaseMixIndex) {
  // A weight for every CMG and tier the batch holds, so that the index is
  // over all of its stays.
  std::string csv = "cmg,tier,relative_weight\n";
  // The stays per CMG and tier are read from the library's own summary at min_cell 1, so none is
  // hidden and none is missed.
  const nlohmann::json counts = nlohmann::json::parse(json_of(summary_of(records_).get(), 1));
  int rows = 0;
  for (const auto& cmg : counts.at("by_cmg")) {
    for (const auto& [tier, stays] : cmg.at("tiers").items()) {
      // A tier with no stays gets no row, so the file holds only the CMG and tier pairs that the
      // batch has.
      if (stays.get<int>() == 0) continue;
      // The weight runs from 1.1000 to 1.1899: row 0 gives 1.1000, row 899 gives 1.1899, and row
      // 900 wraps back to 1.1000, so there are always four digits after "1.1".
      csv += cmg.at("cmg").get<std::string>() + "," + tier + ",1." + std::to_string(1000 + rows % 900) + "\n";
      ++rows;
    }
  }
  const fs::path weights_file = file("weights.csv", csv);
  char message[REHABCMG_MESSAGE_SIZE];
  // The same text read in process; on failure message holds the library's reason, shown if the
  // assertion fails.
  const Weights weights(rehabcmg_weights_read(csv.data(), csv.size(), message, sizeof message));
  ASSERT_NE(weights, nullptr) << message;
  const Outcome r = run("report -q --weights " + quoted(weights_file) + " " + quoted(all_));
  ASSERT_EQ(r.status, 0) << r.err;
  // The command's JSON must equal the library's summary built with the very weights read from that
  // CSV.
  EXPECT_EQ(r.out, json_of(summary_of(records_, weights.get(), all_.string()).get(), 11));
  const nlohmann::json json = nlohmann::json::parse(r.out);
  EXPECT_TRUE(json.at("weights").at("case_mix_index").is_number()) << json.at("weights");
}

TEST_F(ReportTest, UnusableWeightsFileIsRefusedInTheLibrarysWords) {
  // The library refuses this text, which the assertion checks first, so the command's message can
  // be compared with the library's own words.
  const std::string bad = "cmg,tier,relative_weight\n0101,E,1.2\n";
  char message[REHABCMG_MESSAGE_SIZE];
  ASSERT_EQ(rehabcmg_weights_read(bad.data(), bad.size(), message, sizeof message), nullptr);
  const fs::path weights = file("weights.csv", bad);
  const fs::path html = file("report.html", "earlier report\n");
  // report.html exists before the run; a refused weights file must exit with 2 and leave it as it
  // was.
  Outcome r = run("report -q -o " + quoted(html) + " --weights " + quoted(weights) + " " + quoted(all_));
  EXPECT_EQ(r.status, 2);
  // The path is followed by a colon and then the library's message unchanged.
  EXPECT_EQ(r.err, "rehabcmg: " + weights.string() + ": " + message + "\n");
  EXPECT_EQ(read_file(html), "earlier report\n");

  // A weights file that does not exist is refused the same way, with the system's reason, and
  // nothing reaches standard output.
  r = run("report -q --weights " + quoted(dir_ / "missing.csv") + " " + quoted(all_));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rehabcmg: " + (dir_ / "missing.csv").string() + ": cannot open: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(ReportTest, RunThatFailsReplacesNoOutputAndLeavesNoTemporaryFile) {
  const fs::path html = file("report.html", "earlier report\n");
  const fs::path json = file("summary.json", "earlier summary\n");
  const std::string outputs = " -o " + quoted(html) + " --json " + quoted(json) + " ";
  struct Case {
    std::string arguments;
    int status;
    std::string error;
  };
  // Reading fails with status 1; unusable outputs and an output that is also an input fail with
  // status 2; in every case both earlier files must keep their text.
  const Case cases[] = {
      // An input that cannot be read: the others are counted, nothing is written.
      {outputs + quoted(all_) + " " + quoted(dir_ / "missing.txt"), 1,
       "rehabcmg: " + (dir_ / "missing.txt").string() + ": cannot open: No such file or directory\n"},
      // One output that cannot be written: the other is not replaced either.
      {"-o " + quoted(html) + " --json " + quoted(dir_ / "no" / "summary.json") + " " + quoted(all_), 2,
       "rehabcmg: cannot write " + (dir_ / "no" / "summary.json").string() + ": No such file or directory\n"},
      {outputs + quoted(json), 2,
       "rehabcmg: the output file " + json.string() + " is the input " + json.string() +
           "; write the report to another file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = run("report -q " + c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(html), "earlier report\n");
    EXPECT_EQ(read_file(json), "earlier summary\n");
    std::vector<std::string> left;
    // Whatever a run wrote next to its outputs would show here; only the fixture's capture files
    // and the three files made beforehand may be left.
    for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"all.txt", "report.html", "stderr", "stdin", "stdout", "summary.json"}));
  }
}

TEST_F(ReportTest, BadOptionsAreRefusedBeforeAnythingIsRead) {
  struct Case {
    std::string arguments;
    std::string error;
  };
  // Each option is refused with status 2 and its own message, naming the value that was given,
  // before all.txt is read, so standard output stays empty.
  const Case cases[] = {
      {"--min-cell -1", "rehabcmg: --min-cell takes a whole number of assessments from 0 (the default, 11) up, not '-1'\n"},
      {"--min-cell ten", "rehabcmg: --min-cell takes a whole number of assessments from 0 (the default, 11) up, not 'ten'\n"},
      {"--json -", "rehabcmg: --json takes the name of a file, not '-'\n"},
      {"-o ''", "rehabcmg: -o takes the name of a file, not ''\n"},
      {"-o same --json same", "rehabcmg: -o and --json name the same file same\n"},
      {"-j 0", "rehabcmg: -j takes a whole number of threads from 1 to 1024, not '0'\n"},
      {"--xml --table", "rehabcmg: --xml and --table cannot both be given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = run("report -q " + c.arguments + " " + quoted(all_));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
  const Outcome unknown = run("report --keep stay_id " + quoted(all_));
  EXPECT_EQ(unknown.status, 2);
  // rfind at position 0 tests only that the message starts with this text; what the argument
  // parser writes after it is left open.
  EXPECT_EQ(unknown.err.rfind("rehabcmg: The following argument was not expected: --keep", 0), 0u) << unknown.err;
}

// What could not be used is counted under the message `group` writes for it.
TEST_F(ReportTest, UnusableInputsAreCountedUnderGroupsMessages) {
  const fs::path broken = file("broken.xml", "<ASSESSMENT><R6>1950</ASSESSMENT>");
  // The table has three data rows, one with an overlong R21A and one with a single cell, so
  // unusable inputs can come from both the XML and the table.
  const fs::path table = file("rows.csv", "ASMT_SYS_CD,R21A\nIRF-PAI,04.22111\nIRF-PAI\nIRF-PAI,01.1\n");
  const std::string inputs = quoted(broken) + " " + quoted(table) + " " + quoted(broken);
  // group writes one JSON line per assessment, each with its return code and message; those are
  // what the report must count.
  const Outcome rows = run("group -q --format jsonl " + inputs);
  ASSERT_EQ(rows.status, 0) << rows.err;
  std::map<std::string, int> expected;
  for (const std::string& line : testing::lines_of(rows.out)) {
    const nlohmann::json row = nlohmann::json::parse(line);
    // Only rows with REHABCMG_UNUSABLE_INPUT are counted, keyed by message, so repeated messages
    // add up.
    if (row.at("return_code").get<int>() == REHABCMG_UNUSABLE_INPUT) ++expected[row.at("message").get<std::string>()];
  }
  // Three different messages, so the comparison below does more than match a single key.
  ASSERT_EQ(expected.size(), 3u);
  const Outcome r = run("report -q --min-cell 1 " + inputs);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> counted;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  for (const auto& m : json.at("unusable_messages").at("messages")) {
    counted[m.at("message").get<std::string>()] = m.at("assessments").get<int>();
  }
  EXPECT_EQ(counted, expected);
  // Five read: the table's three rows and one for each of the two times broken.xml is named.
  EXPECT_EQ(json.at("assessments").at("read").get<int>(), 5);
}

// The records as a CSV table, one column per item holding its value as a
// table holds it, with a stay number first.
std::string table_of(const std::vector<std::string>& records) {
  std::size_t count = 0;
  // The library's item list gives each item's column name and where its value lies in a record.
  const rehabcmg_item* items = rehabcmg_items(&count);
  std::string text = "stay_id";
  for (std::size_t i = 0; i < count; ++i) text += std::string(",") + items[i].name;
  text += "\n";
  for (std::size_t r = 0; r < records.size(); ++r) {
    text += "stay-" + std::to_string(r);
    for (std::size_t i = 0; i < count; ++i) {
      // value_position counts from 1, so 1 is taken off to get the offset that substr wants.
      std::string value = records[r].substr(static_cast<std::size_t>(items[i].value_position - 1),
                                            static_cast<std::size_t>(items[i].value_length));
      // When the value is all blanks, find_last_not_of gives npos, npos + 1 wraps to 0 and the
      // whole value is erased; the next line then erases nothing. For example "  12 " becomes
      // "12".
      value.erase(value.find_last_not_of(' ') + 1);
      value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
      text += "," + value;
    }
    text += "\n";
  }
  return text;
}

// The rows group wrote, read back, count as the assessments they came from,
// but for what the rows do not hold: the kind of input, the discharge date
// unless its column was kept, the kinds of warnings in CSV.
TEST_F(ReportTest, GroupedRowsCountAsTheInputTheyCameFrom) {
  const fs::path table = file("stays.csv", table_of(records_));
  struct Case {
    std::string group_options;
    bool date_kept;
    bool warnings_told;  // each warning counted by kind and item
  };
  const Case cases[] = {
      {"", false, false},
      {"--format jsonl", false, false},
      {"--keep R40", true, false},
      {"--format jsonl --keep stay_id,R40 --explain", true, false},
      {"--check --keep R40", true, false},
      {"--format jsonl --check --keep R40", true, true},
      {"--format jsonl --normalize-codes --explain", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group_options);
    // Either option checks the records, so the report on the table must check them too before it
    // can be compared.
    const bool checked = c.group_options.find("--check") != std::string::npos ||
                         c.group_options.find("--normalize-codes") != std::string::npos;
    const fs::path rows = dir_ / "rows.out";
    const Outcome grouped = run("group -q " + c.group_options + " " + quoted(table) + " -o " + quoted(rows));
    ASSERT_EQ(grouped.status, 0) << grouped.err;
    // The report on the table is given the same checking that group used, so both reports count
    // the same warnings.
    const std::string check = c.group_options.find("--normalize-codes") != std::string::npos ? "--normalize-codes "
                              : checked                                                     ? "--check "
                                                                                            : "";
    const Outcome original = run("report -q --min-cell 1 " + check + quoted(table));
    // The same stays, now read back from the rows that group wrote, must give the same report
    // apart from what the rows do not carry.
    const Outcome again = run("report -q --min-cell 1 --grouped " + quoted(rows));
    ASSERT_EQ(original.status, 0) << original.err;
    ASSERT_EQ(again.status, 0) << again.err;
    nlohmann::json expected = nlohmann::json::parse(original.out), got = nlohmann::json::parse(again.out);
    const std::int64_t read = expected.at("assessments").at("read").get<std::int64_t>();
    // The mix has warnings to count when checked.
    if (checked) {
      EXPECT_GT(expected.at("checks").at("warnings").get<std::int64_t>(), 0);
    }
    // Every assessment read from the rows counts as one kind of input, however the table was
    // given.
    EXPECT_EQ(got.at("by_input_kind"),
              nlohmann::json::parse(R"([{"input_kind":"grouped row","assessments":)" + std::to_string(read) + "}]"));
    // Without the R40 column the discharge date is lost: every stay falls in the month "unknown",
    // no fiscal year is listed, and both members are left out of the comparison.
    if (!c.date_kept) {
      EXPECT_EQ(got.at("by_discharge_month").at("unknown").at("assessments").get<std::int64_t>(), read);
      EXPECT_EQ(got.at("by_fiscal_year"), nlohmann::json::array());
      expected = without(expected, {"by_discharge_month", "by_fiscal_year"});
      got = without(got, {"by_discharge_month", "by_fiscal_year"});
    }
    // When the rows do not hold each warning, the number of checked stays and stays with warnings
    // still carry over, but the count of warnings is 0.
    if (checked && !c.warnings_told) {
      const nlohmann::json& checks = got.at("checks");
      EXPECT_EQ(checks.at("checked"), expected.at("checks").at("checked"));
      EXPECT_EQ(checks.at("with_warnings"), expected.at("checks").at("with_warnings"));
      EXPECT_EQ(checks.at("warnings"), 0);
      expected = without(expected, {"checks"});
      got = without(got, {"checks"});
    }
    EXPECT_EQ(got.at("by_source").at(0).at("name"), rows.string());
    EXPECT_EQ(got.at("by_source").at(0).at("read"), read);
    // The members that name the input differ between the two reports; everything else must be
    // equal.
    const auto differ = {"by_input_kind", "by_source", "source_count", "other_sources"};
    EXPECT_EQ(without(got, differ), without(expected, differ));
  }
}

TEST_F(ReportTest, RowsThatGroupingDidNotWriteAreRefusedByFileAndLine) {
  // The 12 columns that the "cells" case compares its 3-cell row with.
  const std::string header =
      "source,line,return_code,result,tier,cmg,motor_score,cognitive_score,age,grouper_version,library_version,"
      "message\n";
  const std::string good = "-,1,0,B0102,B,0102,70,0,69,4.00,4.00,\n";
  struct Case {
    const char* label;
    std::string text;
    std::string why;
  };
  // The long row is 1536 << 10 = 1,572,864 bytes of x, 1.5 MiB, longer than one read takes in.
  const Case cases[] = {
      {"not a grouped table", "stay_id,R40\nS-1,20191115\n", "line 2: no return_code column: not a row that grouping wrote"},
      {"return code", header + good + "-,2,x,,,,0.0,0,0,4.00,4.00,\n",
       "line 3: return_code \"x\" is no return code (0 to 99)"},
      {"age", header + "-,1,0,B0102,B,0102,70,0,old,4.00,4.00,\n", "line 2: age \"old\" is no whole number"},
      {"cells", header + good + "-,2,0\n", "line 3: row has 3 cells, the header has 12"},
      {"result", header + "-,1,0,B01020,B,0102,70,0,69,4.00,4.00,\n",
       "line 2: result \"B01020\" is longer than 5 characters"},
      {"JSON Lines", "{\"source\":\"-\",\"line\":1,\"return_code\":0\n",
       "line 1: the line ends before the object closes"},
      {"a lone surrogate", "{\"return_code\":\"\\ud800\"}\n",
       "line 1: a string with an escape JSON has not, or without its end at byte 23"},
      {"a row over 1 MiB, whole in memory after two reads",
       "{\"source\":\"" + std::string(1536 << 10, 'x') + "\"}\n",
       "line 1: a row longer than 1 MiB, which grouping does not write"},
      {"JSON warnings",
       "{\"return_code\":0,\"result\":\"B0102\",\"motor_score\":\"70\",\"cognitive_score\":0,\"age\":69,"
       "\"grouper_version\":\"4.00\",\"message\":\"\",\"warnings\":[{\"kind\":3}x]}\n",
       "line 1: warnings \"[{\"kind\":3}x]\" is not a JSON array of warnings"},
  };
  // Each bad file must fail with status 1 and leave the earlier page untouched.
  const fs::path html = file("report.html", "earlier report\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path rows = file("rows.txt", c.text);
    const Outcome r = run("report -q --grouped -o " + quoted(html) + " " + quoted(rows));
    EXPECT_EQ(r.status, 1);
    // The path is followed by a space, then the line number and the reason.
    EXPECT_EQ(r.err, "rehabcmg: " + rows.string() + " " + c.why + "\n");
    EXPECT_EQ(read_file(html), "earlier report\n");
  }
  // --grouped and --check together are refused as a bad option with status 2, before any input is
  // read.
  const Outcome r = run("report -q --grouped --check " + quoted(all_));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rehabcmg: --grouped reads the rows group wrote, which were read and checked already; --check "
                   "cannot be given with it\n");
}

}  // namespace
}  // namespace rehabcmg
