/*
 * Opens /dev/null on each closed standard descriptor, and builds the note shown when standard
 * input is a terminal and decides when it is due.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rehabcmg::cli {

bool open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD fails with EBADF only when the descriptor is not open; an open descriptor, or any
    // other error, leaves it alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, and 0 to fd - 1 are open by now, so it lands on fd;
    // descriptor 1 is opened read-only too, so writes to it fail.
    const int opened = ::open("/dev/null", (fd == 2 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    // Landing elsewhere means fd could not be filled: the stray descriptor is closed and the call
    // reports failure.
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

std::string waiting_note(InputKind kind) {
  const char* what = kind == InputKind::xml     ? "one XML assessment"
                     : kind == InputKind::table ? "a CSV table (a header row naming the items, then one row per "
                                                  "assessment)"
                                                : "fixed-width records, one per line";
  return std::string("rehabcmg: reading standard input, a terminal: type or paste ") + what +
         ", then press Ctrl-D at the start of a line to end (--quiet leaves out this note)\n";
}

bool reads_a_terminal(const std::vector<std::string>& inputs) {
  // isatty returns 1 only for a terminal, so a pipe or file gives false.
  return std::find(inputs.begin(), inputs.end(), "-") != inputs.end() && ::isatty(STDIN_FILENO) == 1;
}

}  // namespace rehabcmg::cli
