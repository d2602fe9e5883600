#include "cli/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/grouped_rows.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/share_summaries.h"
#include "rehabcmg/rehabcmg.h"

namespace rehabcmg::cli {
namespace {

// A weights file is a few thousand rows; anything far larger is no weights
// file, and is not read into memory.
constexpr std::size_t kMostWeightBytes = 16 << 20;

struct WeightsFree {
  void operator()(rehabcmg_weights* weights) const { rehabcmg_weights_free(weights); }
};
using WeightsPointer = std::unique_ptr<rehabcmg_weights, WeightsFree>;

// Reads the weights file `name`: the weights, or nothing with `problem` set.
WeightsPointer read_weights(const std::string& name, std::string& problem) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    problem = name + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  std::string text;
  char buffer[64 << 10];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = name + ": cannot read: " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > kMostWeightBytes) {
      problem = name + ": longer than " + std::to_string(kMostWeightBytes >> 20) +
                " MiB, which no weights file is; not read";
      ::close(fd);
      return nullptr;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  char message[REHABCMG_MESSAGE_SIZE];
  WeightsPointer weights(rehabcmg_weights_read(text.data(), text.size(), message, sizeof message));
  if (weights == nullptr) problem = name + ": " + message;
  return weights;
}

// One output of the report: its file, and which text goes there.
struct ReportOutput {
  ReportOutput(std::string output_name, bool is_html) : name(std::move(output_name)), html(is_html) {}

  std::string name;  // "" for standard output
  bool html;
  OutputFile file;
};

// The summary as the library writes it, JSON (ending in a line feed) or HTML.
std::string summary_text(const rehabcmg_summary* summary, const ReportOptions& options, bool html) {
  const char* title = options.title.c_str();
  const std::int64_t length = html ? rehabcmg_summary_html(summary, options.min_cell, title, nullptr, 0)
                                   : rehabcmg_summary_json(summary, options.min_cell, nullptr, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  if (html) {
    rehabcmg_summary_html(summary, options.min_cell, title, text.data(), text.size());
  } else {
    rehabcmg_summary_json(summary, options.min_cell, text.data(), text.size());
  }
  text.back() = '\n';
  return text;
}

}  // namespace

int report_inputs(const ReportOptions& options, std::ostream& messages, bool progress_shown) {
  std::vector<std::unique_ptr<ReportOutput>> outputs;
  if (!options.html.empty()) outputs.push_back(std::make_unique<ReportOutput>(options.html, true));
  if (!options.json.empty() || options.html.empty()) {
    outputs.push_back(std::make_unique<ReportOutput>(options.json, false));
  }
  for (const auto& output : outputs) {
    if (const std::optional<std::string> input = input_that_is_output(options.input.files, output->name)) {
      if (output->name.empty()) {
        messages << "rehabcmg: standard output is the input " << *input << "; write the report to another file\n";
      } else {
        messages << "rehabcmg: the output file " << output->name << " is the input " << *input
                 << "; write the report to another file\n";
      }
      return 2;
    }
  }
  std::string problem;
  WeightsPointer weights;
  if (!options.weights.empty()) {
    weights = read_weights(options.weights, problem);
    if (weights == nullptr) {
      messages << "rehabcmg: " << problem << "\n";
      return 2;
    }
  }
  // Opened before anything is read, so that an output that cannot be written
  // ends the run before the work.
  for (const auto& output : outputs) {
    if (!output->file.open(output->name)) {
      messages << "rehabcmg: " << output->file.problem() << "\n";
      return 2;
    }
  }

  SummaryPointer whole;
  int status = 0;
  if (options.grouped) {
    whole = new_summary(weights.get());
    rehabcmg_summary* const summary = whole.get();
    const bool every_row = count_grouped_rows(
        options.input.files, summary,
        [&](std::size_t input) { count_under_input(summary, input, options.input.files[input]); },
        [&messages](const std::string& why) { messages << "rehabcmg: " << why << "\n"; });
    status = every_row ? 0 : 1;
  } else {
    ShareSummaries summaries(weights.get());
    status = group_batches(
        options.input, messages, progress_shown, &summaries, [] { return true; },
        [](const Batch& /*batch*/) { return true; });
    if (status == 0) whole = summaries.merged();
  }
  if (status != 0) {
    // A report of some of the inputs would pass for one of all of them.
    for (const auto& output : outputs) output->file.finish(false);
    return status;
  }
  for (const auto& output : outputs) {
    if (!output->file.write(summary_text(whole.get(), options, output->html))) {
      messages << "rehabcmg: " << output->file.problem() << "\n";
      return 2;
    }
  }
  for (const auto& output : outputs) {
    if (!output->file.finish(true)) {
      messages << "rehabcmg: " << output->file.problem() << "\n";
      return 2;
    }
  }
  return 0;
}

}  // namespace rehabcmg::cli
