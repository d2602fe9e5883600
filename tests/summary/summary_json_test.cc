// The JSON of a summary: valid, sized by a first call, cut within the buffer
// given, texts of any bytes written as valid UTF-8, and no count from 1 to
// min_cell - 1 anywhere in it while the totals stay exact.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "src/text/utf8.h"
#include "tests/summary/summary_support.h"

namespace rehabcmg::testing {
namespace {

using nlohmann::json;

// Members that hold no count of assessments, stays or warnings.
const std::set<std::string> kNotCounts = {"format",   "suppressed_below", "return_code", "fiscal_year",
                                          "bin_width", "from",             "to",          "score",
                                          "age",       "kept_distinct",    "rows",        "rows_of_other_cmgs",
                                          "weight_sum", "case_mix_index"};

// Every count in `j`, with where it stands.
void counts_in(const json& j, const std::string& path, std::vector<std::pair<std::string, json>>& out) {
  // Walks objects and arrays and records each number or null leaf with a path such as
  // /by_ric/0/stays. Strings and booleans are ignored. A listed non-count key is skipped only when
  // its value is a scalar, so an object or array under such a key is still searched.
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      if (kNotCounts.count(key) == 0 || value.is_object() || value.is_array()) {
        counts_in(value, path + "/" + key, out);
      }
    }
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) counts_in(j[i], path + "/" + std::to_string(i), out);
  } else if (j.is_number() || j.is_null()) {
    out.emplace_back(path, j);
  }
}

std::vector<GroupedRow> mix_rows() { return grouped_rows(assessment_mix(2000, 5), 30); }

TEST(SummaryJson, NoSmallCountAppearsAnywhereAndTotalsStayExact) {
  const std::vector<GroupedRow> rows = mix_rows();
  const Weights weights = read_weights("cmg,tier,relative_weight\n0101,A,1\n0102,B,1.1\n0401,C,1.2\n0501,A,0.8\n");
  Summary summary = new_summary(weights);
  for (const GroupedRow& row : rows) add_row(summary.get(), row);
  // At min_cell 1 nothing is hidden, since no count lies from 1 to 0. This gives the reference
  // holding every count.
  const json full = json_of(summary.get(), 1);
  std::vector<std::pair<std::string, json>> unsuppressed;
  counts_in(full, "", unsuppressed);
  for (const std::int64_t min_cell : {0, 11, 25, 200}) {
    // A min_cell of 0 means the default threshold of 11.
    const std::int64_t threshold = min_cell == 0 ? 11 : min_cell;
    const json j = json_of(summary.get(), min_cell);
    EXPECT_EQ(j["suppressed_below"], threshold);
    std::vector<std::pair<std::string, json>> counts;
    counts_in(j, "", counts);
    int small_in_full = 0, nulls = 0;
    for (const auto& [path, value] : unsuppressed) {
      // Small values in the full JSON show that the batch has something to hide, so the checks
      // below cannot pass with nothing to check.
      if (value.is_number() && value.get<std::int64_t>() > 0 && value.get<std::int64_t>() < threshold) ++small_in_full;
    }
    for (const auto& [path, value] : counts) {
      if (value.is_null()) {
        ++nulls;
        continue;
      }
      ASSERT_TRUE(value.is_number_integer()) << path;
      const std::int64_t n = value.get<std::int64_t>();
      // Zero passes, because a count of zero is not small.
      EXPECT_TRUE(n == 0 || n >= threshold) << path << " = " << n << " with min_cell " << min_cell;
    }
    EXPECT_GT(small_in_full, 0) << "the batch has small counts to suppress";
    EXPECT_GT(nulls, 0);
    // Totals are exact.
    EXPECT_EQ(j["assessments"], full["assessments"]);
    EXPECT_EQ(j["assessments"]["read"], rows.size());
    // A weight sum or index beside a suppressed count is suppressed too.
    for (const json& month : j["weights"]["by_discharge_month"]) {
      if (month["weighted_stays"].is_null()) {
        EXPECT_TRUE(month["weight_sum"].is_null());
        EXPECT_TRUE(month["case_mix_index"].is_null());
      }
    }
    // A message seen fewer than min_cell times is not shown; its count joins the others.
    std::int64_t shown = 0;
    for (const json& m : j["unusable_messages"]["messages"]) shown += m["assessments"].get<std::int64_t>();
    // all is every unusable message in the full JSON: its other_messages plus each listed message.
    std::int64_t all = full["unusable_messages"]["other_messages"];
    for (const json& m : full["unusable_messages"]["messages"]) all += m["assessments"].get<std::int64_t>();
    // When other_messages is itself hidden, the sum cannot be compared.
    if (!j["unusable_messages"]["other_messages"].is_null()) {
      EXPECT_EQ(shown + j["unusable_messages"]["other_messages"].get<std::int64_t>(), all);
    }
  }
}

TEST(SummaryJson, TheLengthSizesTheBufferAndAShortBufferIsCutAndTerminated) {
  Summary summary = new_summary();
  for (const GroupedRow& row : grouped_rows(assessment_mix(50, 9), 3)) add_row(summary.get(), row);
  const std::int64_t length = rehabcmg_summary_json(summary.get(), 0, nullptr, 0);
  ASSERT_GT(length, 100);
  const std::string whole = json_text(summary.get(), 0);
  EXPECT_EQ(static_cast<std::int64_t>(whole.size()), length);
  EXPECT_TRUE(json::accept(whole));
  // At a size equal to length, the terminator takes the last byte, so even that buffer loses the
  // final character. The whole text needs length + 1.
  for (const std::size_t size : {std::size_t{1}, std::size_t{10}, static_cast<std::size_t>(length)}) {
    // Four '#' guard bytes past size must stay untouched.
    std::string buffer(size + 4, '#');
    EXPECT_EQ(rehabcmg_summary_json(summary.get(), 0, buffer.data(), size), length);
    EXPECT_EQ(buffer.substr(0, size - 1), whole.substr(0, size - 1));
    EXPECT_EQ(buffer[size - 1], '\0');
    EXPECT_EQ(buffer.substr(size), "####");
  }
}

TEST(SummaryJson, MessagesOfAnyBytesAreWrittenAsValidJsonText) {
  Summary summary = new_summary();
  const rehabcmg_result r = result_of(REHABCMG_UNUSABLE_INPUT, "", "", "");
  // The lone byte \xfc is not valid UTF-8, and the quotes, the backslash and the tab each need a
  // JSON escape.
  const char* detail = "R6 value \"M\xfcller\" has \"quotes\", a \\ and a\ttab";
  rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_TABLE_ROW, &r, 0, detail, nullptr, -1);
  // With min_cell 1, the single message is shown rather than hidden.
  const std::string text = json_text(summary.get(), 1);
  EXPECT_TRUE(utf8::is_valid(text));
  const json j = json::parse(text);
  // The stray byte comes back as four characters, a backslash then x, f and c. The quotes,
  // backslash and tab come back as they were.
  EXPECT_EQ(j["unusable_messages"]["messages"][0]["message"],
            "table row could not be used; R6 value \"M\\xfcller\" has \"quotes\", a \\ and a\ttab");
}

}  // namespace
}  // namespace rehabcmg::testing
