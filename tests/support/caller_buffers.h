// The seven caller buffers of the exported grouping functions, filled with a
// marker so that every byte a call writes, and every byte it leaves, shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::testing {

// Marked bytes after the documented size of each text buffer: a write past
// the size lands in them.
inline constexpr std::size_t kBytesPastSize = 10;

struct Buffers {
  char result[REHABCMG_RESULT_SIZE + kBytesPastSize];
  int32_t return_code = -77;
  char motor_score[REHABCMG_MOTOR_SCORE_SIZE + kBytesPastSize];
  int32_t cognitive_score = -77;
  int32_t age = -77;
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE + kBytesPastSize];
  char library_version[REHABCMG_LIBRARY_VERSION_SIZE + kBytesPastSize];

  Buffers() {
    std::memset(result, '#', sizeof result);
    std::memset(motor_score, '#', sizeof motor_score);
    std::memset(grouper_version, '#', sizeof grouper_version);
    std::memset(library_version, '#', sizeof library_version);
  }

  int32_t record(const char* record) {
    return CMG_400(record, result, &return_code, motor_score, &cognitive_score, &age,
                   grouper_version, library_version);
  }
  int32_t xml(const char* text) {
    return CMG_400_XML(text, result, &return_code, motor_score, &cognitive_score, &age,
                       grouper_version, library_version);
  }
  int32_t xml_file(const char* path) {
    return CMG_400_XML_FILE(path, result, &return_code, motor_score, &cognitive_score, &age,
                            grouper_version, library_version);
  }

  // Every byte of every buffer, so that two calls can be compared in full.
  std::string bytes() const {
    auto text = [](const auto& b) {
      std::string s(b, sizeof b);
      for (char& c : s) if (c == '\0') c = '|';
      return s;
    };
    return "result[" + text(result) + "] motor[" + text(motor_score) + "] grouper[" +
           text(grouper_version) + "] library[" + text(library_version) + "] code " +
           std::to_string(return_code) + " cognitive " + std::to_string(cognitive_score) +
           " age " + std::to_string(age);
  }
};

}  // namespace rehabcmg::testing
