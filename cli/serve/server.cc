/*
 * Runs the service. It checks the listen address and access token, refuses an address other
 * machines can reach unless a token is set, and makes the unchanging JSON answers once. It then
 * raises the descriptor limit and runs one io_context on options.threads threads. The Listener
 * gives each accepted socket its own strand and hands it to start_session, or writes a ready 503
 * and closes it when over the connection limit. A signal starts stopping: the listener and idle
 * sessions close, and the io_context stops when the last connection goes or the grace timer fires;
 * only then are streams abandoned, waited for and sessions released.
 */
#include "cli/serve/server.h"

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/serve/catalog_json.h"
#include "cli/serve/server_state.h"
#include "cli/serve/session.h"

namespace rehabcmg::cli::serve {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The refusal written to a connection over the limit, before it is closed.
std::string too_many_answer() {
  const std::string body =
      "{\"error\":\"the server has as many connections open as it takes (--max-connections)\"}\n";
  // Content-Length is counted from the body, and Connection: close tells the client that nothing
  // more will be read.
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\nRetry-After: 1\r\n\r\n" + body;
}

// Reads the access token: the file's first line, without its line end.
bool read_token(const std::string& file, std::string& token, std::string& problem) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problem = file + ": cannot open the access token's file";
    return false;
  }
  // Only the first line is the token; a CRLF file leaves a \r, removed below. An empty file gives
  // an empty token, which the length check refuses.
  std::getline(in, token);
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.size() < 16) {
    problem = file + ": the access token must be at least 16 characters";
    return false;
  }
  for (const char c : token) {
    // Only bytes 0x21 to 0x7e pass, so spaces, tabs, control characters and non-ASCII bytes are
    // refused.
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      problem = file + ": the access token must be printable ASCII without blanks";
      return false;
    }
  }
  return true;
}

// Lets the process hold as many descriptors as the connections need, as far
// as the system allows; returns how many connections that leaves room for.
std::uint32_t make_room_for(std::uint32_t connections, unsigned streams) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return connections;
  // Beyond one descriptor per connection, 64 are kept spare, plus 8 per stream: 4096 connections
  // and 4 streams want 4192.
  const rlim_t wanted = static_cast<rlim_t>(connections) + 64 + 8 * static_cast<rlim_t>(streams);
  if (limit.rlim_cur < wanted) {
    // The soft limit is raised to what is wanted, or to the hard limit when that is lower. The
    // result of setrlimit is not relied on: the limit is read again.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  const rlim_t spare = 64 + 8 * static_cast<rlim_t>(streams);
  if (limit.rlim_cur >= wanted) return connections;
  // When the limit stays short, the spare part comes off it: a soft limit of 1024 with 4 streams
  // leaves 1024 - 96 = 928 connections, and never fewer than 1.
  return limit.rlim_cur > spare ? static_cast<std::uint32_t>(limit.rlim_cur - spare) : 1;
}

class Listener {
 public:
  Listener(asio::io_context& io, ServerState& state, std::uint32_t most)
      : io_(io), acceptor_(io), state_(state), most_(most), too_many_(too_many_answer()) {}

  bool open(const tcp::endpoint& at, std::string& problem) {
    boost::system::error_code ec;
    acceptor_.open(at.protocol(), ec);
    // Each step runs only if the ones before it succeeded, so the first error is the one reported.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) problem = "cannot listen on " + at.address().to_string() + " port " + std::to_string(at.port()) +
                      ": " + ec.message();
    return !ec;
  }
  tcp::endpoint local() const { return acceptor_.local_endpoint(); }

  void accept() {
    // Each connection gets a strand of its own, so its handlers never run at once on several
    // threads.
    acceptor_.async_accept(asio::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) {
        // A closed acceptor or a server that is stopping ends the accepting: nothing is armed
        // again.
        if (ec == asio::error::operation_aborted || state_.stopping.load()) return;
        // Out of descriptors, say: wait a little rather than spin.
        retry_ = std::make_unique<asio::steady_timer>(io_, std::chrono::milliseconds(50));
        // retry_ is replaced at each error. Keeping the timer in the Listener keeps it alive while
        // it waits.
        retry_->async_wait([this](boost::system::error_code) { accept(); });
        return;
      }
      if (state_.metrics.open_connections() >= static_cast<std::int64_t>(most_)) {
        state_.metrics.refused(Refusal::connections);
        boost::system::error_code ignored;
        // The refusal is written without blocking and in one try, and a partial write or an error
        // is ignored, so a slow client cannot hold up the accepting.
        socket.non_blocking(true, ignored);
        socket.write_some(asio::buffer(too_many_), ignored);
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
      } else {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        start_session(std::move(socket), state_);
      }
      // Only one accept is outstanding at a time; it is armed again after each connection, refused
      // or not.
      accept();
    });
  }

  void close() {
    boost::system::error_code ignored;
    // The pending accept ends with operation_aborted, so its handler does not arm another.
    acceptor_.close(ignored);
  }

 private:
  asio::io_context& io_;
  tcp::acceptor acceptor_;
  ServerState& state_;
  const std::uint32_t most_;
  std::unique_ptr<asio::steady_timer> retry_;
  const std::string too_many_;
};

std::string address_text(const tcp::endpoint& at) {
  const std::string address = at.address().to_string();
  // IPv6 addresses are bracketed as URLs write them: ::1 becomes [::1].
  return at.address().is_v6() ? "[" + address + "]" : address;
}

}  // namespace

int serve(const ServeOptions& options, std::ostream& messages) {
  boost::system::error_code ec;
  const asio::ip::address address = asio::ip::make_address(options.listen, ec);
  if (ec) {
    messages << "rehabcmg: --listen takes an IP address such as 127.0.0.1 or ::1, not '" << options.listen << "'\n";
    return 2;
  }
  ServerState state(options);
  std::string problem;
  if (!options.token_file.empty() && !read_token(options.token_file, state.token, problem)) {
    messages << "rehabcmg: " << problem << "\n";
    return 2;
  }
  if (!address.is_loopback() && state.token.empty()) {
    messages << "rehabcmg: " << options.listen
             << " is reachable from other machines: give an access token with --token-file FILE, or listen on "
                "127.0.0.1 behind a proxy\n";
    return 2;
  }
  state.items = items_json();
  state.rule_sets = rule_sets_json();
  state.version = version_json();
  state.example = example_json();

  // Writes to a connection whose client has gone then fail with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  const std::uint32_t most = make_room_for(options.max_connections, options.max_streams);
  if (most < options.max_connections) {
    messages << "rehabcmg: the system lets this process open " << most << " connections, not "
             << options.max_connections << " (--max-connections)\n";
  }

  {
    asio::io_context io(static_cast<int>(options.threads));
    Listener listener(io, state, most);
    if (!listener.open(tcp::endpoint(address, options.port), problem)) {
      messages << "rehabcmg: " << problem << "\n";
      return 2;
    }
    // This is the endpoint actually bound, which gives the chosen port when port 0 was asked for.
    const tcp::endpoint at = listener.local();
    messages << "rehabcmg: serving on http://" << address_text(at) << ":" << at.port() << "/\n";
    if (!state.token.empty()) {
      messages << "rehabcmg: requests to /v1/ and /metrics need the access token (Authorization: Bearer TOKEN)\n";
    }
    messages << std::flush;

    // Stopping: no new connection; those waiting for a request close now, the
    // others once answered; at the end of the grace period, whatever is left.
    asio::steady_timer grace(io);
    std::atomic<bool> stopped{false};
    auto stop_when_done = [&] {
      // The hook may run from many connections. exchange lets only the first one that sees none
      // open post the stop.
      if (state.stopping.load() && state.metrics.open_connections() == 0 && !stopped.exchange(true)) {
        asio::post(io, [&] {
          grace.cancel();
          io.stop();
        });
      }
    };
    // The hook is set before accepting starts, so that no closing connection is missed.
    state.connection_closed = stop_when_done;
    asio::signal_set signals(io, SIGTERM, SIGINT);
    signals.async_wait([&](boost::system::error_code error, int) {
      if (error) return;
      messages << "rehabcmg: stopping: answering the requests in flight (at most " << options.grace << " s)\n"
               << std::flush;
      state.stopping.store(true);
      listener.close();
      close_sessions_when_idle();
      grace.expires_after(std::chrono::seconds(options.grace));
      // The wait is cancelled by stop_when_done when the connections end first. Otherwise,
      // whatever is still open is closed and the io_context stopped.
      grace.async_wait([&](boost::system::error_code cancelled) {
        if (cancelled) return;
        close_sessions_now();
        asio::post(io, [&] { io.stop(); });
      });
      // With no connection open, no close would ever call the hook, so it is called here.
      stop_when_done();
    });
    listener.accept();

    auto run = [&io, &messages] {
      for (;;) {
        try {
          // io.run returns normally once the io_context is stopped or out of work. After a handler
          // throws, run is called again and the other connections go on.
          io.run();
          return;
        } catch (const std::exception& error) {
          // A connection's handler failed (out of memory, say): that
          // connection is lost, the server goes on.
          std::fprintf(stderr, "rehabcmg: a connection failed: %s\n", error.what());
        } catch (...) {
          std::fprintf(stderr, "rehabcmg: a connection failed\n");
        }
      }
    };
    std::vector<std::thread> threads;
    // The calling thread is the last of the threads: with threads at 1, it runs alone.
    for (unsigned i = 1; i < options.threads; ++i) threads.emplace_back(run);
    run();
    for (std::thread& thread : threads) thread.join();
    // No thread runs the connections now: the uploads still being grouped are
    // abandoned, and their threads waited for while the connections (and their
    // strands) still exist.
    state.connection_closed = nullptr;
    abandon_streams();
    // Sessions, with their pipes and self-holds, are released only once every grouping thread has
    // ended within 10 seconds.
    if (state.wait_for_streams(10)) {
      release_sessions();
    } else {
      messages << "rehabcmg: an upload's grouping did not end in time\n" << std::flush;
    }
  }
  messages << "rehabcmg: stopped\n" << std::flush;
  return 0;
}

}  // namespace rehabcmg::cli::serve
