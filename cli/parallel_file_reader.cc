#include "cli/parallel_file_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rehabcmg::cli {

ParallelFileReader::ParallelFileReader(WorkerPool& workers, std::size_t part_size)
    : workers_(workers), part_size_(std::max<std::size_t>(part_size, 1)) {}

ssize_t ParallelFileReader::read_at(int fd, std::uint64_t offset, char* into, std::size_t length) {
  const std::size_t parts = (length + part_size_ - 1) / part_size_;
  fd_ = fd;
  offset_ = offset;
  into_ = into;
  length_ = length;
  part_bytes_.assign(parts, 0);
  part_errors_.assign(parts, 0);
  // The caller waits for these parts: they go before any other work.
  workers_.start(job_, parts, [this](std::size_t part) { read_part(part); },
                 WorkerPool::Order::before_others);
  workers_.wait(job_);
  // The bytes read are those of the parts up to the first short one, which
  // met the end of the file.
  ssize_t total = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    if (part_bytes_[part] < 0) {
      errno = part_errors_[part];
      return -1;
    }
    total += part_bytes_[part];
    if (static_cast<std::size_t>(part_bytes_[part]) < std::min(part_size_, length - part * part_size_)) break;
  }
  return total;
}

void ParallelFileReader::read_part(std::size_t part) {
  const std::size_t begin = part * part_size_;
  const std::size_t length = std::min(part_size_, length_ - begin);
  char* const into = into_ + begin;
  const auto offset = static_cast<off_t>(offset_ + begin);
  ssize_t done = 0;
  while (static_cast<std::size_t>(done) < length) {
    const ssize_t n = ::pread(fd_, into + done, length - static_cast<std::size_t>(done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      part_errors_[part] = errno;
      done = -1;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  part_bytes_[part] = done;
}

}  // namespace rehabcmg::cli
