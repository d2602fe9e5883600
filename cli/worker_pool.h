// The command's worker threads. Work comes as jobs cut into shares, which the
// threads take one at a time as they come free: a thread that the system holds
// back simply takes fewer shares.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rehabcmg::cli {

class WorkerPool {
 public:
  // Which shares the threads take first when several jobs have some left.
  enum class Order {
    after_others,   // after the shares of the jobs already started
    before_others,  // before them: someone waits for this job to go on
  };

  // Work cut into shares numbered from 0; the shares of one job may run at the
  // same time on different threads. A job belongs to whoever starts it, who
  // must wait for it before it goes, and may start it again once it is done.
  class Job {
   public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

   private:
    friend class WorkerPool;
    std::function<void(std::size_t)> do_share_;
    std::size_t shares_ = 0;
    std::size_t next_share_ = 0;
    std::size_t unfinished_shares_ = 0;
    std::exception_ptr error_;  // the first exception a share let out
  };

  // Starts `threads` threads (at least one). When the system cannot start them
  // all, those started are stopped and the std::system_error is thrown on.
  explicit WorkerPool(unsigned threads);
  // Stops the threads once their current shares are done; shares not yet
  // taken are left undone, so every job is waited for before the pool goes.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands out the shares of `job`, which must not be running: the threads call
  // do_share(i) once for each share i in [0, shares).
  void start(Job& job, std::size_t shares, std::function<void(std::size_t)> do_share,
             Order order = Order::after_others);
  // Returns once every share of `job` is done (at once if it never started).
  // A share that throws does not end its thread: the other shares still run,
  // and the first exception thrown is thrown on here, once.
  void wait(Job& job);

 private:
  void work();
  void stop();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::deque<Job*> queue_;  // jobs with shares not yet taken, in the order they are taken
  bool stopping_ = false;
};

}  // namespace rehabcmg::cli
