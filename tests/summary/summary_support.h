// What the summary tests share: results written by hand, summaries and
// weights that free themselves, the JSON of a summary read back, and grouped
// batches of realistic assessments with their discharge dates and warnings.
#pragma once

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"

namespace rehabcmg::testing {

struct SummaryDeleter {
  void operator()(rehabcmg_summary* s) const { rehabcmg_summary_free(s); }
};
struct WeightsDeleter {
  void operator()(rehabcmg_weights* w) const { rehabcmg_weights_free(w); }
};
using Summary = std::unique_ptr<rehabcmg_summary, SummaryDeleter>;
using Weights = std::unique_ptr<rehabcmg_weights, WeightsDeleter>;

inline Summary new_summary(const Weights& weights = nullptr) { return Summary(rehabcmg_summary_new(weights.get())); }

// Weights read from `csv`; `message` receives the library's message.
inline Weights read_weights(std::string_view csv, std::string* message = nullptr) {
  char why[REHABCMG_MESSAGE_SIZE];
  Weights weights(rehabcmg_weights_read(csv.data(), csv.size(), why, sizeof why));
  if (message != nullptr) *message = why;
  return weights;
}

// The outputs of one grouping as a host would hand them over.
inline rehabcmg_result result_of(std::int32_t code, std::string_view result = "     ",
                                 std::string_view version = "4.00", std::string_view motor = " 0.0",
                                 std::int32_t cognitive = 0, std::int32_t age = 0) {
  rehabcmg_result r{};
  r.return_code = code;
  r.cognitive_score = cognitive;
  r.age = age;
  std::memcpy(r.result, result.data(), std::min(result.size(), sizeof r.result - 1));
  std::memcpy(r.motor_score, motor.data(), std::min(motor.size(), sizeof r.motor_score - 1));
  std::memcpy(r.grouper_version, version.data(), std::min(version.size(), sizeof r.grouper_version - 1));
  std::memcpy(r.library_version, "4.00", 4);
  return r;
}

// The summary's JSON, in a buffer sized by a first call.
inline std::string json_text(const rehabcmg_summary* summary, std::int64_t min_cell) {
  const std::int64_t length = rehabcmg_summary_json(summary, min_cell, nullptr, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  rehabcmg_summary_json(summary, min_cell, text.data(), text.size());
  text.resize(static_cast<std::size_t>(length));
  return text;
}

inline nlohmann::json json_of(const rehabcmg_summary* summary, std::int64_t min_cell = 1) {
  return nlohmann::json::parse(json_text(summary, min_cell));
}

// One assessment of a batch as a host holds it after grouping.
struct GroupedRow {
  std::int32_t kind = REHABCMG_INPUT_RECORD;
  rehabcmg_result result{};
  std::int32_t discharge = 0;
  std::string message;
  std::vector<rehabcmg_warning> warnings;
  bool checked = false;
};

inline void add_row(rehabcmg_summary* summary, const GroupedRow& row) {
  rehabcmg_summary_add(summary, row.kind, &row.result, row.discharge, row.message.c_str(), row.warnings.data(),
                       row.checked ? static_cast<std::int64_t>(row.warnings.size()) : -1);
}

// The discharge date of a record, as grouping reads it.
inline std::int32_t discharge_of(const std::string& record) { return rehabcmg_record_discharge_date(record.c_str()); }

// `records` checked (every third with its codes normalised), each with its
// discharge date and warnings; every fifth row after them replaced by a table
// row that could not be used, with one of `distinct_messages` messages.
inline std::vector<GroupedRow> grouped_rows(const std::vector<std::string>& records, int distinct_messages) {
  std::vector<GroupedRow> rows;
  for (std::size_t i = 0; i < records.size(); ++i) {
    GroupedRow row;
    row.checked = i % 2 == 0;
    if (i % 5 == 4) {
      row.kind = REHABCMG_INPUT_TABLE_ROW;
      row.result = result_of(REHABCMG_UNUSABLE_INPUT, "", "", "");
      row.message = "R40 value \"2024-0" + std::to_string(i / 5 % static_cast<std::size_t>(distinct_messages)) +
                    "\" is 10 bytes long; the grouper reads 8 for this item";
    } else {
      row.warnings.resize(REHABCMG_MAX_WARNINGS);
      size_t count = 0;
      rehabcmg_check(records[i].c_str(), i % 3 == 0 ? REHABCMG_NORMALIZE_CODES : 0, &row.result,
                     row.warnings.data(), row.warnings.size(), &count);
      row.warnings.resize(count);
      row.discharge = discharge_of(records[i]);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace rehabcmg::testing
