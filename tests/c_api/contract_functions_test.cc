// What the library publishes of itself: its items (the layout a record is
// read by, and where a table value goes), its rule sets, the reading of column
// names, the typed cells' missing markers and layouts, and the message of a row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg {
namespace {

TEST(Items, SixtySixInRecordOrderEachFoundByItsName) {
  size_t count = 0;
  const rehabcmg_item* items = rehabcmg_items(&count);
  ASSERT_EQ(count, 66u);
  // Calling with a NULL count pointer still returns the same table, so the count argument is
  // optional.
  ASSERT_EQ(rehabcmg_items(nullptr), items);
  // Positions are 1-based and `last_end` holds the inclusive last position of the previous field;
  // starting at 0 lets the first field begin at 1.
  int last_end = 0;
  for (size_t i = 0; i < count; ++i) {
    const rehabcmg_item& item = items[i];
    SCOPED_TRACE(item.name);
    // Only "greater than" is checked, so gaps between fields pass, but overlap or reordering
    // fails.
    EXPECT_GT(item.position, last_end) << "fields in record order without overlap";
    // Inclusive end: a field at 657 of length 8 ends at 664.
    last_end = item.position + item.length - 1;
    // The name is passed with an explicit length, so lookup does not rely on a terminating NUL;
    // the index must equal the item's place in the table.
    EXPECT_EQ(rehabcmg_item_index(item.name, std::strlen(item.name)), static_cast<int32_t>(i));
    EXPECT_GT(std::strlen(item.label), 0u);
    EXPECT_GE(item.value_position, item.position);
    // The value's end is exclusive, so a value reaching the last record position ends at
    // REHABCMG_RECORD_LENGTH + 1.
    EXPECT_LE(item.value_position + item.value_length, REHABCMG_RECORD_LENGTH + 1);
  }
  // The last field must end exactly on the record length, so the items cover the record out to its
  // final position.
  EXPECT_EQ(last_end, REHABCMG_RECORD_LENGTH);
  // The impairment group is read from positions 722 to 728; everything else
  // where its field starts.
  const rehabcmg_item& r21a = items[rehabcmg_item_index("R21A", 4)];
  // R21A's field starts at 720, but its value is read 2 bytes later, for 7 bytes: positions 722
  // through 728.
  EXPECT_EQ(r21a.kind, REHABCMG_ITEM_IMPAIRMENT_GROUP);
  EXPECT_STREQ(r21a.kind_name, "impairment group");
  EXPECT_EQ(r21a.position, 720);
  EXPECT_EQ(r21a.value_position, 722);
  EXPECT_EQ(r21a.value_length, 7);
  const struct {
    const char* name;
    int32_t kind;
    const char* kind_name;
    int32_t position, length;
  } cases[] = {
      {"ASMT_SYS_CD", REHABCMG_ITEM_IDENTITY, "identity", 1, 10},
      {"R6", REHABCMG_ITEM_DATE, "date", 657, 8},
      {"R40", REHABCMG_ITEM_DATE, "date", 996, 8},
      {"R24Y", REHABCMG_ITEM_DIAGNOSIS_CODE, "diagnosis code", 1244, 8},
      {"GG0170M1", REHABCMG_ITEM_SCORE, "score", 1572, 2},
      {"H0400", REHABCMG_ITEM_SCORE, "score", 1615, 1},
  };
  for (const auto& c : cases) {
    const int32_t i = rehabcmg_item_index(c.name, std::strlen(c.name));
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(items[i].kind, c.kind) << c.name;
    EXPECT_STREQ(items[i].kind_name, c.kind_name);
    EXPECT_EQ(items[i].position, c.position) << c.name;
    EXPECT_EQ(items[i].length, c.length) << c.name;
  }
  // Each name must miss: wrong case, a trailing blank, empty, an unknown item, and "R40" with its
  // NUL counted.
  for (const char* no_item : {"r40", "R40 ", "", "R24Z", "R40\0"}) {
    // The length is strlen plus one only when the name starts with 'R' and its fourth byte is NUL.
    // That holds just for "R40\0", which is then searched as 4 bytes with the NUL inside. For ""
    // the check stops at the first byte and never reads index 3.
    EXPECT_EQ(rehabcmg_item_index(no_item, std::strlen(no_item) + (no_item[0] == 'R' && no_item[3] == 0 ? 1 : 0)), -1)
        << no_item;
  }
  // A NULL name gives -1 whatever length is passed.
  EXPECT_EQ(rehabcmg_item_index(nullptr, 3), -1);
}

TEST(RuleSets, NineBandsThatFollowEachOther) {
  size_t count = 0;
  const rehabcmg_rule_set* sets = rehabcmg_rule_sets(&count);
  ASSERT_EQ(count, 9u);
  EXPECT_STREQ(sets[0].version, "2.40");
  EXPECT_EQ(sets[0].first_discharge, 20100701);
  EXPECT_STREQ(sets[0].code_system, "ICD-9-CM");
  EXPECT_EQ(sets[0].diagnosis_fields, 10);
  EXPECT_STREQ(sets[8].version, "4.00");
  // A last discharge of 0 marks the final band as having no end date.
  EXPECT_EQ(sets[8].last_discharge, 0) << "the newest rule set is open-ended";
  EXPECT_STREQ(sets[8].scoring, "section GG");
  EXPECT_STREQ(sets[4].code_system, "ICD-10-CM");
  // The loop stops one short so every band can be compared with the next one.
  for (size_t i = 0; i + 1 < count; ++i) {
    SCOPED_TRACE(sets[i].version);
    // The next band starts on the first of the month after this one ends (a
    // band ends on 09-30).
    EXPECT_EQ(sets[i].last_discharge % 10000, 930);
    // Dates are YYYYMMDD integers, so adding 71 turns 20110930 into 20111001, the first day of the
    // following month.
    EXPECT_EQ(sets[i + 1].first_discharge, sets[i].last_discharge + 71);
    // Every band but the newest scores with weights; only the last uses section GG, as checked
    // above.
    EXPECT_TRUE(std::string(sets[i].scoring) == "weighted");
  }
  // Each rule set groups a discharge on its first day under its own version.
  for (size_t i = 0; i < count; ++i) {
    // A fresh copy of the typical record is used each time, so earlier date edits do not carry
    // over.
    std::string record = testing::typical_record().str();
    const std::string date = std::to_string(sets[i].first_discharge);
    // Offset 995 is zero-based, so the date lands at record position 996, where R40's 8-byte field
    // starts.
    record.replace(995, 8, date);
    char result[6], motor[7], version[5], library[5];
    int32_t code, cognitive, age;
    // Only the version output is checked here; the other buffers just give CMG_400 somewhere to
    // write.
    CMG_400(record.c_str(), result, &code, motor, &cognitive, &age, version, library);
    EXPECT_STREQ(version, sets[i].version) << date;
  }
}

// Passes each name with its length so names holding NUL bytes or no terminator reach the library
// unchanged. Returns one match per name, puts the function's return value in `items` and its
// message in `why`.
std::vector<rehabcmg_column_match> matched(const std::vector<std::string>& names, int64_t& items, std::string& why) {
  std::vector<const char*> pointers;
  std::vector<size_t> lengths;
  for (const std::string& n : names) {
    // These pointers point into `names`, which the caller keeps alive until the library call
    // returns.
    pointers.push_back(n.data());
    lengths.push_back(n.size());
  }
  std::vector<rehabcmg_column_match> matches(names.size());
  char message[REHABCMG_MESSAGE_SIZE];
  items = rehabcmg_match_columns(pointers.data(), lengths.data(), names.size(), matches.data(), message, sizeof message);
  why = message;
  return matches;
}

TEST(ColumnNames, ItemsNearMissesAndRepeats) {
  const struct {
    std::string name;
    int32_t status;
    const char* item;
  } cases[] = {
      {"R40", REHABCMG_COLUMN_ITEM, "R40"},
      {"stay_id", REHABCMG_COLUMN_OTHER, nullptr},
      {"r40", REHABCMG_COLUMN_NEAR_MISS, "R40"},
      {" R21A ", REHABCMG_COLUMN_NEAR_MISS, "R21A"},
      {"\xef\xbb\xbf" "ASMT_SYS_CD", REHABCMG_COLUMN_NEAR_MISS, "ASMT_SYS_CD"},
      {"\"R12\"", REHABCMG_COLUMN_NEAR_MISS, "R12"},
      {"asmt sys cd", REHABCMG_COLUMN_NEAR_MISS, "ASMT_SYS_CD"},
      {"R24.A", REHABCMG_COLUMN_NEAR_MISS, "R24A"},
      {"GG0130A1.1", REHABCMG_COLUMN_NEAR_MISS, "GG0130A1"},
      {"H0350_y", REHABCMG_COLUMN_NEAR_MISS, "H0350"},
      {"irf.R6", REHABCMG_COLUMN_NEAR_MISS, "R6"},
      {"R40", REHABCMG_COLUMN_REPEATED, "R40"},
      {"R40_date", REHABCMG_COLUMN_OTHER, nullptr},
      {"R4", REHABCMG_COLUMN_OTHER, nullptr},
      {"R400", REHABCMG_COLUMN_OTHER, nullptr},
      {std::string("R4\0" "0", 4), REHABCMG_COLUMN_OTHER, nullptr},
      {std::string(5000, 'R'), REHABCMG_COLUMN_OTHER, nullptr},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  int64_t items = 0;
  std::string why;
  const std::vector<rehabcmg_column_match> matches = matched(names, items, why);
  // Only the first "R40" counts as an item. The later "R40" is REPEATED, and near misses and other
  // names are not counted.
  EXPECT_EQ(items, 1);
  EXPECT_EQ(why, "");
  size_t count = 0;
  const rehabcmg_item* all = rehabcmg_items(&count);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    // `cases` and `names` are in the same order, so index i pairs each expectation with its match.
    EXPECT_EQ(matches[i].status, cases[i].status);
    if (cases[i].item == nullptr) {
      EXPECT_EQ(matches[i].item, -1);
      // Names that match no item carry an empty warning, not a NULL one.
      EXPECT_STREQ(matches[i].warning, "");
    } else {
      ASSERT_GE(matches[i].item, 0);
      EXPECT_STREQ(all[matches[i].item].name, cases[i].item);
      if (cases[i].status != REHABCMG_COLUMN_ITEM) {
        EXPECT_NE(std::string(matches[i].warning), "");
      }
    }
  }
  // Warnings are printable: a byte-order mark shows as its bytes.
  EXPECT_EQ(std::string(matches[4].warning),
            "column \"\xef\xbb\xbf" "ASMT_SYS_CD\" is not the item ASMT_SYS_CD (names must match exactly, case and "
            "blanks included); it is ignored");
  // The double quote in a name appears in the warning as the escape \x22, so the 20-byte prefix
  // contains the quoted name escaped.
  EXPECT_EQ(std::string(matches[5].warning).substr(0, 20), "column \"\\x22R12\\x22\"");
}

TEST(ColumnNames, NoItemIsRefusedWithItsNearMisses) {
  int64_t items = -1;
  std::string why;
  // With no names at all, the result is 0 and the refusal message names example items.
  matched({}, items, why);
  EXPECT_EQ(items, 0);
  EXPECT_EQ(why, "no column names an IRF-PAI item (such as ASMT_SYS_CD, R21A or R40); the table is not read");
  // A near miss alone does not count as an item. The refusal then adds advice to rename that
  // column.
  matched({"id", "r21a"}, items, why);
  EXPECT_EQ(why,
            "no column names an IRF-PAI item (such as ASMT_SYS_CD, R21A or R40); the column \"r21a\" would name R21A "
            "but for case, blanks or marks: rename it to the item's exact name; the table is not read");
  // NULL names match nothing; NULL matches are not written.
  const char* names[] = {nullptr, "R40"};
  char message[8] = "x";
  // A NULL entry in the names array is skipped while R40 still counts. NULL lengths and matches
  // arrays are accepted, and the 8-byte message, pre-filled with "x", is cleared.
  EXPECT_EQ(rehabcmg_match_columns(names, nullptr, 2, nullptr, message, sizeof message), 1);
  EXPECT_STREQ(message, "");
  // A NULL names array is an error (-1), not zero items.
  EXPECT_EQ(rehabcmg_match_columns(nullptr, nullptr, 1, nullptr, nullptr, 0), -1);
}

TEST(ColumnNames, TablesInUtf16OrUtf32AreNamed) {
  // The explicit length 8 keeps the embedded NUL bytes that a C-string constructor would stop at.
  const std::string utf16le("\xff\xfe" "R\x00" "4\x00" "0\x00", 8);
  EXPECT_STREQ(rehabcmg_table_encoding_problem(utf16le.data(), utf16le.size()),
               "the table is UTF-16 (little-endian); only UTF-8 (or ASCII) tables are read: convert it, for "
               "example with iconv -f UTF-16LE -t UTF-8");
  const std::string utf8 = "\xef\xbb\xbfR40,R21A\nM\xfcller";
  // A UTF-8 byte-order mark and non-ASCII bytes after the header do not count as an encoding
  // problem.
  EXPECT_EQ(rehabcmg_table_encoding_problem(utf8.data(), utf8.size()), nullptr);
  // A NULL buffer reports no problem.
  EXPECT_EQ(rehabcmg_table_encoding_problem(nullptr, 4), nullptr);
}

// One row of the typical assessment in text columns, with one more typed
// column for `item`; the code and the message of that row.
struct Typed {
  // The code returned by the single-row call.
  int32_t code;
  std::string message;
  // The motor score of the grouped row, left empty unless the code is 0.
  std::string motor;
};

// Builds a table of `rows` rows from the typical items as text columns, leaves out `item`, and
// appends `column` under that name. It groups `row` alone and also checks that grouping the whole
// table gives the same code for that row.
Typed group_with(const char* item, rehabcmg_typed_column column, size_t rows = 1, size_t row = 0) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const testing::ItemValue& i : testing::typical_items()) items.emplace_back(i.element, i.value);
  // All value arrays are built before any column takes a pointer into them, so later growth of
  // `values` cannot move arrays already referenced.
  std::vector<std::vector<const char*>> values;
  std::vector<rehabcmg_typed_column> columns;
  for (const auto& [name, value] : items) {
    if (name == item) continue;
    // Each row of a text column points at the same typical value string.
    values.emplace_back(rows, value.c_str());
  }
  size_t v = 0;
  for (const auto& [name, value] : items) {
    if (name == item) continue;
    // Zero-initialized, so only `name` and `values` are set and every other setting keeps its zero
    // default.
    rehabcmg_typed_column c{};
    c.name = name.c_str();
    // `v` walks `values` in the same order as the first loop, since both loops skip the same item.
    c.values = values[v++].data();
    columns.push_back(c);
  }
  // The caller's column is copied, so setting its name here does not change the caller's object.
  column.name = item;
  columns.push_back(column);
  rehabcmg_result result;
  char message[REHABCMG_MESSAGE_SIZE];
  const int32_t code =
      rehabcmg_group_typed_table_row(columns.data(), columns.size(), rows, row, &result, message, sizeof message);
  std::vector<rehabcmg_result> all(rows);
  // The table call must succeed even when a row is unusable; errors are reported per row in
  // `return_code`.
  EXPECT_EQ(rehabcmg_group_typed_table(columns.data(), columns.size(), rows, all.data()), 0);
  EXPECT_EQ(all[row].return_code, code);
  return {code, message, code == 0 ? std::string(result.motor_score) : ""};
}

TEST(TypedCells, MissingMarkersOfEachHost) {
  const double r_na = [] {
    const uint64_t bits = 0x7FF00000000007A2ULL;  // R's NA_real_
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t na_int = std::numeric_limits<int32_t>::min();
  const int64_t nat = std::numeric_limits<int64_t>::min();
  // An all-zero column for R24B is the baseline that blank cells must reproduce.
  const Typed typical = group_with("R24B", rehabcmg_typed_column{});
  ASSERT_EQ(typical.code, 0);
  const struct {
    const char* what;
    const char* item;
    int32_t type, missing;
    const void* data;
    bool blank;  // read as a missing cell
  } cases[] = {
      {"R's NA in doubles", "R24B", REHABCMG_CELLS_DOUBLE, REHABCMG_MISSING_R, &r_na, true},
      {"another NaN under R's marker is a value", "R40", REHABCMG_CELLS_DOUBLE, REHABCMG_MISSING_R, &nan, false},
      {"NaN under pandas' marker", "R24B", REHABCMG_CELLS_DOUBLE, REHABCMG_MISSING_NAN, &nan, true},
      {"R's NA in integers", "R24B", REHABCMG_CELLS_INT32, REHABCMG_MISSING_R, &na_int, true},
      {"R's NA in logicals", "R24B", REHABCMG_CELLS_BOOL32, REHABCMG_MISSING_R, &na_int, true},
      {"INT32_MIN without a marker is a number", "R40", REHABCMG_CELLS_INT32, REHABCMG_MISSING_NONE, &na_int, false},
      {"NaT", "R24B", REHABCMG_CELLS_TIMESTAMP_NS, REHABCMG_MISSING_NAN, &nat, true},
      {"NaN without a marker", "R40", REHABCMG_CELLS_DOUBLE, REHABCMG_MISSING_NONE, &nan, false},
  };
  // Blank cases use R24B, whose absence still groups. Value cases use R40, the discharge date,
  // where a misread marker turns into an unusable row and so becomes visible.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rehabcmg_typed_column column{};
    column.type = c.type;
    column.missing = c.missing;
    column.data = c.data;
    const Typed got = group_with(c.item, column);
    if (c.blank) {
      EXPECT_EQ(got.code, typical.code);
      EXPECT_EQ(got.message, "");
    } else {
      EXPECT_EQ(got.code, REHABCMG_UNUSABLE_INPUT);
      EXPECT_NE(got.message, "");
    }
  }
}

TEST(TypedCells, StridesAndValidityBitmaps) {
  // A column of records, int64 scores at a stride of 16 bytes; the bitmap
  // marks rows 1 and 9 missing.
  struct Cell {
    int64_t score;
    int64_t other;
  } cells[10];
  // The `other` field is -1, so reading at the wrong offset would give a value that is not a
  // score.
  for (int i = 0; i < 10; ++i) cells[i] = {i % 2 == 0 ? 6 : 1, -1};
  // Bits are read least significant first: 0xFD has bit 1 clear, so row 1 is missing, and in the
  // second byte (rows 8 to 15) bit 1 marks row 9.
  const uint8_t validity[2] = {0xFD, 0xFD};
  rehabcmg_typed_column column{};
  column.type = REHABCMG_CELLS_INT64;
  column.data = cells;
  column.stride = sizeof(Cell);
  column.validity = validity;
  std::vector<std::string> motors;
  // Each row of the same 10-row column is grouped in turn, with `stride` stepping 16 bytes per
  // row.
  for (size_t row = 0; row < 10; ++row) motors.push_back(group_with("GG0130A1", column, 10, row).motor);
  rehabcmg_typed_column text{};
  const char* six = "6";
  const char* one = "1";
  text.values = &six;
  const std::string motor_6 = group_with("GG0130A1", text).motor;
  text.values = &one;
  const std::string motor_1 = group_with("GG0130A1", text).motor;
  const std::string motor_blank = group_with("GG0130A1", rehabcmg_typed_column{}).motor;
  // The two scores must give different motor scores, or the comparisons below could not tell rows
  // apart.
  ASSERT_NE(motor_6, motor_1);
  for (size_t row = 0; row < 10; ++row) {
    // Even rows hold 6 and odd rows hold 1, except the two rows the bitmap marks missing.
    const std::string want = row == 1 || row == 9 ? motor_blank : row % 2 == 0 ? motor_6 : motor_1;
    EXPECT_EQ(motors[row], want) << row;
  }
}

TEST(TypedCells, DatesAtTheEdgesOfWhatYYYYMMDDHolds) {
  const struct {
    int32_t type;
    double value;  // days or seconds
    const char* message;  // "" when it groups as the typical discharge
  } cases[] = {
      {REHABCMG_CELLS_DATE_DOUBLE, 18215.0, ""},  // 2019-11-15
      {REHABCMG_CELLS_DATE_DOUBLE, 18215.75, ""},  // within the day
      {REHABCMG_CELLS_TIMESTAMP_SECONDS, 18215.0 * 86400, ""},
      {REHABCMG_CELLS_TIMESTAMP_SECONDS, 18215.0 * 86400 + 0.5,
       "R40 value 2019-11-15T00:00:00Z is a date and time, not a date: give the column as dates"},
      {REHABCMG_CELLS_DATE_DOUBLE, -719163.0, "R40 value (day -719163 from 1970-01-01) is a date outside the years 0001 to 9999"},
      {REHABCMG_CELLS_DATE_DOUBLE, 2932897.0, "R40 value (day 2932897 from 1970-01-01) is a date outside the years 0001 to 9999"},
      {REHABCMG_CELLS_TIMESTAMP_SECONDS, -1.0,
       "R40 value 1969-12-31T23:59:59Z is a date and time, not a date: give the column as dates"},
      {REHABCMG_CELLS_DATE_DOUBLE, std::numeric_limits<double>::infinity(), "R40 value Inf is a day count that is no date"},
  };
  // A blank R24B gives the typical motor score that accepted dates are compared with.
  const Typed typical = group_with("R24B", rehabcmg_typed_column{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    rehabcmg_typed_column column{};
    column.type = c.type;
    column.data = &c.value;
    const Typed got = group_with("R40", column);
    EXPECT_EQ(got.message, c.message);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(got.motor, typical.motor);
    }
  }
  // An unknown type makes the row unusable rather than blank.
  rehabcmg_typed_column unknown{};
  // 42 is not a cell type known to the library, so the cell is refused, not treated as missing.
  unknown.type = 42;
  const int64_t cell = 1;
  unknown.data = &cell;
  EXPECT_EQ(group_with("R40", unknown).message, "R40 value (cell type 42) is of a cell type this library does not know");
}

TEST(TypedCells, DecimalTextIsReadExactly) {
  // Each written number in GG0130A1 groups as the text in `same_as`, or is
  // refused with `message`.
  const struct {
    const char* written;
    const char* same_as;
    const char* message;
  } cases[] = {
      {"3", "3", ""},
      {"3.0", "3", ""},
      {"3e0", "3", ""},
      {"30E-1", "3", ""},
      {".5e1", "5", ""},
      {"5.", "5", ""},
      {"+4", "4", ""},
      {"0005", "5", ""},
      {"-0", "0", ""},
      {"0e-5", "0", ""},
      {" 6 ", "6", ""},
      {"", "", ""},
      {"3.00000000000000001", nullptr, "GG0130A1 value 3.00000000000000001 is a number that is not whole; the item takes a whole number or a text"},
      {"1e-400", nullptr, "GG0130A1 value 1e-400 is a number that is not whole; the item takes a whole number or a text"},
      {"1e400", nullptr, "GG0130A1 value 1e400 is a number far longer than any item"},
      {"10", "10", ""},
      {"1e2", nullptr, "GG0130A1 value \"100\" is 3 bytes long; the grouper reads 2 for this item"},
      {"abc", nullptr, "GG0130A1 value abc is not a number written in decimal"},
      {"1e", nullptr, "GG0130A1 value 1e is not a number written in decimal"},
      {"-", nullptr, "GG0130A1 value - is not a number written in decimal"},
      {"1.2.3", nullptr, "GG0130A1 value 1.2.3 is not a number written in decimal"},
  };
  // The first three refused cases show exact reading: as a double, 3.00000000000000001 would round
  // to 3 and 1e-400 to 0, yet both are refused as not whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    rehabcmg_typed_column column{};
    column.type = REHABCMG_CELLS_DECIMAL_TEXT;
    column.values = &c.written;
    const Typed got = group_with("GG0130A1", column);
    if (c.same_as == nullptr) {
      EXPECT_EQ(got.code, REHABCMG_UNUSABLE_INPUT);
      EXPECT_EQ(got.message, c.message);
      continue;
    }
    rehabcmg_typed_column text{};
    text.values = &c.same_as;
    // An accepted number must group exactly as its plain text would, with the same code and motor
    // score.
    const Typed want = group_with("GG0130A1", text);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.motor, want.motor);
    EXPECT_EQ(got.message, "");
  }
  // In R21A and diagnosis codes a number is refused however it is written.
  const char* one = "1.1";
  rehabcmg_typed_column column{};
  column.type = REHABCMG_CELLS_DECIMAL_TEXT;
  column.values = &one;
  EXPECT_EQ(group_with("R21A", column).message,
            "R21A value 1.1 is a number; impairment group codes lose their form as numbers (01.1 reads as 1.1): read "
            "the column as text");
}

// A JSON host's item object may hold an object or array as a value: no item
// holds one, and the library words the refusal for every host alike. A
// missing cell of that type is missing, as any other.
TEST(TypedCells, JsonObjectsAndArraysAreRefusedInTheLibrarysWords) {
  const struct {
    std::int32_t type;
    const char* item;
    const char* message;
  } cases[] = {
      {REHABCMG_CELLS_JSON_OBJECT, "R24A", "R24A value is a JSON object; give a text, a number or null"},
      {REHABCMG_CELLS_JSON_ARRAY, "GG0130A1", "GG0130A1 value is a JSON array; give a text, a number or null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    rehabcmg_typed_column column{};
    column.type = c.type;
    const Typed got = group_with(c.item, column);
    EXPECT_EQ(got.code, REHABCMG_UNUSABLE_INPUT);
    EXPECT_EQ(got.message, c.message);
    // A validity byte of 0 marks row 0 missing, so the same JSON type then reads as blank.
    const std::uint8_t missing = 0;
    column.validity = &missing;
    const Typed blank = group_with(c.item, column);
    EXPECT_EQ(blank.message, "");
  }
}

TEST(RowMessages, EachKindOfInputHasItsWords) {
  EXPECT_STREQ(rehabcmg_unusable_text(REHABCMG_INPUT_TABLE_ROW), "table row could not be used");
  EXPECT_STREQ(rehabcmg_unusable_text(REHABCMG_INPUT_ITEMS), "items object could not be used");
  EXPECT_STREQ(rehabcmg_unusable_text(REHABCMG_INPUT_XML),
               "XML document could not be parsed or loaded or has no ASSESSMENT element");
  // Input kind 7 has no text, so the result is NULL.
  EXPECT_EQ(rehabcmg_unusable_text(7), nullptr);
  char message[REHABCMG_MESSAGE_SIZE + 128];
  rehabcmg_result grouped{0, 0, 69, "B0102", "70", "4.00", "4.00"};
  // The length is 30 bytes of kind text, 2 for "; " and 27 of detail, or 59. The code 99 does not
  // change an items-object message.
  EXPECT_EQ(rehabcmg_row_message(REHABCMG_INPUT_ITEMS, 99, nullptr, "the item R40 is given twice", message,
                                 sizeof message),
            59);
  EXPECT_STREQ(message, "items object could not be used; the item R40 is given twice");
  // With no detail, the message is the kind's words alone.
  rehabcmg_row_message(REHABCMG_INPUT_XML, 99, nullptr, nullptr, message, sizeof message);
  EXPECT_STREQ(message, "XML document could not be parsed or loaded or has no ASSESSMENT element");
  // A record that grouped with return code 0 and a matched CMG needs no message.
  rehabcmg_row_message(REHABCMG_INPUT_RECORD, 0, &grouped, nullptr, message, sizeof message);
  EXPECT_STREQ(message, "");
  std::memcpy(grouped.result, "A0000", 6);
  rehabcmg_row_message(REHABCMG_INPUT_RECORD, 0, &grouped, nullptr, message, sizeof message);
  EXPECT_STREQ(message, "grouped, but no CMG row matches the scores and age");
  std::memcpy(grouped.result, "B0102", 6);
  // A blank grouper version means the discharge fell in no band.
  std::memcpy(grouped.grouper_version, "    ", 5);
  rehabcmg_row_message(REHABCMG_INPUT_RECORD, 0, &grouped, nullptr, message, sizeof message);
  EXPECT_STREQ(message, "grouped; discharge date in no rule-set band, so no tier applies");
  // For code 9 the message comes from the code, and the detail "ignored" is left out.
  rehabcmg_row_message(REHABCMG_INPUT_TABLE_ROW, 9, &grouped, "ignored", message, sizeof message);
  EXPECT_STREQ(message, "impairment group not in the RIC table");
  // Cut before a whole UTF-8 character, and the full length returned.
  const std::string detail = "\xc3\xa9\xc3\xa9";
  // 29 bytes of words and "; ", one byte of the first é and the NUL fill 31 bytes. The cut drops
  // the partial character.
  char small[31];  // room for the words, "; " and one byte of the first character
  const int32_t full =
      rehabcmg_row_message(REHABCMG_INPUT_TABLE_ROW, 99, nullptr, detail.c_str(), small, sizeof small);
  // The return value is the full length, 29 + 4 = 33, whatever room the buffer has.
  EXPECT_EQ(full, static_cast<int32_t>(29 + detail.size()));
  EXPECT_EQ(std::string(small), "table row could not be used; ");
  // An unknown input kind gives -1.
  EXPECT_EQ(rehabcmg_row_message(9, 0, nullptr, nullptr, message, sizeof message), -1);
}

// A host whose strings must be UTF-8 shows a message holding bytes of the
// input in another encoding with each such byte as \xNN, and every valid
// message as it is.
TEST(EscapedText, MessagesWithBytesOfNoCharacter) {
  const char* names[] = {"ASMT_SYS_CD"};
  const char* values[] = {"IRF-PAI\xe9\xc3\xa9\xe9\xe9"};  // Latin-1 é, UTF-8 é, two Latin-1 é
  char message[REHABCMG_MESSAGE_SIZE];
  rehabcmg_result result;
  // Bytes that are not valid UTF-8 in ASMT_SYS_CD make the input unusable, and the message repeats
  // them raw.
  ASSERT_EQ(rehabcmg_group_items(names, values, 1, &result, message, sizeof message), REHABCMG_UNUSABLE_INPUT);
  const std::string raw = message;
  // "ASMT_SYS_CD value \"IRF-PAI" is 26 bytes; the 5 value bytes and the closing quote bring it to
  // 32.
  ASSERT_EQ(raw.substr(0, 32), "ASMT_SYS_CD value \"IRF-PAI\xe9\xc3\xa9\xe9\xe9\"");
  // Four times the message size leaves room for the worst case, where every byte grows into a
  // 4-byte \xNN.
  char shown[4 * sizeof message];
  const size_t full = rehabcmg_escaped_text(raw.data(), raw.size(), shown, sizeof shown);
  // Three lone bytes each grow from 1 byte to 4, adding 9; the valid 2-byte character is kept.
  EXPECT_EQ(full, raw.size() + 9);
  EXPECT_EQ(std::string(shown), "ASMT_SYS_CD value \"IRF-PAI\\xe9\xc3\xa9\\xe9\\xe9\"" + raw.substr(32));

  // Valid UTF-8 comes back as it is, and is measured as its own length.
  const std::string valid = "caf\xc3\xa9";
  // A NULL output with zero room only measures the result.
  EXPECT_EQ(rehabcmg_escaped_text(valid.data(), valid.size(), nullptr, 0), valid.size());
  EXPECT_EQ(rehabcmg_escaped_text(valid.data(), valid.size(), shown, sizeof shown), valid.size());
  EXPECT_EQ(std::string(shown), valid);
  // Only `length` bytes are read, and a small room is cut before a whole \xNN.
  EXPECT_EQ(rehabcmg_escaped_text("ab\xff\xff", 3, shown, 6), 6u);
  EXPECT_STREQ(shown, "ab");
  // A NULL input of length 0 writes an empty string and returns 0.
  EXPECT_EQ(rehabcmg_escaped_text(nullptr, 0, shown, sizeof shown), 0u);
  EXPECT_STREQ(shown, "");
}

}  // namespace
}  // namespace rehabcmg
