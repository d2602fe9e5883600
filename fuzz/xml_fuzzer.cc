// CMG_400_XML on arbitrary text.
//
// Beyond the outcome rules every call keeps, the call must
//   - print "Error in : " and the parser's description of the fault (or why
//     the text was refused before parsing, or that the ASSESSMENT element is
//     missing) when it returns 99, nothing otherwise,
//   - return 99 exactly when the text is refused before parsing (too long,
//     UTF-16, a tag of too many attributes), does not parse or has no top-level
//     ASSESSMENT element, and otherwise group as CMG_400 groups the record the
//     document states;
// and the same bytes read as a fixed-width record must group through CMG_400
// as the document that states its 66 items groups through CMG_400_XML. The
// document checked through rehabcmg_check_xml_text groups the same, and its
// warnings stay within their buffers.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/assessment_xml.h"
#include "fuzz/grouping_properties.h"

using namespace rehabcmg::fuzz;

namespace {

void check_text_against_reading(const std::string& text) {
  const Outputs got = call(CMG_400_XML, text.c_str());
  const std::string printed = take_stdout();
  check_outcome(got, true);

  tinyxml2::XMLDocument doc;
  doc.Parse(text.c_str());
  const DocumentReading reading = read_bytes(text.c_str(), false, doc);
  check_printed(printed, got, "Error in : " + reading.refusal + "\n");
  if (!reading.usable) {
    require(got.function_result == REHABCMG_UNUSABLE_XML,
            "a text that does not parse or has no top-level ASSESSMENT element was grouped", &got);
    return;
  }
  require_same(got, call(CMG_400, reading.record.c_str()),
               "the document groups differently from the record it states");
  require_checks_keep(got, [&](std::uint32_t options, rehabcmg_result* result, rehabcmg_warning* warnings,
                               std::size_t capacity, std::size_t* count) {
    char message[REHABCMG_MESSAGE_SIZE];
    return rehabcmg_check_xml_text(text.c_str(), options, result, warnings, capacity, count, message,
                                   sizeof message);
  });
}

void check_record_as_document(const std::string& bytes) {
  std::string_view seen(bytes.c_str());
  if (seen.size() > REHABCMG_RECORD_LENGTH) seen = seen.substr(0, REHABCMG_RECORD_LENGTH);
  const Outputs want = call(CMG_400, bytes.c_str());
  const std::string document = assessment_document(seen, style_for(bytes));
  const Outputs got = call(CMG_400_XML, document.c_str());
  require(take_stdout().empty(), "printed to standard output while grouping a usable document", &got);
  require_same(got, want, "the document stating the record groups differently through CMG_400_XML");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  capture_stdout();
  const std::string text = c_string(data, size);
  check_text_against_reading(text);
  check_record_as_document(text);
  return 0;
}
