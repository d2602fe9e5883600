// CMG_400_XML_FILE on arbitrary file contents, written to one temporary file
// per process whose path every input reuses.
//
// Beyond the outcome rules every call keeps, the call must
//   - print "Could not load xml file <path>. Error=<the parser's description>.
//     Exiting." when it returns 99, nothing otherwise,
//   - return 99 exactly when the file is refused before parsing (too long,
//     UTF-16, a tag of too many attributes), does not load or has no top-level
//     ASSESSMENT element, and otherwise group as CMG_400 groups the record the
//     document states,
//   - for contents without a NUL byte, agree with CMG_400_XML on the same text.
// A NULL path and a path that names no file return 99 and write nothing.
#include <tinyxml2.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/assessment_xml.h"
#include "fuzz/grouping_properties.h"

using namespace rehabcmg::fuzz;

namespace {

std::string& input_path() {
  static std::string path;
  return path;
}

void remove_input_file() { unlink(input_path().c_str()); }

void check_unloadable(const char* path) {
  const Outputs got = call(CMG_400_XML_FILE, path);
  check_outcome(got, true);
  require(got.function_result == REHABCMG_UNUSABLE_XML, "a file that cannot be loaded was grouped", &got);
  tinyxml2::XMLDocument doc;
  doc.LoadFile(path != nullptr ? path : "");
  check_printed(take_stdout(), got,
                "Could not load xml file " + std::string(path != nullptr ? path : "") + ". Error=" +
                    read_document(doc).refusal + ". Exiting.\n");
}

// Creates the input file, once per process, and checks the paths that name no
// file. The file goes to memory (/dev/shm) when the system offers it: rewriting
// a file on a disk file system can cost milliseconds, as truncating a file to
// nothing makes the next close write it out.
const std::string& prepare() {
  static const bool prepared = [] {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string name;
    int fd = -1;
    for (const char* dir : {"/dev/shm", tmpdir, "/tmp"}) {
      if (dir == nullptr || *dir == '\0') continue;
      name = std::string(dir) + "/rehabcmg_xml_file_fuzzer_XXXXXX";
      fd = mkstemp(name.data());
      if (fd >= 0) break;
    }
    if (fd < 0) {
      std::perror("creating the input file");
      std::abort();
    }
    close(fd);
    input_path() = name;
    std::atexit(remove_input_file);
    check_unloadable(nullptr);
    check_unloadable((name + ".absent").c_str());
    return true;
  }();
  (void)prepared;
  return input_path();
}

void write_input(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  std::size_t written = 0;
  while (fd >= 0 && written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (fd < 0 || written != size || close(fd) != 0) {
    std::perror("writing the input file");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  capture_stdout();
  const std::string& path = prepare();
  write_input(path, data, size);

  const Outputs got = call(CMG_400_XML_FILE, path.c_str());
  const std::string printed = take_stdout();
  check_outcome(got, true);

  tinyxml2::XMLDocument doc;
  doc.LoadFile(path.c_str());
  const DocumentReading reading =
      read_bytes(std::string_view(reinterpret_cast<const char*>(data), size), true, doc);
  check_printed(printed, got, "Could not load xml file " + path + ". Error=" + reading.refusal + ". Exiting.\n");
  if (!reading.usable) {
    require(got.function_result == REHABCMG_UNUSABLE_XML,
            "a file that does not load or has no top-level ASSESSMENT element was grouped", &got);
  } else {
    require_same(got, call(CMG_400, reading.record.c_str()),
                 "the file groups differently from the record its document states");
  }

  const std::string text = c_string(data, size);
  if (std::strlen(text.c_str()) == size) {
    const Outputs via_text = call(CMG_400_XML, text.c_str());
    take_stdout();
    require_same(via_text, got, "the file and its text group differently");
  }
  return 0;
}
