// Runs the rehabcmg command in a test: a fresh folder per test for its files,
// and the status, standard output and standard error of each run.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_path.h"

#ifndef REHABCMG_COMMAND
#error "the build defines REHABCMG_COMMAND, the path of the rehabcmg command"
#endif

namespace rehabcmg::testing {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rehabcmg::testing::scratch_path("command_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name, const std::string& text) {
    write_file(dir_ / name, text);
    return dir_ / name;
  }

  // Runs the command with `arguments` (already quoted where needed), standard
  // input from `input` when given.
  Outcome run(const std::string& arguments, const std::string& input = "") {
    return run_line(command() + " " + arguments, input);
  }

  // Runs a shell command line that calls command(); its standard input, output
  // and error are those of the whole line.
  Outcome run_line(const std::string& line, const std::string& input = "") {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr", in = dir_ / "stdin";
    write_file(in, input);
    const std::string shell = "{ " + line + "; } < '" + in.string() + "' > '" + out.string() +
                              "' 2> '" + err.string() + "'";
    const int status = std::system(shell.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
  }

  static std::string command() { return std::string("'") + REHABCMG_COMMAND + "'"; }

  fs::path dir_;
};

}  // namespace rehabcmg::testing
