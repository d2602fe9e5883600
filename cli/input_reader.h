// Streams the input files as batches of items: one item per line of a
// fixed-width record file (LF or CRLF), one per XML document. Memory stays
// bounded by the batch size, whatever the size of the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rehabcmg::cli {

struct Input {
  std::string name;  // "-" for standard input
  bool xml;          // the whole input is one XML document
};

struct Item {
  std::uint32_t source;  // index into the inputs
  std::uint64_t line;    // 1-based; 1 for an XML document
  std::size_t offset;    // into Batch::data
  std::size_t length;    // without the line end; an XML document is followed by a NUL
  bool xml;
};

struct Batch {
  std::vector<char> data;
  std::vector<Item> items;
  std::vector<std::string> outputs;  // one per worker, rows in item order
};

class InputReader {
 public:
  // `report` receives one message per input that cannot be read.
  InputReader(std::vector<Input> inputs, std::function<void(const std::string&)> report);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Fills the batch with the next items; false when every input is done.
  bool next(Batch& batch);

  const std::vector<Input>& inputs() const { return inputs_; }
  bool every_input_read() const { return every_input_read_; }
  // Bytes of the regular input files, known in advance (0 when none is known),
  // and bytes consumed so far.
  std::uint64_t known_size() const { return known_size_; }
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  bool open_next();
  void close_current();
  bool read_document(Batch& batch);
  bool read_lines(Batch& batch);
  void fail(const std::string& what);

  std::vector<Input> inputs_;
  std::function<void(const std::string&)> report_;
  std::size_t next_input_ = 0;
  int fd_ = -1;
  std::uint32_t current_ = 0;
  std::uint64_t line_ = 0;
  std::vector<char> carry_;  // an incomplete line left from the last batch
  bool discarding_ = false;  // skipping the rest of an overlong line
  bool every_input_read_ = true;
  std::uint64_t known_size_ = 0;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace rehabcmg::cli
