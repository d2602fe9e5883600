// Carries a streamed request between the connection, which reads its body and
// writes its answer, and the thread that groups it: the body's parts one way,
// the answer's parts the other, each side waiting while the other is behind,
// so that neither the body nor the answer is ever held whole in memory.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/input_reader.h"

namespace rehabcmg::cli::serve {

// A part of a body: its bytes are read into it, never cleared first.
using BodyPart = std::vector<char, UninitialisedAllocator<char>>;

class BodyPipe {
 public:
  // `wake` is called (from the grouping thread) whenever the connection may
  // have something to do: room for more of the body, a part of the answer, or
  // the end. It must not call back into the pipe synchronously.
  BodyPipe(std::size_t most_body_parts, std::size_t most_answer_bytes, std::function<void()> wake);

  // The grouping thread's side.
  // Reads the body as read(2) does: 0 at its end; -1 with errno ECONNABORTED
  // once the request is abandoned.
  ssize_t read(char* into, std::size_t length);
  // Hands on a part of the answer, waiting while too much is unsent; false
  // once the request is abandoned.
  bool write(std::string part);
  // The grouping is over: `status` 0 all read, 1 the input could not be read
  // (`problem` says why), 2 abandoned.
  void finish(int status, std::string problem);

  // The connection's side.
  bool wants_body() const;                       // room for another part of the body
  void put_body(BodyPart part);                  // the next part of the body
  BodyPart spare_part();                         // an empty part to read into, its room kept from before
  void end_body();                               // the body is all read
  std::optional<std::string> take_answer();      // the next part of the answer, if any
  bool finished(int& status, std::string& problem) const;  // true once finish was called
  void abandon();                                // the client is gone or too slow: stop

  // Assessments grouped so far, for the log; the grouping thread adds to it.
  std::atomic<std::uint64_t> assessments{0};

 private:
  const std::size_t most_body_parts_;
  const std::size_t most_answer_bytes_;
  const std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<BodyPart> body_;
  std::vector<BodyPart> spare_;  // parts read out, kept for the next reads
  std::size_t body_offset_ = 0;  // into body_.front()
  bool body_ended_ = false;
  std::deque<std::string> answer_;
  std::size_t answer_bytes_ = 0;
  bool finished_ = false;
  int status_ = 0;
  std::string problem_;
  bool abandoned_ = false;
};

}  // namespace rehabcmg::cli::serve
