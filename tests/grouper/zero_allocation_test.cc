// Grouping a fixed-width record allocates no memory. This program replaces the
// allocation functions and counts every call made on the grouping thread while
// the library groups a mixed set of records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/grouping.h"

namespace rehabcmg {
namespace {

// The test below writes each allocation here so it counts as used and cannot be dropped.
void* volatile kept;  // keeps the compiler from eliding the allocations below

// Shows the counter is live: a 100-character string is far too long to fit inside the string
// object, and malloc always asks the allocator, so both must count above zero. Without this, a
// later count of zero could mean the counter is broken.
TEST(ZeroAllocation, TheCounterSeesAllocations) {
  EXPECT_GT(testing::allocations_during([] { kept = new std::string(100, 'x'); }), 0);
  delete static_cast<std::string*>(kept);
  EXPECT_GT(testing::allocations_during([] { kept = malloc(10); }), 0);
  free(kept);
}

TEST(ZeroAllocation, GroupingRecordsAllocatesNothing) {
  // Every input is built before counting starts, so the vectors and strings the test makes are not
  // counted.
  std::vector<std::string> records = testing::assessment_mix(5000, 11);
  // Records that end early, fail screening or carry odd codes take other roads.
  records.push_back("");
  records.push_back("IRF-PAI");
  records.push_back(testing::grouped_record("20100630", "01.1").str());
  records.push_back(testing::grouped_record("20191115", "99").str());
  // September 31 does not exist, and the second-diagnosis code has a leading space and an inner
  // space.
  records.push_back(testing::grouped_record("20100931", "01.1").set("R24A", " J 38.01").str());
  records.push_back(testing::grouped_record("20200101", "08.11").set("R24A", "K25.0^^^").set("R24B", "K56.600^").str());

  // One result slot per record, reused by every grouping, explaining and checking call below.
  std::vector<rehabcmg_result> batch(records.size());
  std::string strided;
  for (const std::string& record : records) {
    // Each record is cut or padded with NULs to exactly REHABCMG_RECORD_LENGTH bytes, so that
    // record i starts at byte i * REHABCMG_RECORD_LENGTH of strided. That is the stride passed to
    // rehabcmg_group_records.
    std::string padded = record.substr(0, REHABCMG_RECORD_LENGTH);
    padded.resize(REHABCMG_RECORD_LENGTH, '\0');
    strided += padded;
  }

  // The same assessments as a table, one column per item, and one assessment
  // with a value too long for its item and an item given twice.
  std::vector<std::vector<const char*>> cells(kFieldCount);
  // rows owns the strings whose c_str pointers go into cells, so it must outlive every call below
  // and must not change after those pointers are taken.
  std::vector<testing::ItemRow> rows;
  for (const std::string& record : records) rows.push_back(testing::item_row(record));
  std::vector<rehabcmg_column> columns(kFieldCount);
  for (std::size_t field = 0; field < cells.size(); ++field) {
    // The column's cells are all pushed before data() is taken on the next line, so a later push
    // cannot move the array the column points at.
    for (const testing::ItemRow& row : rows) cells[field].push_back(row[field].c_str());
    // Each column is named after its item in xml_field_map and holds that item's text for every
    // record, in record order.
    columns[field] = rehabcmg_column{xml_field_map[field].name.data(), cells[field].data(), nullptr, nullptr, 0, 0};
  }
  // Passed to rehabcmg_group_items as a list of two items: the same name twice, and a first value
  // too long for R21A.
  const char* names[2] = {"R21A", "R21A"};
  const char* bad_values[2] = {"04.22111", ""};
  char message[REHABCMG_MESSAGE_SIZE];

  // The same table with typed columns: the discharge date as 64-bit integers,
  // an item score as doubles (one not whole, one NaN that is missing), the
  // bladder item as decimal text; the other items as text.
  std::vector<rehabcmg_typed_column> typed(kFieldCount);
  for (std::size_t field = 0; field < cells.size(); ++field) {
    typed[field] = rehabcmg_typed_column{columns[field].name, cells[field].data(), nullptr, nullptr, 0, 0,
                                         REHABCMG_CELLS_TEXT, REHABCMG_MISSING_NONE, nullptr, nullptr};
  }
  // Every row gets the same discharge date and score. Only rows 1 and 2 differ in score.
  std::vector<std::int64_t> discharges(records.size(), 20191115);
  std::vector<double> scores(records.size(), 4.0);
  scores[1] = 3.5;
  scores[2] = std::nan("");
  std::vector<const char*> bladder(records.size(), "2.0");
  const auto set_typed = [&](std::string_view item, std::int32_t type, std::int32_t missing, const void* data,
                             const char* const* values) {
    // find_field returns a pointer into xml_field_map, so subtracting the start gives the field's
    // index. That index is also its slot in typed, because typed was filled in xml_field_map
    // order.
    rehabcmg_typed_column& column = typed[static_cast<std::size_t>(find_field(item) - xml_field_map)];
    // Each typed column given here sets either data or values and passes null for the other.
    column.values = values;
    column.type = type;
    column.missing = missing;
    column.data = data;
  };
  set_typed("R40", REHABCMG_CELLS_INT64, REHABCMG_MISSING_NAN, discharges.data(), nullptr);
  set_typed("GG0130A1", REHABCMG_CELLS_DOUBLE, REHABCMG_MISSING_NAN, scores.data(), nullptr);
  set_typed("H0350", REHABCMG_CELLS_DECIMAL_TEXT, REHABCMG_MISSING_NONE, nullptr, bladder.data());
  std::vector<const char*> column_names;
  for (const rehabcmg_typed_column& column : typed) column_names.push_back(column.name);
  // Adds a name that differs from "R40" only in case, so rehabcmg_match_columns gets one name more
  // than there are fields.
  column_names.push_back("r40");
  std::vector<rehabcmg_column_match> matches(column_names.size());

  char result[REHABCMG_RESULT_SIZE], motor[REHABCMG_MOTOR_SCORE_SIZE];
  char grouper_version[REHABCMG_GROUPER_VERSION_SIZE], library_version[REHABCMG_LIBRARY_VERSION_SIZE];
  // Output buffers shared by every CMG_400 call; only the count of allocations matters here, not
  // their contents.
  int32_t code, cognitive, age;
  std::vector<rehabcmg_explanation> whys(records.size());
  std::vector<rehabcmg_warning> warnings(REHABCMG_MAX_WARNINGS);
  // Only allocations made while this lambda runs are counted, so every buffer it touches was made
  // above.
  const long during = testing::allocations_during([&] {
    for (const std::string& record : records) {
      CMG_400(record.c_str(), result, &code, motor, &cognitive, &age, grouper_version,
              library_version);
    }
    // A null record also goes through CMG_400.
    CMG_400(nullptr, result, &code, motor, &cognitive, &age, grouper_version, library_version);
    rehabcmg_group_records(strided.data(), REHABCMG_RECORD_LENGTH, records.size(), batch.data());
    rehabcmg_group_table(columns.data(), columns.size(), records.size(), batch.data());
    // Every 97th row is grouped alone with its error text.
    for (std::size_t row = 0; row < records.size(); row += 97) {
      rehabcmg_group_table_row(columns.data(), columns.size(), records.size(), row, batch.data(), message,
                               sizeof message);
    }
    rehabcmg_group_items(names, bad_values, 2, batch.data(), message, sizeof message);
    rehabcmg_explain_table(columns.data(), columns.size(), records.size(), batch.data(), whys.data());
    rehabcmg_explanation why;
    // Every 13th row is explained both as a record and as a table row.
    for (std::size_t i = 0; i < records.size(); i += 13) {
      rehabcmg_explain(records[i].c_str(), batch.data(), &why);
      rehabcmg_explain_table_row(columns.data(), columns.size(), records.size(), i, batch.data(), &why, message,
                                 sizeof message);
    }
    // The checks, whose mix of records gives warnings of several kinds.
    size_t count = 0;
    // Every 7th row is checked, with REHABCMG_NORMALIZE_CODES for the record. count is overwritten
    // by each call.
    for (std::size_t i = 0; i < records.size(); i += 7) {
      rehabcmg_check(records[i].c_str(), REHABCMG_NORMALIZE_CODES, batch.data(), warnings.data(), warnings.size(),
                     &count);
      rehabcmg_check_table_row(columns.data(), columns.size(), records.size(), i, 0, batch.data(), warnings.data(),
                               warnings.size(), &count, message, sizeof message);
    }
    for (std::size_t first = 0; first < records.size();) {
      // Each call starts at row first, writes results from batch.data() + first, and returns how
      // many rows it took. The loop resumes after them until every row has been checked.
      first += static_cast<std::size_t>(rehabcmg_check_table(columns.data(), columns.size(), records.size(), first,
                                                             0, batch.data() + first, warnings.data(),
                                                             warnings.size(), &count));
    }
    // Typed columns, the reading of column names and the row messages.
    rehabcmg_group_typed_table(typed.data(), typed.size(), records.size(), batch.data());
    rehabcmg_explain_typed_table(typed.data(), typed.size(), records.size(), batch.data(), whys.data());
    for (std::size_t row = 0; row < records.size(); ++row) {
      const int32_t row_code = rehabcmg_group_typed_table_row(typed.data(), typed.size(), records.size(), row,
                                                              batch.data(), message, sizeof message);
      // The room for the detail message plus 128 bytes for the text the row message adds around
      // it.
      char row_message[REHABCMG_MESSAGE_SIZE + 128];
      rehabcmg_row_message(REHABCMG_INPUT_TABLE_ROW, row_code, batch.data(), message, row_message,
                           sizeof row_message);
      rehabcmg_check_typed_table_row(typed.data(), typed.size(), records.size(), row, 0, batch.data(),
                                     warnings.data(), warnings.size(), &count, message, sizeof message);
    }
    rehabcmg_check_typed_table(typed.data(), typed.size(), records.size(), 0, 0, batch.data(), warnings.data(),
                               warnings.size(), &count);
    rehabcmg_match_columns(column_names.data(), nullptr, column_names.size(), matches.data(), message,
                           sizeof message);
  });
  // Zero across the whole lambda means no call in it allocated on this thread.
  EXPECT_EQ(during, 0);
}

}  // namespace
}  // namespace rehabcmg
