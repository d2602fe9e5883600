// Section GG motor scoring and cmg_table_gg, through the grouping routine
// (discharges from 2019-10-01).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "src/grouper/classification/cmg_table_gg.h"
#include "tests/support/grouping.h"

namespace rehabcmg {
namespace {

using testing::group;
using testing::Grouped;
using testing::kSectionGgItems;
using testing::RecordBuilder;

// R6 is set to January 1 of 2020 minus `age`, so against the June 2020 dates in R12 and R40 the
// grouped age equals `age`. The two blanks put the impairment group at position 722, where the
// code is read.
RecordBuilder gg_record(const char* impairment, int age) {
  RecordBuilder b;
  b.set("ASMT_SYS_CD", "IRF-PAI").set("R6", std::to_string(2020 - age) + "0101");
  b.set("R12", "20200601").set("R40", "20200615").set("R21A", std::string("  ") + impairment);
  return b;
}

// Items that add up to `score` (18 to 104): H0350 "4" and H0400 "3" count 1
// each, and the sixteen items share the rest, each 1 to 6.
RecordBuilder scored(const char* impairment, int age, int score) {
  RecordBuilder b = gg_record(impairment, age);
  b.set("H0350", "4").set("H0400", "3");
  int rest = score - 2;
  for (int i = 0; i < 16; ++i) {
    // Each item takes up to 6 but leaves at least 1 for every item after it: for score 30, rest 28
    // gives 6, 6 and 3, then thirteen items of 1.
    const int v = std::min(6, rest - (15 - i));
    // The "0" prefix writes each level as a two-character code, 01 to 06.
    b.set(kSectionGgItems[i], "0" + std::to_string(v));
    rest -= v;
  }
  return b;
}

// The ages sit on either side of 85 and at the extremes 0 and 140, so the test pins RIC 01's age
// split at score 25 to fall between 84 and 85.
TEST(SectionGgScoring, BlankItemsCountAsLowestLevels) {
  struct Case {
    int age;
    const char* result;
  } cases[] = {{85, "A0105"}, {140, "A0105"}, {84, "A0106"}, {0, "A0106"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    const Grouped g = group(gg_record("01.1", c.age));
    ASSERT_EQ(g.code, 0);
    EXPECT_STREQ(g.out.motor_score, "25");  // 15 x 1, walk 10 feet 2, H0350 4, H0400 4
    EXPECT_EQ(g.out.cognitive_score, 0);
    EXPECT_STREQ(g.out.result, c.result);
  }
}

// Every item set to 1 except the one under test, H0350 "4" and H0400 "3"
// (1 each): the score is 17 plus what the item counts.
TEST(SectionGgScoring, ItemRecodes) {
  struct Case {
    const char* item;
    const char* code;
    int counts;
  } cases[] = {
      {"GG0130A1", "88", 1}, {"GG0130A1", "07", 1}, {"GG0130A1", "09", 1}, {"GG0130A1", "10", 1},
      {"GG0130A1", "  ", 1}, {"GG0130A1", "7 ", 1}, {"GG0130A1", "08", 8}, {"GG0130A1", "06", 6},
      {"GG0130A1", "-1", -1}, {"GG0130A1", "99", 99}, {"GG0170M1", "88", 1},
      {"GG0170F1", "88", 2}, {"GG0170F1", "07", 2}, {"GG0170F1", "09", 2}, {"GG0170F1", "10", 2},
      {"GG0170F1", "  ", 2}, {"GG0170F1", "05", 5},
  };
  // Codes 07, 09, 10, 88, blank and "7 " count as 1 for GG0130A1 and GG0170M1 but as 2 for
  // GG0170F1. Other codes, even 08, 99 or -1, count at their own value.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.code);
    RecordBuilder b = gg_record("11", 70);
    for (const char* item : kSectionGgItems) b.set(item, "01");
    b.set("H0350", "4").set("H0400", "3").set(c.item, c.code);
    EXPECT_EQ(std::stoi(group(b).out.motor_score), 17 + c.counts);
  }
}

TEST(SectionGgScoring, ContinenceRecodes) {
  struct Case {
    const char* item;
    const char* code;
    int counts;
  } cases[] = {
      {"H0350", "0", 4}, {"H0350", "1", 4}, {"H0350", "5", 4}, {"H0350", "4", 1},
      {"H0350", "9", 1}, {"H0350", "2", 3}, {"H0350", "3", 2}, {"H0350", "6", 6},
      {"H0350", "8", 8}, {"H0350", " ", 4}, {"H0350", "-", 4},
      {"H0400", "0", 4}, {"H0400", "1", 3}, {"H0400", "2", 2}, {"H0400", "3", 1},
      {"H0400", "9", 2}, {"H0400", "4", 4}, {"H0400", "8", 8}, {"H0400", " ", 4},
  };
  // The sixteen items give 16 and the other continence item counts 1. H0350 maps 0, 1, 5, blank
  // and "-" to 4, 4 and 9 to 1, 2 to 3 and 3 to 2. H0400 maps 0 to 4, 1 to 3, 3 to 1 and 9 to 2.
  // Unlisted codes such as 6 or 8 keep their value.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " '" + c.code + "'");
    RecordBuilder b = gg_record("11", 70);
    for (const char* item : kSectionGgItems) b.set(item, "01");
    b.set("H0350", "4").set("H0400", "3").set(c.item, c.code);
    EXPECT_EQ(std::stoi(group(b).out.motor_score), 16 + 1 + c.counts);
  }
}

// All items at 03 give 48, and H0350 "0" counts 4 while H0400 "1" counts 3, for 55. All at 06 with
// both continence items at 4 reaches 96 + 8 = 104. All at 08 gives 128 + 8 = 136, which no row
// holds.
TEST(SectionGgScoring, WorkedExampleAndExtremes) {
  struct Case {
    const char* label;
    const char* items;  // all sixteen items
    const char* h0350;
    const char* h0400;
    const char* motor;
    const char* result;
  } cases[] = {
      {"worked example", "03", "0", "1", "55", "A0103"},
      {"highest recoded score", "06", "0", "0", "104", "A0101"},
      {"above every row", "08", "0", "0", "136", "A0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordBuilder b = gg_record("01.1", 70);
    for (const char* item : kSectionGgItems) b.set(item, c.items);
    b.set("H0350", c.h0350).set("H0400", c.h0400);
    const Grouped g = group(b);
    ASSERT_EQ(g.code, 0);
    EXPECT_STREQ(g.out.motor_score, c.motor);
    EXPECT_STREQ(g.out.result, c.result);
    EXPECT_EQ(g.out.cognitive_score, 0);
  }
}

TEST(SectionGgScoring, CmgBoundaries) {
  struct Case {
    const char* label;
    const char* impairment;
    int age;
    int score;
    const char* cmg;
  } cases[] = {
      {"RIC 04, 31 at 61", "04.210", 61, 31, "0404"},
      {"RIC 04, 31 at 62", "04.210", 62, 31, "0406"},
      {"RIC 04, 24 at 62", "04.210", 62, 24, "0407"},
      {"RIC 04, 32 at 20", "04.210", 20, 32, "0405"},
      {"RIC 04, 32 at 90", "04.210", 90, 32, "0405"},
      {"RIC 01, 72", "01.1", 70, 72, "0102"},
      {"RIC 01, 73", "01.1", 70, 73, "0101"},
      {"RIC 01, 70", "01.1", 69, 70, "0102"},
      {"RIC 21, 52", "11", 70, 52, "2102"},
      {"RIC 21, 53", "11", 70, 53, "2101"},
  };
  // Each pair straddles one bound. For RIC 04 at 31 the CMG changes between ages 61 and 62, while
  // 32 gives 0405 at any age. RIC 01 splits between 72 and 73, and RIC 21 between 52 and 53.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Grouped g = group(scored(c.impairment, c.age, c.score));
    ASSERT_EQ(g.code, 0);
    EXPECT_EQ(g.out.motor_score, std::to_string(c.score));
    // substr(1) drops the tier letter, so only the four-digit CMG is compared.
    EXPECT_EQ(std::string(g.out.result).substr(1), c.cmg);
  }
}

TEST(SectionGgScoring, NegativeAgeMatchesNeitherAgeRow) {
  RecordBuilder b = scored("01.1", 0, 30);
  b.set("R6", "2021 5  ");  // later year with a partial month: age -2 passes screening
  const Grouped g = group(b);
  ASSERT_EQ(g.code, 0);
  EXPECT_LT(g.out.age, 0);
  // A negative age falls below the low bound of every age range, so no row matches and the CMG
  // reads 0000.
  EXPECT_STREQ(g.out.result, "A0000");
}

// Within each RIC the rows cover every score from 18 to 104 at every age from
// 0 to 140 exactly once.
TEST(SectionGgScoring, EachRicCoversEveryScoreAndAgeOnce) {
  // Indexed by RIC, with slot 0 unused; each entry is an impairment group that find_ric maps to
  // that RIC.
  const char* impairment_of_ric[22] = {nullptr, "01.1", "02.21", "02.1", "04.210", "04.110",
                                       "03.1",  "08.11", "08.51", "08.9", "05.3",   "05.1",
                                       "06.2",  "06.1",  "09",    "10.1", "07.1",   "08.4",
                                       "14.1",  "03.4",  "12.1",  "11"};
  for (int ric = 1; ric <= 21; ++ric) {
    for (int score = 18; score <= 104; ++score) {
      // The ages sit on each side of age bounds, plus the extremes 0 and 140.
      for (int age : {0, 61, 62, 64, 65, 74, 75, 77, 78, 79, 84, 85, 140}) {
        const Grouped g = group(scored(impairment_of_ric[ric], age, score));
        ASSERT_EQ(g.code, 0);
        const std::string cmg = std::string(g.out.result).substr(1);
        int matches = 0;
        for (const auto& row : classification::cmg_table_gg) {
          // A lower bound beginning with a blank means the row sets no limit on that value.
          auto in = [](std::string_view lo, std::string_view hi, int v) {
            return lo[0] == ' ' || (std::stoi(std::string(lo)) <= v && v <= std::stoi(std::string(hi)));
          };
          // Motor bounds in cmg_table_gg are in tenths, so score 25 is compared as 250.
          if (std::stoi(std::string(row.ric)) == ric && in(row.motor_low, row.motor_high, score * 10) &&
              in(row.age_low, row.age_high, age)) {
            ++matches;
            EXPECT_EQ(row.cmg, cmg) << "RIC " << ric << " score " << score << " age " << age;
          }
        }
        // Exactly one matching row shows the RIC's rows leave no gap and no overlap at this score
        // and age.
        ASSERT_EQ(matches, 1) << "RIC " << ric << " score " << score << " age " << age;
      }
    }
  }
}

}  // namespace
}  // namespace rehabcmg
