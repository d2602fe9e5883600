/*
 * Writes access-log lines and counts grouping threads, each under its own mutex, so that log lines
 * never interleave and shutdown can wait for those threads to end.
 */
#include "cli/serve/server_state.h"

#include <chrono>
#include <cstdio>

namespace rehabcmg::cli::serve {

void ServerState::log(const std::string& line) {
  if (options.quiet) return;
  std::lock_guard lock(log_mutex_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void ServerState::stream_started() {
  std::lock_guard lock(streams_mutex_);
  ++threads_;
}

void ServerState::stream_ended() {
  {
    std::lock_guard lock(streams_mutex_);
    --threads_;
  }
  streams_ended_.notify_all();
}

bool ServerState::wait_for_streams(unsigned seconds) {
  std::unique_lock lock(streams_mutex_);
  // The count is checked under the lock, so a spurious wake cannot return true early.
  return streams_ended_.wait_for(lock, std::chrono::seconds(seconds), [this] { return threads_ == 0; });
}

}  // namespace rehabcmg::cli::serve
