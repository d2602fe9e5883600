// Copies a stretch of a regular file into memory with several threads at once,
// each taking a part of it, so that reading a file in the page cache does not
// hold up the single thread that reads the input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/worker_pool.h"

namespace rehabcmg::cli {

class ParallelFileReader {
 public:
  static constexpr std::size_t kDefaultPartSize = 256 << 10;

  // The workers' parts are `part_size` bytes (the last one may be shorter).
  explicit ParallelFileReader(WorkerPool& workers, std::size_t part_size = kDefaultPartSize);
  ParallelFileReader(const ParallelFileReader&) = delete;
  ParallelFileReader& operator=(const ParallelFileReader&) = delete;

  // As pread: reads up to `length` bytes of the file `fd` from `offset` into
  // `into`, its parts ahead of any other work of the workers; returns the
  // number of bytes read (fewer only at the end of the file), or -1 with errno
  // set. One read at a time.
  ssize_t read_at(int fd, std::uint64_t offset, char* into, std::size_t length);

 private:
  void read_part(std::size_t part);

  WorkerPool& workers_;
  const std::size_t part_size_;
  WorkerPool::Job job_;

  // The read in progress; each part writes only its own result and error.
  int fd_ = -1;
  std::uint64_t offset_ = 0;
  char* into_ = nullptr;
  std::size_t length_ = 0;
  std::vector<ssize_t> part_bytes_;
  std::vector<int> part_errors_;
};

}  // namespace rehabcmg::cli
