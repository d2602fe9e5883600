#include "cli/serve/session.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/serve/batch_work.h"
#include "cli/serve/body_pipe.h"
#include "cli/serve/routes.h"

namespace rehabcmg::cli::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The page may run its own script and style and talk to this server, and
// nothing else; every other answer may not even do that.
constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
constexpr std::string_view kDataPolicy = "default-src 'none'; frame-ancestors 'none'; base-uri 'none'";
// The report is a page of its own, with its script and style inside it.
constexpr std::string_view kReportPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

// How much of a streamed body is read at a time, and how much of it, and of
// the answer, may wait between the connection and the grouping thread.
constexpr std::size_t kBodyPart = 1 << 20;
constexpr std::size_t kBodyParts = 8;
constexpr std::size_t kAnswerBytes = 8 << 20;
// What is read of a request before its header is parsed: most requests whole.
constexpr std::size_t kFirstRead = 16 << 10;

// Compares without stopping at the first difference, so that the time taken
// tells nothing of the token.
bool same_secret(std::string_view given, std::string_view secret) {
  unsigned char differs = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    differs |= static_cast<unsigned char>(given[i] ^ secret[i % (secret.empty() ? 1 : secret.size())]);
  }
  return differs == 0;
}

// Content-Type: application/json, with or without parameters, in any case.
// Required, not assumed when missing: a page elsewhere can have a browser
// send a body without one, and no preflight would stop it.
bool is_json_type(std::string_view given) {
  std::string_view type = given.substr(0, given.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return beast::iequals(type, "application/json");
}

}  // namespace

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ServerState& state)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), write_timer_(socket_.get_executor()),
        state_(state) {}
  ~Session();

  void start();
  void close_when_idle();
  void close_now();
  void abandon_stream() {
    if (pipe_) pipe_->abandon();
  }
  void release() { drop_pipe(); }

 private:
  using Parser = http::request_parser<http::empty_body>;

  // Reading requests.
  void wait_for_request();
  void read_head();
  void on_head(beast::error_code ec);
  void read_whole(const RouteInfo& info);
  void on_whole(beast::error_code ec);
  void answer_whole();
  // Writing answers read whole.
  void send(Answer answer, bool close);
  void on_sent(beast::error_code ec);
  // Streamed requests.
  void start_stream(BatchRequest request);
  void pump();
  void read_body_part();
  void read_more_of_part();
  void on_body_part(beast::error_code ec, std::size_t n);
  void write_stream(std::string part);
  void on_stream_written(beast::error_code ec);
  void end_stream(bool clean);
  // Lets go of the stream's pipe and of the session's hold on itself; only
  // from a handler that holds the session, or once no thread runs them.
  void drop_pipe() {
    pipe_.reset();
    streaming_self_.reset();
  }

  void arm(asio::steady_timer& timer, unsigned seconds, Refusal why);
  void disarm(asio::steady_timer& timer);
  void refuse_for_time();
  bool authorised(const http::request_header<>& head) const;
  void log_request(unsigned status, std::uint64_t bytes_out);
  void shut();

  tcp::socket socket_;
  asio::steady_timer timer_;        // the read under way, or the answer's write
  asio::steady_timer write_timer_;  // a streamed answer's write, while its body is read
  unsigned read_generation_ = 0;    // of each timer's arming: a stale expiry does nothing
  unsigned write_generation_ = 0;
  std::optional<Refusal> timed_out_;
  ServerState& state_;
  beast::flat_buffer buffer_;
  std::optional<Parser> head_;
  std::optional<http::request_parser<http::string_body>> whole_;
  std::optional<http::request_parser<http::buffer_body>> streamed_;
  std::optional<http::response<http::string_body>> answer_;
  bool closing_after_answer_ = false;
  bool idle_ = false;   // waiting for the next request
  bool closed_ = false;
  // The request being answered.
  Route route_ = Route::other;
  bool head_only_ = false;
  bool keep_alive_ = false;
  std::string method_;  // as sent, for the log; "-" when it is no method HTTP knows
  std::string allowed_origin_;  // echoed when CORS allows it
  Clock::time_point started_;
  std::uint64_t assessments_ = 0;
  std::uint64_t body_bytes_ = 0;
  // A streamed request.
  std::shared_ptr<BodyPipe> pipe_;
  // While a streamed request is under way, the session keeps itself: it may
  // have no operation pending while it waits for the grouping thread.
  std::shared_ptr<Session> streaming_self_;
  BodyPart body_part_;
  // Of a body with a Content-Length, the bytes not yet read: such a body is
  // read straight into its parts; a chunked one goes through the parser.
  std::optional<std::uint64_t> body_left_;
  std::size_t part_filled_ = 0;  // bytes read into body_part_
  std::string sent_part_;
  std::string stream_type_;  // the answer's Content-Type
  std::optional<http::response<http::empty_body>> stream_head_;
  std::optional<http::response_serializer<http::empty_body>> stream_serializer_;
  bool reading_ = false, writing_ = false, body_done_ = false, head_sent_ = false, stream_over_ = false;
  std::uint64_t stream_bytes_out_ = 0;
};

namespace {

std::mutex sessions_mutex;
std::map<Session*, std::weak_ptr<Session>> sessions;

void for_each_session(void (Session::*what)()) {
  std::vector<std::shared_ptr<Session>> alive;
  {
    std::lock_guard lock(sessions_mutex);
    for (auto& [pointer, weak] : sessions) {
      if (auto session = weak.lock()) alive.push_back(std::move(session));
    }
  }
  for (auto& session : alive) (session.get()->*what)();
}

}  // namespace

void start_session(tcp::socket socket, ServerState& state) {
  auto session = std::make_shared<Session>(std::move(socket), state);
  {
    std::lock_guard lock(sessions_mutex);
    sessions[session.get()] = session;
  }
  session->start();
}

void close_sessions_when_idle() { for_each_session(&Session::close_when_idle); }
void close_sessions_now() { for_each_session(&Session::close_now); }
void abandon_streams() { for_each_session(&Session::abandon_stream); }
void release_sessions() { for_each_session(&Session::release); }

Session::~Session() {
  if (pipe_) pipe_->abandon();
  {
    std::lock_guard lock(sessions_mutex);
    sessions.erase(this);
  }
  state_.metrics.connection_closed();
  if (state_.connection_closed) state_.connection_closed();
}

void Session::start() {
  state_.metrics.connection_opened();
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->wait_for_request(); });
}

void Session::close_when_idle() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->closing_after_answer_ = true;
    if (self->idle_) self->shut();
  });
}

void Session::close_now() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->pipe_) self->pipe_->abandon();
    self->shut();
  });
}

void Session::shut() {
  if (closed_) return;
  closed_ = true;
  disarm(timer_);
  disarm(write_timer_);
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void Session::arm(asio::steady_timer& timer, unsigned seconds, Refusal why) {
  unsigned* counter = &timer == &timer_ ? &read_generation_ : &write_generation_;
  const unsigned generation = ++*counter;
  timer.expires_after(std::chrono::seconds(seconds));
  timer.async_wait([self = shared_from_this(), counter, generation, why](beast::error_code ec) {
    if (ec || generation != *counter || self->closed_) return;
    self->timed_out_ = why;
    beast::error_code ignored;
    self->socket_.cancel(ignored);
  });
}

void Session::disarm(asio::steady_timer& timer) {
  ++(&timer == &timer_ ? read_generation_ : write_generation_);
  timer.cancel();
}

// ---- reading a request

void Session::wait_for_request() {
  if (closed_) return;
  if (closing_after_answer_ || state_.stopping.load()) return shut();
  idle_ = true;
  timed_out_.reset();
  if (buffer_.size() > 0) return read_head();  // the next request came with the last
  arm(timer_, state_.options.idle_timeout, Refusal::idle_time);
  // The first bytes of the next request, read at once if they are there:
  // the request's own time limit starts with them.
  socket_.async_read_some(buffer_.prepare(kFirstRead), [self = shared_from_this()](beast::error_code ec,
                                                                                   std::size_t n) {
    self->disarm(self->timer_);
    if (ec) {
      if (self->timed_out_) self->state_.metrics.refused(Refusal::idle_time);
      return self->shut();
    }
    self->buffer_.commit(n);
    self->read_head();
  });
}

void Session::read_head() {
  if (closed_) return;
  idle_ = false;
  head_.emplace();
  head_->header_limit(state_.options.max_header);
  // Each route's own limit applies once the route is known.
  head_->body_limit((std::numeric_limits<std::uint64_t>::max)());
  arm(timer_, state_.options.request_timeout, Refusal::request_time);
  http::async_read_header(socket_, buffer_, *head_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->disarm(self->timer_);
    self->on_head(ec);
  });
}

void Session::refuse_for_time() {
  state_.metrics.refused(*timed_out_);
  timed_out_.reset();
  send(error_answer(408, "the request took longer than " + std::to_string(state_.options.request_timeout) +
                              " seconds to arrive (--request-timeout)"),
       true);
}

void Session::on_head(beast::error_code ec) {
  started_ = Clock::now();
  route_ = Route::other;
  head_only_ = false;
  keep_alive_ = false;
  method_.clear();
  allowed_origin_.clear();
  assessments_ = 0;
  body_bytes_ = 0;
  if (ec) {
    if (timed_out_) return refuse_for_time();
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted) {
      return shut();
    }
    if (ec == http::error::header_limit) {
      state_.metrics.refused(Refusal::header_size);
      return send(error_answer(431, "the request line and header fields are over " +
                                        std::to_string(state_.options.max_header) + " bytes (--max-header)"),
                  true);
    }
    return send(error_answer(400, "the request is not HTTP/1.1: " + ec.message()), true);
  }
  const auto& head = head_->get();
  keep_alive_ = head.keep_alive();
  const std::string_view target(head.target().data(), head.target().size());
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const RouteInfo info = route_of(path);
  route_ = info.route;
  const bool has_body = head_->chunked() || (head_->content_length() && *head_->content_length() > 0);
  // A body left unread cannot be told from the next request: a refusal
  // before it closes the connection.
  const bool close = has_body;

  if (!state_.options.cors_origin.empty()) {
    const auto origin = head.find(http::field::origin);
    if (origin != head.end() &&
        (state_.options.cors_origin == "*" || std::string_view(origin->value().data(), origin->value().size()) ==
                                                  state_.options.cors_origin)) {
      allowed_origin_ = std::string(origin->value());
    }
  }
  if (head.method() == http::verb::options && !allowed_origin_.empty() && info.route != Route::other) {
    Answer answer;
    answer.status = 204;
    answer.content_type.clear();
    return send(std::move(answer), close);
  }
  if (info.route == Route::other) return send(error_answer(404, "no such path; the API is described at /openapi.json"), close);
  const std::string_view methods = info.methods;
  const std::string_view method(head.method_string().data(), head.method_string().size());
  method_ = head.method() == http::verb::unknown ? "-" : std::string(method);
  const bool allowed = methods == "POST" ? method == "POST" : (method == "GET" || method == "HEAD");
  if (!allowed) {
    Answer answer = error_answer(405, "this path takes " + std::string(methods) + ", not " + std::string(method));
    return send(std::move(answer), close);
  }
  head_only_ = method == "HEAD";
  if (info.needs_token && !state_.token.empty() && !authorised(head)) {
    return send(error_answer(401, "this server needs its access token: Authorization: Bearer TOKEN"), close);
  }
  if (info.body == BodyUse::none) {
    if (has_body) return send(error_answer(400, "this path takes no request body"), true);
    return send(whole_answer(info.route, {}, state_), false);
  }
  const std::uint64_t limit = info.body == BodyUse::whole ? state_.options.max_body : state_.options.max_upload;
  if (head_->content_length() && *head_->content_length() > limit) {
    state_.metrics.refused(Refusal::body_size);
    return send(error_answer(413, "the body is over " + std::to_string(limit) + " bytes (" +
                                      (info.body == BodyUse::whole ? "--max-body" : "--max-upload") + ")"),
                true);
  }
  if (info.body == BodyUse::whole) {
    const auto type = head.find(http::field::content_type);
    if (type == head.end() || !is_json_type(std::string_view(type->value().data(), type->value().size()))) {
      return send(error_answer(415, "the body of this path is JSON: Content-Type: application/json"), close);
    }
    return read_whole(info);
  }
  if (state_.streams.fetch_add(1) >= state_.options.max_streams) {
    state_.streams.fetch_sub(1);
    state_.metrics.refused(Refusal::busy);
    return send(error_answer(503, "the server is grouping " + std::to_string(state_.options.max_streams) +
                                      " uploads already (--max-streams); try again shortly"),
                true);
  }
  std::string problem;
  std::optional<BatchRequest> request =
      batch_request(info.route, question == std::string_view::npos ? std::string_view() : target.substr(question + 1),
                    state_.options, problem);
  if (!request) {
    state_.streams.fetch_sub(1);
    return send(error_answer(400, problem), close);
  }
  start_stream(std::move(*request));
}

bool Session::authorised(const http::request_header<>& head) const {
  const auto field = head.find(http::field::authorization);
  if (field == head.end()) return false;
  const std::string_view given(field->value().data(), field->value().size());
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme's name is matched in any case, as HTTP's schemes are.
  if (given.size() <= kScheme.size() || !beast::iequals(given.substr(0, kScheme.size()), kScheme)) return false;
  return same_secret(given.substr(kScheme.size()), state_.token);
}

void Session::read_whole(const RouteInfo& info) {
  whole_.emplace(std::move(*head_));
  whole_->body_limit(info.body == BodyUse::whole ? state_.options.max_body : state_.options.max_upload);
  auto read = [self = shared_from_this()] {
    self->arm(self->timer_, self->state_.options.request_timeout, Refusal::request_time);
    http::async_read(self->socket_, self->buffer_, *self->whole_,
                     [self](beast::error_code ec, std::size_t) {
                       self->disarm(self->timer_);
                       self->on_whole(ec);
                     });
  };
  if (http::token_list(whole_->get()[http::field::expect]).exists("100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    arm(timer_, state_.options.request_timeout, Refusal::request_time);
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this(), read](beast::error_code ec, std::size_t) {
                        self->disarm(self->timer_);
                        if (ec) return self->shut();
                        read();
                      });
    return;
  }
  read();
}

void Session::on_whole(beast::error_code ec) {
  if (ec) {
    if (timed_out_) return refuse_for_time();
    if (ec == http::error::body_limit) {
      state_.metrics.refused(Refusal::body_size);
      return send(error_answer(413, "the body is over " + std::to_string(state_.options.max_body) +
                                        " bytes (--max-body)"),
                  true);
    }
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted) {
      return shut();
    }
    return send(error_answer(400, "the request's body cannot be read: " + ec.message()), true);
  }
  answer_whole();
}

void Session::answer_whole() {
  const std::string& body = whole_->get().body();
  body_bytes_ = body.size();
  Answer answer = whole_answer(route_, body, state_);
  whole_.reset();
  send(std::move(answer), false);
}

// ---- writing an answer read whole

void Session::send(Answer answer, bool close) {
  if (closed_) return;
  idle_ = false;
  assessments_ = answer.assessments;
  answer_.emplace(static_cast<http::status>(answer.status), 11);
  auto& res = *answer_;
  const bool keep = keep_alive_ && !close && !closing_after_answer_ && !state_.stopping.load();
  res.keep_alive(keep);
  if (!answer.content_type.empty()) res.set(http::field::content_type, answer.content_type);
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("Content-Security-Policy",
          route_ == Route::page ? kPagePolicy : kDataPolicy);
  if (answer.status == 405) res.set(http::field::allow, route_of(route_name(route_)).methods);
  if (answer.status == 401) res.set(http::field::www_authenticate, "Bearer");
  if (!allowed_origin_.empty()) {
    res.set(http::field::access_control_allow_origin, allowed_origin_);
    res.set(http::field::vary, "Origin");
    if (answer.status == 204) {
      res.set(http::field::access_control_allow_methods, route_of(route_name(route_)).methods);
      res.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
      res.set(http::field::access_control_max_age, "600");
    }
  }
  const std::uint64_t length = answer.body.size();
  if (head_only_) {
    res.content_length(length);
  } else {
    res.body() = std::move(answer.body);
    res.prepare_payload();
  }
  closing_after_answer_ = closing_after_answer_ || !keep;
  arm(timer_, state_.options.request_timeout, Refusal::request_time);
  http::async_write(socket_, res, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->disarm(self->timer_);
    self->on_sent(ec);
  });
}

void Session::on_sent(beast::error_code ec) {
  const unsigned status = answer_->result_int();
  log_request(status, head_only_ ? 0 : answer_->body().size());
  answer_.reset();
  head_.reset();
  if (ec) return shut();
  wait_for_request();
}

void Session::log_request(unsigned status, std::uint64_t bytes_out) {
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  state_.metrics.request(route_, status, seconds, body_bytes_, bytes_out);
  if (state_.options.quiet) return;
  // Only what the request was, never what it held: the route's own name
  // (never the path as sent), the status, sizes, time and counts.
  const char* method = method_.empty() ? "-" : method_.c_str();
  char line[200];
  std::snprintf(line, sizeof line, "rehabcmg: %s %.*s %u in=%llu out=%llu %.3fms assessments=%llu\n", method,
                static_cast<int>(route_name(route_).size()), route_name(route_).data(), status,
                static_cast<unsigned long long>(body_bytes_), static_cast<unsigned long long>(bytes_out),
                seconds * 1e3, static_cast<unsigned long long>(assessments_));
  state_.log(line);
}

// ---- a streamed request

void Session::start_stream(BatchRequest request) {
  streamed_.emplace(std::move(*head_));
  streamed_->body_limit(state_.options.max_upload);
  const bool expects_continue = http::token_list(streamed_->get()[http::field::expect]).exists("100-continue");
  std::weak_ptr<Session> weak = shared_from_this();
  auto executor = socket_.get_executor();
  pipe_ = std::make_shared<BodyPipe>(kBodyParts, kAnswerBytes, [weak, executor] {
    asio::post(executor, [weak] {
      if (auto self = weak.lock()) self->pump();
    });
  });
  reading_ = writing_ = body_done_ = head_sent_ = stream_over_ = false;
  body_left_.reset();
  if (!streamed_->chunked() && streamed_->content_length()) body_left_ = *streamed_->content_length();
  // A body of no bytes (Content-Length: 0, or neither length nor chunks) ends
  // with the head: no read would ever complete it.
  if (streamed_->is_done()) {
    body_done_ = true;
    pipe_->end_body();
  }
  stream_type_ = request.report ? (request.report_html ? "text/html; charset=utf-8" : "application/json")
                 : request.input.format == Format::jsonl ? "application/x-ndjson"
                                                         : "text/csv; charset=utf-8";
  stream_bytes_out_ = 0;
  streaming_self_ = shared_from_this();
  // The body is the input named "-".
  BodyPipe* body = pipe_.get();
  request.input.standard_input = [body](char* into, std::size_t length) { return body->read(into, length); };
  state_.stream_started();
  ServerState* state = &state_;
  std::shared_ptr<BodyPipe> pipe = pipe_;
  try {
    std::thread([pipe = std::move(pipe), state, request = std::move(request)]() mutable {
      // The upload's place is free before its answer ends, so that the
      // client may send the next one as soon as it has the answer.
      run_batch(*pipe, request, state->metrics, [state] { state->streams.fetch_sub(1); });
      // The pipe (and the strand its wakes go to) is let go of while the
      // server still runs: the process waits for stream_ended before it
      // takes the connections down.
      pipe.reset();
      state->stream_ended();
    }).detach();
  } catch (const std::system_error&) {
    state_.stream_ended();
    state_.streams.fetch_sub(1);
    drop_pipe();
    return send(error_answer(503, "no thread can be started to group the upload; try again shortly"), true);
  }
  if (expects_continue && !body_done_) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    writing_ = true;
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        if (ec) return self->end_stream(false);
                        self->pump();
                      });
    return;
  }
  pump();
}

void Session::pump() {
  if (stream_over_ || !pipe_) return;
  if (!reading_ && !body_done_ && pipe_->wants_body()) read_body_part();
  if (writing_) return;
  if (std::optional<std::string> part = pipe_->take_answer()) return write_stream(std::move(*part));
  int status = 0;
  std::string problem;
  if (!pipe_->finished(status, problem)) return;
  if (status == 0) {
    if (!head_sent_) return write_stream({});  // an answer without rows: its head, then its end
    // The last chunk; the connection is kept only when the body was all read.
    stream_over_ = true;
    writing_ = true;
    if (!body_done_) closing_after_answer_ = true;
    arm(write_timer_, state_.options.request_timeout, Refusal::request_time);
    asio::async_write(socket_, http::make_chunk_last(), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->disarm(self->write_timer_);
      self->writing_ = false;
      self->end_stream(!ec);
    });
    return;
  }
  if (head_sent_) return end_stream(false);  // cut short: the client sees the answer is incomplete
  stream_over_ = true;
  drop_pipe();
  send(error_answer(status == 1 ? 422 : 500, problem), true);
}

// Each part of a body must fill within --request-timeout, or the body ends
// there: a client that trickles its upload cannot hold one of the places of
// uploads for ever.
void Session::read_body_part() {
  reading_ = true;
  body_part_ = pipe_->spare_part();
  body_part_.resize(kBodyPart);
  part_filled_ = 0;
  arm(timer_, state_.options.request_timeout, Refusal::request_time);
  read_more_of_part();
}

void Session::read_more_of_part() {
  if (body_left_) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(*body_left_ - part_filled_, body_part_.size() - part_filled_));
    char* into = body_part_.data() + part_filled_;
    // What came with the head first, then straight from the socket.
    if (buffer_.size() > 0) {
      const std::size_t n = std::min(wanted, buffer_.size());
      std::memcpy(into, buffer_.data().data(), n);
      buffer_.consume(n);
      asio::post(socket_.get_executor(), [self = shared_from_this(), n] { self->on_body_part({}, n); });
      return;
    }
    socket_.async_read_some(asio::buffer(into, wanted), [self = shared_from_this()](beast::error_code ec,
                                                                                      std::size_t n) {
      self->on_body_part(ec, n);
    });
    return;
  }
  auto& body = streamed_->get().body();
  body.data = body_part_.data() + part_filled_;
  body.size = body_part_.size() - part_filled_;
  body.more = true;
  http::async_read_some(socket_, buffer_, *streamed_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    const std::size_t left = self->streamed_->get().body().size;
    self->on_body_part(ec, self->body_part_.size() - self->part_filled_ - left);
  });
}

void Session::on_body_part(beast::error_code ec, std::size_t n) {
  if (ec == http::error::need_buffer) ec = {};
  if (stream_over_ || !pipe_) {
    reading_ = false;
    return;
  }
  if (body_left_ && ec == asio::error::eof) ec = http::error::partial_message;
  if (ec) {
    reading_ = false;
    disarm(timer_);
    if (ec == http::error::body_limit) state_.metrics.refused(Refusal::body_size);
    if (timed_out_) state_.metrics.refused(*timed_out_);
    pipe_->abandon();
    if (!head_sent_ && !writing_ && (ec == http::error::body_limit || timed_out_)) {
      stream_over_ = true;
      drop_pipe();
      const unsigned status = ec == http::error::body_limit ? 413 : 408;
      timed_out_.reset();
      return send(error_answer(status, status == 413 ? "the body is over " + std::to_string(state_.options.max_upload) +
                                                           " bytes (--max-upload)"
                                                     : "the body came slower than " + std::to_string(kBodyPart) +
                                                           " bytes in " + std::to_string(state_.options.request_timeout) +
                                                           " seconds (--request-timeout)"),
                  true);
    }
    return end_stream(false);
  }
  part_filled_ += n;
  body_bytes_ += n;
  const bool done = body_left_ ? *body_left_ == part_filled_ : streamed_->is_done();
  if (!done && part_filled_ < body_part_.size()) return read_more_of_part();
  disarm(timer_);
  reading_ = false;
  if (body_left_) *body_left_ -= part_filled_;
  body_part_.resize(part_filled_);
  pipe_->put_body(std::move(body_part_));
  body_part_ = BodyPart();
  if (done) {
    body_done_ = true;
    pipe_->end_body();
  }
  pump();
}

void Session::write_stream(std::string part) {
  writing_ = true;
  sent_part_ = std::move(part);
  auto after = [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->disarm(self->write_timer_);
    self->on_stream_written(ec);
  };
  arm(write_timer_, state_.options.request_timeout, Refusal::request_time);
  if (!head_sent_) {
    head_sent_ = true;
    stream_head_.emplace(http::status::ok, 11);
    auto& res = *stream_head_;
    res.set(http::field::content_type, stream_type_);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Content-Security-Policy", route_ == Route::report ? kReportPolicy : kDataPolicy);
    if (!allowed_origin_.empty()) {
      res.set(http::field::access_control_allow_origin, allowed_origin_);
      res.set(http::field::vary, "Origin");
    }
    res.keep_alive(keep_alive_ && !state_.stopping.load());
    if (!res.keep_alive()) closing_after_answer_ = true;
    res.chunked(true);
    stream_serializer_.emplace(res);
    http::async_write_header(socket_, *stream_serializer_,
                             [self = shared_from_this(), after](beast::error_code ec, std::size_t n) {
                               if (ec || self->sent_part_.empty()) return after(ec, n);
                               self->stream_bytes_out_ += self->sent_part_.size();
                               asio::async_write(self->socket_, http::make_chunk(asio::buffer(self->sent_part_)), after);
                             });
    return;
  }
  stream_bytes_out_ += sent_part_.size();
  asio::async_write(socket_, http::make_chunk(asio::buffer(sent_part_)), after);
}

void Session::on_stream_written(beast::error_code ec) {
  writing_ = false;
  sent_part_.clear();
  if (ec) {
    if (timed_out_) state_.metrics.refused(*timed_out_);
    return end_stream(false);
  }
  pump();
}

void Session::end_stream(bool clean) {
  stream_over_ = true;
  if (pipe_) {
    pipe_->abandon();
    assessments_ = pipe_->assessments.load();
  }
  drop_pipe();
  log_request(head_sent_ ? (clean ? 200 : 500) : 500, stream_bytes_out_);
  // The parser and the answer's head stay until the next request replaces
  // them: a read or write may still be under way on them until the socket
  // is shut.
  if (!clean || !body_done_) return shut();
  wait_for_request();
}

}  // namespace rehabcmg::cli::serve
