// What the service counts, shown in the Prometheus text format: requests by
// route and status, their durations as a histogram, assessments by return
// code, connections, and what the limits turned away. Counters are atomic:
// every thread adds to them without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rehabcmg::cli::serve {

// The routes, as the metrics name them (a fixed set, whatever is requested).
enum class Route : std::uint8_t {
  page, script, style, example, items, rule_sets, version, group, explain, check, rows, report, health,
  metrics, openapi, other, count
};
std::string_view route_name(Route route);

// What a limit turned away.
enum class Refusal : std::uint8_t { connections, header_size, body_size, request_time, idle_time, busy, count };

class Metrics {
 public:
  void request(Route route, unsigned status, double seconds, std::uint64_t bytes_in, std::uint64_t bytes_out);
  void assessments(unsigned return_code, std::uint64_t count);
  void refused(Refusal why);
  void connection_opened();
  void connection_closed();
  std::int64_t open_connections() const { return open_.load(std::memory_order_relaxed); }

  // The exposition text, version 0.0.4.
  std::string text() const;

 private:
  static constexpr std::size_t kRoutes = static_cast<std::size_t>(Route::count);
  static constexpr std::array<unsigned, 15> kStatuses = {200, 400, 401, 404, 405, 408, 411, 413,
                                                        415, 422, 431, 500, 501, 503, 0};
  static constexpr std::array<double, 14> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                     0.025,  0.05,    0.1,    0.25,  1,      5,     30};
  static std::size_t status_index(unsigned status);

  std::array<std::array<std::atomic<std::uint64_t>, kStatuses.size()>, kRoutes> requests_{};
  std::array<std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1>, kRoutes> duration_buckets_{};
  std::array<std::atomic<std::uint64_t>, kRoutes> duration_micros_{};
  std::array<std::atomic<std::uint64_t>, kRoutes> bytes_in_{};
  std::array<std::atomic<std::uint64_t>, kRoutes> bytes_out_{};
  std::array<std::atomic<std::uint64_t>, 100> return_codes_{};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(Refusal::count)> refusals_{};
  std::atomic<std::int64_t> open_{0};
  std::atomic<std::uint64_t> connections_{0};
};

}  // namespace rehabcmg::cli::serve
