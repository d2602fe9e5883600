#include "cli/input_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "cli/csv_row.h"
#include "src/table_input/text_encoding.h"

namespace rehabcmg::cli {
namespace {

constexpr std::size_t kHugePage = 2 << 20;

}  // namespace

// Gives the batch its full size once, on huge pages where the system allows:
// the file's bytes are copied into it and then read through, and with small
// pages the address translations cost about as much as the copy.
void InputReader::reserve_batch_memory(Batch& batch) const {
  // Lines are read until a batch holds batch_bytes; the last read starts before
  // that mark plus one line, kept to max_line bytes.
  const std::size_t most_bytes =
      limits_.batch_bytes + std::max(limits_.max_line, limits_.max_row) + limits_.read_size;
  if (batch.data.capacity() >= most_bytes) return;
  batch.data.reserve(most_bytes + kHugePage);
  char* const begin = batch.data.data();
  const auto address = reinterpret_cast<std::uintptr_t>(begin);
  const std::size_t skip = (kHugePage - address % kHugePage) % kHugePage;
  const std::size_t length = (batch.data.capacity() - skip) / kHugePage * kHugePage;
  if (length > 0) ::madvise(begin + skip, length, MADV_HUGEPAGE);
}

InputReader::InputReader(std::vector<Input> inputs, std::function<void(const std::string&)> report,
                         ReaderLimits limits)
    : inputs_(std::move(inputs)), report_(std::move(report)), limits_(limits) {
  for (const Input& input : inputs_) {
    struct stat info;
    if (input.name != "-" && ::stat(input.name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      known_size_ += static_cast<std::uint64_t>(info.st_size);
    }
  }
}

InputReader::~InputReader() { close_current(); }

void InputReader::fail(const std::string& what) {
  every_input_read_ = false;
  report_(inputs_[current_].name + ": " + what + ": " + std::strerror(errno));
}

// A table that cannot be grouped at all: said on standard error, and the run
// ends with status 1 once the other inputs are grouped.
void InputReader::fail_table(const std::string& what) {
  every_input_read_ = false;
  report_(inputs_[current_].name + ": " + what);
}

void InputReader::close_current() {
  if (fd_ > 0) ::close(fd_);
  fd_ = -1;
}

bool InputReader::open_next() {
  while (next_input_ < inputs_.size()) {
    current_ = static_cast<std::uint32_t>(next_input_++);
    line_ = 0;
    discarding_ = false;
    dropped_ = 0;
    after_cr_ = false;
    search_ = CsvRowSearch{CsvState::header_start};
    layout_ = nullptr;
    const Input& input = inputs_[current_];
    at_table_start_ = input.table;
    head_.clear();
    head_given_ = 0;
    head_ended_ = false;
    head_errno_ = 0;
    regular_ = false;
    if (input.read) {
      fd_ = -1;
      return true;
    }
    if (input.name == "-") {
      fd_ = 0;
      return true;
    }
    fd_ = ::open(input.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      fail("cannot open");
      continue;
    }
    struct stat info;
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      fail("cannot read");
      close_current();
      continue;
    }
    regular_ = S_ISREG(info.st_mode);
    position_ = 0;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
  }
  return false;
}

// Reads what comes next of an input that is read in order: a pipe, a
// terminal, or the function the input names.
ssize_t InputReader::read_stream(char* into, std::size_t length) {
  const Input& input = inputs_[current_];
  return input.read ? input.read(into, length) : ::read(fd_, into, length);
}

ssize_t InputReader::read_some(char* into, std::size_t length) {
  if (!regular_ || !read_at_) return read_stream(into, length);
  const ssize_t n = read_at_(fd_, position_, into, length);
  if (n > 0) position_ += static_cast<std::uint64_t>(n);
  return n;
}

// Reads up to read_size more bytes of the input onto the end of the batch and
// counts them; returns what read_some returned. A table's first bytes, read
// already, come first, and then what their reading met: the input's end or an
// error.
ssize_t InputReader::read_into(Batch& batch) {
  const std::size_t used = batch.data.size();
  if (head_given_ < head_.size()) {
    const std::size_t n = std::min(limits_.read_size, head_.size() - head_given_);
    batch.data.insert(batch.data.end(), head_.begin() + static_cast<std::ptrdiff_t>(head_given_),
                      head_.begin() + static_cast<std::ptrdiff_t>(head_given_ + n));
    head_given_ += n;
    return static_cast<ssize_t>(n);
  }
  if (head_errno_ != 0) {
    errno = head_errno_;
    head_errno_ = 0;
    return -1;
  }
  if (head_ended_) return 0;
  batch.data.resize(used + limits_.read_size);
  const ssize_t n = read_some(batch.data.data() + used, limits_.read_size);
  batch.data.resize(used + (n > 0 ? static_cast<std::size_t>(n) : 0));
  if (n > 0) bytes_read_ += static_cast<std::uint64_t>(n);
  return n;
}

// Reads a table's first bytes (kTextEncodingSample, or fewer when the input
// ends or fails first) into head_, whatever each read brings, so that its
// encoding is told from the same bytes however the input comes.
void InputReader::read_table_head() {
  head_.resize(table_input::kTextEncodingSample);
  std::size_t got = 0;
  while (got < head_.size()) {
    const ssize_t n = read_some(head_.data() + got, head_.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      head_errno_ = errno;
      break;
    }
    if (n == 0) {
      head_ended_ = true;
      break;
    }
    got += static_cast<std::size_t>(n);
    bytes_read_ += static_cast<std::uint64_t>(n);
  }
  head_.resize(got);
}

// Reads the whole input as one XML document, NUL-terminated in the batch. A
// document is small: it is read directly, not in parallel parts. Reading stops
// one byte past max_document, so that an endless input (a device, a pipe)
// ends too.
void InputReader::read_document(Batch& batch) {
  const std::size_t start = batch.data.size();
  const std::size_t most = limits_.max_document + 1;
  for (;;) {
    const std::size_t used = batch.data.size();
    if (used - start >= most) break;
    const std::size_t wanted = std::min(limits_.read_size, most - (used - start));
    batch.data.resize(used + wanted);
    const ssize_t n = read_stream(batch.data.data() + used, wanted);
    if (n < 0 && errno == EINTR) {
      batch.data.resize(used);
      continue;
    }
    if (n <= 0) {
      batch.data.resize(used);
      if (n < 0) {
        fail("read error");
        batch.data.resize(start);
        return;
      }
      break;
    }
    batch.data.resize(used + static_cast<std::size_t>(n));
    bytes_read_ += static_cast<std::uint64_t>(n);
  }
  const std::size_t read = batch.data.size() - start;
  const bool oversized = read > limits_.max_document;
  if (oversized) batch.data.resize(start);
  const std::size_t length = batch.data.size() - start;
  const void* nul = std::memchr(batch.data.data() + start, '\0', length);
  const std::size_t record_length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - (batch.data.data() + start))
                     : length;
  batch.data.push_back('\0');
  batch.items.push_back({current_, 1, start, length, record_length, read, true, oversized});
}

// Adds the line data[begin, end) (without its line end) as the next item,
// keeping at most max_line bytes of it. Its first NUL byte is looked for here,
// while the line is still in the cache.
void InputReader::add_line(Batch& batch, std::size_t begin, std::size_t end) {
  const std::uint64_t full_length = (end - begin) + dropped_;
  dropped_ = 0;
  const std::size_t length = std::min(end - begin, limits_.max_line);
  const char* text = batch.data.data() + begin;
  const void* nul = std::memchr(text, '\0', length);
  const std::size_t record_length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : length;
  batch.items.push_back({current_, ++line_, begin, length, record_length, full_length, false});
}

namespace {

constexpr std::size_t kNotSearched = static_cast<std::size_t>(-1);

// The first CR or LF in data[from, to), or `to` when there is none.
std::size_t line_end_in(const char* data, std::size_t from, std::size_t to) {
  const void* cr = std::memchr(data + from, '\r', to - from);
  const std::size_t cr_at = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : to;
  const void* lf = std::memchr(data + from, '\n', cr_at - from);
  return lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : cr_at;
}

}  // namespace

// Reads lines until the batch is full or the input ends (or fails). A line
// ends at an LF, a CRLF or a CR alone.
InputReader::LinesRead InputReader::read_lines(Batch& batch) {
  std::size_t scan = batch.data.size() - carry_.size();
  carry_.clear();
  std::size_t line_start = scan;  // start of the line not yet complete
  for (;;) {
    // Complete lines in what has been read so far. The next CR and LF are
    // each searched once per read, not once per line.
    const char* const data = batch.data.data();
    const std::size_t size = batch.data.size();
    std::size_t next_cr = kNotSearched;
    std::size_t next_lf = kNotSearched;
    auto next_of = [data, size, &scan](std::size_t& cached, char c) {
      if (cached == kNotSearched || cached < scan) {
        const void* found = std::memchr(data + scan, c, size - scan);
        cached = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
      }
      return cached;
    };
    while (scan < size) {
      if (after_cr_) {
        after_cr_ = false;
        if (data[scan] == '\n') {
          line_start = ++scan;
          continue;
        }
      }
      const std::size_t end = std::min(next_of(next_cr, '\r'), next_of(next_lf, '\n'));
      if (end == size) break;
      add_line(batch, line_start, end);
      after_cr_ = data[end] == '\r';
      scan = line_start = end + 1;
    }
    scan = size;
    if (batch.items.size() >= limits_.batch_items || line_start >= limits_.batch_bytes) {
      carry_.assign(batch.data.begin() + static_cast<std::ptrdiff_t>(line_start), batch.data.end());
      batch.data.resize(line_start);
      return LinesRead::batch_full;
    }
    if (batch.data.size() - line_start > limits_.max_line) {
      dropped_ += batch.data.size() - line_start - limits_.max_line;
      batch.data.resize(line_start + limits_.max_line);
      discarding_ = true;
    }
    const std::size_t used = batch.data.size();
    const ssize_t n = read_into(batch);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      scan = used;
      if (discarding_) {
        // Drop the rest of the overlong line, up to its line end, counting it.
        const std::size_t end = line_end_in(batch.data.data(), used, batch.data.size());
        discarding_ = end == batch.data.size();
        dropped_ += end - used;
        batch.data.erase(batch.data.begin() + static_cast<std::ptrdiff_t>(used),
                         batch.data.begin() + static_cast<std::ptrdiff_t>(end));
      }
      continue;
    }
    if (n < 0) fail("read error");
    // The input ended: a last line without a line end is a line too.
    if (line_start < batch.data.size()) add_line(batch, line_start, batch.data.size());
    return LinesRead::input_ended;
  }
}

// Adds the table row data[begin, end) (without its row end). The first row of
// a table is its header: it is read here, and false returned (the rest of the
// input is not read) when it names no item. Empty rows are skipped and not
// counted.
bool InputReader::add_row(Batch& batch, std::size_t begin, std::size_t end) {
  if (begin == end) return true;
  if (end - begin > limits_.max_row) {
    // A whole row read at once can be longer than the limit too.
    dropped_ = end - begin;
    return add_oversized_row(batch, begin);
  }
  if (layout_ == nullptr) {
    const std::string name = inputs_[current_].name;
    TableLayout layout = read_table_header(std::string_view(batch.data.data() + begin, end - begin),
                                           table_options_,
                                           [this, &name](const std::string& warning) { report_(name + ": " + warning); });
    if (layout.items.item_count == 0) {
      std::string hint;
      const std::string_view header(batch.data.data() + begin, end - begin);
      for (const auto& [c, spelled] : {std::pair{';', ";"}, std::pair{'\t', "tab"}, std::pair{',', ","}}) {
        if (c != table_options_.delimiter && header.find(c) != std::string_view::npos) {
          hint = std::string(" (its cells may be separated by '") + spelled + "': try --delimiter " +
                 (c == ';' ? "';'" : spelled) + ")";
          break;
        }
      }
      fail_table(layout.no_item + hint);
      return false;
    }
    if (!layout.refusal.empty()) {
      fail_table(layout.refusal);
      return false;
    }
    layout.max_row = limits_.max_row;
    layouts_.push_back(std::make_unique<TableLayout>(std::move(layout)));
    layout_ = layouts_.back().get();
    return true;
  }
  const std::size_t length = end - begin;
  Item item{current_, ++line_, begin, length, length, length, false};
  item.table = layout_;
  batch.items.push_back(item);
  return true;
}

// Adds the row, longer than max_row, that ended at `at`; none of it was kept.
bool InputReader::add_oversized_row(Batch& batch, std::size_t at) {
  const std::uint64_t full_length = dropped_;
  dropped_ = 0;
  discarding_ = false;
  if (layout_ == nullptr) {
    fail_table("the header row is longer than the limit of " + std::to_string(limits_.max_row) +
               " bytes; the table is not read");
    return false;
  }
  Item item{current_, ++line_, at, 0, 0, full_length, false, true};
  item.table = layout_;
  batch.items.push_back(item);
  return true;
}

// Reads table rows until the batch is full or the input ends (or fails), as
// read_lines reads lines, but a line end inside a quoted cell belongs to the
// row. A row is scanned once: what is carried to the next batch keeps its
// search state.
InputReader::LinesRead InputReader::read_rows(Batch& batch) {
  if (at_table_start_) {
    // A table in UTF-16 or UTF-32 is named as such, and not read.
    at_table_start_ = false;
    read_table_head();
    if (const char* problem = table_input::text_encoding_problem(head_); problem != nullptr) {
      fail_table(problem);
      return LinesRead::input_ended;
    }
  }
  std::size_t row_start = batch.data.size() - carry_.size();
  std::size_t scan = batch.data.size();
  carry_.clear();
  search_.forget();  // the batch's bytes are new
  const char delimiter = table_options_.delimiter;
  for (;;) {
    while (scan < batch.data.size()) {
      const char* data = batch.data.data();
      if (after_cr_) {
        after_cr_ = false;
        if (data[scan] == '\n') {
          row_start = ++scan;
          continue;
        }
      }
      std::size_t end = csv_row_end(data, scan, batch.data.size(), delimiter, search_);
      if (discarding_) {
        // The rest of an overlong row is counted and dropped as it is read.
        dropped_ += end - scan;
        batch.data.erase(batch.data.begin() + static_cast<std::ptrdiff_t>(scan),
                         batch.data.begin() + static_cast<std::ptrdiff_t>(end));
        search_.forget();
        if (scan == batch.data.size()) break;
        after_cr_ = batch.data[scan] == '\r';
        batch.data.erase(batch.data.begin() + static_cast<std::ptrdiff_t>(scan));
        if (!add_oversized_row(batch, scan)) {
          batch.data.resize(row_start);
          return LinesRead::input_ended;
        }
        row_start = scan;
        continue;
      }
      if (end == batch.data.size()) {
        scan = end;
        break;
      }
      after_cr_ = data[end] == '\r';
      if (!add_row(batch, row_start, end)) {
        batch.data.resize(row_start);
        return LinesRead::input_ended;
      }
      // Until the header is read (empty rows come before it), a row may be it.
      if (layout_ == nullptr) search_.state = CsvState::header_start;
      scan = row_start = end + 1;
    }
    scan = batch.data.size();
    if (batch.items.empty() && row_start >= limits_.batch_bytes) {
      // Only a header and empty rows so far: no item needs their bytes, and a
      // batch that ended here would hold nothing.
      batch.data.erase(batch.data.begin(), batch.data.begin() + static_cast<std::ptrdiff_t>(row_start));
      search_.forget();
      scan -= row_start;
      row_start = 0;
    }
    if (batch.items.size() >= limits_.batch_items || row_start >= limits_.batch_bytes) {
      carry_.assign(batch.data.begin() + static_cast<std::ptrdiff_t>(row_start), batch.data.end());
      batch.data.resize(row_start);
      return LinesRead::batch_full;
    }
    if (!discarding_ && batch.data.size() - row_start > limits_.max_row) {
      if (layout_ == nullptr) {
        // Without its header the table cannot be read: nothing more of it is.
        fail_table("the header row is longer than the limit of " + std::to_string(limits_.max_row) +
                   " bytes; the table is not read");
        batch.data.resize(row_start);
        return LinesRead::input_ended;
      }
      dropped_ = batch.data.size() - row_start;
      batch.data.resize(row_start);
      search_.forget();
      scan = row_start;
      discarding_ = true;
    }
    const ssize_t n = read_into(batch);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) continue;
    if (n < 0) fail("read error");
    // The input ended: a last row without a row end is a row too, and so is a
    // quoted cell that never closed, with the rest of the input in it.
    search_ = CsvRowSearch{};
    if (discarding_) {
      if (!add_oversized_row(batch, row_start)) batch.data.resize(row_start);
    } else if (row_start < batch.data.size() && !add_row(batch, row_start, batch.data.size())) {
      batch.data.resize(row_start);
    } else if (layout_ == nullptr && n == 0) {
      fail_table("no header row; the table is not read");
    }
    return LinesRead::input_ended;
  }
}

ReadOutcome InputReader::next(Batch& batch) {
  reserve_batch_memory(batch);
  batch.data.clear();
  batch.items.clear();
  batch.data.insert(batch.data.end(), carry_.begin(), carry_.end());
  for (;;) {
    if (fd_ < 0 && carry_.empty()) {
      if (!open_next()) return batch.items.empty() ? ReadOutcome::end : ReadOutcome::items;
    }
    if (inputs_[current_].xml) {
      read_document(batch);
      close_current();
    } else if ((inputs_[current_].table ? read_rows(batch) : read_lines(batch)) == LinesRead::input_ended) {
      close_current();
    } else {
      return ReadOutcome::items;  // batch full; the input goes on in the next batch
    }
    if (batch.items.size() >= limits_.batch_items || batch.data.size() >= limits_.batch_bytes) {
      return ReadOutcome::items;
    }
  }
}

}  // namespace rehabcmg::cli
