/*
 * Checks the record helpers the grouper reads fields with, and how grouping treats records of odd
 * lengths. Positions passed to field_get and field_put count from 1, so position 657 is index 656
 * of the text. Reads past the text's end come back as blanks. leading_integer parses numbers out
 * of field text, and strip_blanks closes up codes in place. record_from_c_string fixes how much of
 * a caller's C string counts as the record.
 */
#include "src/grouper/record.h"

#include <gtest/gtest.h>

#include <string>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/grouping.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg {
namespace {

// Cases show that C white space is skipped, at most one sign is read, and reading stops at the
// first non-digit; text with no digits gives 0, and values beyond 32 bits are clamped to INT32_MAX
// or INT32_MIN.
TEST(LeadingInteger, ReadsSignAndDigitsAfterWhiteSpace) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"5 ", 5},          {" 5", 5},          {"  ", 0},        {"", 0},
      {"-9", -9},         {"+7", 7},          {"07", 7},        {"2019 015", 2019},
      {"\t\n\v\f\r12", 12}, {"- 5", 0},       {"+-5", 0},       {"ab12", 0},
      {"12ab", 12},       {"\x85" "12", 0},   {"99999999", 99999999},
      {"99999999999999999999", INT32_MAX},    {"-99999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leading_integer(c.text), c.value);
  }
}

TEST(FieldGet, CopiesTheFieldAndTerminatesIt) {
  std::string record(REHABCMG_RECORD_LENGTH, ' ');
  record.replace(656, 8, "19500302");
  char birth[9];
  // The buffer needs length plus one characters, because field_get writes a terminator after the
  // copied field.
  field_get(RecordView{record}, birth, 657, 8);
  EXPECT_STREQ(birth, "19500302");

  char blank[9];
  field_get(RecordView{record}, blank, 688, 8);
  EXPECT_STREQ(blank, "        ");
}

TEST(FieldGet, PositionsPastTheEndReadAsBlanks) {
  const std::string record = "IRF-PAI   1";  // 11 characters
  char text[11];
  // "IRF-PAI   1" holds blanks at positions 8 to 10 and the 1 at position 11, so a 10-character
  // read from 8 gives those four characters and six blanks of padding.
  field_get(RecordView{record}, text, 8, 10);
  EXPECT_STREQ(text, "   1      ");
  field_get(RecordView{record}, text, 1000, 10);
  EXPECT_STREQ(text, "          ");
  field_get(RecordView{}, text, 1, 10);
  EXPECT_STREQ(text, "          ");
}

TEST(FieldPut, WritesOnlyTheValuesCharacters) {
  std::string record(REHABCMG_RECORD_LENGTH, '#');
  field_put(record.data(), "53", 882, 2);
  EXPECT_EQ(record.substr(880, 4), "#53#");
  // field_put writes no padding or terminator: a one-character "5" at 882 leaves the 3 at 883 as
  // it was.
  field_put(record.data(), "5", 882, 1);
  EXPECT_EQ(record.substr(880, 4), "#53#");
  field_put(record.data(), "7", 883, 1);
  EXPECT_EQ(record.substr(880, 4), "#57#");
}

// strip_blanks removes spaces in place and stops at the first NUL, so the characters after it in
// `ended` are never looked at.
TEST(StripBlanks, ClosesUpTheCode) {
  struct Case {
    const char* field;  // 8 characters
    const char* code;
  } cases[] = {
      {"J38.01  ", "J38.01"}, {" J3 8.01", "J38.01"}, {"        ", ""},
      {"B20.^^^^", "B20.^^^^"}, {"  478.31", "478.31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    char code[9] = {};
    std::string(c.field).copy(code, 8);
    strip_blanks(code);
    EXPECT_STREQ(code, c.code);
  }
  char ended[9] = {'A', ' ', 'B', '\0', 'C', 'D', 'E', 'F', '\0'};
  strip_blanks(ended);
  EXPECT_STREQ(ended, "AB");
}

// A record is a C string: where it ends at or before position 1615 the rest
// reads as blanks, and nothing after position 1615 is looked at.
TEST(RecordLength, ShortRecordsReadAsBlankPaddedAndTailIsIgnored) {
  using testing::group;
  // The typical assessment without its comorbidity: tier A.
  testing::RecordBuilder full = testing::typical_record().set("R24A", "        ");
  const testing::Grouped reference = group(full);
  ASSERT_EQ(reference.code, 0);
  ASSERT_STREQ(reference.out.result, "A0102");

  // Anything after position 1615 changes nothing.
  std::string longer = full.str() + std::string(2000, '9');
  EXPECT_STREQ(group(longer).out.result, "A0102");

  // Cut before H0400 (position 1615): H0400 reads blank (4 instead of 3), score 71.
  const std::string cut = full.str().substr(0, 1614);
  const testing::Grouped shorter = group(cut);
  EXPECT_EQ(shorter.code, 0);
  EXPECT_STREQ(shorter.out.motor_score, "71");

  // Cut through the identity: code 1, as for a blank record.
  EXPECT_EQ(group(full.str().substr(0, 5)).code, 1);
  EXPECT_EQ(group(std::string()).code, 1);
}

TEST(RecordLength, CStringEndsAtItsFirstNul) {
  std::string record(REHABCMG_RECORD_LENGTH, ' ');
  record.replace(0, 7, "IRF-PAI");
  record[100] = '\0';
  EXPECT_EQ(record_from_c_string(record.c_str()).text.size(), 100u);
  std::string longer(3000, 'x');
  // A 3000-character string is cut to REHABCMG_RECORD_LENGTH, and a null pointer gives an empty
  // record.
  EXPECT_EQ(record_from_c_string(longer.c_str()).text.size(), std::size_t{REHABCMG_RECORD_LENGTH});
  EXPECT_EQ(record_from_c_string(nullptr).text.size(), 0u);
}

}  // namespace
}  // namespace rehabcmg
