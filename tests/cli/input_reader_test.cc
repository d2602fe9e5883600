// The command's reading, in-process with tiny limits: lines met at every read
// and batch boundary, several inputs, a pipe fed a byte or two at a time, and
// regular files copied by the workers in parallel parts.
#include "cli/input_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/parallel_file_reader.h"
#include "cli/worker_pool.h"
#include "src/table_input/text_encoding.h"
#include "tests/support/scratch_path.h"

namespace rehabcmg::cli {
namespace {

namespace fs = std::filesystem;

struct ReadItem {
  std::uint32_t source;
  std::uint64_t line;
  std::string text;  // the item's bytes, without the line end
  std::size_t record_length;
  std::uint64_t full_length;
  bool xml;
  bool oversized;
  bool table;
};

struct ReadAll {
  std::vector<ReadItem> items;
  std::vector<std::string> reports;
  bool every_input_read;
  std::uint64_t bytes_read;
};

// Reads every input through the reader, batch after batch, and checks what
// holds for every batch: one that has items says so, one that ends the reading
// is empty, and a batch of lines stays within the memory the reader reserves.
ReadAll read_all(const std::vector<Input>& inputs, const ReaderLimits& limits,
                 ParallelFileReader* files = nullptr, const TableOptions& tables = {}) {
  ReadAll all;
  InputReader reader(inputs, [&all](const std::string& report) { all.reports.push_back(report); }, limits);
  reader.read_tables_with(tables);
  if (files != nullptr) {
    reader.read_files_with([files](int fd, std::uint64_t offset, char* into, std::size_t length) {
      return files->read_at(fd, offset, into, length);
    });
  }
  Batch batch;
  for (int batches = 0;; ++batches) {
    const ReadOutcome outcome = reader.next(batch);
    if (outcome == ReadOutcome::end) {
      EXPECT_TRUE(batch.items.empty());
      break;
    }
    EXPECT_FALSE(batch.items.empty()) << "batch " << batches;
    bool lines_only = true;
    for (const Item& item : batch.items) {
      all.items.push_back({item.source, item.line, std::string(batch.data.data() + item.offset, item.length),
                           item.record_length, item.full_length, item.xml, item.oversized,
                           item.table != nullptr});
      if (item.xml) {
        lines_only = false;
        EXPECT_EQ(batch.data[item.offset + item.length], '\0');
      }
    }
    if (lines_only) {
      EXPECT_LE(batch.data.size(),
                limits.batch_bytes + std::max(limits.max_line, limits.max_row) + limits.read_size);
    }
    if (batches > 100000) {
      ADD_FAILURE() << "the reader does not end";
      break;
    }
  }
  all.every_input_read = reader.every_input_read();
  all.bytes_read = reader.bytes_read();
  return all;
}

std::vector<std::string> texts(const ReadAll& all) {
  std::vector<std::string> result;
  for (const ReadItem& item : all.items) result.push_back(item.text);
  return result;
}

class InputReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rehabcmg::testing::scratch_path("input_reader_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

  fs::path dir_;
};

// Batches of at most two items or 16 bytes, lines kept to 8 bytes.
ReaderLimits tiny_limits(std::size_t read_size) {
  ReaderLimits limits;
  limits.read_size = read_size;
  limits.batch_bytes = 16;
  limits.batch_items = 2;
  limits.max_line = 8;
  return limits;
}

std::string numbered_lines(int count, const char* line_end) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + line_end;
  return text;
}

std::vector<std::string> numbered_items(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back("line " + std::to_string(i));
  return items;
}

// Every item whatever the reads and batches cut: read sizes of 1, 2, 3 and 7
// bytes put a line end, a CR of a CRLF or a batch limit on every byte, and a
// large read takes the file at once. Each file is read with plain reads and
// with the workers' parallel parts of 2 bytes.
TEST_F(InputReaderTest, LinesAreTheSameWhateverTheReadAndBatchBoundaries) {
  const struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> items;
  } cases[] = {
      {"empty input", "", {}},
      {"one line without line end", "abc", {"abc"}},
      {"LF, CRLF and a last line without line end", "ab\ncd\r\nef", {"ab", "cd", "ef"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"CR before the end of the input", "ab\r", {"ab"}},
      {"lone CRs", "ab\rcd\ref", {"ab", "cd", "ef"}},
      {"lone CRs, CRLF and LF mixed", "ab\r\rcd\r\n\ref\n\r", {"ab", "", "cd", "", "ef", ""}},
      {"many lines over many batches (CR)", numbered_lines(40, "\r"), numbered_items(40)},
      {"lines of exactly the line limit", "12345678\n12345678\r\nx", {"12345678", "12345678", "x"}},
      {"many lines over many batches (LF)", numbered_lines(40, "\n"), numbered_items(40)},
      {"many lines over many batches (CRLF)", numbered_lines(40, "\r\n"), numbered_items(40)},
  };
  WorkerPool workers(2);
  ParallelFileReader parts(workers, 2);
  for (const Case& c : cases) {
    const std::string path = file("lines.txt", c.bytes);
    for (std::size_t read_size : {1, 2, 3, 7, 4096}) {
      for (ParallelFileReader* files : {static_cast<ParallelFileReader*>(nullptr), &parts}) {
        SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_size) +
                     (files != nullptr ? ", parallel parts" : ""));
        const ReadAll all = read_all({{path, false}}, tiny_limits(read_size), files);
        EXPECT_EQ(texts(all), c.items);
        for (std::size_t i = 0; i < all.items.size(); ++i) {
          EXPECT_EQ(all.items[i].line, i + 1);
          EXPECT_EQ(all.items[i].record_length, all.items[i].text.size());
        }
        EXPECT_TRUE(all.reports.empty());
        EXPECT_EQ(all.bytes_read, c.bytes.size());
      }
      // The same bytes from a function (as the service hands on a request's
      // body), each read bringing all it is asked for: a batch then often
      // ends right at a line end, with nothing carried to the next one.
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_size) + " from a function");
      std::size_t at = 0;
      const Input from_function{"-", false, false, [&c, &at](char* into, std::size_t length) {
                                  const std::size_t n = std::min(length, c.bytes.size() - at);
                                  std::copy_n(c.bytes.data() + at, n, into);
                                  at += n;
                                  return static_cast<ssize_t>(n);
                                }};
      const ReadAll all = read_all({from_function}, tiny_limits(read_size));
      EXPECT_EQ(texts(all), c.items);
      EXPECT_TRUE(all.reports.empty());
      EXPECT_EQ(all.bytes_read, c.bytes.size());
    }
  }
}

// An input whose bytes come from its function (the service's uploads) is read
// as a file is, whatever its reads and batches cut: a batch that fills up
// where a read ended, at a line end, is not the end of the input, and the
// input after it is read too.
TEST_F(InputReaderTest, InputReadThroughItsFunctionGoesOnAfterEveryBatch) {
  const std::string bytes = numbered_lines(40, "\n");
  const std::string after = file("after.txt", "last\n");
  std::vector<std::string> expected = numbered_items(40);
  expected.push_back("last");
  for (std::size_t read_size : {1, 2, 3, 7, 8, 4096}) {
    SCOPED_TRACE("reads of " + std::to_string(read_size));
    std::size_t at = 0;
    Input given{"-", false};
    given.read = [&bytes, &at](char* into, std::size_t length) -> ssize_t {
      const std::size_t n = std::min(length, bytes.size() - at);
      std::memcpy(into, bytes.data() + at, n);
      at += n;
      return static_cast<ssize_t>(n);
    };
    const ReadAll all = read_all({given, {after, false}}, tiny_limits(read_size));
    EXPECT_EQ(texts(all), expected);
    ASSERT_EQ(all.items.size(), expected.size());
    for (std::size_t i = 0; i < 40; ++i) {
      EXPECT_EQ(all.items[i].source, 0u);
      EXPECT_EQ(all.items[i].line, i + 1);
    }
    EXPECT_EQ(all.items.back().source, 1u);
    EXPECT_TRUE(all.every_input_read);
  }
}

// A line longer than the limit that a read ends inside keeps its first bytes
// and its row; the rest of it, CR included, is dropped up to its line end,
// across reads and batches.
TEST_F(InputReaderTest, OverlongLinesKeepTheirFirstBytes) {
  const struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> items;
  } cases[] = {
      {"overlong line", "abcdefghijklmnopqrstuvwxyz\nnext\n", {"abcdefgh", "next"}},
      {"overlong CRLF line", "abcdefghijklmnopqrstuvwxyz\r\nnext", {"abcdefgh", "next"}},
      {"overlong last line", "a\nabcdefghijklmnopqrstuvwxyz", {"a", "abcdefgh"}},
      {"overlong line after a full batch", "a\nb\nabcdefghijklmnopqrstuvwxyz\nc\n", {"a", "b", "abcdefgh", "c"}},
  };
  for (const Case& c : cases) {
    const std::string path = file("long.txt", c.bytes);
    // Reads shorter than the line's excess: every one ends inside the line.
    for (std::size_t read_size : {1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_size));
      const ReadAll all = read_all({{path, false}}, tiny_limits(read_size));
      EXPECT_EQ(texts(all), c.items);
      for (std::size_t i = 0; i < all.items.size(); ++i) EXPECT_EQ(all.items[i].line, i + 1);
    }
  }
  // One byte over the limit, read a byte at a time: the ninth byte is dropped,
  // also when it is the CR of a CRLF.
  const std::string path = file("nine.txt", "123456789\n12345678\r\n123456789\r\nx");
  EXPECT_EQ(texts(read_all({{path, false}}, tiny_limits(1))),
            (std::vector<std::string>{"12345678", "12345678", "12345678", "x"}));
}

// A line's full length is counted whatever it keeps and wherever the reads
// end: a line over the limit read at once, or read a byte at a time, is cut
// to the same bytes and counts the same length.
TEST_F(InputReaderTest, FullLengthOfEveryLineWhateverTheReads) {
  const std::string bytes = std::string(30, 'a') + "\r\n" + std::string(9, 'b') + "\r" + "12345678\n" +
                            std::string(100, 'c');
  const std::string path = file("lengths.txt", bytes);
  for (std::size_t read_size : {1, 2, 3, 7, 4096}) {
    SCOPED_TRACE(read_size);
    ReaderLimits limits = tiny_limits(read_size);
    limits.batch_bytes = 4096;  // batches large enough that a read holds a whole line
    limits.batch_items = 100;
    const ReadAll all = read_all({{path, false}}, limits);
    EXPECT_EQ(texts(all), (std::vector<std::string>{"aaaaaaaa", "bbbbbbbb", "12345678", "cccccccc"}));
    std::vector<std::uint64_t> lengths;
    for (const ReadItem& item : all.items) lengths.push_back(item.full_length);
    EXPECT_EQ(lengths, (std::vector<std::uint64_t>{30, 9, 8, 100}));
  }
}

// An XML document over max_document bytes is not kept, and reading it stops
// one byte past the limit; a NUL byte in a document is found.
TEST_F(InputReaderTest, XmlDocumentsOverTheLimitAndWithNulBytes) {
  const std::string fits = file("fits.xml", "<A>12345</A>");  // 12 bytes
  const std::string nul = file("nul.xml", std::string("<A>\0</A>", 8));
  for (std::size_t read_size : {1, 5, 4096}) {
    SCOPED_TRACE(read_size);
    ReaderLimits limits = tiny_limits(read_size);
    limits.max_document = 12;
    ReadAll all = read_all({{fits, true}, {nul, true}}, limits);
    ASSERT_EQ(all.items.size(), 2u);
    EXPECT_FALSE(all.items[0].oversized);
    EXPECT_EQ(all.items[0].text, "<A>12345</A>");
    EXPECT_EQ(all.items[0].record_length, 12u);
    EXPECT_EQ(all.items[1].record_length, 3u);
    EXPECT_EQ(all.items[1].text.size(), 8u);

    limits.max_document = 11;
    all = read_all({{fits, true}, {"/dev/zero", true}, {nul, true}}, limits);
    ASSERT_EQ(all.items.size(), 3u);
    for (std::size_t i : {0, 1}) {
      EXPECT_TRUE(all.items[i].oversized);
      EXPECT_EQ(all.items[i].text, "");
      EXPECT_EQ(all.items[i].full_length, 12u);
    }
    EXPECT_FALSE(all.items[2].oversized);
    EXPECT_EQ(all.bytes_read, 12u + 12u + 8u);
    EXPECT_TRUE(all.reports.empty());
  }
}

TEST_F(InputReaderTest, RecordEndsAtItsFirstNulByte) {
  const std::string path = file("nul.txt", std::string("ab\0cd\r\n\0\nabc", 12));
  for (std::size_t read_size : {1, 2, 4096}) {
    SCOPED_TRACE(read_size);
    const ReadAll all = read_all({{path, false}}, tiny_limits(read_size));
    ASSERT_EQ(all.items.size(), 3u);
    EXPECT_EQ(all.items[0].text, std::string("ab\0cd", 5));
    EXPECT_EQ(all.items[0].record_length, 2u);
    EXPECT_EQ(all.items[1].text, std::string(1, '\0'));
    EXPECT_EQ(all.items[1].record_length, 0u);
    EXPECT_EQ(all.items[2].record_length, 3u);
  }
}

// Inputs follow one another, each with lines counted from 1; one that cannot be
// opened or read is reported and the reading goes on; an XML input is one item
// of all its bytes.
TEST_F(InputReaderTest, SeveralInputsWithUnreadableOnesAndXml) {
  const std::string first = file("first.txt", "a1\na2");
  const std::string xml = file("doc.xml", "<ASSESSMENT>\n<R6>1950</R6>\n</ASSESSMENT>\n");
  const std::string empty = file("empty.txt", "");
  const std::string last = file("last.txt", "b1\r\nb2\r\n");
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string folder = dir_.string();
  const std::vector<Input> inputs = {{first, false},   {missing, false}, {xml, true},
                                     {folder, false},  {empty, false},   {last, false}};
  for (std::size_t read_size : {1, 3, 4096}) {
    SCOPED_TRACE(read_size);
    const ReadAll all = read_all(inputs, tiny_limits(read_size));
    ASSERT_EQ(all.items.size(), 5u);
    const struct {
      std::uint32_t source;
      std::uint64_t line;
      const char* text;
      bool xml;
    } expected[] = {{0, 1, "a1", false},
                    {0, 2, "a2", false},
                    {2, 1, "<ASSESSMENT>\n<R6>1950</R6>\n</ASSESSMENT>\n", true},
                    {5, 1, "b1", false},
                    {5, 2, "b2", false}};
    for (std::size_t i = 0; i < all.items.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(all.items[i].source, expected[i].source);
      EXPECT_EQ(all.items[i].line, expected[i].line);
      EXPECT_EQ(all.items[i].text, expected[i].text);
      EXPECT_EQ(all.items[i].xml, expected[i].xml);
    }
    EXPECT_EQ(all.reports, (std::vector<std::string>{missing + ": cannot open: No such file or directory",
                                                     folder + ": cannot read: Is a directory"}));
    EXPECT_FALSE(all.every_input_read);
    EXPECT_EQ(all.bytes_read, fs::file_size(first) + fs::file_size(xml) + fs::file_size(last));
  }
}

// A pipe cannot be read at an offset: it is read as a stream even when regular
// files go through the workers, whatever bytes each read brings.
TEST_F(InputReaderTest, PipeFedAByteOrTwoAtATimeIsReadAsAStream) {
  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string bytes = "line 1\r\nline 2\n\nline 3\r\n" + numbered_lines(30, "\n") + "tail";
  std::thread writer([&pipe, &bytes] {
    // Should the reader close the pipe early, a write fails instead of killing
    // the test.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t length = std::min<std::size_t>(1 + at % 2, bytes.size() - at);
      const ssize_t n = ::write(fd, bytes.data() + at, length);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  WorkerPool workers(2);
  ParallelFileReader files(workers, 2);
  const ReadAll all = read_all({{pipe, false}}, tiny_limits(3), &files);
  writer.join();
  std::vector<std::string> expected = {"line 1", "line 2", "", "line 3"};
  for (const std::string& line : numbered_items(30)) expected.push_back(line);
  expected.push_back("tail");
  EXPECT_EQ(texts(all), expected);
  EXPECT_EQ(all.reports, std::vector<std::string>{});
  EXPECT_EQ(all.bytes_read, bytes.size());
}

// The workers' copy of a stretch of a file is the file's bytes, cut short only
// by the end of the file, for parts of any size.
// Tables: batches of at most two rows or 16 bytes, rows kept to 24 bytes.
ReaderLimits tiny_table_limits(std::size_t read_size) {
  ReaderLimits limits = tiny_limits(read_size);
  limits.max_row = 24;
  return limits;
}

// A table's data rows, whatever the read and batch boundaries: line ends and
// delimiters inside quotes stay in their row, LF, CRLF and a lone CR end rows,
// empty rows are skipped and not counted, the header (after a byte-order mark)
// is no item, and the last row needs no line end. A quote opens a quoted cell
// only at the start of a cell (the row's start, or right after the delimiter),
// as the cells are split: one inside a cell, or after a closing quote, is text
// and keeps no line end in the row.
TEST_F(InputReaderTest, TableRowsAreTheSameWhateverTheReadAndBatchBoundaries) {
  const struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
    char delimiter = ',';
  } cases[] = {
      {"quoted line ends, CRLF, lone CR, empty rows",
       "\xef\xbb\xbfR21A,R40\r\n"
       "01.1,20200101\r\n"
       "\"0\n1\",\"x\r\ny\"\n"
       "\n"
       "\"a\"\"b\",c\r"
       "\r\n"
       "last,row",
       {"01.1,20200101", "\"0\n1\",\"x\r\ny\"", "\"a\"\"b\",c", "last,row"}},
      {"quote inside an unquoted cell",
       "R21A,note\n01.1,5\" wound\n01.2,ok\r\n01.3,\"x\ny\"\n01.4,ab\"\r01.5,\"",
       {"01.1,5\" wound", "01.2,ok", "01.3,\"x\ny\"", "01.4,ab\"", "01.5,\""}},
      {"text after a closing quote, quotes in it",
       "R21A,note\n\"ab\"c\"d,e\nf,\"g\"\"\nh\"\"\"i\n\"\"\"\n\"\n",
       {"\"ab\"c\"d,e", "f,\"g\"\"\nh\"\"\"i", "\"\"\"\n\""}},
      {"a quote after another delimiter is text",
       "R21A;note\n01.1;a,\"b\nc\";\"d\ne\"\n\"f;\ng\"\n",
       {"01.1;a,\"b", "c\";\"d\ne\"", "\"f;\ng\""},
       ';'},
      {"a header cell quoted after the byte-order mark",
       "\xef\xbb\xbf\"R\n1\",R21A\n1,2\n",
       {"1,2"}},
      {"a header after empty rows, quoted after its byte-order mark",
       "\r\n\n\xef\xbb\xbf\"x\ny\";R21A\n1;2\n",
       {"1;2"},
       ';'},
  };
  for (const Case& c : cases) {
    const std::string path = file("table.csv", c.bytes);
    for (const std::size_t read_size : {1, 2, 3, 5, 7, 64}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_size));
      TableOptions options;
      options.delimiter = c.delimiter;
      const ReadAll all = read_all({{path, false, true}}, tiny_table_limits(read_size), nullptr, options);
      EXPECT_EQ(texts(all), c.rows);
      for (std::size_t i = 0; i < all.items.size(); ++i) {
        EXPECT_EQ(all.items[i].line, i + 1);
        EXPECT_TRUE(all.items[i].table);
        EXPECT_FALSE(all.items[i].oversized);
      }
      EXPECT_TRUE(all.every_input_read);
      EXPECT_TRUE(all.reports.empty()) << all.reports.front();
      EXPECT_EQ(all.bytes_read, c.bytes.size());
    }
  }
}

// A header and empty rows longer than a batch: the batch goes on to the first
// data row rather than ending empty.
TEST_F(InputReaderTest, HeaderAndEmptyRowsFillingABatchLeaveNoEmptyBatch) {
  const std::string path = file("wide.csv", "ASMT_SYS_CD,R21A\n\n\r\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nIRF-PAI,01.1\n");
  for (const std::size_t read_size : {1, 3, 64}) {
    SCOPED_TRACE(read_size);
    const ReadAll all = read_all({{path, false, true}}, tiny_table_limits(read_size));
    EXPECT_EQ(texts(all), std::vector<std::string>{"IRF-PAI,01.1"});
    EXPECT_EQ(all.items[0].line, 1u);
  }
}

// A row longer than max_row (a quoted line end inside it included) is kept as
// an oversized item of its full length, and reading goes on after it; so does
// an unclosed quote, which takes the rest of the input into its row.
TEST_F(InputReaderTest, OverlongTableRowsAreCountedNotKept) {
  const std::string long_row = "\"" + std::string(30, 'x') + "\n" + std::string(30, 'y') + "\"," + "z";
  const std::string text = "R21A,R40\n" + long_row + "\r\nshort,row\n\"unclosed,\n" + std::string(40, 'w') + "\n";
  const std::string path = file("long.csv", text);
  for (const std::size_t read_size : {1, 4, 16, 1000}) {
    SCOPED_TRACE(read_size);
    const ReadAll all = read_all({{path, false, true}}, tiny_table_limits(read_size));
    ASSERT_EQ(all.items.size(), 3u);
    EXPECT_TRUE(all.items[0].oversized);
    EXPECT_EQ(all.items[0].text, "");
    EXPECT_EQ(all.items[0].full_length, long_row.size());
    EXPECT_EQ(all.items[1].text, "short,row");
    EXPECT_FALSE(all.items[1].oversized);
    EXPECT_TRUE(all.items[2].oversized);
    EXPECT_EQ(all.items[2].full_length, 10u + 1u + 40u + 1u);  // the rest of the input, line ends included
    EXPECT_EQ(all.items[2].line, 3u);
  }
}

// A table that names no item, an empty one, one whose header is too long and
// one that names a kept column twice are not read, each said once; the inputs
// after them are.
TEST_F(InputReaderTest, TablesWithoutItemsAreReportedAndSkipped) {
  const std::string no_items = file("no_items.csv", "id;R21A;R40\n1;01.1;20200101\n");
  const std::string empty = file("empty.csv", "\n\n");
  const std::string long_header = file("long_header.csv", "R21A," + std::string(40, 'h') + "\n1,2\n");
  const std::string kept_twice = file("kept_twice.csv", "id,R40,\"id\"\n1,20200101,2\n");
  const std::string good = file("good.csv", "R40,id\n20200101,3\n");
  TableOptions options;
  options.keep = {"id"};
  for (const std::size_t read_size : {1, 7, 64}) {
    SCOPED_TRACE(read_size);
    const ReadAll all = read_all({{no_items, false, true}, {empty, false, true}, {long_header, false, true},
                                  {kept_twice, false, true}, {good, false, true}},
                                 tiny_table_limits(read_size), nullptr, options);
    EXPECT_EQ(texts(all), std::vector<std::string>{"20200101,3"});
    EXPECT_EQ(all.items[0].source, 4u);
    EXPECT_FALSE(all.every_input_read);
    ASSERT_EQ(all.reports.size(), 4u);
    EXPECT_EQ(all.reports[0], no_items + ": no column names an IRF-PAI item (such as ASMT_SYS_CD, R21A or "
                                         "R40); the table is not read (its cells may be separated by ';': try "
                                         "--delimiter ';')");
    EXPECT_EQ(all.reports[1], empty + ": no header row; the table is not read");
    EXPECT_EQ(all.reports[2], long_header + ": the header row is longer than the limit of 24 bytes; the table is not read");
    EXPECT_EQ(all.reports[3], kept_twice + ": two columns are named \"id\", which --keep copies; the table is not "
                                           "read, since either could be meant");
  }
}

// `text` (ASCII or Latin-1, one character per byte) in code units of `width`
// bytes, the low byte first or last.
std::string in_units(const std::string& text, std::size_t width, bool big_endian) {
  std::string units;
  for (const char c : text) {
    std::string unit(width, '\0');
    unit[big_endian ? width - 1 : 0] = c;
    units += unit;
  }
  return units;
}

std::string utf16le(const std::string& text) { return in_units(text, 2, false); }
std::string utf16be(const std::string& text) { return in_units(text, 2, true); }
std::string utf32le(const std::string& text) { return in_units(text, 4, false); }
std::string utf32be(const std::string& text) { return in_units(text, 4, true); }

static_assert(table_input::text_encoding_problem("ASMT_SYS_CD,R21A\n") == nullptr);
static_assert(table_input::text_encoding_problem(std::string_view("\xff\xfeR\0", 4)) ==
              table_input::kUtf16LittleEndian);
static_assert(table_input::text_encoding_problem(std::string_view("R\0002\0001\0A\0", 8)) ==
              table_input::kUtf16LittleEndian);

// The encoding of a table's first bytes: by byte-order mark, or by the NUL
// bytes that UTF-16 and UTF-32 put beside ASCII characters; UTF-8 (with or
// without its mark), ASCII, and Latin-1 (no NUL bytes) are read.
TEST(InputReaderTextEncoding, NamesUtf16AndUtf32AndReadsUtf8) {
  using namespace table_input;
  const std::string header = "ASMT_SYS_CD,R6,R12,R21A,R40\r\n";
  const std::string long_header = "stay_id\tASMT_SYS_CD\tTRANS_TYPE_CD\tR6\tR12\tR21A\tR24A\tR40\tGG0130A1\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"empty", "", nullptr},
      {"one byte", "R", nullptr},
      {"ASCII", header + "IRF-PAI,19500302,20191101,01.1,20191115\r\n", nullptr},
      {"UTF-8 with its mark", "\xef\xbb\xbf" + header, nullptr},
      {"UTF-8 mark alone", "\xef\xbb\xbf", nullptr},
      {"UTF-8 mark, then NUL bytes", std::string("\xef\xbb\xbfR\0" "2\0" "1\0", 9), nullptr},
      {"UTF-8 letters", "stay_id;Pat\xc3\xa9 M\xc3\xbcller;R21A\n", nullptr},
      {"Latin-1", "stay_id;Pat\xe9 M\xfcller;\xc4\xd6\xdc\xe0\xe8\xec\xf2\xf9\xff;R21A\n", nullptr},
      {"Latin-1, every high byte", [] {
         std::string s;
         for (int b = 0x80; b < 0x100; ++b) s += static_cast<char>(b);
         return s;
       }(), nullptr},
      {"UTF-8, NUL padding in a cell", std::string("R21A,R40\n01.1\0\0\0\0,20200101\n", 27), nullptr},
      {"UTF-8, one NUL byte", std::string("R21A,R40\n0\0.1,20200101\n", 23), nullptr},
      {"UTF-8, NUL bytes in every place", std::string(16, '\0') + "R21A\n", nullptr},
      {"UTF-16 LE with its mark", "\xff\xfe" + utf16le(header), kUtf16LittleEndian},
      {"UTF-16 LE mark alone", "\xff\xfe", kUtf16LittleEndian},
      {"UTF-16 BE with its mark", "\xfe\xff" + utf16be(header), kUtf16BigEndian},
      {"UTF-32 LE with its mark", std::string("\xff\xfe\0\0", 4) + utf32le(header), kUtf32LittleEndian},
      {"UTF-32 BE with its mark", std::string("\0\0\xfe\xff", 4) + utf32be(header), kUtf32BigEndian},
      {"UTF-16 LE, no mark", utf16le(header), kUtf16LittleEndian},
      {"UTF-16 BE, no mark", utf16be(header), kUtf16BigEndian},
      {"UTF-16 LE, no mark, a header longer than the bytes read", utf16le(long_header), kUtf16LittleEndian},
      {"UTF-16 BE, no mark, a header longer than the bytes read", utf16be(long_header), kUtf16BigEndian},
      {"UTF-16 LE, no mark, an empty row first", utf16le("\n" + header), kUtf16LittleEndian},
      {"UTF-16 LE, no mark, Latin-1 letters", utf16le("Pat\xe9;M\xfcller;R21A\n"), kUtf16LittleEndian},
      {"UTF-16 LE, no mark, some CJK", utf16le("R21A,") + std::string("\x00\x4e\x8c\x4e\x09\x4e", 6) + utf16le(",R40\n"),
       kUtf16LittleEndian},
      {"UTF-16 LE, no mark, one-letter columns and tabs", utf16le("A\tB\tC\tD\tE\tF\tG\tH\t"), kUtf16LittleEndian},
      {"UTF-16 LE, no mark, two characters", utf16le("R6"), kUtf16LittleEndian},
      {"UTF-16 LE, one character", utf16le("R"), nullptr},
      {"UTF-32 LE, no mark", utf32le(header), kUtf32LittleEndian},
      {"UTF-32 BE, no mark", utf32be(header), kUtf32BigEndian},
      {"UTF-32 LE, no mark, two characters", utf32le("R6"), kUtf32LittleEndian},
      {"UTF-32 LE, no mark, an odd byte after the units", utf32le(header) + "x", kUtf32LittleEndian},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* problem = text_encoding_problem(c.bytes);
    EXPECT_EQ(problem == nullptr ? std::string("(read)") : std::string(problem),
              c.problem == nullptr ? std::string("(read)") : std::string(c.problem));
  }
  EXPECT_EQ(std::string(kUtf16LittleEndian),
            "the table is UTF-16 (little-endian); only UTF-8 (or ASCII) tables are read: convert it, for example "
            "with iconv -f UTF-16LE -t UTF-8");
}

// A table in UTF-16 or UTF-32 is reported by its encoding, whatever the reads
// bring (a short table, a pipe fed a byte or two at a time), and not read; the
// tables after it are, a UTF-8 one with its mark included, each whole.
TEST_F(InputReaderTest, TablesInUtf16OrUtf32AreNamedAndNotRead) {
  const std::string header = "ASMT_SYS_CD,R21A,R40\r\n";
  const std::string rows = "IRF-PAI,01.1,20200101\r\nIRF-PAI,01.2,20200102\r\n";
  const std::string le = file("le.csv", "\xff\xfe" + utf16le(header + rows));
  const std::string be = file("be.csv", utf16be(header + rows));
  const std::string shortest = file("short.csv", utf16le("R6"));
  const std::string wide = file("wide.csv", utf32le(header + rows));
  const std::string marked = file("marked.csv", "\xef\xbb\xbf" + header + rows);
  const std::string plain = file("plain.csv", "R40\n20200101\n");
  const std::vector<std::string> want = {"IRF-PAI,01.1,20200101", "IRF-PAI,01.2,20200102", "20200101"};
  for (const std::size_t read_size : {1, 2, 3, 7, 64, 4096}) {
    SCOPED_TRACE(read_size);
    const ReadAll all = read_all({{le, false, true}, {be, false, true}, {shortest, false, true}, {wide, false, true},
                                  {marked, false, true}, {plain, false, true}},
                                 tiny_table_limits(read_size));
    EXPECT_EQ(texts(all), want);
    EXPECT_EQ(all.items[0].source, 4u);
    EXPECT_EQ(all.items[2].source, 5u);
    EXPECT_FALSE(all.every_input_read);
    EXPECT_EQ(all.reports,
              (std::vector<std::string>{le + ": " + table_input::kUtf16LittleEndian,
                                        be + ": " + table_input::kUtf16BigEndian,
                                        shortest + ": " + table_input::kUtf16LittleEndian,
                                        wide + ": " + table_input::kUtf32LittleEndian}));
  }

  // Through a pipe, a byte or two at a time: the first bytes are gathered
  // before the table is read, and the rows come after them whole.
  for (const std::string& bytes : {"\xef\xbb\xbf" + header + rows, utf16le(header + rows)}) {
    const std::string pipe = (dir_ / "pipe").string();
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&pipe, &bytes] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, std::min<std::size_t>(1 + at % 2, bytes.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    const ReadAll all = read_all({{pipe, false, true}, {plain, false, true}}, tiny_table_limits(3));
    writer.join();
    if (bytes[0] == '\xef') {
      EXPECT_EQ(texts(all), want);
      EXPECT_TRUE(all.reports.empty());
      EXPECT_EQ(all.bytes_read, bytes.size() + fs::file_size(plain));
    } else {
      EXPECT_EQ(texts(all), std::vector<std::string>{"20200101"});
      EXPECT_EQ(all.reports, std::vector<std::string>{pipe + ": " + table_input::kUtf16LittleEndian});
    }
  }
}

TEST(ParallelFileReader, ReadsAsPreadDoesAcrossPartsAndTheEndOfTheFile) {
  const fs::path path = rehabcmg::testing::scratch_path("parallel_file_reader.txt");
  const std::string bytes = "0123456789abcdefghij";  // 20 bytes
  std::ofstream(path, std::ios::binary) << bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  WorkerPool workers(3);
  for (std::size_t part_size : {1, 3, 7, 20, 1000}) {
    ParallelFileReader files(workers, part_size);
    const struct {
      std::uint64_t offset;
      std::size_t length;
    } reads[] = {{0, 20}, {0, 7}, {5, 6}, {0, 25}, {18, 9}, {20, 4}, {30, 4}, {0, 0}};
    for (const auto& read : reads) {
      SCOPED_TRACE("parts of " + std::to_string(part_size) + ", " + std::to_string(read.length) +
                   " bytes from " + std::to_string(read.offset));
      std::string into(read.length, '#');
      const ssize_t n = files.read_at(fd, read.offset, into.data(), read.length);
      const std::string expected = read.offset < bytes.size() ? bytes.substr(read.offset, read.length) : "";
      ASSERT_EQ(n, static_cast<ssize_t>(expected.size()));
      EXPECT_EQ(into.substr(0, expected.size()), expected);
    }
  }
  ::close(fd);
  fs::remove(path);

  ParallelFileReader files(workers, 4);
  char into[10];
  errno = 0;
  EXPECT_EQ(files.read_at(-1, 0, into, sizeof into), -1);
  EXPECT_EQ(errno, EBADF);
}

// Every share of every job runs once, with two jobs under way at once; a job
// started before the others is taken up first.
TEST(WorkerPool, EveryShareRunsOnceAndUrgentJobsGoFirst) {
  WorkerPool workers(3);
  constexpr std::size_t kShares = 500;
  std::vector<std::atomic<int>> runs(2 * kShares);
  WorkerPool::Job first;
  WorkerPool::Job second;
  for (int round = 0; round < 20; ++round) {
    workers.start(first, kShares, [&runs](std::size_t share) { ++runs[share]; });
    workers.start(second, kShares, [&runs](std::size_t share) { ++runs[kShares + share]; },
                  WorkerPool::Order::before_others);
    workers.wait(first);
    workers.wait(second);
  }
  for (std::size_t share = 0; share < runs.size(); ++share) ASSERT_EQ(runs[share].load(), 20) << share;

  // One thread, held in the first share of a job while an urgent one starts:
  // it takes all the urgent shares before the other job's next share.
  WorkerPool one(1);
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  std::mutex order_mutex;
  std::vector<std::string> order;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(order_mutex);
    order.push_back(what);
  };
  std::atomic<bool> entered{false};
  WorkerPool::Job slow;
  WorkerPool::Job urgent;
  one.start(slow, 3, [&](std::size_t share) {
    if (share == 0) {
      entered = true;
      std::lock_guard<std::mutex> wait_for_gate(gate);
    }
    note("slow " + std::to_string(share));
  });
  while (!entered) std::this_thread::yield();
  one.start(urgent, 2, [&](std::size_t share) { note("urgent " + std::to_string(share)); },
            WorkerPool::Order::before_others);
  held.unlock();
  one.wait(slow);
  one.wait(urgent);
  EXPECT_EQ(order, (std::vector<std::string>{"slow 0", "urgent 0", "urgent 1", "slow 1", "slow 2"}));
}

// A share that throws (no memory for a row, say) does not end the program:
// the other shares still run, wait() throws on the first exception once, and
// the pool takes the job again.
TEST(WorkerPool, ShareThatThrowsReachesTheOwnerOfTheJob) {
  WorkerPool workers(3);
  WorkerPool::Job job;
  for (std::size_t throwing : {std::size_t{0}, std::size_t{7}, std::size_t{99}}) {
    SCOPED_TRACE("share " + std::to_string(throwing) + " throws");
    std::vector<std::atomic<int>> runs(100);
    workers.start(job, runs.size(), [&runs, throwing](std::size_t share) {
      ++runs[share];
      if (share == throwing) throw std::bad_alloc();
      if (share % 10 == 3) throw std::runtime_error("share " + std::to_string(share));
    });
    bool thrown = false;
    try {
      workers.wait(job);
    } catch (const std::exception&) {
      thrown = true;
    }
    EXPECT_TRUE(thrown);
    for (std::size_t share = 0; share < runs.size(); ++share) EXPECT_EQ(runs[share].load(), 1) << share;
    EXPECT_NO_THROW(workers.wait(job));  // once only
  }
  std::atomic<int> runs{0};
  workers.start(job, 5, [&runs](std::size_t) { ++runs; });
  EXPECT_NO_THROW(workers.wait(job));
  EXPECT_EQ(runs.load(), 5);
}

}  // namespace
}  // namespace rehabcmg::cli
