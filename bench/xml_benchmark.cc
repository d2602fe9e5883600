// Throughput of the XML entry points on realistic assessment documents, beside
// CMG_400 on the same assessments as fixed-width records, in the same run.
//
//   build/bench/xml_benchmark [--benchmark_repetitions=5] [--benchmark_filter=...]
//
// The 1,000 assessments are the realistic mix of the grouping benchmark; each is
// written as a document of all 66 items, one per line and indented, with blank
// items as white space (about 1.6 kB; the run prints the average).
// CMG_400_XML_FILE reads the same documents from 1,000 files in the system's
// temporary folder (written before the run, removed after it), so it measures
// opening and reading a cached file as well.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_document.h"
#include "tests/support/assessment_mix.h"

namespace {

constexpr std::size_t kAssessments = 1000;
constexpr double kTargetDocumentsPerSecond = 100000;

const std::vector<std::string>& records() {
  static const std::vector<std::string> mix = rehabcmg::testing::assessment_mix(kAssessments);
  return mix;
}

const std::vector<std::string>& documents() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> d;
    for (const std::string& record : records()) d.push_back(rehabcmg::testing::assessment_document(record));
    return d;
  }();
  return docs;
}

std::filesystem::path document_folder() {
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("rehabcmg_xml_benchmark_" + std::to_string(::getpid()));
  return folder;
}

const std::vector<std::string>& document_files() {
  static const std::vector<std::string> paths = [] {
    std::filesystem::create_directories(document_folder());
    std::vector<std::string> p;
    for (std::size_t i = 0; i < documents().size(); ++i) {
      p.push_back((document_folder() / ("assessment_" + std::to_string(i) + ".xml")).string());
      std::ofstream(p.back(), std::ios::binary) << documents()[i];
    }
    return p;
  }();
  return paths;
}

struct Outputs {
  char result[REHABCMG_RESULT_SIZE], motor[REHABCMG_MOTOR_SCORE_SIZE];
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE], library_version[REHABCMG_LIBRARY_VERSION_SIZE];
  int32_t code, cognitive, age;
};

void BM_CMG_400(benchmark::State& state) {
  const auto& input = records();
  Outputs o;
  std::size_t i = 0;
  for (auto _ : state) {
    CMG_400(input[i].c_str(), o.result, &o.code, o.motor, &o.cognitive, &o.age, o.grouper_version,
            o.library_version);
    benchmark::DoNotOptimize(o.result);
    if (++i == input.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CMG_400);

void BM_CMG_400_XML(benchmark::State& state) {
  const auto& input = documents();
  Outputs o;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    CMG_400_XML(input[i].c_str(), o.result, &o.code, o.motor, &o.cognitive, &o.age,
                o.grouper_version, o.library_version);
    benchmark::DoNotOptimize(o.result);
    bytes += static_cast<std::int64_t>(input[i].size());
    if (++i == input.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
  state.counters["time_per_KB"] =
      benchmark::Counter(static_cast<double>(bytes) / 1024, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CMG_400_XML);

// Documents that cost the most per byte that a document within the limits can:
// about 256 kB each, the typical assessment's items followed by
//   0  tags of 64 attributes, the most one tag may carry (the parser compares
//      each attribute with those before it in the same tag),
//   1  elements nested 97 deep under ASSESSMENT, 98 in all, the deepest
//      the parser accepts, again and again,
//   2  empty elements, the most parsed nodes per byte.
// Their time per kB beside the ordinary documents' (BM_CMG_400_XML) shows a
// document whose cost grows faster than its size.
const std::string& costly_document(int kind) {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> d;
    constexpr std::size_t kSize = 256 * 1024;
    for (int k = 0; k < 3; ++k) {
      std::string body;
      std::string unit;
      if (k == 0) {
        unit = "<X";
        for (int i = 0; i < 64; ++i) unit += " a" + std::to_string(i) + "=\"1\"";
        unit += "/>";
      } else if (k == 1) {
        for (int i = 0; i < 97; ++i) unit += "<a>";
        for (int i = 0; i < 97; ++i) unit += "</a>";
      } else {
        unit = "<a/>";
      }
      while (body.size() + unit.size() < kSize) body += unit;
      d.push_back(rehabcmg::testing::assessment_document(records()[0]));
      d.back().insert(d.back().rfind("</ASSESSMENT>"), body);
    }
    return d;
  }();
  return docs[static_cast<std::size_t>(kind)];
}

void BM_CMG_400_XML_Costly(benchmark::State& state) {
  const std::string& doc = costly_document(static_cast<int>(state.range(0)));
  static const char* const kLabels[] = {"64 attributes per tag", "nested 97 deep", "empty elements"};
  Outputs o;
  for (auto _ : state) {
    const int32_t code = CMG_400_XML(doc.c_str(), o.result, &o.code, o.motor, &o.cognitive, &o.age,
                                     o.grouper_version, o.library_version);
    if (code == REHABCMG_UNUSABLE_XML) {
      state.SkipWithError("the document was refused");
      break;
    }
    benchmark::DoNotOptimize(o.result);
  }
  const auto bytes = static_cast<std::int64_t>(doc.size()) * state.iterations();
  state.SetBytesProcessed(bytes);
  state.counters["time_per_KB"] =
      benchmark::Counter(static_cast<double>(bytes) / 1024, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(std::string(kLabels[state.range(0)]) + ", " + std::to_string(doc.size() / 1024) + " kB");
}
BENCHMARK(BM_CMG_400_XML_Costly)->DenseRange(0, 2);

void BM_CMG_400_XML_FILE(benchmark::State& state) {
  const auto& input = document_files();
  Outputs o;
  std::size_t i = 0;
  for (auto _ : state) {
    CMG_400_XML_FILE(input[i].c_str(), o.result, &o.code, o.motor, &o.cognitive, &o.age,
                     o.grouper_version, o.library_version);
    benchmark::DoNotOptimize(o.result);
    if (++i == input.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CMG_400_XML_FILE);

// The parser alone (a document parsed and freed): the part of CMG_400_XML that
// is not the record building and the grouping.
void BM_ParseOnly(benchmark::State& state) {
  const auto& input = documents();
  std::size_t i = 0;
  for (auto _ : state) {
    tinyxml2::XMLDocument doc;
    benchmark::DoNotOptimize(doc.Parse(input[i].c_str()));
    if (++i == input.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseOnly);

// The rates of the run, beside CMG_400's on the same assessments.
void print_rates(const rehabcmg::bench::RateReporter& reporter) {
  std::size_t bytes = 0;
  for (const std::string& d : documents()) bytes += d.size();
  std::printf("\n%zu assessments, documents of %zu bytes on average; per second on one core, same run:\n",
              documents().size(), bytes / documents().size());
  const double records = reporter.Rate("BM_CMG_400");
  for (const char* name : {"BM_CMG_400", "BM_CMG_400_XML", "BM_CMG_400_XML_FILE", "BM_ParseOnly"}) {
    const double rate = reporter.Rate(name);
    if (rate <= 0) continue;
    std::printf("  %-20s %12.0f", name, rate);
    if (records > 0 && rate != records) std::printf("  1/%.1f of CMG_400", records / rate);
    const std::string n = name;
    if (n == "BM_CMG_400_XML" || n == "BM_CMG_400_XML_FILE") {
      std::printf("  %s the %.0f documents/s target", rate >= kTargetDocumentsPerSecond ? "meets" : "BELOW",
                  kTargetDocumentsPerSecond);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int status = rehabcmg::bench::run_benchmarks(argc, argv, print_rates);
  std::error_code ignored;
  std::filesystem::remove_all(document_folder(), ignored);
  return status;
}
