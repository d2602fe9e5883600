#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace rehabcmg::cli {
namespace {

// The temporary output files, removed should a signal end the run (a report
// writes two outputs). Set only by the thread that opens and finishes the
// outputs; read by the signal handler, on any thread.
constexpr int kTemporaries = 2;
char temporary_paths[kTemporaries][PATH_MAX + 64];
volatile std::sig_atomic_t temporary_exists[kTemporaries] = {};
bool slot_taken[kTemporaries] = {};  // by an open OutputFile

extern "C" void remove_temporary_and_die(int signal_number) {
  for (int slot = 0; slot < kTemporaries; ++slot) {
    if (temporary_exists[slot] != 0) ::unlink(temporary_paths[slot]);
  }
  // The handler was reset to the default on entry (SA_RESETHAND): once this
  // handler returns, the signal, raised again, ends the process as it would
  // have without the handler.
  ::raise(signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_die;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

// Identifies a regular file by device and inode, through links.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

std::optional<FileIdentity> regular_file(const std::string& name, int fd_if_dash) {
  struct stat info;
  const int got = name == "-" ? ::fstat(fd_if_dash, &info) : ::stat(name.c_str(), &info);
  if (got != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ > STDERR_FILENO) ::close(fd_);
  release_slot();
}

bool OutputFile::open(const std::string& name) {
  if (name.empty() || name == "-") {
    name_ = "standard output";
    fd_ = STDOUT_FILENO;
    return true;
  }
  name_ = name;
  std::string target = name;
  struct stat info;
  if (::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // A link is left a link: the file it names is the one replaced.
    if (char* resolved = ::realpath(name.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) return fail();
    return true;
  }
  replaces_file_ = exists;
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string temporary = folder + "." + base + ".rehabcmg-XXXXXX";
  if (temporary.size() >= sizeof temporary_paths[0]) {
    errno = ENAMETOOLONG;
    return fail();
  }
  int free_slot = 0;
  while (free_slot < kTemporaries && slot_taken[free_slot]) ++free_slot;
  if (free_slot == kTemporaries) {
    errno = EMFILE;
    return fail();
  }
  slot_ = free_slot;
  slot_taken[slot_] = true;
  char* const temporary_path = temporary_paths[slot_];
  std::memcpy(temporary_path, temporary.c_str(), temporary.size() + 1);
  install_signal_handlers();
  fd_ = ::mkostemp(temporary_path, O_CLOEXEC);
  if (fd_ < 0) return fail();
  temporary_exists[slot_] = 1;
  target_ = target;
  // mkstemp makes the file private to its owner; the rows get the
  // permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) return fail();
  return true;
}

bool OutputFile::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return fail();
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool OutputFile::finish(bool keep) {
  if (!keep) {
    discard_temporary();
    return true;
  }
  if (target_.empty()) return true;
  // Before a file that holds earlier rows is replaced, the new rows reach
  // the disk, so that a power cut just after the rename cannot leave an
  // empty or partial file where the earlier rows were.
  if (replaces_file_ && ::fsync(fd_) != 0) return fail();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail();
  if (::rename(temporary_paths[slot_], target_.c_str()) != 0) return fail();
  temporary_exists[slot_] = 0;
  target_.clear();
  return true;
}

bool OutputFile::fail() {
  problem_ = "cannot write " + name_ + ": " + std::strerror(errno);
  return false;
}

void OutputFile::discard_temporary() {
  if (!target_.empty()) {
    ::unlink(temporary_paths[slot_]);
    temporary_exists[slot_] = 0;
    target_.clear();
  }
}

void OutputFile::release_slot() {
  discard_temporary();
  if (slot_ >= 0) slot_taken[slot_] = false;
  slot_ = -1;
}

std::optional<std::string> input_that_is_output(const std::vector<std::string>& inputs, const std::string& output) {
  const std::optional<FileIdentity> out = regular_file(output.empty() ? "-" : output, STDOUT_FILENO);
  if (!out) return std::nullopt;
  for (const std::string& input : inputs) {
    const std::optional<FileIdentity> in = regular_file(input, STDIN_FILENO);
    if (in && in->device == out->device && in->inode == out->inode) return input;
  }
  return std::nullopt;
}

}  // namespace rehabcmg::cli
