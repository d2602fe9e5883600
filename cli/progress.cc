/*
 * Draws a progress line on a stream, redrawn in place with a carriage return and an
 * erase-to-end-of-line code, then a closing total line. Problems are written as whole lines that
 * first clear any progress line. progress_is_shown decides whether the line is drawn at all.
 */
#include "cli/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace rehabcmg::cli {

Progress::Progress(std::ostream& out, bool shown, Clock::time_point start)
    : out_(out), shown_(shown), start_(start), last_(start) {}

void Progress::update(std::uint64_t records, std::uint64_t bytes_read, std::uint64_t known_size,
                      Clock::time_point now) {
  if (!shown_) return;
  // Redraws come at most every 250 ms; last_ starts at start_, so nothing is drawn in the first
  // 250 ms.
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char line[160];
  int length = std::snprintf(line, sizeof line, "\r%llu records, %.0f records/s",
                             static_cast<unsigned long long>(records),
                             seconds > 0 ? static_cast<double>(records) / seconds : 0.0);
  // The share read is capped at 100%: 300 bytes read of a known 200 gives 100%.
  if (known_size > 0) {
    length += std::snprintf(
        line + length, sizeof line - static_cast<std::size_t>(length), ", %.0f%% of input read",
        100.0 * static_cast<double>(std::min(bytes_read, known_size)) / static_cast<double>(known_size));
  }
  // The erase code clears what a longer earlier line left.
  out_ << std::string_view(line, static_cast<std::size_t>(length)) << "\033[K" << std::flush;
}

void Progress::finish(std::uint64_t records, Clock::time_point now) {
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char line[96];
  const int length = std::snprintf(line, sizeof line, "\r%llu records in %.2f s\033[K\n",
                                   static_cast<unsigned long long>(records), seconds);
  out_ << std::string_view(line, static_cast<std::size_t>(length)) << std::flush;
}

void Progress::note(std::string_view problem) {
  if (shown_) {
    // The note overwrites the progress line and ends it, so the next update draws below.
    out_ << "\rrehabcmg: " << problem << "\033[K\n" << std::flush;
  } else {
    out_ << "rehabcmg: " << problem << "\n" << std::flush;
  }
}

bool progress_is_shown(bool quiet, bool rows_to_standard_output) {
  if (quiet || !::isatty(STDERR_FILENO)) return false;
  // The rows go to a file or a non-terminal: the line cannot mix with them.
  if (!rows_to_standard_output || !::isatty(STDOUT_FILENO)) return true;
  struct stat out;
  struct stat err;
  // Standard output is a terminal: the line is drawn only on another one.
  return !(::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev);
}

}  // namespace rehabcmg::cli
