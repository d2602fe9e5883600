#include "cli/worker_pool.h"

#include <cassert>
#include <system_error>
#include <utility>

namespace rehabcmg::cli {

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // The threads already started wait on this object: they are stopped
    // before it goes.
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::start(Job& job, std::size_t shares, std::function<void(std::size_t)> do_share,
                       Order order) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(job.unfinished_shares_ == 0 && "a job starts again only once it is done");
    if (shares == 0) return;
    job.do_share_ = std::move(do_share);
    job.shares_ = job.unfinished_shares_ = shares;
    job.next_share_ = 0;
    if (order == Order::before_others) {
      queue_.push_front(&job);
    } else {
      queue_.push_back(&job);
    }
  }
  work_ready_.notify_all();
}

void WorkerPool::wait(Job& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  work_done_.wait(lock, [&job] { return job.unfinished_shares_ == 0; });
  if (job.error_) std::rethrow_exception(std::exchange(job.error_, nullptr));
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job& job = *queue_.front();
    const std::size_t share = job.next_share_++;
    if (job.next_share_ == job.shares_) queue_.pop_front();
    lock.unlock();
    // The job's owner changes do_share_ only after waiting for every share.
    // An exception (no memory for a row, say) goes to the job's owner: left
    // to leave the thread, it would end the program.
    std::exception_ptr error;
    try {
      job.do_share_(share);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !job.error_) job.error_ = std::move(error);
    if (--job.unfinished_shares_ == 0) work_done_.notify_all();
  }
}

}  // namespace rehabcmg::cli
