/*
 * Keeps the service's counters in arrays of atomics, indexed by route, status, duration bucket,
 * return code and refusal. Any thread adds to them with relaxed atomics, and text writes them in
 * the Prometheus text format. Each counter is loaded on its own, so one text need not show a
 * single moment. Zero counters are left out, except return code 0, the refusals and the two
 * connection lines.
 */
#include "cli/serve/metrics.h"

#include <cmath>
#include <cstdio>

namespace rehabcmg::cli::serve {
namespace {

// The order must follow the Route enumerators, since a route's value indexes this array and text
// labels each route from it.
constexpr std::array<std::string_view, static_cast<std::size_t>(Route::count)> kRouteNames = {
    "/", "/page.js", "/page.css", "/v1/example", "/v1/items", "/v1/rule-sets", "/v1/version", "/v1/group",
    "/v1/explain", "/v1/check", "/v1/group/batch", "/v1/report", "/healthz", "/metrics", "/openapi.json",
    "other"};

// Likewise in Refusal order; text writes one line for every entry.
constexpr std::array<std::string_view, static_cast<std::size_t>(Refusal::count)> kRefusalNames = {
    "connections", "header_size", "body_size", "request_time", "idle_time", "busy"};

constexpr auto kRelaxed = std::memory_order_relaxed;

// %.6g keeps bounds and sums short: 0.005 prints as "0.005" and 2.5 as "2.5".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string_view route_name(Route route) { return kRouteNames[static_cast<std::size_t>(route)]; }

std::size_t Metrics::status_index(unsigned status) {
  // The last entry is never compared, so any status not found among the others is counted there.
  for (std::size_t i = 0; i + 1 < kStatuses.size(); ++i) {
    if (kStatuses[i] == status) return i;
  }
  return kStatuses.size() - 1;  // any other status
}

void Metrics::request(Route route, unsigned status, double seconds, std::uint64_t bytes_in,
                      std::uint64_t bytes_out) {
  const auto r = static_cast<std::size_t>(route);
  requests_[r][status_index(status)].fetch_add(1, kRelaxed);
  std::size_t bucket = 0;
  while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
  duration_buckets_[r][bucket].fetch_add(1, kRelaxed);
  // Summed in whole microseconds so that an integer atomic can hold the total; text divides by 1e6
  // to give seconds.
  duration_micros_[r].fetch_add(static_cast<std::uint64_t>(std::llround(seconds * 1e6)), kRelaxed);
  bytes_in_[r].fetch_add(bytes_in, kRelaxed);
  bytes_out_[r].fetch_add(bytes_out, kRelaxed);
}

void Metrics::assessments(unsigned return_code, std::uint64_t count) {
  // A code outside the array is folded into it by the modulo instead of indexing past the end;
  // counts of zero are skipped.
  if (count != 0) return_codes_[return_code % return_codes_.size()].fetch_add(count, kRelaxed);
}

void Metrics::refused(Refusal why) { refusals_[static_cast<std::size_t>(why)].fetch_add(1, kRelaxed); }

void Metrics::connection_opened() {
  open_.fetch_add(1, kRelaxed);
  connections_.fetch_add(1, kRelaxed);
}

void Metrics::connection_closed() { open_.fetch_sub(1, kRelaxed); }

std::string Metrics::text() const {
  std::string out;
  out += "# HELP rehabcmg_http_requests_total HTTP requests answered, by route and status.\n"
         "# TYPE rehabcmg_http_requests_total counter\n";
  for (std::size_t r = 0; r < kRoutes; ++r) {
    for (std::size_t s = 0; s < kStatuses.size(); ++s) {
      const std::uint64_t n = requests_[r][s].load(kRelaxed);
      if (n == 0) continue;
      out += "rehabcmg_http_requests_total{route=\"" + std::string(kRouteNames[r]) + "\",status=\"" +
             (kStatuses[s] == 0 ? std::string("other") : std::to_string(kStatuses[s])) + "\"} " + std::to_string(n) + "\n";
    }
  }
  out += "# HELP rehabcmg_http_errors_total HTTP requests answered with a status of 400 or above, by route.\n"
         "# TYPE rehabcmg_http_errors_total counter\n";
  for (std::size_t r = 0; r < kRoutes; ++r) {
    std::uint64_t errors = 0;
    for (std::size_t s = 0; s < kStatuses.size(); ++s) {
      // A status entry of 0 is counted as an error, along with every status of 400 and above.
      if (kStatuses[s] == 0 || kStatuses[s] >= 400) errors += requests_[r][s].load(kRelaxed);
    }
    if (errors != 0) {
      out += "rehabcmg_http_errors_total{route=\"" + std::string(kRouteNames[r]) + "\"} " + std::to_string(errors) + "\n";
    }
  }
  out += "# HELP rehabcmg_http_request_duration_seconds Time from a request's last header byte to its answer's last byte.\n"
         "# TYPE rehabcmg_http_request_duration_seconds histogram\n";
  for (std::size_t r = 0; r < kRoutes; ++r) {
    std::uint64_t cumulative = 0;
    // This first pass only decides whether the route was ever timed; routes with no durations are
    // left out.
    for (std::size_t b = 0; b <= kBuckets.size(); ++b) cumulative += duration_buckets_[r][b].load(kRelaxed);
    if (cumulative == 0) continue;
    const std::string label = "route=\"" + std::string(kRouteNames[r]) + "\"";
    cumulative = 0;
    // The buckets are written as running totals, so the +Inf line equals the total, which is also
    // written as _count.
    for (std::size_t b = 0; b <= kBuckets.size(); ++b) {
      cumulative += duration_buckets_[r][b].load(kRelaxed);
      const std::string le = b < kBuckets.size() ? number(kBuckets[b]) : "+Inf";
      out += "rehabcmg_http_request_duration_seconds_bucket{";
      out += label;
      out += ",le=\"" + le + "\"} " + std::to_string(cumulative) + "\n";
    }
    out += "rehabcmg_http_request_duration_seconds_sum{" + label + "} " +
           number(static_cast<double>(duration_micros_[r].load(kRelaxed)) / 1e6) + "\n";
    out += "rehabcmg_http_request_duration_seconds_count{" + label + "} " + std::to_string(cumulative) + "\n";
  }
  out += "# HELP rehabcmg_http_request_bytes_total Bytes of request bodies read, by route.\n"
         "# TYPE rehabcmg_http_request_bytes_total counter\n";
  for (std::size_t r = 0; r < kRoutes; ++r) {
    if (const std::uint64_t n = bytes_in_[r].load(kRelaxed); n != 0) {
      out += "rehabcmg_http_request_bytes_total{route=\"" + std::string(kRouteNames[r]) + "\"} " + std::to_string(n) + "\n";
    }
  }
  out += "# HELP rehabcmg_http_response_bytes_total Bytes of answer bodies written, by route.\n"
         "# TYPE rehabcmg_http_response_bytes_total counter\n";
  for (std::size_t r = 0; r < kRoutes; ++r) {
    if (const std::uint64_t n = bytes_out_[r].load(kRelaxed); n != 0) {
      out += "rehabcmg_http_response_bytes_total{route=\"" + std::string(kRouteNames[r]) + "\"} " + std::to_string(n) + "\n";
    }
  }
  out += "# HELP rehabcmg_assessments_total Assessments grouped, by return code (0 grouped).\n"
         "# TYPE rehabcmg_assessments_total counter\n";
  for (std::size_t code = 0; code < return_codes_.size(); ++code) {
    const std::uint64_t n = return_codes_[code].load(kRelaxed);
    // Code 0 is always written, even when it is zero.
    if (n != 0 || code == 0) {
      out += "rehabcmg_assessments_total{return_code=\"" + std::to_string(code) + "\"} " + std::to_string(n) + "\n";
    }
  }
  out += "# HELP rehabcmg_refused_total Connections and requests turned away by a limit, by limit.\n"
         "# TYPE rehabcmg_refused_total counter\n";
  // Every refusal is written, whether or not it was ever counted.
  for (std::size_t i = 0; i < refusals_.size(); ++i) {
    out += "rehabcmg_refused_total{limit=\"" + std::string(kRefusalNames[i]) + "\"} " +
           std::to_string(refusals_[i].load(kRelaxed)) + "\n";
  }
  out += "# HELP rehabcmg_http_connections Connections open now.\n"
         "# TYPE rehabcmg_http_connections gauge\n"
         "rehabcmg_http_connections " + std::to_string(open_.load(kRelaxed)) + "\n";
  out += "# HELP rehabcmg_http_connections_total Connections accepted.\n"
         "# TYPE rehabcmg_http_connections_total counter\n"
         "rehabcmg_http_connections_total " + std::to_string(connections_.load(kRelaxed)) + "\n";
  return out;
}

}  // namespace rehabcmg::cli::serve
