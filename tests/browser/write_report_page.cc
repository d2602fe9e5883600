// Writes the report page and the summary JSON of files of fixed-width
// records, through the public C interface alone, for the browser tests:
//
//   write_report_page FILE... -o REPORT.html --json SUMMARY.json [--min-cell N]
//
// Each line of a file (ended by LF, CRLF or a lone CR) is one record, as the
// command reads it. The records are grouped with rehabcmg_group_records and
// each added to one summary with its discharge date; the page and the JSON
// are written beside their targets and renamed over them at the end.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"

namespace {

// The discharge date (R40) of a record as the number YYYYMMDD, 0 when its
// positions hold no eight digits. Where R40 stands is the library's to say.
std::int32_t discharge_date(const std::string& record) {
  const std::int32_t index = rehabcmg_item_index("R40", 3);
  if (index < 0) return 0;
  const rehabcmg_item& item = rehabcmg_items(nullptr)[index];
  const std::size_t at = static_cast<std::size_t>(item.position - 1);
  if (item.length != 8 || record.size() < at + 8) return 0;
  std::int32_t date = 0;
  for (std::size_t i = at; i < at + 8; ++i) {
    if (record[i] < '0' || record[i] > '9') return 0;
    date = date * 10 + (record[i] - '0');
  }
  return date;
}

// The lines of a file, without their ends.
bool read_lines(const char* path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
  }
  return true;
}

// `text` written to `path`, through a file beside it renamed over it.
bool write_file(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

template <typename Writer>
bool written_text(Writer writer, std::string& text) {
  const std::int64_t length = writer(nullptr, 0);
  if (length < 0) return false;
  text.assign(static_cast<std::size_t>(length) + 1, '\0');
  if (writer(text.data(), text.size()) != length) return false;
  text.resize(static_cast<std::size_t>(length));
  return true;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s FILE... -o REPORT.html --json SUMMARY.json [--min-cell N]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> inputs;
  std::string html_path, json_path;
  long long min_cell = 11;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if ((argument == "-o" || argument == "--json" || argument == "--min-cell") && i + 1 < argc) {
      const char* value = argv[++i];
      if (argument == "-o") html_path = value;
      if (argument == "--json") json_path = value;
      if (argument == "--min-cell") {
        char* end = nullptr;
        errno = 0;
        min_cell = std::strtoll(value, &end, 10);
        if (errno != 0 || *end != '\0' || end == value || min_cell < 0) return usage(argv[0]);
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usage(argv[0]);
    } else {
      inputs.push_back(argv[i]);
    }
  }
  if (inputs.empty() || html_path.empty() || json_path.empty()) return usage(argv[0]);

  std::unique_ptr<rehabcmg_summary, decltype(&rehabcmg_summary_free)> summary(rehabcmg_summary_new(nullptr),
                                                                               rehabcmg_summary_free);
  if (summary == nullptr) return 1;
  for (const char* input : inputs) {
    std::vector<std::string> lines;
    if (!read_lines(input, lines)) {
      std::fprintf(stderr, "write_report_page: cannot read %s: %s\n", input, std::strerror(errno));
      return 1;
    }
    // Every record at a stride of its own, cut to the record length; what it
    // does not hold reads as blank.
    std::string block(lines.size() * REHABCMG_RECORD_LENGTH, '\0');
    for (std::size_t i = 0; i < lines.size(); ++i) {
      block.replace(i * REHABCMG_RECORD_LENGTH, std::min<std::size_t>(lines[i].size(), REHABCMG_RECORD_LENGTH),
                    lines[i], 0, REHABCMG_RECORD_LENGTH);
    }
    std::vector<rehabcmg_result> results(lines.size());
    if (rehabcmg_group_records(block.data(), REHABCMG_RECORD_LENGTH, lines.size(), results.data()) != 0) return 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (rehabcmg_summary_add(summary.get(), REHABCMG_INPUT_RECORD, &results[i], discharge_date(lines[i]), "",
                               nullptr, -1) != 0) {
        return 1;
      }
    }
  }

  std::string html, json;
  const bool made =
      written_text([&](char* out, size_t size) { return rehabcmg_summary_html(summary.get(), min_cell, nullptr, out, size); },
                   html) &&
      written_text([&](char* out, size_t size) { return rehabcmg_summary_json(summary.get(), min_cell, out, size); },
                   json);
  if (!made) return 1;
  if (!write_file(html_path, html) || !write_file(json_path, json)) {
    std::fprintf(stderr, "write_report_page: cannot write %s or %s\n", html_path.c_str(), json_path.c_str());
    return 1;
  }
  return 0;
}
