/*
 * Reads rows written by grouping back from files or standard input and adds each, as named cells,
 * to a library summary. count_grouped_rows runs a GroupedInput on each file in turn. GroupedInput
 * reads 1 MiB chunks into one buffer and tells CSV from JSON Lines by the first byte after any
 * UTF-8 byte-order mark and leading line ends. It cuts off each complete row and moves the
 * unfinished rest to the buffer's front. CSV rows are split and paired with the header's names;
 * JSON rows are parsed by JsonRow. A bad row ends its file.
 */
#include "cli/grouped_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "cli/csv_row.h"
#include "src/text/json_string.h"

namespace rehabcmg::cli {
namespace {

// A row, or an unfinished rest of the buffer, longer than this stops the file.
constexpr std::size_t kMostRowBytes = 1 << 20;
constexpr std::size_t kReadSize = 1 << 20;

// One JSON Lines row as names and cells: strings with their escapes undone,
// numbers, true and false as written, null as an empty cell, an array (the
// warnings) as its JSON text, and {"bytes_hex": "..."} as the bytes it holds.
class JsonRow {
 public:
  // False, with `problem` set, when `line` is no JSON object of such members.
  bool read(std::string_view line) {
    // Each read starts afresh, so one JsonRow serves every line of a file.
    text_ = line;
    at_ = 0;
    names_.clear();
    cells_.clear();
    blanks();
    if (!eat('{')) return fail("not a JSON object");
    blanks();
    if (eat('}')) return end();
    for (;;) {
      // Fresh strings per member, moved into the lists once the value is read.
      std::string name, cell;
      if (!string(name)) return fail("a member's name is no JSON string");
      blanks();
      if (!eat(':')) return fail("no \":\" after a member's name");
      blanks();
      // value() sets its own problem on failure.
      if (!value(cell)) return false;
      names_.push_back(std::move(name));
      cells_.push_back(std::move(cell));
      blanks();
      // Checked before eat() so that a line cut off mid-object gets its own message.
      if (at_ == text_.size()) return fail("the line ends before the object closes");
      if (eat('}')) return end();
      if (!eat(',')) return fail("no \",\" or \"}\" after a member");
      blanks();
    }
  }

  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& cells() const { return cells_; }
  const std::string& problem() const { return problem_; }

 private:
  bool fail(const char* why) {
    problem_ = why;
    // Byte positions are 1-based; none is given when the failure is at the line's end.
    if (at_ < text_.size()) problem_ += " at byte " + std::to_string(at_ + 1);
    return false;
  }
  bool end() {
    blanks();
    // Blanks may follow the closing brace; anything else fails the row.
    return at_ == text_.size() || fail("text after the object");
  }
  // CR counts as a blank, so the CR of a CRLF line end, left in the row, is passed over.
  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }
  bool eat(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool value(std::string& cell) {
    if (at_ >= text_.size()) return fail("a member without its value");
    const char c = text_[at_];
    if (c == '"') return string(cell) || fail("a string with an escape JSON has not, or without its end");
    if (c == '[') return array(cell);
    if (c == '{') return bytes(cell);
    // A bare value runs to a comma, brace or space and is kept as written, unchecked: 12, true or
    // any other word.
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ' ') ++at_;
    const std::string_view word = text_.substr(start, at_ - start);
    // null leaves the cell empty.
    if (word == "null") return true;
    if (word.empty()) return fail("a member without its value");
    cell.assign(word);
    return true;
  }
  // The array as its JSON text, to its closing bracket (strings inside may
  // hold brackets).
  bool array(std::string& cell) {
    // depth counts brackets and braces alike, and a backslash inside a string skips the next byte,
    // so ["a]"] ends at its last bracket.
    const std::size_t start = at_;
    int depth = 0;
    bool quoted = false;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (quoted) {
        if (c == '\\') ++at_;
        else if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if ((c == ']' || c == '}') && --depth == 0) {
        ++at_;
        cell.assign(text_.substr(start, at_ - start));
        return true;
      }
    }
    return fail("an array that does not end");
  }
  // {"bytes_hex":"4de9..."}: a value that is not UTF-8, as its bytes.
  bool bytes(std::string& cell) {
    // Steps past the opening brace.
    ++at_;
    blanks();
    std::string name, hex;
    if (!string(name) || name != "bytes_hex") return fail("an object that is not {\"bytes_hex\": ...}");
    blanks();
    if (!eat(':')) return fail("no \":\" after a member's name");
    blanks();
    if (!string(hex) || hex.size() % 2 != 0) return fail("bytes_hex that is no even number of hex digits");
    blanks();
    if (!eat('}')) return fail("an object that is not {\"bytes_hex\": ...}");
    // Each pair of digits makes one byte: 4d gives 4 * 16 + 13 = 77.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int high = digit(hex[i]), low = digit(hex[i + 1]);
      if (high < 0 || low < 0) return fail("bytes_hex that is no even number of hex digits");
      cell.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
  }
  static int digit(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  }
  // Reads a JSON string at at_, undoing its escapes and moving at_ past it.
  bool string(std::string& out) { return json_text::read_string(text_, at_, out); }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<std::string> names_, cells_;
  std::string problem_;
};

// Reads one input row by row and counts each.
class GroupedInput {
 public:
  GroupedInput(const std::string& name, rehabcmg_summary* summary) : name_(name), summary_(summary) {}

  // "" once every row is counted, or what stopped it.
  std::string count(int fd) {
    for (;;) {
      // Each pass appends up to kReadSize bytes after what is left, retrying a read cut off by a
      // signal.
      const std::size_t had = buffer_.size();
      buffer_.resize(had + kReadSize);
      ssize_t n;
      do {
        n = ::read(fd, buffer_.data() + had, kReadSize);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return name_ + ": cannot read: " + std::strerror(errno);
      // The buffer is cut back to what was read; 0 bytes means the input ended, and rows() then
      // takes the rest as the last row.
      buffer_.resize(had + static_cast<std::size_t>(n));
      if (!rows(n == 0)) return problem_;
      if (n == 0) return "";
    }
  }

 private:
  // Counts the complete rows in the buffer (all of them at the end of the
  // input); false on a row that is no grouped row.
  bool rows(bool ended) {
    if (!started_) {
      // The format is decided once, from at least 3 bytes unless the input is shorter.
      if (buffer_.size() < 3 && !ended) return true;
      started_ = true;
      if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) start_ = scanned_ = 3;
      std::size_t first = start_;
      while (first < buffer_.size() && (buffer_[first] == '\n' || buffer_[first] == '\r')) ++first;
      // Leading line ends are skipped only to decide the format; a { then means JSON Lines.
      json_ = first < buffer_.size() && buffer_[first] == '{';
    }
    for (;;) {
      std::size_t end = json_ ? line_end() : csv_row_end(buffer_.data(), scanned_, buffer_.size(), ',', search_);
      // No row end in the buffer: the rest waits for more bytes or, at the input's end, is the
      // last row unless empty.
      if (end == buffer_.size()) {
        scanned_ = end;
        if (!ended) break;
        if (start_ == end) break;
      }
      const std::string_view row(buffer_.data() + start_, end - start_);
      // The row's first line is kept for messages before the line ends inside it, which quoted
      // cells may hold, are counted.
      const std::uint64_t line = line_;
      if (row.size() > kMostRowBytes) return too_long();
      for (const char c : row) line_ += c == '\n' ? 1 : 0;
      if (end < buffer_.size()) {
        // A CR followed by an LF counts nothing: the LF counts when it ends the empty row that
        // follows.
        line_ += buffer_[end] == '\n' || (buffer_[end] == '\r' && (end + 1 == buffer_.size() || buffer_[end + 1] != '\n')) ? 1 : 0;
      }
      // The next row starts after the one-byte row end.
      start_ = scanned_ = end < buffer_.size() ? end + 1 : end;
      // Empty rows, blank lines or the LF of a CRLF, are not counted.
      if (!row.empty() && !(json_ ? count_json(row, line) : count_csv(row, line))) return false;
      if (start_ == buffer_.size()) break;
    }
    if (buffer_.size() - start_ > kMostRowBytes) return too_long();
    // What is left is the start of a row: moved to the front.
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    search_.forget();
    return true;
  }

  bool too_long() {
    // kMostRowBytes >> 20 writes the limit in MiB: 1.
    problem_ = name_ + " line " + std::to_string(line_) + ": a row longer than " +
               std::to_string(kMostRowBytes >> 20) + " MiB, which grouping does not write";
    return false;
  }

  // A JSON Lines row ends at an LF only; a CR before it stays in the row.
  std::size_t line_end() {
    const void* lf = std::memchr(buffer_.data() + scanned_, '\n', buffer_.size() - scanned_);
    return lf == nullptr ? buffer_.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data());
  }

  bool count_csv(std::string_view row, std::uint64_t line) {
    // The first CSV row is the header; its names are copied, since cells_ holds views into the
    // buffer and scratch that later rows reuse.
    if (!header_read_) {
      header_read_ = true;
      split_csv_row(row, ',', cells_, scratch_);
      names_.assign(cells_.begin(), cells_.end());
      return true;
    }
    split_csv_row(row, ',', cells_, scratch_);
    // Every row needs exactly as many cells as the header: 3 cells under 4 names fail.
    if (cells_.size() != names_.size()) {
      return fail(line, "row has " + std::to_string(cells_.size()) + (cells_.size() == 1 ? " cell" : " cells") +
                            ", the header has " + std::to_string(names_.size()));
    }
    name_pointers_.clear();
    cell_pointers_.clear();
    lengths_.clear();
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      // Names, cell starts and lengths are parallel arrays; each cell goes with its length, as it
      // need not end in a NUL.
      name_pointers_.push_back(names_[i].c_str());
      cell_pointers_.push_back(cells_[i].data());
      lengths_.push_back(cells_[i].size());
    }
    return add(line);
  }

  bool count_json(std::string_view row, std::uint64_t line) {
    if (!json_row_.read(row)) return fail(line, json_row_.problem());
    name_pointers_.clear();
    cell_pointers_.clear();
    lengths_.clear();
    for (std::size_t i = 0; i < json_row_.names().size(); ++i) {
      name_pointers_.push_back(json_row_.names()[i].c_str());
      cell_pointers_.push_back(json_row_.cells()[i].data());
      lengths_.push_back(json_row_.cells()[i].size());
    }
    return add(line);
  }

  bool add(std::uint64_t line) {
    char message[REHABCMG_MESSAGE_SIZE];
    // A nonzero return means the library refused the row, with its reason written into message.
    if (rehabcmg_summary_add_row(summary_, name_pointers_.data(), cell_pointers_.data(), lengths_.data(),
                                 name_pointers_.size(), message, sizeof message) == 0) {
      return true;
    }
    return fail(line, message);
  }

  bool fail(std::uint64_t line, const std::string& why) {
    problem_ = name_ + " line " + std::to_string(line) + ": " + why;
    return false;
  }

  // name_ refers to the caller's string, which lives for the whole count() call.
  const std::string& name_;
  rehabcmg_summary* summary_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the row being read starts
  std::size_t scanned_ = 0;  // how far its end was looked for
  std::uint64_t line_ = 1;   // the line the row being read starts on
  bool started_ = false;
  bool json_ = false;
  bool header_read_ = false;
  CsvRowSearch search_;
  std::vector<std::string> names_;
  std::vector<std::string_view> cells_;
  std::string scratch_;
  JsonRow json_row_;
  std::vector<const char*> name_pointers_, cell_pointers_;
  std::vector<std::size_t> lengths_;
  std::string problem_;
};

}  // namespace

bool count_grouped_rows(const std::vector<std::string>& files, rehabcmg_summary* summary,
                        const std::function<void(std::size_t)>& source_started,
                        const std::function<void(const std::string&)>& report) {
  // A file that cannot be opened or has a bad row is reported, and the rest are still read.
  bool every_row = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i];
    // - names standard input, which is read but not closed.
    const int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      report(name + ": cannot open: " + std::strerror(errno));
      every_row = false;
      continue;
    }
    // source_started gets the file's index, and only for files that opened.
    source_started(i);
    const std::string problem = GroupedInput(name, summary).count(fd);
    if (fd != STDIN_FILENO) ::close(fd);
    if (!problem.empty()) {
      report(problem);
      every_row = false;
    }
  }
  return every_row;
}

}  // namespace rehabcmg::cli
