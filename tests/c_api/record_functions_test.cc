// The exported CMG_400: outputs left by every outcome, the typical call, and
// the handling of NULL pointers and short records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/caller_buffers.h"
#include "tests/support/record_builder.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg {
namespace {

using testing::Buffers;
using testing::grouped_record;
using testing::RecordBuilder;
using testing::typical_record;

TEST(CMG400, TypicalCall) {
  Buffers out;
  ASSERT_EQ(out.record(typical_record().str().c_str()), REHABCMG_GROUPED);
  testing::expect_typical_outputs(out);
}

TEST(CMG400, OutputsLeftByEachOutcome) {
  struct Case {
    const char* label;
    RecordBuilder record;
    int32_t code;
    const char* result;
    const char* motor;
    int32_t cognitive;
    int32_t age;
    const char* version;
  } cases[] = {
      {"grouped, weighted era", grouped_record("20150615", "01.1"), 0, "A0110", "13.4", 5, 65, "2.70"},
      {"grouped, Section GG era", grouped_record("20191115", "01.1"), 0, "A0106", "25", 0, 69, "4.00"},
      {"identity", RecordBuilder(grouped_record("20191115", "01.1")).set("ASMT_SYS_CD", "irf-pai"),
       1, "     ", " 0.0", 0, 0, "4.00"},
      {"transaction type", RecordBuilder(grouped_record("20191115", "01.1")).set("TRANS_TYPE_CD", "3"),
       2, "     ", " 0.0", 0, 0, "4.00"},
      {"discharge too early", grouped_record("20100630", "01.1"), 3, "     ", " 0.0", 0, 0, "    "},
      {"incomplete birth date", RecordBuilder(grouped_record("20191115", "01.1")).set("R6", "2019    "),
       5, "     ", " 0.0", 0, 0, "4.00"},
      {"admission before birth", RecordBuilder(grouped_record("20191115", "01.1")).set("R6", "20191102"),
       6, "     ", " 0.0", 0, 0, "4.00"},
      {"age 141", RecordBuilder(grouped_record("20191115", "01.1")).set("R6", "18780101"),
       7, "     ", " 0.0", 0, 141, "4.00"},
      {"impairment group", grouped_record("20191115", "99.9"), 9, "     ", " 0.0", 0, 69, "4.00"},
      {"no band", grouped_record("20100931", "99.9"), 9, "     ", " 0.0", 0, 60, "    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Buffers out;
    EXPECT_EQ(out.record(c.record.str().c_str()), c.code);
    EXPECT_EQ(out.return_code, c.code);
    EXPECT_STREQ(out.result, c.result);
    EXPECT_STREQ(out.motor_score, c.motor);
    EXPECT_EQ(out.cognitive_score, c.cognitive);
    EXPECT_EQ(out.age, c.age);
    EXPECT_STREQ(out.grouper_version, c.version);
    EXPECT_STREQ(out.library_version, "4.00");
    // Texts are written with their NUL and nothing beyond.
    EXPECT_EQ(out.result[REHABCMG_RESULT_SIZE], '#');
    EXPECT_EQ(out.motor_score[std::strlen(c.motor) + 1], '#');
    EXPECT_EQ(out.grouper_version[REHABCMG_GROUPER_VERSION_SIZE], '#');
    EXPECT_EQ(out.library_version[REHABCMG_LIBRARY_VERSION_SIZE], '#');
  }
}

TEST(CMG400, EachCallStartsFromTheInitialValues) {
  Buffers out;
  ASSERT_EQ(out.record(typical_record().str().c_str()), REHABCMG_GROUPED);
  RecordBuilder failing = typical_record();
  failing.set("R21A", "  99");
  EXPECT_EQ(out.record(failing.str().c_str()), REHABCMG_IMPAIRMENT_GROUP_UNKNOWN);
  EXPECT_STREQ(out.result, "     ");
  EXPECT_STREQ(out.motor_score, " 0.0");
  EXPECT_EQ(out.cognitive_score, 0);
}

TEST(CMG400, NullOutputsAreSkipped) {
  const std::string record = typical_record().str();
  EXPECT_EQ(CMG_400(record.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            REHABCMG_GROUPED);
  char result[REHABCMG_RESULT_SIZE];
  int32_t age = 0;
  EXPECT_EQ(CMG_400(record.c_str(), result, nullptr, nullptr, nullptr, &age, nullptr, nullptr),
            REHABCMG_GROUPED);
  EXPECT_STREQ(result, "B0102");
  EXPECT_EQ(age, 69);
}

TEST(CMG400, NullRecordReadsAsBlank) {
  Buffers out;
  EXPECT_EQ(out.record(nullptr), REHABCMG_NOT_IRF_PAI);
  EXPECT_STREQ(out.grouper_version, "    ");
  EXPECT_STREQ(out.library_version, "4.00");
}

// A short record ends at its NUL: the positions after it read as blanks and no
// byte after it is read. The record here sits at the very end of a buffer.
TEST(CMG400, ShortRecordIsReadUpToItsEnd) {
  const std::string full = typical_record().str();
  const std::string prefix = full.substr(0, 1000);  // ends before R24K
  std::string buffer(prefix);
  Buffers out;
  // The discharge date (996-1003) cut: it reads 20191.
  EXPECT_EQ(out.record(buffer.c_str()), REHABCMG_DISCHARGE_TOO_EARLY);
  const std::string through_discharge = full.substr(0, 1004);
  EXPECT_EQ(out.record(through_discharge.c_str()), REHABCMG_GROUPED);
  EXPECT_STREQ(out.result, "B0106");  // Section GG items blank: 25 points
}

// The discharge date a summary counts: what grouping reads from R40, by the
// same rule, so that the rule set and the month never disagree.
TEST(RecordDischargeDate, IsWhatGroupingReads) {
  struct Case {
    const char* label;
    std::string record;
    int32_t date;
  } cases[] = {
      {"a date", typical_record().str(), 20191115},
      {"blank", RecordBuilder(typical_record()).set("R40", "        ").str(), 0},
      {"blanks before the digits", RecordBuilder(typical_record()).set("R40", " 2019111").str(), 2019111},
      {"digits up to a letter", RecordBuilder(typical_record()).set("R40", "2019x115").str(), 2019},
      {"cut before R40", typical_record().str().substr(0, 995), 0},
      {"cut inside R40", typical_record().str().substr(0, 1000), 20191},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rehabcmg_record_discharge_date(c.record.c_str()), c.date);
  }
  EXPECT_EQ(rehabcmg_record_discharge_date(nullptr), 0);
  // The rule set a summary counts it under is the one grouping gave.
  const std::string late = RecordBuilder(typical_record()).set("R40", "20100931").str();
  Buffers out;
  out.record(late.c_str());
  EXPECT_EQ(rehabcmg_record_discharge_date(late.c_str()), 20100931);
  EXPECT_STREQ(out.grouper_version, "    ");
}

}  // namespace
}  // namespace rehabcmg
