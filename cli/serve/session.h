// One client connection: reads its requests one after the other, each within
// the limits of the options, and writes their answers. Requests read whole
// are answered on the connection's own strand; a streamed request is grouped
// on a thread of its own while the connection reads its body and writes its
// answer.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "cli/serve/server_state.h"

namespace rehabcmg::cli::serve {

class Session;

// Starts serving the connection `socket` (whose executor is a strand of its
// own); the session lives as long as its operations.
void start_session(boost::asio::ip::tcp::socket socket, ServerState& state);

// Asks every connection waiting for its next request to close, and every
// other one to close after its answer. Safe from any thread.
void close_sessions_when_idle();

// Abandons every streamed request still running and closes every connection.
void close_sessions_now();

// Abandons every streamed request at once; only while no thread runs the
// connections' io_context (once it has stopped).
void abandon_streams();

// Lets every connection go: a streamed request's session keeps itself until
// a handler ends the stream, and none runs once the io_context has stopped.
// Only after abandon_streams and once the grouping threads have ended.
void release_sessions();

}  // namespace rehabcmg::cli::serve
