/*
 * Decides which route a path names, builds the answers of the routes whose body is read whole, and
 * turns a streamed route's query into that command's own options. route_of scans a fixed table for
 * the exact path. whole_answer serves embedded files, the JSON held in ServerState or the metrics
 * text, or runs assessments and adds their return-code counts to the metrics. batch_request maps
 * each decoded query pair to command-line words and lets parse_command_line check them. It then
 * copies the parsed input options into a BatchRequest that reads its input from "-".
 */
#include "cli/serve/routes.h"

#include <array>
#include <sstream>
#include <utility>

#include "cli/serve/assessment_request.h"
#include "cli/serve/assessment_rows.h"
#include "cli/serve/embedded_files.h"
#include "cli/serve/json_text.h"

namespace rehabcmg::cli::serve {
namespace {

struct PathRoute {
  std::string_view path;
  RouteInfo info;
};

// Paths match whole and exactly, so the query must be cut off first, and a trailing slash makes a
// different path. The last field says whether the access token is asked for: the page, its script
// and style, /healthz and /openapi.json are open without one. /v1/group/batch is the route named
// rows.
constexpr std::array<PathRoute, 15> kRoutes = {{
    {"/", {Route::page, "GET, HEAD", BodyUse::none, false}},
    {"/page.js", {Route::script, "GET, HEAD", BodyUse::none, false}},
    {"/page.css", {Route::style, "GET, HEAD", BodyUse::none, false}},
    {"/healthz", {Route::health, "GET, HEAD", BodyUse::none, false}},
    {"/openapi.json", {Route::openapi, "GET, HEAD", BodyUse::none, false}},
    {"/metrics", {Route::metrics, "GET, HEAD", BodyUse::none, true}},
    {"/v1/example", {Route::example, "GET, HEAD", BodyUse::none, true}},
    {"/v1/items", {Route::items, "GET, HEAD", BodyUse::none, true}},
    {"/v1/rule-sets", {Route::rule_sets, "GET, HEAD", BodyUse::none, true}},
    {"/v1/version", {Route::version, "GET, HEAD", BodyUse::none, true}},
    {"/v1/group", {Route::group, "POST", BodyUse::whole, true}},
    {"/v1/explain", {Route::explain, "POST", BodyUse::whole, true}},
    {"/v1/check", {Route::check, "POST", BodyUse::whole, true}},
    {"/v1/group/batch", {Route::rows, "POST", BodyUse::streamed, true}},
    {"/v1/report", {Route::report, "POST", BodyUse::streamed, true}},
}};

Answer text_answer(std::string content_type, std::string body) {
  Answer answer;
  answer.content_type = std::move(content_type);
  answer.body = std::move(body);
  return answer;
}

// A body that read_assessment_request rejects gives 400 with its reason. Every return-code slot of
// counts is added to the metrics, zero or not, and the answer records how many assessments the
// request held, for the access log.
Answer assessments_answer(Route route, std::string_view body, ServerState& state) {
  std::string problem;
  const std::optional<AssessmentRequest> request = read_assessment_request(body, problem);
  if (!request) return error_answer(400, problem);
  // Only group, explain and check reach here; any route other than explain or check is grouped.
  const Action action = route == Route::explain ? Action::explain
                        : route == Route::check ? Action::check
                                                : Action::group;
  ReturnCodeCounts counts{};
  Answer answer = text_answer("application/json", assessment_rows(*request, action, counts));
  for (std::size_t code = 0; code < counts.size(); ++code) {
    state.metrics.assessments(static_cast<unsigned>(code), counts[code]);
  }
  answer.assessments = request->size();
  return answer;
}

// %XX and + of a query's part decoded; nothing when a % is not followed by
// two hexadecimal digits.
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      // Both digits must exist. In "a%2" the % is at index 1, and 1 + 2 is not below the size 3,
      // so the text is refused rather than read past its end.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex(text[i + 1]), low = hex(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // Two digits make one byte: "%2F" gives 2 * 16 + 15 = 47, a slash. i then skips the two
      // digits.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// A parameter that switches an option on: given bare, "1" or "true"; "0" or
// "false" leaves it off.
std::optional<bool> switch_of(const std::string& value) {
  // An empty value is what a bare name such as "check" with no = gives, so it switches the option
  // on. Any other unlisted value gives nothing, which the caller reports.
  if (value.empty() || value == "1" || value == "true") return true;
  if (value == "0" || value == "false") return false;
  return std::nullopt;
}

}  // namespace

RouteInfo route_of(std::string_view path) {
  for (const PathRoute& entry : kRoutes) {
    if (entry.path == path) return entry.info;
  }
  // No match gives the default RouteInfo: Route::other, no methods, no body, token needed.
  return {};
}

Answer error_answer(unsigned status, std::string_view message) {
  std::string body = "{\"error\":";
  // The message is escaped as a JSON string, so quotes or control characters in it cannot break
  // the body.
  append_json_string(body, message);
  body += "}\n";
  Answer answer = text_answer("application/json", std::move(body));
  answer.status = status;
  return answer;
}

Answer whole_answer(Route route, std::string_view body, ServerState& state) {
  // Only group, explain and check use body. The streamed routes, rows and report, fall to the
  // default and get 404 here, as does other.
  switch (route) {
    case Route::page: return text_answer("text/html; charset=utf-8", std::string(embedded_file(EmbeddedFile::page_html)));
    case Route::script:
      return text_answer("text/javascript; charset=utf-8", std::string(embedded_file(EmbeddedFile::page_script)));
    case Route::style: return text_answer("text/css; charset=utf-8", std::string(embedded_file(EmbeddedFile::page_style)));
    case Route::openapi: return text_answer("application/json", std::string(embedded_file(EmbeddedFile::openapi)));
    case Route::health: return text_answer("application/json", "{\"status\":\"ok\"}\n");
    case Route::metrics: return text_answer("text/plain; version=0.0.4; charset=utf-8", state.metrics.text());
    case Route::example: return text_answer("application/json", state.example);
    case Route::items: return text_answer("application/json", state.items);
    case Route::rule_sets: return text_answer("application/json", state.rule_sets);
    case Route::version: return text_answer("application/json", state.version);
    case Route::group:
    case Route::explain:
    case Route::check: return assessments_answer(route, body, state);
    default: return error_answer(404, "no such path");
  }
}

std::optional<BatchRequest> batch_request(Route route, std::string_view query, const ServeOptions& options,
                                          std::string& problem) {
  const bool report = route == Route::report;
  // The command line begins as the command would be typed, quiet and with -j from the server's
  // jobs option; the query only adds to it.
  std::vector<std::string> words{"rehabcmg", report ? "report" : "group", "-q", "-j", std::to_string(options.jobs)};
  bool html = true;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Without a further &, this pair was the last and the loop ends. Empty pairs, as between "&&",
    // are skipped.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::optional<std::string> name = decoded(pair.substr(0, equals));
    const std::optional<std::string> value =
        decoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!name || !value) {
      problem = "the query is not percent-encoded text";
      return std::nullopt;
    }
    if (*name == "input") {
      // records is the input's default and adds no word.
      if (*value == "table") {
        words.push_back("--table");
      } else if (*value == "xml") {
        words.push_back("--xml");
      } else if (*value != "records") {
        problem = "input takes records, table or xml, not '" + *value + "'";
        return std::nullopt;
      }
    } else if (*name == "format" && report) {
      if (*value != "html" && *value != "json") {
        problem = "format takes html or json, not '" + *value + "'";
        return std::nullopt;
      }
      html = *value == "html";
    } else if (*name == "format" || *name == "delimiter" || (*name == "keep" && !report) ||
               (report && (*name == "min_cell" || *name == "title"))) {
      // Underscores become dashes, so min_cell turns into --min-cell, followed by its value.
      std::string option = "--" + *name;
      for (char& c : option) c = c == '_' ? '-' : c;
      words.push_back(option);
      words.push_back(*value);
    } else if ((*name == "explain" && !report) || *name == "check" || *name == "normalize_codes") {
      const std::optional<bool> on = switch_of(*value);
      if (!on) {
        problem = *name + " takes 1, true, 0 or false, not '" + *value + "'";
        return std::nullopt;
      }
      if (*on) words.push_back(*name == "normalize_codes" ? "--normalize-codes" : "--" + *name);
    } else {
      problem = "unknown query parameter '" + *name + "'; " +
                (report ? "the parameters are input, format (html or json), min_cell, title, check, "
                          "normalize_codes and delimiter"
                        : "the parameters are input, format, explain, check, normalize_codes, keep and delimiter");
      return std::nullopt;
    }
  }
  // The options are the command's own, checked by its own parser.
  std::vector<const char*> argv;
  argv.reserve(words.size());
  // argv points into words, which stays unchanged until the parse has ended.
  for (const std::string& word : words) argv.push_back(word.c_str());
  std::ostringstream out, err;
  const Parsed parsed = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  if (!parsed.invocation) {
    std::string said = err.str();
    // Only the parser's first line of error is kept. Its "rehabcmg: " prefix, 10 characters, is
    // dropped so the message stands alone in the JSON error.
    said = said.substr(0, said.find('\n'));
    if (said.rfind("rehabcmg: ", 0) == 0) said.erase(0, 10);
    problem = said;
    return std::nullopt;
  }
  BatchRequest request;
  request.report = report;
  request.report_html = html;
  if (report) {
    request.input = parsed.invocation->report.input;
    request.min_cell = parsed.invocation->report.min_cell;
    request.title = parsed.invocation->report.title;
  } else {
    request.input = parsed.invocation->group;
  }
  // Whatever the query named, the input is always "-", the request's body, and any output the
  // parse left is cleared.
  request.input.files = {"-"};
  request.input.output.clear();
  return request;
}

}  // namespace rehabcmg::cli::serve
