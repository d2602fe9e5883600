// Streams the input files as batches of items: one item per line of a
// fixed-width record file (ended by LF, CRLF or a lone CR), one per XML
// document, one per data row of a CSV table (whose header row the reader
// reads itself). Memory stays bounded by the batch size, whatever the size of
// the files.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/csv_row.h"
#include "cli/table_layout.h"
#include "rehabcmg/rehabcmg.h"
#include "cli/checked_rows.h"

namespace rehabcmg::cli {

struct Input {
  std::string name;  // "-" for standard input
  bool xml;          // the whole input is one XML document
  bool table = false;  // the input is a CSV table: a header row, then one row per assessment
  // When set, the input's bytes come from this function, as from read(2) (0
  // at its end, -1 with errno set on an error), instead of the named file.
  std::function<ssize_t(char*, std::size_t)> read = {};
};

struct Item {
  std::uint32_t source;  // index into the inputs
  std::uint64_t line;    // 1-based; 1 for an XML document; a table's data row (its header is row 0)
  std::size_t offset;    // into Batch::data
  std::size_t length;    // without the line end, at most max_line bytes; an XML document is followed by a NUL
  std::size_t record_length;  // up to the first NUL byte, if any (== length if none)
  std::uint64_t full_length;  // the whole line's length, bytes not kept included; for an
                              // XML document, the bytes read
  bool xml;
  bool oversized = false;  // an XML document over max_document bytes, a table row over
                           // max_row bytes: none of it kept
  const TableLayout* table = nullptr;  // for a table row, its table's header; it lives as long as the reader
};

// Leaves the bytes that a resize adds uninitialised: the reader grows its
// buffer only to read into it, and clearing megabytes it is about to overwrite
// would cost as much as the read.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  explicit UninitialisedAllocator(const UninitialisedAllocator<U>& /*other*/) noexcept {}
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

struct Batch {
  std::vector<char, UninitialisedAllocator<char>> data;
  std::vector<Item> items;
  std::vector<std::string> outputs;  // rows in item order, one string per share of the items
  std::vector<CheckTally> tallies;   // with --check, the checks of each share
  // How many of each share's items got each return code (0 to 99).
  std::vector<std::array<std::uint16_t, 100>> return_codes;
};

// How much the reader reads at a time and puts in a batch. The command uses
// the defaults; tests make them tiny to meet every boundary with small inputs.
struct ReaderLimits {
  std::size_t read_size = 4 << 20;    // bytes asked of each read
  std::size_t batch_bytes = 4 << 20;  // a batch ends once its complete lines reach this many bytes
  std::size_t batch_items = 8192;     // or this many items
  // A line longer than this keeps only its first max_line bytes (the grouper
  // reads REHABCMG_RECORD_LENGTH), so that a file without line ends cannot fill
  // the memory; its full length is still counted.
  std::size_t max_line = 64 << 10;
  // An XML document longer than this is not kept: reading it stops one byte
  // past the limit, and it becomes an oversized item.
  std::size_t max_document = REHABCMG_MAX_XML_BYTES;
  // A table row (quoted line ends included) longer than this is not kept; it
  // becomes an oversized item, and reading goes on after it.
  std::size_t max_row = 1 << 20;
};

// What InputReader::next did. An input that cannot be read does not end the
// reading: it is reported, and the next input read.
enum class ReadOutcome {
  items,  // the batch holds the next items (the inputs may end with them)
  end,    // every input is done: the batch is empty
};

class InputReader {
 public:
  // `report` receives one message per input that cannot be read.
  InputReader(std::vector<Input> inputs, std::function<void(const std::string&)> report,
              ReaderLimits limits = {});
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Reads from regular files through `read_at` (file, offset, destination,
  // length; as pread), which may share the copy among several threads.
  using ReadAt = std::function<ssize_t(int, std::uint64_t, char*, std::size_t)>;
  void read_files_with(ReadAt read_at) { read_at_ = std::move(read_at); }

  // How table inputs are read: their delimiter and the columns kept.
  void read_tables_with(TableOptions options) { table_options_ = std::move(options); }

  // Fills the batch with the next items.
  ReadOutcome next(Batch& batch);

  const std::vector<Input>& inputs() const { return inputs_; }
  bool every_input_read() const { return every_input_read_; }
  // Bytes of the regular input files, known in advance (0 when none is known),
  // and bytes consumed so far.
  std::uint64_t known_size() const { return known_size_; }
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  // Where read_lines stopped.
  enum class LinesRead { batch_full, input_ended };

  bool open_next();
  void close_current();
  void read_table_head();
  void reserve_batch_memory(Batch& batch) const;
  void read_document(Batch& batch);
  LinesRead read_lines(Batch& batch);
  void add_line(Batch& batch, std::size_t begin, std::size_t end);
  LinesRead read_rows(Batch& batch);
  bool add_row(Batch& batch, std::size_t begin, std::size_t end);
  bool add_oversized_row(Batch& batch, std::size_t at);
  ssize_t read_some(char* into, std::size_t length);
  ssize_t read_stream(char* into, std::size_t length);
  ssize_t read_into(Batch& batch);
  void fail(const std::string& what);
  void fail_table(const std::string& what);

  std::vector<Input> inputs_;
  std::function<void(const std::string&)> report_;
  const ReaderLimits limits_;
  ReadAt read_at_;
  std::size_t next_input_ = 0;
  int fd_ = -1;
  bool regular_ = false;        // the current input is a regular file, read at position_
  std::uint64_t position_ = 0;
  std::uint32_t current_ = 0;
  std::uint64_t line_ = 0;
  std::vector<char> carry_;  // an incomplete line left from the last batch
  bool discarding_ = false;  // skipping the rest of an overlong line
  std::uint64_t dropped_ = 0;  // bytes of the current line not kept
  bool after_cr_ = false;    // the last line ended with a CR: an LF right after it belongs to it
  CsvRowSearch search_;      // where the search for the end of the table row being read stands
  // A table's first bytes, read before its rows to tell its encoding, then
  // handed out by read_into as though read then.
  bool at_table_start_ = false;
  std::string head_;
  std::size_t head_given_ = 0;  // of head_, handed out so far
  bool head_ended_ = false;     // the input ended within its first bytes
  int head_errno_ = 0;          // a read of the first bytes failed with this error
  TableOptions table_options_;
  std::vector<std::unique_ptr<TableLayout>> layouts_;  // one per table input read so far
  const TableLayout* layout_ = nullptr;  // the current table's, once its header is read
  bool every_input_read_ = true;
  std::uint64_t known_size_ = 0;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace rehabcmg::cli
