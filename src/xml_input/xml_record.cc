#include "src/xml_input/xml_record.h"

#include <tinyxml2.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "src/grouper/record_layout.h"
#include "src/grouper/field_index.h"
#include "src/checks/checked_grouping.h"
#include "src/grouper/rule_book.h"
#include "src/xml_input/xml_checks.h"

namespace rehabcmg::xml_input {
namespace {

void describe(XmlError& error, std::string_view text) {
  const std::size_t n = text.size() < sizeof error.description - 1 ? text.size() : sizeof error.description - 1;
  std::memcpy(error.description, text.data(), n);
  error.description[n] = '\0';
}

// The parser's own description, without the "Error=" it starts with, so that
// the message of the file function does not read "Error=Error=".
void describe_parser_error(const tinyxml2::XMLDocument& doc, XmlError& error) {
  std::string_view text = doc.ErrorStr() != nullptr ? doc.ErrorStr() : "";
  constexpr std::string_view kPrefix = "Error=";
  if (text.substr(0, kPrefix.size()) == kPrefix) text.remove_prefix(kPrefix.size());
  describe(error, text);
}

// The parser's description of a file it could not open or read, as its own
// loading would word it (and cut it: it writes descriptions into 1,000 bytes).
void describe_file_error(tinyxml2::XMLError id, const char* path, XmlError& error) {
  char text[1000];
  const int n = std::snprintf(text, sizeof text, "Error=%s ErrorID=%d (0x%x) Line number=0",
                              tinyxml2::XMLDocument::ErrorIDToName(id), static_cast<int>(id),
                              static_cast<unsigned>(id));
  if (path != nullptr && n >= 0 && static_cast<std::size_t>(n) < sizeof text) {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ": filename=%s", path);
  }
  describe(error, std::string_view(text).substr(std::strlen("Error=")));
}

void describe_too_long(std::size_t size, XmlError& error) {
  char text[160];
  if (size > 0) {
    std::snprintf(text, sizeof text, "the document is %zu bytes long, more than the limit of %zu bytes", size,
                  kMaxDocumentBytes);
  } else {
    std::snprintf(text, sizeof text, "the document is longer than the limit of %zu bytes", kMaxDocumentBytes);
  }
  describe(error, text);
}

// Name characters as the parser reads them: any byte from 128 up, ASCII
// letters, ':' and '_' to start a name; digits, '.' and '-' also after that.
constexpr bool name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 128 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == ':' || u == '_';
}
constexpr bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
constexpr bool white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The position just past the first `end` at or after `from`, or npos.
std::size_t past(std::string_view text, std::size_t from, std::string_view end) {
  const std::size_t at = text.find(end, from);
  return at == std::string_view::npos ? at : at + end.size();
}

// The number of attributes of the tag whose name starts at `i`, read as the
// parser reads them (name, white space, '=', white space, a quoted value), up to
// limit + 1; `i` is left after the last attribute read, npos when a value does
// not end.
std::size_t count_attributes(std::string_view text, std::size_t& i, std::size_t limit) {
  auto skip_white = [&] {
    while (i < text.size() && white_space(text[i])) ++i;
  };
  auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  while (i < text.size() && name_char(text[i])) ++i;
  std::size_t count = 0;
  while (count <= limit) {
    skip_white();
    if (!name_start(at(i))) break;
    while (i < text.size() && name_char(text[i])) ++i;
    skip_white();
    if (at(i) != '=') break;
    ++i;
    skip_white();
    const char quote = at(i);
    if (quote != '"' && quote != '\'') break;
    const std::size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos) {
      i = close;
      break;
    }
    ++count;
    i = close + 1;
  }
  return count;
}

// Fills irfRecord with blanks and the end-of-record mark, then copies the text
// of every direct child of ASSESSMENT whose name is a known item into the
// record at that item's position, in document order, for the length of the text.
bool build_record(const tinyxml2::XMLDocument& doc, char (&irfRecord)[kXmlRecordBytes], XmlError& error) {
  std::memset(irfRecord, ' ', sizeof irfRecord);
  irfRecord[kXmlRecordLength - 1] = '%';
  irfRecord[kXmlRecordLength] = '\0';

  const tinyxml2::XMLElement* assessment = doc.FirstChildElement("ASSESSMENT");
  if (assessment == nullptr) {
    describe(error, "the document has no top-level ASSESSMENT element");
    return false;
  }
  for (const tinyxml2::XMLElement* item = assessment->FirstChildElement(); item != nullptr;
       item = item->NextSiblingElement()) {
    const FieldLayout* field = find_field(item->Name());
    if (field == nullptr) continue;
    const char* itemValue = item_text(*item);
    if (itemValue == nullptr) continue;
    const std::size_t length = strnlen(itemValue, kMaxItemLength);
    field_put(irfRecord, itemValue, field->position, static_cast<int>(length));
  }
  return true;
}

// Screens and parses a whole document held in `bytes`, then builds the record.
bool record_from_bytes(std::string_view bytes, bool from_file, char (&irfRecord)[kXmlRecordBytes],
                       XmlError& error, checks::WarningList* warnings) {
  if (!screen_document(bytes, from_file, error)) return false;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
    describe_parser_error(doc, error);
    return false;
  }
  if (!build_record(doc, irfRecord, error)) return false;
  if (warnings != nullptr) {
    check_items(*doc.FirstChildElement("ASSESSMENT"), std::string_view(irfRecord, kXmlRecordLength), *warnings);
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the whole file into `bytes`, at most kMaxDocumentBytes + 1 bytes of it.
bool read_file(const char* path, std::string& bytes, XmlError& error) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (file == nullptr) {
    describe_file_error(tinyxml2::XML_ERROR_FILE_NOT_FOUND, path, error);
    return false;
  }
  // The size a regular file states refuses it before anything is read; it is
  // not trusted further, as the file may grow while it is read.
  struct stat status {};
  if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode)) {
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size > kMaxDocumentBytes) {
      describe_too_long(size, error);
      return false;
    }
    bytes.reserve(size + 1);
  }
  char chunk[65536];
  while (bytes.size() <= kMaxDocumentBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxDocumentBytes + 1 - bytes.size());
    const std::size_t got = std::fread(chunk, 1, want, file.get());
    bytes.append(chunk, got);
    if (got < want) break;
  }
  if (std::ferror(file.get()) != 0) {
    describe_file_error(tinyxml2::XML_ERROR_FILE_READ_ERROR, nullptr, error);
    return false;
  }
  if (bytes.size() > kMaxDocumentBytes) {
    describe_too_long(0, error);
    return false;
  }
  return true;
}

// Memory running out while a document is read or parsed makes the document
// unusable; no exception leaves the library (the command groups documents on
// worker threads, which an escaping exception would end with the process).
template <typename Read>
bool without_exceptions(XmlError& error, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    describe(error, "out of memory while parsing the document");
  } catch (...) {
    describe(error, "an unexpected failure while parsing the document");
  }
  return false;
}

}  // namespace

const char* item_text(const tinyxml2::XMLElement& item) {
  const tinyxml2::XMLNode* first = item.FirstChild();
  if (first == nullptr || first->ToText() == nullptr) return nullptr;
  return first->Value();
}

bool screen_document(std::string_view bytes, bool from_file, XmlError& error) {
  if (bytes.size() > kMaxDocumentBytes) {
    describe_too_long(bytes.size(), error);
    return false;
  }
  // UTF-16 starts with its byte-order mark, or, in a file, puts a NUL byte
  // before or after its first character. Neither byte of the mark is UTF-8.
  const bool mark = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                          (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
  const bool wide = from_file && bytes.size() >= 2 && ((bytes[0] == '\0') != (bytes[1] == '\0'));
  if (mark || wide) {
    describe(error, "the document is UTF-16; only UTF-8 is supported");
    return false;
  }
  // The parser reads up to the first NUL byte.
  const std::size_t end = bytes.find('\0');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  // Every attribute has its '=': a document with no more of them than one tag
  // may have attributes holds no tag over the limit, and needs no closer look.
  if (static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '=')) <= kMaxAttributesPerTag) {
    return true;
  }
  std::size_t i = 0;
  while ((i = bytes.find('<', i)) != std::string_view::npos) {
    const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
    if (next == '?') {
      i = past(bytes, i + 2, "?>");
    } else if (next == '!') {
      const std::string_view rest = bytes.substr(i);
      if (rest.starts_with("<!--")) {
        i = past(bytes, i + 4, "-->");
      } else if (rest.starts_with("<![CDATA[")) {
        i = past(bytes, i + 9, "]]>");
      } else {
        i = past(bytes, i + 2, ">");  // a DOCTYPE ends at its first '>', as the parser has it
      }
    } else {
      // A start or end tag: '<', white space, '/' for an end tag, the name.
      ++i;
      while (i < bytes.size() && white_space(bytes[i])) ++i;
      if (i < bytes.size() && bytes[i] == '/') ++i;
      if (i < bytes.size() && name_start(bytes[i])) {
        if (count_attributes(bytes, i, kMaxAttributesPerTag) > kMaxAttributesPerTag) {
          char text[160];
          std::snprintf(text, sizeof text, "a tag has more than %zu attributes, the limit for one element",
                        kMaxAttributesPerTag);
          describe(error, text);
          return false;
        }
      }
    }
  }
  return true;
}

bool record_from_xml_text(const char* xml_text, char (&irfRecord)[kXmlRecordBytes], XmlError& error,
                          checks::WarningList* warnings) {
  return without_exceptions(error, [&] {
    return record_from_bytes(xml_text != nullptr ? xml_text : "", false, irfRecord, error, warnings);
  });
}

bool record_from_xml_file(const char* xml_path, char (&irfRecord)[kXmlRecordBytes], XmlError& error) {
  return without_exceptions(error, [&] {
    std::string bytes;
    return read_file(xml_path != nullptr ? xml_path : "", bytes, error) &&
           record_from_bytes(bytes, true, irfRecord, error, nullptr);
  });
}

std::int32_t group_xml_text(const char* xml_text, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error) {
  char irfRecord[kXmlRecordBytes];
  if (!record_from_xml_text(xml_text, irfRecord, error)) return kUnusableDocument;
  return cmg_400(RecordView{std::string_view(irfRecord, kXmlRecordLength)}, out, trace);
}

std::int32_t check_xml_text(const char* xml_text, bool normalize_codes, checks::WarningList& list,
                            GroupingOutputs& out, GroupingTrace* trace, XmlError& error) {
  char irfRecord[kXmlRecordBytes];
  if (!record_from_xml_text(xml_text, irfRecord, error, &list)) return kUnusableDocument;
  Assessment fields;
  extract_fields(RecordView{std::string_view(irfRecord, kXmlRecordLength)}, fields);
  return checks::check_and_group(rule_book(), fields, normalize_codes, list, out, trace);
}

std::int32_t group_xml_file(const char* xml_path, GroupingOutputs& out, GroupingTrace* trace,
                            XmlError& error) {
  char irfRecord[kXmlRecordBytes];
  if (!record_from_xml_file(xml_path, irfRecord, error)) return kUnusableDocument;
  return cmg_400(RecordView{std::string_view(irfRecord, kXmlRecordLength)}, out, trace);
}

}  // namespace rehabcmg::xml_input
