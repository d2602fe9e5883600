// CMG_400 on arbitrary bytes as a fixed-width record (short, long, with NUL
// bytes inside, with bytes of 0x80 and above).
//
// Beyond the outcome rules every call keeps, the record must group the same
//   - a second time (nothing is kept between calls),
//   - with every output pointer NULL (the function result alone),
//   - through rehabcmg_group_records, as the only record of its stride and as
//     each of two records laid end to end, with nothing written past the last
//     result,
//   - as the first 1,615 characters up to its first NUL, filled with blanks
//     (no position after 1615, and nothing from the NUL on, is read),
//   - through CMG_400_XML, as a document that states its 66 items,
//   - through rehabcmg_check, whose warnings stay within their buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/assessment_xml.h"
#include "fuzz/grouping_properties.h"

using namespace rehabcmg::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  capture_stdout();
  const std::string record = c_string(data, size);

  const Outputs got = call(CMG_400, record.c_str());
  check_outcome(got, false);
  require_same(call(CMG_400, record.c_str()), got, "the same record grouped twice differs");
  require(CMG_400(record.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ==
              got.function_result,
          "with NULL outputs the function result differs", &got);

  // The batch function: stride = the input size, so the record is exactly the
  // input's bytes, without the NUL that the copy above adds.
  const std::string twice = record + record;
  rehabcmg_result results[3];
  std::memset(results, kMarker, sizeof results);
  require(rehabcmg_group_records(twice.data(), size, 2, results) == 0,
          "rehabcmg_group_records did not return 0", &got);
  require_batch_matches(results[0], got, "rehabcmg_group_records differs from CMG_400 (record 1 of 2)");
  require_batch_matches(results[1], got, "rehabcmg_group_records differs from CMG_400 (record 2 of 2)");
  require(all_marker(reinterpret_cast<const char*>(&results[2]), sizeof results[2]),
          "rehabcmg_group_records wrote past its last result", &got);
  std::memset(results, kMarker, sizeof results);
  require(rehabcmg_group_records(record.data(), size, 1, results) == 0,
          "rehabcmg_group_records did not return 0", &got);
  require_batch_matches(results[0], got, "rehabcmg_group_records differs from CMG_400 (one record)");

  // What the grouper sees: up to the first NUL, at most 1,615 characters.
  std::string_view seen(record.c_str());
  if (seen.size() > REHABCMG_RECORD_LENGTH) seen = seen.substr(0, REHABCMG_RECORD_LENGTH);
  std::string filled(seen);
  filled.resize(REHABCMG_RECORD_LENGTH, ' ');
  require_same(call(CMG_400, filled.c_str()), got,
               "the record cut at 1,615 characters or its NUL and filled with blanks groups differently");

  const std::string document = assessment_document(seen, style_for(record));
  const Outputs via_xml = call(CMG_400_XML, document.c_str());
  require(take_stdout().empty(), "printed to standard output while grouping a usable record", &via_xml);
  require_same(via_xml, got, "the document stating the record groups differently through CMG_400_XML");

  require_checks_keep(got, [&](std::uint32_t options, rehabcmg_result* result, rehabcmg_warning* warnings,
                               std::size_t capacity, std::size_t* count) {
    return rehabcmg_check(record.c_str(), options, result, warnings, capacity, count);
  });
  return 0;
}
