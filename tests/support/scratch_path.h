// Paths for the files a test writes. Two builds' test programs may run at
// once on one machine (an ordinary and a sanitizer build, say), so every name
// carries the process's id: no test reads a file that another process wrote.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace rehabcmg::testing {

inline std::filesystem::path scratch_path(std::string_view name) {
  return std::filesystem::path(::testing::TempDir()) /
         ("rehabcmg_" + std::to_string(::getpid()) + "_" + std::string(name));
}

}  // namespace rehabcmg::testing
