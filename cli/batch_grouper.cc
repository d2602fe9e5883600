#include "cli/batch_grouper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "src/grouper/grouping.h"
#include "src/grouper/record.h"
#include "src/xml_input/xml_record.h"

namespace rehabcmg::cli {
namespace {

constexpr std::size_t kShareItems = 256;
constexpr std::size_t kReadPart = 256 << 10;

std::size_t shares_of(const Batch& batch) { return (batch.items.size() + kShareItems - 1) / kShareItems; }

}  // namespace

void group_items(const Batch& batch, const std::vector<Input>& inputs, std::size_t first,
                 std::size_t last, const RowOptions& options, std::string& text) {
  GroupingOutputs out;
  GroupingTrace trace;
  GroupingTrace* wanted = options.explain ? &trace : nullptr;
  std::string note;
  for (std::size_t i = first; i < last; ++i) {
    const Item& item = batch.items[i];
    const char* data = batch.data.data() + item.offset;
    note.clear();
    std::int32_t code;
    bool have_outputs = true;
    if (item.xml) {
      xml_input::XmlError error;
      code = xml_input::group_xml_text(data, out, wanted, error);
      if (code == xml_input::kUnusableDocument) {
        have_outputs = false;
        note = error.description;
      }
    } else {
      // A record ends at its first NUL, as a C string does.
      const std::size_t length = item.record_length;
      if (length < item.length) {
        note = "NUL byte at position " + std::to_string(length + 1) + " ends the record";
      }
      if (length < static_cast<std::size_t>(kGroupedLength)) {
        if (!note.empty()) note += "; ";
        note += "short record: " + std::to_string(length) + " of " +
                std::to_string(kGroupedLength) + " characters (the rest read as blank)";
      }
      code = cmg_400(RecordView{std::string_view(data, length)}, out, wanted);
    }
    append_row(text, options.format, options.explain,
               {inputs[item.source].name, item.line, code, have_outputs ? &out : nullptr,
                have_outputs ? wanted : nullptr, note});
  }
}

BatchGrouper::BatchGrouper(unsigned jobs, const std::vector<Input>& inputs, RowOptions options)
    : inputs_(inputs), options_(options) {
  if (jobs == 0) jobs = 1;
  threads_.reserve(jobs);
  try {
    for (unsigned i = 0; i < jobs; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error& error) {
    // The threads already started wait on this object: they are stopped
    // before it goes.
    stop();
    throw std::runtime_error("cannot start " + std::to_string(jobs) + " grouping threads (" +
                             error.what() + "); try fewer with -j");
  }
}

BatchGrouper::~BatchGrouper() { stop(); }

void BatchGrouper::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void BatchGrouper::start(Batch& batch) {
  const std::size_t shares = shares_of(batch);
  batch.outputs.resize(std::max(batch.outputs.size(), shares));
  for (std::string& output : batch.outputs) output.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = &batch;
    next_share_ = 0;
    shares_ = unfinished_shares_ = shares;
  }
  work_ready_.notify_all();
}

void BatchGrouper::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  work_done_.wait(lock, [this] { return unfinished_shares_ == 0; });
}

ssize_t BatchGrouper::read_at(int fd, std::uint64_t offset, char* into, std::size_t length) {
  const std::size_t parts = (length + kReadPart - 1) / kReadPart;
  std::unique_lock<std::mutex> lock(mutex_);
  read_fd_ = fd;
  read_offset_ = offset;
  read_into_ = into;
  read_length_ = length;
  read_error_ = 0;
  part_results_.assign(parts, 0);
  next_part_ = 0;
  parts_ = unfinished_parts_ = parts;
  lock.unlock();
  work_ready_.notify_all();
  lock.lock();
  work_done_.wait(lock, [this] { return unfinished_parts_ == 0; });
  // The bytes read are those of the parts up to the first short one, which
  // met the end of the file.
  ssize_t total = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    if (part_results_[part] < 0) {
      errno = read_error_;
      return -1;
    }
    total += part_results_[part];
    if (static_cast<std::size_t>(part_results_[part]) < std::min(kReadPart, length - part * kReadPart)) break;
  }
  return total;
}

void BatchGrouper::read_part(std::unique_lock<std::mutex>& lock) {
  const std::size_t part = next_part_++;
  const std::size_t begin = part * kReadPart;
  const std::size_t length = std::min(kReadPart, read_length_ - begin);
  char* into = read_into_ + begin;
  const int fd = read_fd_;
  const auto offset = static_cast<off_t>(read_offset_ + begin);
  lock.unlock();
  ssize_t done = 0;
  int error = 0;
  while (static_cast<std::size_t>(done) < length) {
    const ssize_t n = ::pread(fd, into + done, length - static_cast<std::size_t>(done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      done = -1;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  lock.lock();
  part_results_[part] = done;
  if (error != 0) read_error_ = error;
  if (--unfinished_parts_ == 0) work_done_.notify_all();
}

void BatchGrouper::group_share(std::unique_lock<std::mutex>& lock) {
  const std::size_t share = next_share_++;
  Batch& batch = *batch_;
  lock.unlock();
  group_items(batch, inputs_, share * kShareItems, std::min(batch.items.size(), (share + 1) * kShareItems),
              options_, batch.outputs[share]);
  lock.lock();
  if (--unfinished_shares_ == 0) work_done_.notify_all();
}

void BatchGrouper::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || next_part_ < parts_ || next_share_ < shares_; });
    if (stopping_) return;
    // The reading thread waits for its parts, so they go first.
    if (next_part_ < parts_) {
      read_part(lock);
    } else {
      group_share(lock);
    }
  }
}

}  // namespace rehabcmg::cli
