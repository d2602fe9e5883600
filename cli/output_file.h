// Where the rows go: standard output, or the file named with -o, which is
// replaced only once the run succeeds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rehabcmg::cli {

// A regular file (or a name not yet taken) is written under a temporary name
// beside it, .NAME.rehabcmg-XXXXXX, and renamed over it only by finish(true),
// so that a run that fails or is stopped by SIGINT, SIGTERM or SIGHUP leaves
// the file as it was, and no temporary file behind. Anything else (a device, a
// pipe) is written in place. Two OutputFiles at a time may hold a temporary
// file (a report writes two): the signal handlers know of two.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file of an output not finished

  // Opens the output; "" or "-" is standard output. False when it cannot be
  // opened, problem() saying why.
  bool open(const std::string& name);

  // Writes all of `text`; false when it cannot, problem() saying why.
  bool write(std::string_view text);

  // Ends the output: with `keep`, the rows replace the file named; without,
  // the temporary file goes. False when the rows cannot be kept, problem()
  // saying why.
  bool finish(bool keep);

  // "cannot write NAME: REASON", after a call that returned false.
  const std::string& problem() const { return problem_; }

 private:
  bool fail();
  void discard_temporary();
  void release_slot();

  int fd_ = -1;
  std::string name_;
  std::string target_;          // the file the temporary one replaces; empty without one
  bool replaces_file_ = false;  // the target held a file before this run
  int slot_ = -1;               // which temporary the signal handlers know it by; -1 none
  std::string problem_;
};

// Rows written into one of the inputs would destroy it, or, appended to it,
// be read again without end. Returns the input ("-" standard input) that is
// the same regular file as the output ("" or "-" standard output), through
// links too.
std::optional<std::string> input_that_is_output(const std::vector<std::string>& inputs, const std::string& output);

}  // namespace rehabcmg::cli
