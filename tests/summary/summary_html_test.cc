// The report page: it asks for nothing from anywhere and runs no script, its
// tables say what the summary's JSON says (hidden where it is hidden, no
// small count anywhere), its size does not grow with the assessments, and
// texts from the input cannot break out of their place in the page.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/summary/summary_support.h"

namespace rehabcmg::testing {
namespace {

using nlohmann::json;

// Calls the library twice: first with no buffer to learn the length, then with room for the page
// plus its terminating null. The second call must report the same length, and the resize drops the
// null so the string holds only the page.
std::string html_of(const rehabcmg_summary* summary, std::int64_t min_cell, const char* title = nullptr) {
  const std::int64_t length = rehabcmg_summary_html(summary, min_cell, title, nullptr, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  EXPECT_EQ(rehabcmg_summary_html(summary, min_cell, title, text.data(), text.size()), length);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The JSON the page holds as data.
json embedded_json(const std::string& html) {
  // The data is taken from this opening tag up to the first "</script>" after it. The cut is right
  // only while the page writes < inside the data as an escape, which the test of input texts
  // checks.
  const std::string open = "<script type=\"application/json\" id=\"summary-json\">";
  const std::size_t from = html.find(open);
  const std::size_t to = html.find("</script>", from);
  EXPECT_NE(from, std::string::npos);
  return json::parse(html.substr(from + open.size(), to - from - open.size()));
}

// The cells of the table with id `id`: each row's heading, then its cells'
// data-value ("" when hidden).
std::map<std::string, std::vector<std::string>> table_rows(const std::string& html, const std::string& id) {
  std::map<std::string, std::vector<std::string>> rows;
  const std::size_t from = html.find("<table id=\"" + id + "\"");
  EXPECT_NE(from, std::string::npos) << id;
  if (from == std::string::npos) return rows;
  const std::string table = html.substr(from, html.find("</table>", from) - from);
  // The lazy .*? ends each row at its first </tr>, and . does not match a newline, so a row is
  // found only when it is written on one line. A heading that holds any tag does not match.
  static const std::regex row("<tr><th scope=\"row\">([^<]*)</th>(.*?)</tr>");
  static const std::regex cell("<td[^>]*data-value=\"([^\"]*)\"");
  for (auto r = std::sregex_iterator(table.begin(), table.end(), row); r != std::sregex_iterator(); ++r) {
    const std::string cells = (*r)[2];
    std::vector<std::string>& values = rows[(*r)[1]];
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c) {
      values.push_back((*c)[1]);
    }
  }
  return rows;
}

// A suppressed count is null in the JSON and an empty data-value in the page, so both compare as
// ""; a count of 12 becomes "12".
std::string as_cell(const json& count) { return count.is_null() ? "" : count.dump(); }

Summary mix_summary(const Weights& weights, int copies = 1) {
  Summary summary = new_summary(weights);
  const std::vector<GroupedRow> rows = grouped_rows(assessment_mix(3000, 17), 40);
  // 70 inputs, the last 6 shown together.
  for (int copy = 0; copy < copies; ++copy) {
    // Each copy adds the same rows under the same inputs, so more copies raise every count while
    // the sets of inputs, CMGs and messages stay the same.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Integer division puts consecutive rows under one input: rows 0 to 42 give 0 (42 * 7 / 300
      // = 0), and row 43 gives 1 (301 / 300).
      const auto input = static_cast<std::int64_t>(i * 7 / 300);
      rehabcmg_summary_set_source(summary.get(), input, ("ward " + std::to_string(input) + ".csv").c_str());
      add_row(summary.get(), rows[i]);
    }
  }
  return summary;
}

const char* const kWeights = "cmg,tier,relative_weight\n0101,A,1\n0102,B,1.1\n0401,C,1.2\n0501,A,0.8\n";

TEST(SummaryHtml, AsksForNothingFromAnywhereAndRunsNoScript) {
  const Weights weights = read_weights(kWeights);
  const Summary summary = mix_summary(weights);
  const std::string html = html_of(summary.get(), 11);
  // The policy blocks loading anything by default and allows only inline styles, so inline scripts
  // are blocked too.
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
  // Each of these would mark a fetch from elsewhere: a URL scheme, any src attribute, a link to a
  // path or a site, or a CSS import or url().
  for (const char* absent : {"http:", "https:", "src=", "href=\"/", "href=\"http", "@import", "url("}) {
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
  }
  // One script element, of data.
  EXPECT_EQ(std::regex_search(html, std::regex("<script(?! type=\"application/json\")")), false);
  // The embedded data must equal the JSON at the same min_cell, so the page hides exactly what the
  // JSON hides.
  EXPECT_EQ(embedded_json(html), json_of(summary.get(), 11));
  for (const char* section : {"totals", "return-codes", "dates", "groups", "scores", "checks", "case-mix-index"}) {
    EXPECT_NE(html.find("<section id=\"" + std::string(section) + "\">"), std::string::npos) << section;
  }
  // Every chart has a title and a description, named by its svg.
  const std::regex svg("<svg class=\"chart\"[^>]*aria-labelledby=\"([^ \"]+)-title \\1-desc\"");
  int charts = 0;
  for (auto s = std::sregex_iterator(html.begin(), html.end(), svg); s != std::sregex_iterator(); ++s, ++charts) {
    const std::string id = (*s)[1];
    EXPECT_NE(html.find("<title id=\"" + id + "-title\">"), std::string::npos) << id;
    EXPECT_NE(html.find("<desc id=\"" + id + "-desc\">"), std::string::npos) << id;
  }
  // More than ten charts must be matched, so a page whose charts lose their labels cannot pass
  // with no matches.
  EXPECT_GT(charts, 10);
}

TEST(SummaryHtml, TablesShowTheJsonsCountsAndNoSmallOne) {
  const Weights weights = read_weights(kWeights);
  const Summary summary = mix_summary(weights);
  // A min_cell of 1 hides nothing, since no count lies from 1 to 0; 11 and 60 test suppression at
  // two thresholds.
  for (const std::int64_t min_cell : {1, 11, 60}) {
    SCOPED_TRACE("min_cell " + std::to_string(min_cell));
    const std::string html = html_of(summary.get(), min_cell);
    const json j = json_of(summary.get(), min_cell);
    // No small count in any cell, card or figure.
    const std::regex value("data-value=\"(\\d+)\"");
    int values = 0;
    for (auto v = std::sregex_iterator(html.begin(), html.end(), value); v != std::sregex_iterator(); ++v, ++values) {
      const long long n = std::stoll((*v)[1]);
      EXPECT_TRUE(n == 0 || n >= min_cell) << n;
    }
    // Needing over 100 matches means the check above ran across real cells rather than passing on
    // a page with none.
    EXPECT_GT(values, 100);
    const auto rics = table_rows(html, "rics-table");
    ASSERT_EQ(rics.size(), j["by_ric"].size());
    for (const json& ric : j["by_ric"]) {
      const std::vector<std::string> cells = rics.at("RIC " + ric["ric"].get<std::string>());
      // Five cells: tiers A, B, C and D, then stays. Here only the first, the fourth and the last
      // are compared.
      ASSERT_EQ(cells.size(), 5u);
      EXPECT_EQ(cells[0], as_cell(ric["tiers"]["A"]));
      EXPECT_EQ(cells[3], as_cell(ric["tiers"]["D"]));
      EXPECT_EQ(cells[4], as_cell(ric["stays"]));
    }
    const auto cmgs = table_rows(html, "cmgs-table");
    ASSERT_EQ(cmgs.size(), j["by_cmg"].size());
    for (const json& cmg : j["by_cmg"]) {
      const std::vector<std::string> cells = cmgs.at(cmg["cmg"].get<std::string>());
      EXPECT_EQ(cells, (std::vector<std::string>{as_cell(cmg["tiers"]["A"]), as_cell(cmg["tiers"]["B"]),
                                                 as_cell(cmg["tiers"]["C"]), as_cell(cmg["tiers"]["D"]),
                                                 as_cell(cmg["stays"])}));
    }
    const auto months = table_rows(html, "months-table");
    for (const json& month : j["by_discharge_month"]["months"]) {
      EXPECT_EQ(months.at(month["month"].get<std::string>()),
                (std::vector<std::string>{as_cell(month["assessments"]), as_cell(month["grouped"])}));
    }
    const auto sources = table_rows(html, "sources-table");
    // Of the 70 inputs, 64 are shown one by one, plus the single row that joins the last 6.
    ASSERT_EQ(sources.size(), 65u);
    for (const json& source : j["by_source"]) {
      EXPECT_EQ(sources.at(source["name"].get<std::string>()),
                (std::vector<std::string>{as_cell(source["grouped"]), as_cell(source["not_grouped"]),
                                          as_cell(source["read"])}));
    }
    EXPECT_EQ(sources.at("other inputs: 6"),
              (std::vector<std::string>{as_cell(j["other_sources"]["grouped"]),
                                        as_cell(j["other_sources"]["not_grouped"]),
                                        as_cell(j["other_sources"]["read"])}));
    const auto messages = table_rows(html, "messages-table");
    EXPECT_EQ(messages.at("other messages"),
              std::vector<std::string>{as_cell(j["unusable_messages"]["other_messages"])});
    const auto cmi = table_rows(html, "cmi-rics-table");
    for (const json& ric : j["weights"]["by_ric"]) {
      const std::vector<std::string> cells = cmi.at("RIC " + ric["ric"].get<std::string>());
      // A hidden index is an empty cell. A shown one is compared as a number rather than as text.
      if (ric["case_mix_index"].is_null()) {
        EXPECT_EQ(cells[0], "");
      } else {
        EXPECT_DOUBLE_EQ(std::stod(cells[0]), ric["case_mix_index"].get<double>());
      }
      EXPECT_EQ(cells[1], as_cell(ric["weighted_stays"]));
    }
  }
}

TEST(SummaryHtml, ItsSizeDependsOnTheCountsNotOnHowManyAssessments) {
  const Weights weights = read_weights(kWeights);
  const std::size_t once = html_of(mix_summary(weights, 1).get(), 1).size();
  // The same rows added 300 times: only the counts grow, and with them their digits.
  const std::size_t many = html_of(mix_summary(weights, 300).get(), 1).size();
  // If the page for one pass were 500000 bytes, the page for 300 passes would have to stay under
  // 550000.
  EXPECT_LT(many, once + once / 10) << once << " bytes, then " << many;
  EXPECT_LT(many, 2'000'000u);
}

TEST(SummaryHtml, TextsFromTheInputStayText) {
  Summary summary = new_summary();
  const rehabcmg_result unusable = result_of(REHABCMG_UNUSABLE_INPUT, "", "", "");
  // Twelve of each, so their counts reach min_cell 11. The message and source are then shown
  // rather than hidden, which the escaping checks need.
  for (int i = 0; i < 12; ++i) {
    rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_TABLE_ROW, &unusable, 0,
                         "R6 value \"</script><script>alert(1)</script>\" & more", nullptr, -1);
  }
  rehabcmg_summary_set_source(summary.get(), 0, "<img src=x>.csv");
  const rehabcmg_result grouped = result_of(REHABCMG_GROUPED, "A0101", "4.00", "40.0", 20, 70);
  for (int i = 0; i < 12; ++i) rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &grouped, 0, "", nullptr, -1);
  const std::string html = html_of(summary.get(), 11, "Ward <b>7</b> & \"annex\"");
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x&gt;.csv"), std::string::npos);
  EXPECT_NE(html.find("<title>Ward &lt;b&gt;7&lt;/b&gt; &amp; &quot;annex&quot;</title>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
  // The page's data is the JSON, with < > & written as escapes.
  EXPECT_EQ(embedded_json(html)["unusable_messages"]["messages"][0]["message"],
            "table row could not be used; R6 value \"</script><script>alert(1)</script>\" & more");
}

TEST(SummaryHtml, TheLengthSizesTheBufferAndAShortBufferIsCutAndTerminated) {
  const Summary summary = mix_summary(nullptr);
  const std::string whole = html_of(summary.get(), 0);
  for (const std::size_t size : {std::size_t{1}, std::size_t{100}, whole.size() / 2, whole.size() + 1}) {
    // Four guard bytes past the given size must still be '#', which shows that nothing is written
    // beyond it.
    std::string buffer(size + 4, '#');
    EXPECT_EQ(rehabcmg_summary_html(summary.get(), 0, nullptr, buffer.data(), size),
              static_cast<std::int64_t>(whole.size()));
    EXPECT_EQ(buffer.substr(0, size - 1), whole.substr(0, size - 1));
    EXPECT_EQ(buffer[size - 1], '\0');
    EXPECT_EQ(buffer.substr(size), "####");
  }
  // A null summary or a negative min_cell is refused with -1.
  EXPECT_EQ(rehabcmg_summary_html(nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(rehabcmg_summary_html(summary.get(), -1, nullptr, nullptr, 0), -1);
}

}  // namespace
}  // namespace rehabcmg::testing
