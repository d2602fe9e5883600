// Groups the items of a batch on several threads; each thread formats the rows
// of its own contiguous share of the items, so the rows stay in input order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/input_reader.h"
#include "cli/row_format.h"

namespace rehabcmg::cli {

struct RowOptions {
  Format format = Format::csv;
  bool explain = false;
};

// Groups items [first, last) of the batch and appends their rows to `text`.
void group_items(const Batch& batch, const std::vector<Input>& inputs, std::size_t first,
                 std::size_t last, const RowOptions& options, std::string& text);

class BatchGrouper {
 public:
  BatchGrouper(unsigned jobs, const std::vector<Input>& inputs, RowOptions options);
  ~BatchGrouper();
  BatchGrouper(const BatchGrouper&) = delete;
  BatchGrouper& operator=(const BatchGrouper&) = delete;

  // Starts grouping the batch; its rows are in batch.outputs once wait() returns.
  void start(Batch& batch);
  void wait();

 private:
  void work(unsigned index);

  const std::vector<Input>& inputs_;
  RowOptions options_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable finished_;
  Batch* batch_ = nullptr;
  std::uint64_t generation_ = 0;
  unsigned busy_ = 0;
  bool stopping_ = false;
};

}  // namespace rehabcmg::cli
