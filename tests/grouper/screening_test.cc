// Date bands, the screening checks in their order, and the age at admission,
// seen through the grouping routine's outputs.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/grouping.h"

namespace rehabcmg {
namespace {

using testing::group;
using testing::Grouped;
using testing::RecordBuilder;

// Returns the builder so a test can overwrite fields or raw positions before grouping; no
// transaction type is set here.
RecordBuilder screened(const char* birth, const char* admission, const char* discharge) {
  RecordBuilder b;
  b.set("ASMT_SYS_CD", "IRF-PAI").set("R6", birth).set("R12", admission).set("R40", discharge);
  b.set("R21A", "  01.1");
  return b;
}

// The discharge value alone picks the band, compared as a number: "20100931" is no calendar date,
// but it lies between 2.40's end 20100930 and 2.50's start 20101001, so it finds no band (version
// four blanks) yet still groups with code 0. Only a value below the first band, or a blank or
// partly blank one, ends with code 3.
TEST(DateBands, DischargeValueChoosesTheRuleSet) {
  struct Case {
    const char* discharge;
    const char* version;  // four blanks for no band
    std::int32_t code;
  } cases[] = {
      {"20100630", "    ", 3}, {"20100701", "2.40", 0}, {"20100930", "2.40", 0},
      {"20100931", "    ", 0}, {"20101000", "    ", 0}, {"20101001", "2.50", 0},
      {"20110930", "2.50", 0}, {"20111001", "2.60", 0}, {"20140930", "2.60", 0},
      {"20141001", "2.70", 0}, {"20150930", "2.70", 0}, {"20151001", "2.82", 0},
      {"20160930", "2.82", 0}, {"20161001", "2.90", 0}, {"20171001", "3.00", 0},
      {"20181001", "3.10", 0}, {"20190930", "3.10", 0}, {"20190931", "    ", 0},
      {"20191001", "4.00", 0}, {"99991231", "4.00", 0}, {"        ", "    ", 3},
      {"2019 015", "    ", 3},  // reads 2019
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discharge);
    // Birth and admission stay fixed and pass every later check, so only the discharge value
    // changes the outcome.
    const Grouped g = group(screened("19500302", "20100701", c.discharge));
    EXPECT_EQ(g.code, c.code);
    EXPECT_STREQ(g.out.grouper_version, c.version);
    // The library version reads "4.00" whatever band the discharge falls in, and also when no band
    // is found.
    EXPECT_STREQ(g.out.library_version, "4.00");
  }
}

// A discharge in no band is still grouped: with every item blank the motor score comes out as the
// weighted "13.4" and the result begins with tier letter 'A'.
TEST(DateBands, DischargeBetweenBandsIsGroupedInTheWeightedEra) {
  const Grouped g = group(screened("19500302", "20100901", "20100931"));
  ASSERT_EQ(g.code, 0);
  EXPECT_STREQ(g.out.grouper_version, "    ");
  EXPECT_STREQ(g.out.motor_score, "13.4");  // all items blank: weighted score
  EXPECT_EQ(g.out.cognitive_score, 5);
  EXPECT_EQ(g.out.result[0], 'A');
}

// Spaces anywhere in positions 1 to 10 are dropped before comparing, but letter case counts, a tab
// is not dropped, and extra or missing characters fail with code 1.
TEST(Screening, IdentityIgnoresBlanksButNotCase) {
  struct Case {
    const char* identity;  // positions 1 to 10
    std::int32_t code;
  } cases[] = {
      {"IRF-PAI", 0},    {"   IRF-PAI", 0}, {"IRF - PAI ", 0}, {"I R F-PAI", 0},
      {"irf-pai", 1},    {"          ", 1}, {"IRF-PAI-X", 1}, {"IRF-PA", 1},
      {"IRF\tPAI", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    RecordBuilder b = screened("19500302", "20191101", "20191115");
    // Blanking all ten positions first keeps a shorter identity from leaving characters of the
    // builder's "IRF-PAI" behind it.
    b.put(1, "          ").put(1, c.identity);
    EXPECT_EQ(group(b).code, c.code);
  }
}

// Each record fails several checks; the first in order decides.
TEST(Screening, ChecksRunInOrder) {
  // Each case fails its own check and every later one, so the code shows which check runs first:
  // identity 1, transaction type 3 gives 2, discharge band 3, birth date 5, date order 6, age 7,
  // impairment group 9.
  struct Case {
    const char* label;
    const char* identity;
    const char* transaction;
    const char* birth;
    const char* admission;
    const char* discharge;
    const char* impairment;
    std::int32_t code;
  } cases[] = {
      {"identity before transaction type", "IRF-PAJ", "3", "2019    ", "20190101", "20000101", "  99", 1},
      {"transaction type 3", "IRF-PAI", "3", "2019    ", "20190101", "20000101", "  99", 2},
      {"other transaction types pass", "IRF-PAI", "X", "19500302", "20191101", "20191115", "  01.1", 0},
      {"discharge before birth-date check", "IRF-PAI", "1", "2019    ", "20190101", "20100630", "  99", 3},
      {"incomplete birth date in the admission year", "IRF-PAI", "1", "2019    ", "20190101", "20191115", "  99", 5},
      {"admission before birth", "IRF-PAI", "1", "20190302", "20190301", "20191115", "  99", 6},
      {"age above 140", "IRF-PAI", "1", "18780101", "20191101", "20191115", "  99", 7},
      {"impairment group last", "IRF-PAI", "1", "19500302", "20191101", "20191115", "  99", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordBuilder b;
    b.set("ASMT_SYS_CD", c.identity).set("TRANS_TYPE_CD", c.transaction).set("R6", c.birth);
    b.set("R12", c.admission).set("R40", c.discharge).set("R21A", c.impairment);
    EXPECT_EQ(group(b).code, c.code);
  }
}

// A birth date missing month and day defaults to 15 June: "1950    " with admission 20190614 gives
// 68 and with 20190615 gives 69. A missing month alone becomes 06, a missing day alone 15.
TEST(Screening, BirthDateDefaultsAndAge) {
  struct Case {
    const char* label;
    const char* birth;
    const char* admission;
    std::int32_t code;
    std::int32_t age;
  } cases[] = {
      {"ordinary", "19500302", "20191101", 0, 69},
      {"day before birthday", "19500302", "20190301", 0, 68},
      {"on birthday", "19500302", "20190302", 0, 69},
      {"year only: mid-June, before", "1950    ", "20190614", 0, 68},
      {"year only: mid-June, on", "1950    ", "20190615", 0, 69},
      {"year only, admitted the next year", "2019    ", "20200110", 0, 0},
      {"month only missing", "1950  20", "20190619", 0, 68},  // completed to 19500620
      {"day only missing", "195007  ", "20190715", 0, 69},   // completed to 19500715
      {"one blank in the month is kept", "1950 7  ", "20190101", 0, 68},
      {"age 140 passes", "18790101", "20190101", 0, 140},
      {"age 141 ends with 7", "18780101", "20190101", 7, 141},
      {"blank birth date: year 0, code 7 with the age", "        ", "20190101", 7, 2018},
      // The birth year reads alone when its fifth character is blank, so a later
      // year still passes the date order and gives a negative age.
      {"later birth year with a partial month", "2021 5  ", "20200110", 0, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Discharge 20191115 keeps every case in the 4.00 band; the age is reported even when the
    // record ends with code 7.
    const Grouped g = group(screened(c.birth, c.admission, "20191115"));
    EXPECT_EQ(g.code, c.code);
    EXPECT_EQ(g.out.age, c.age);
  }
}

TEST(Screening, BlankBirthAndAdmissionDatesEndWithCode5) {
  // Both dates blank stop at the birth-date check, code 5, before the date order or age is tested.
  EXPECT_EQ(group(screened("        ", "        ", "20191115")).code, 5);
}

}  // namespace
}  // namespace rehabcmg
