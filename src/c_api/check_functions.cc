// The exported check functions: each groups an assessment as its grouping
// function does, after the checks have listed what in it is probably not what
// its writer meant (and, when asked, put its diagnosis codes in their compared
// form).
#include <cstring>

#include "rehabcmg/rehabcmg.h"
#include "src/c_api/c_outputs.h"
#include "src/table_input/row_binding.h"
#include "src/checks/checked_grouping.h"
#include "src/checks/warning_list.h"
#include "src/grouper/grouping.h"
#include "src/grouper/rule_book.h"
#include "src/xml_input/xml_record.h"

namespace {

using rehabcmg::checks::WarningList;

// Only the REHABCMG_NORMALIZE_CODES bit is read here; it decides whether the checks put diagnosis
// codes in their compared form.
bool normalizing(uint32_t options) { return (options & REHABCMG_NORMALIZE_CODES) != 0; }

// Every check function below groups through this, with the shared rule_book(); warnings go into
// list, outputs into out, and the grouping's return code is returned.
int32_t check_and_group(rehabcmg::Assessment& fields, uint32_t options, WarningList& list,
                        rehabcmg::GroupingOutputs& out) {
  return rehabcmg::checks::check_and_group(rehabcmg::rule_book(), fields, normalizing(options), list, out);
}

// The count is what the list holds, and it is written only when the caller passed a pointer.
void count_to(const WarningList& list, size_t* warning_count) {
  if (warning_count != nullptr) *warning_count = list.count();
}

}  // namespace

// The record is read through extract_fields; result is filled only when given, and the return code
// is the grouping's.
extern "C" int32_t rehabcmg_check(const char* record, uint32_t options, rehabcmg_result* result,
                                  rehabcmg_warning* warnings, size_t capacity, size_t* warning_count) {
  rehabcmg::Assessment fields;
  rehabcmg::extract_fields(rehabcmg::record_from_c_string(record), fields);
  WarningList list(warnings, capacity);
  rehabcmg::GroupingOutputs out;
  const int32_t code = check_and_group(fields, options, list, out);
  if (result != nullptr) rehabcmg::deliver(out, *result);
  count_to(list, warning_count);
  return code;
}

extern "C" int32_t rehabcmg_check_xml_text(const char* xml_text, uint32_t options, rehabcmg_result* result,
                                           rehabcmg_warning* warnings, size_t capacity, size_t* warning_count,
                                           char* message, size_t message_size) {
  namespace xml = rehabcmg::xml_input;
  WarningList list(warnings, capacity);
  xml::XmlError error;
  rehabcmg::GroupingOutputs out;
  const int32_t code = xml::check_xml_text(xml_text, normalizing(options), list, out, nullptr, error);
  // A document that cannot be read leaves result untouched, gives the error's description in
  // message and reports zero warnings.
  if (code == xml::kUnusableDocument) {
    rehabcmg::copy_message(error.description, message, message_size);
    if (warning_count != nullptr) *warning_count = 0;
    return code;
  }
  if (result != nullptr) rehabcmg::deliver(out, *result);
  // On success message is set to an empty text, so the buffer never keeps an older message.
  rehabcmg::copy_message("", message, message_size);
  count_to(list, warning_count);
  return code;
}

namespace {

template <typename Column>
int32_t check_table_row(const Column* columns, size_t column_count, size_t row_count, size_t row, uint32_t options,
                        rehabcmg_result* result, rehabcmg_warning* warnings, size_t capacity,
                        size_t* warning_count, char* message, size_t message_size) {
  using namespace rehabcmg::table_input;
  // -1 writes nothing, not even result or message: a null column array with columns, or a row at
  // or past row_count.
  if ((columns == nullptr && column_count != 0) || row >= row_count) return -1;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  rehabcmg::Assessment fields;
  RowError error;
  WarningList list(warnings, capacity);
  // For a row whose cells cannot be used, no check runs: result gets code 99 with empty texts and
  // zeros, message gets the reason, and the count is whatever the fresh list holds.
  if (!fill_row(bound, columns, row, fields, error)) {
    if (result != nullptr) rehabcmg::deliver_unusable(*result);
    rehabcmg::copy_message(error.description, message, message_size);
    count_to(list, warning_count);
    return rehabcmg::table_input::kUnusableRow;
  }
  rehabcmg::GroupingOutputs out;
  const int32_t code = check_and_group(fields, options, list, out);
  if (result != nullptr) rehabcmg::deliver(out, *result);
  rehabcmg::copy_message("", message, message_size);
  count_to(list, warning_count);
  return code;
}

template <typename Column>
int64_t check_table(const Column* columns, size_t column_count, size_t row_count, size_t first_row,
                    uint32_t options, rehabcmg_result* results, rehabcmg_warning* warnings, size_t capacity,
                    size_t* warning_count) {
  using namespace rehabcmg::table_input;
  // first_row == row_count is allowed and returns 0; results are required only when rows remain,
  // and warnings may be null only with capacity 0.
  if ((columns == nullptr && column_count != 0) || first_row > row_count) return -1;
  if (first_row < row_count && (results == nullptr || (warnings == nullptr && capacity != 0))) return -1;
  const Bindings bound = bindings_of(columns_of(columns, column_count));
  size_t used = 0;
  size_t row = first_row;
  for (; row < row_count; ++row) {
    // The row's warnings are written straight after the ones before; if they
    // do not all fit, the row is left for the next call.
    WarningList list(warnings != nullptr ? warnings + used : nullptr, capacity - used,
                     static_cast<int64_t>(row));
    rehabcmg::Assessment fields;
    RowError error;
    rehabcmg_result& result = results[row - first_row];
    // An unusable row counts as done and adds no warnings; a caller asks the single-row function
    // for its reason.
    if (!fill_row(bound, columns, row, fields, error)) {
      rehabcmg::deliver_unusable(result);
      continue;
    }
    rehabcmg::GroupingOutputs out;
    check_and_group(fields, options, list, out);
    // The row's list overflowed the space left: the loop stops before delivering, so neither
    // results nor used changes and the row is not counted; it is grouped again on the next call.
    // With capacity 8, used 6 and three warnings, 3 > 2 stops here; if the first row does not fit,
    // 0 is returned.
    if (list.count() > capacity - used) break;
    rehabcmg::deliver(out, result);
    used += list.count();
  }
  // Only the warnings of the rows returned are counted.
  if (warning_count != nullptr) *warning_count = used;
  // Rows done, from first_row; a caller continues at first_row plus this.
  return static_cast<int64_t>(row - first_row);
}

}  // namespace

// Both row functions share check_table_row and differ only in their column type.
extern "C" int32_t rehabcmg_check_table_row(const rehabcmg_column* columns, size_t column_count,
                                            size_t row_count, size_t row, uint32_t options,
                                            rehabcmg_result* result, rehabcmg_warning* warnings,
                                            size_t capacity, size_t* warning_count, char* message,
                                            size_t message_size) {
  return check_table_row(columns, column_count, row_count, row, options, result, warnings, capacity, warning_count,
                         message, message_size);
}

extern "C" int32_t rehabcmg_check_typed_table_row(const rehabcmg_typed_column* columns, size_t column_count,
                                                  size_t row_count, size_t row, uint32_t options,
                                                  rehabcmg_result* result, rehabcmg_warning* warnings,
                                                  size_t capacity, size_t* warning_count, char* message,
                                                  size_t message_size) {
  return check_table_row(columns, column_count, row_count, row, options, result, warnings, capacity, warning_count,
                         message, message_size);
}

// Both table functions share check_table and differ only in their column type.
extern "C" int64_t rehabcmg_check_table(const rehabcmg_column* columns, size_t column_count, size_t row_count,
                                        size_t first_row, uint32_t options, rehabcmg_result* results,
                                        rehabcmg_warning* warnings, size_t capacity, size_t* warning_count) {
  return check_table(columns, column_count, row_count, first_row, options, results, warnings, capacity,
                     warning_count);
}

extern "C" int64_t rehabcmg_check_typed_table(const rehabcmg_typed_column* columns, size_t column_count,
                                              size_t row_count, size_t first_row, uint32_t options,
                                              rehabcmg_result* results, rehabcmg_warning* warnings,
                                              size_t capacity, size_t* warning_count) {
  return check_table(columns, column_count, row_count, first_row, options, results, warnings, capacity,
                     warning_count);
}
