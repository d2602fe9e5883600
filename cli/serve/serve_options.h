// What `rehabcmg serve` was asked to do, every value checked.
#pragma once

#include <cstdint>
#include <string>

namespace rehabcmg::cli::serve {

struct ServeOptions {
  std::string listen = "127.0.0.1";  // the address listened on
  std::uint16_t port = 8080;         // 0: any free port, said at start
  std::string token_file;            // the access token's file; "" none
  unsigned threads = 1;              // threads that answer requests
  unsigned jobs = 1;                 // threads that group each streamed request
  std::uint64_t max_body = 4 << 20;  // bytes of a JSON request's body
  std::uint64_t max_upload = std::uint64_t{4} << 30;  // bytes of a streamed request's body
  std::uint32_t max_header = 16 << 10;                // bytes of a request's line and header fields
  std::uint32_t max_connections = 4096;               // open at once; more are answered 503
  unsigned max_streams = 4;          // streamed requests grouped at once; more are answered 503
  unsigned request_timeout = 30;     // seconds for a request's header and JSON body, for
                                     // each MiB of an upload and each part of its answer
  unsigned idle_timeout = 60;        // seconds a kept-alive connection waits for its next request
  unsigned grace = 10;               // seconds given to requests in flight at SIGTERM
  std::string cors_origin;           // the origin allowed to call the API from a browser; "" none
  bool quiet = false;                // no access log
};

}  // namespace rehabcmg::cli::serve
