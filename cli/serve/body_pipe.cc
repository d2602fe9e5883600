/*
 * Two queues under one mutex. Body parts go from put_body to the grouping thread's read, and
 * answer parts go from write to take_answer. Only the grouping thread waits on the condition
 * variable. The connection's calls just take the lock and return, and wake prompts the connection
 * to call them. Body parts that are fully read are kept as spares, up to most_body_parts, so their
 * room is reused.
 */
#include "cli/serve/body_pipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace rehabcmg::cli::serve {

BodyPipe::BodyPipe(std::size_t most_body_parts, std::size_t most_answer_bytes, std::function<void()> wake)
    : most_body_parts_(most_body_parts), most_answer_bytes_(most_answer_bytes), wake_(std::move(wake)) {}

ssize_t BodyPipe::read(char* into, std::size_t length) {
  std::unique_lock lock(mutex_);
  // Abandoning is checked first, so it wins over body parts still queued.
  changed_.wait(lock, [this] { return abandoned_ || !body_.empty() || body_ended_; });
  if (abandoned_) {
    errno = ECONNABORTED;
    return -1;
  }
  // An empty queue here means the body has ended, so 0 is the end of the body, as with read(2).
  if (body_.empty()) return 0;
  BodyPart& part = body_.front();
  // A read returns at most what is left of the front part: with 100 bytes left and a length of
  // 4096, it returns 100.
  const std::size_t n = std::min(length, part.size() - body_offset_);
  std::memcpy(into, part.data() + body_offset_, n);
  body_offset_ += n;
  if (body_offset_ == part.size()) {
    if (spare_.size() < most_body_parts_) spare_.push_back(std::move(part));
    body_.pop_front();
    body_offset_ = 0;
    // Unlocked before wake, so the connection's callback finds the mutex free.
    lock.unlock();
    wake_();  // room for the next part
  }
  return static_cast<ssize_t>(n);
}

bool BodyPipe::write(std::string part) {
  {
    std::unique_lock lock(mutex_);
    // The limit is checked before adding, so one large part can carry answer_bytes_ past
    // most_answer_bytes_.
    changed_.wait(lock, [this] { return abandoned_ || answer_bytes_ < most_answer_bytes_; });
    if (abandoned_) return false;
    answer_bytes_ += part.size();
    answer_.push_back(std::move(part));
  }
  wake_();
  return true;
}

void BodyPipe::finish(int status, std::string problem) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    status_ = status;
    problem_ = std::move(problem);
  }
  wake_();
}

bool BodyPipe::wants_body() const {
  std::lock_guard lock(mutex_);
  return !abandoned_ && !body_ended_ && body_.size() < most_body_parts_;
}

BodyPart BodyPipe::spare_part() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  BodyPart part = std::move(spare_.back());
  spare_.pop_back();
  // clear empties the part but keeps its room.
  part.clear();
  return part;
}

void BodyPipe::put_body(BodyPart part) {
  {
    std::lock_guard lock(mutex_);
    // An empty part is dropped, because read would return 0 for it, which the reader takes as the
    // end of the body.
    if (part.empty()) return;
    body_.push_back(std::move(part));
  }
  changed_.notify_all();
}

void BodyPipe::end_body() {
  {
    std::lock_guard lock(mutex_);
    body_ended_ = true;
  }
  changed_.notify_all();
}

std::optional<std::string> BodyPipe::take_answer() {
  std::optional<std::string> part;
  {
    std::lock_guard lock(mutex_);
    if (answer_.empty()) return std::nullopt;
    part = std::move(answer_.front());
    answer_.pop_front();
    answer_bytes_ -= part->size();
  }
  // The freed room wakes a write blocked on the answer limit.
  changed_.notify_all();
  return part;
}

bool BodyPipe::finished(int& status, std::string& problem) const {
  std::lock_guard lock(mutex_);
  if (!finished_) return false;
  status = status_;
  problem = problem_;
  return true;
}

void BodyPipe::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

}  // namespace rehabcmg::cli::serve
