// Many threads grouping at once see exactly the results of one thread: nothing
// of one call reaches another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_document.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"
#include "tests/support/caller_buffers.h"
#include "tests/support/record_builder.h"

namespace rehabcmg {
namespace {

using testing::Buffers;

// Documents as short as they can be: no declaration, no white space between
// items, blank items left out, texts without their trailing blanks.
testing::DocumentStyle short_documents() {
  testing::DocumentStyle style;
  style.declaration = false;
  style.item_separator = "";
  style.blank_item = testing::BlankItem::kOmitted;
  style.trim_trailing_blanks = true;
  return style;
}

enum class Kind { record, xml_text };

struct Job {
  Kind kind;
  std::string input;
};

// The function result and every byte of the seven outputs.
struct Outputs {
  std::int32_t function_result;
  std::string result;
  std::string bytes;
  bool operator==(const Outputs&) const = default;
};

void PrintTo(const Outputs& o, std::ostream* os) { *os << "returned " << o.function_result << ", " << o.bytes; }

Outputs run(const Job& job) {
  Buffers out;
  const std::int32_t code = job.kind == Kind::record ? out.record(job.input.c_str()) : out.xml(job.input.c_str());
  return {code, out.result, out.bytes()};
}

// Whether the record's impairment group fills positions 722 to 728.
bool has_seven_character_group(const std::string& record) {
  return record.substr(721, 7).find(' ') == std::string::npos;
}

TEST(Concurrency, ThreadsGroupingAtOnceAgreeWithOneThread) {
  std::vector<std::string> records = testing::assessment_mix(600, 5);
  // Seven-character impairment groups reach position 728, past the R21A field.
  for (const char* group : {"04.2211", "04.2222", "04.1211", "04.1222"}) {
    records.push_back(testing::grouped_record("20191115", group).str());
    records.push_back(testing::grouped_record("20150615", group).set("R24A", "V44.0").str());
  }
  // Every third record also goes in as a document, and so does every record
  // with a seven-character group; each document must group as its record does.
  std::vector<Job> jobs;
  std::vector<std::size_t> document_of;  // job of the document -> job of its record
  for (std::size_t i = 0; i < records.size(); ++i) {
    jobs.push_back({Kind::record, records[i]});
    if (i % 3 == 0 || has_seven_character_group(records[i])) {
      document_of.push_back(jobs.size() - 1);
      jobs.push_back({Kind::xml_text, testing::assessment_document(records[i], short_documents())});
    }
  }
  // Conditional flags and exclusions differ by RIC: mix records that set flags
  // with records that should not see them.
  for (int i = 0; i < 50; ++i) {
    jobs.push_back({Kind::record, testing::grouped_record("20191115", "08.11").set("R24A", "B39.4^^^").str()});
    jobs.push_back({Kind::record, testing::grouped_record("20191115", "09").set("R24A", "B39.4^^^").set("R24B", "I32.^^^^").str()});
  }

  std::vector<Outputs> expected;
  for (const Job& job : jobs) expected.push_back(run(job));

  std::size_t seven_character_documents_grouped = 0;
  for (const std::size_t record_job : document_of) {
    SCOPED_TRACE(jobs[record_job].input.substr(719, 9));
    const Outputs& from_document = expected[record_job + 1];
    EXPECT_EQ(from_document, expected[record_job]);
    seven_character_documents_grouped +=
        from_document.function_result == REHABCMG_GROUPED && has_seven_character_group(jobs[record_job].input);
  }
  EXPECT_GE(seven_character_documents_grouped, 8u);

  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::atomic<long> mismatches{0};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the jobs from its own starting point.
        for (std::size_t k = 0; k < jobs.size(); ++k) {
          const std::size_t i = (k + static_cast<std::size_t>(t) * 97) % jobs.size();
          if (!(run(jobs[i]) == expected[i])) ++mismatches;
          ++calls;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(calls.load(), static_cast<long>(kThreads * kRounds * jobs.size()));
  // The two flag records give different letters: the shared tables hold no flags.
  EXPECT_EQ(expected[expected.size() - 2].result, "D0704");
  EXPECT_EQ(expected[expected.size() - 1].result, "A1404");
}

// Threads grouping whole tables at once, each its own slice of rows, get what
// one thread gets: the blocks of rows a call fills are its own.
TEST(Concurrency, ThreadsGroupingTablesAgreeWithOneThread) {
  const std::vector<std::string> records = testing::assessment_mix(3000, 8);
  std::vector<testing::ItemRow> rows;
  for (const std::string& record : records) rows.push_back(testing::item_row(record));
  rows[100][4] = "04.22111";  // an unusable row among them (R21A)
  std::vector<std::vector<const char*>> cells(kFieldCount);
  std::vector<rehabcmg_column> columns(kFieldCount);
  for (std::size_t field = 0; field < cells.size(); ++field) {
    for (const testing::ItemRow& row : rows) cells[field].push_back(row[field].c_str());
    columns[field] = rehabcmg_column{xml_field_map[field].name.data(), cells[field].data(), nullptr, nullptr, 0, 0};
  }
  std::vector<rehabcmg_result> expected(rows.size());
  ASSERT_EQ(rehabcmg_group_table(columns.data(), columns.size(), rows.size(), expected.data()), 0);
  ASSERT_EQ(expected[100].return_code, REHABCMG_UNUSABLE_INPUT);

  constexpr int kThreads = 8;
  std::atomic<long> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        // The whole table, from a starting row of the thread's own.
        const std::size_t first = static_cast<std::size_t>(t) * 37;
        std::vector<rehabcmg_column> shifted = columns;
        for (rehabcmg_column& column : shifted) column.values += first;
        std::vector<rehabcmg_result> got(rows.size() - first);
        rehabcmg_group_table(shifted.data(), shifted.size(), got.size(), got.data());
        for (std::size_t i = 0; i < got.size(); ++i) {
          const rehabcmg_result& a = got[i];
          const rehabcmg_result& b = expected[first + i];
          const bool same = a.return_code == b.return_code && a.cognitive_score == b.cognitive_score &&
                            a.age == b.age && std::strcmp(a.result, b.result) == 0 &&
                            std::strcmp(a.motor_score, b.motor_score) == 0 &&
                            std::strcmp(a.grouper_version, b.grouper_version) == 0 &&
                            std::strcmp(a.library_version, b.library_version) == 0;
          if (!same) ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace rehabcmg
