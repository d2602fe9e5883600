// The command's workers. They group the items of a batch, cut into shares of
// consecutive items that the threads take in turn, each share's rows going to
// a string of its own, so the rows stay in input order and a thread that the
// system holds back leaves more shares to the others. They also copy the next
// part of an input file into memory, in parallel and ahead of any grouping, so
// that reading the file does not hold up the single reading thread.
#pragma once

#include <sys/types.h>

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

  // Reads up to `length` bytes of the file `fd` from `offset` into `into`, the
  // workers taking parts of it before any share of a batch; returns the number
  // of bytes read (fewer at the end of the file), or -1 with errno set.
  ssize_t read_at(int fd, std::uint64_t offset, char* into, std::size_t length);

 private:
  void work();
  void stop();
  void read_part(std::unique_lock<std::mutex>& lock);
  void group_share(std::unique_lock<std::mutex>& lock);

  const std::vector<Input>& inputs_;
  RowOptions options_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  bool stopping_ = false;

  // The batch being grouped.
  Batch* batch_ = nullptr;
  std::size_t next_share_ = 0;
  std::size_t shares_ = 0;
  std::size_t unfinished_shares_ = 0;

  // The read in progress.
  int read_fd_ = -1;
  std::uint64_t read_offset_ = 0;
  char* read_into_ = nullptr;
  std::size_t read_length_ = 0;
  std::size_t next_part_ = 0;
  std::size_t parts_ = 0;
  std::size_t unfinished_parts_ = 0;
  std::vector<ssize_t> part_results_;
  int read_error_ = 0;
};

}  // namespace rehabcmg::cli
