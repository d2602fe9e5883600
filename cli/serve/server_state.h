// What every connection of the service shares: the options, the answers made
// once at start, the metrics, the access log, and the count of streamed
// requests and open connections that shutting down waits for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cli/serve/metrics.h"
#include "cli/serve/serve_options.h"

namespace rehabcmg::cli::serve {

struct ServerState {
  explicit ServerState(const ServeOptions& given) : options(given) {}

  const ServeOptions options;
  std::string token;  // "" when none is needed
  std::string items, rule_sets, version, example;  // the JSON answers that never change
  Metrics metrics;

  std::atomic<bool> stopping{false};
  std::atomic<unsigned> streams{0};  // streamed requests being grouped

  // Called on a connection's strand whenever a connection closes, so that a
  // server shutting down can tell when the last one is gone.
  std::function<void()> connection_closed;

  // Says one line of the access log (nothing with --quiet).
  void log(const std::string& line);

  // Streamed requests' threads, counted so that the process waits for them.
  void stream_started();
  void stream_ended();
  // Waits for every streamed request's thread to end; false when `seconds`
  // pass first.
  bool wait_for_streams(unsigned seconds);

 private:
  std::mutex log_mutex_;
  std::mutex streams_mutex_;
  std::condition_variable streams_ended_;
  unsigned threads_ = 0;
};

}  // namespace rehabcmg::cli::serve
