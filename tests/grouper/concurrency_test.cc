// Many threads grouping at once see exactly the results of one thread: nothing
// of one call reaches another.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "src/grouper/record_layout.h"
#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/grouping.h"

namespace rehabcmg {
namespace {

struct Outputs {
  int32_t function_result;
  rehabcmg_result r;
  bool operator==(const Outputs& o) const {
    return function_result == o.function_result && r.return_code == o.r.return_code &&
           r.cognitive_score == o.r.cognitive_score && r.age == o.r.age &&
           std::strcmp(r.result, o.r.result) == 0 && std::strcmp(r.motor_score, o.r.motor_score) == 0 &&
           std::strcmp(r.grouper_version, o.r.grouper_version) == 0 &&
           std::strcmp(r.library_version, o.r.library_version) == 0;
  }
};

// An XML document with the record's 66 fields as its items.
std::string document_of(const std::string& record) {
  std::string xml = "<ASSESSMENT>";
  for (const FieldLayout& field : xml_field_map) {
    std::string value = record.substr(static_cast<std::size_t>(field.position - 1),
                                      static_cast<std::size_t>(field.length));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (value.find_first_not_of(' ') == std::string::npos) continue;
    xml += "<" + std::string(field.name) + ">" + value + "</" + std::string(field.name) + ">";
  }
  return xml + "</ASSESSMENT>";
}

enum class Kind { record, xml_text };

struct Job {
  Kind kind;
  std::string input;
};

Outputs run(const Job& job) {
  Outputs o{};
  std::memset(&o.r, '#', sizeof o.r);
  o.r.result[5] = o.r.motor_score[6] = o.r.grouper_version[4] = o.r.library_version[4] = '\0';
  auto* call = job.kind == Kind::record ? &CMG_400 : &CMG_400_XML;
  o.function_result = call(job.input.c_str(), o.r.result, &o.r.return_code, o.r.motor_score,
                           &o.r.cognitive_score, &o.r.age, o.r.grouper_version, o.r.library_version);
  return o;
}

TEST(Concurrency, ThreadsGroupingAtOnceAgreeWithOneThread) {
  const std::vector<std::string> records = testing::assessment_mix(600, 5);
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < records.size(); ++i) {
    jobs.push_back({Kind::record, records[i]});
    if (i % 3 == 0) jobs.push_back({Kind::xml_text, document_of(records[i])});
  }
  // Conditional flags and exclusions differ by RIC: mix records that set flags
  // with records that should not see them.
  for (int i = 0; i < 50; ++i) {
    jobs.push_back({Kind::record, testing::grouped_record("20191115", "08.11").set("R24A", "B39.4^^^").str()});
    jobs.push_back({Kind::record, testing::grouped_record("20191115", "09").set("R24A", "B39.4^^^").set("R24B", "I32.^^^^").str()});
  }

  std::vector<Outputs> expected;
  for (const Job& job : jobs) expected.push_back(run(job));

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
  EXPECT_STREQ(expected[expected.size() - 2].r.result, "D0704");
  EXPECT_STREQ(expected[expected.size() - 1].r.result, "A1404");
}

}  // namespace
}  // namespace rehabcmg
