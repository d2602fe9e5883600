// Weighted motor and cognitive scoring and cmg_table_weighted, through the
// grouping routine (discharges before 2019-10-01).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <algorithm>
#include <string>

#include "src/grouper/classification/cmg_table_weighted.h"
#include "tests/support/grouping.h"

namespace rehabcmg {
namespace {

using testing::group;
using testing::Grouped;
using testing::RecordBuilder;

// Tenths of a point per level for each item in kMotorItems order. They sum to 120, so all items at
// 1 give 120 tenths (12.0) and all at 7 give 840 (84.0).
constexpr int kWeights[12] = {6, 2, 9, 2, 14, 12, 5, 2, 22, 14, 16, 16};

// Item codes 1 to 7 whose weighted sum is `tenths` (120 to 840), found by
// working back from the last item: reachable[i][s] says items i to 11 can add s
// tenths above their lowest level.
std::array<int, 12> motor_items_for(int tenths) {
  // Six levels above the lowest times the weight sum of 120.
  constexpr int kSpan = 720;
  // The table is built once, on the first call, and kept for all later calls.
  static const auto reachable = [] {
    std::array<std::array<bool, kSpan + 1>, 13> r{};
    // With no items left, only zero extra tenths can be made.
    r[12][0] = true;
    for (int i = 11; i >= 0; --i) {
      for (int s = 0; s <= kSpan; ++s) {
        for (int v = 0; v <= 6 && !r[i][s]; ++v) {
          const int rest = s - v * kWeights[i];
          // Sum s is reachable from item i if some level v leaves a remainder the items after i
          // can make.
          r[i][s] = rest >= 0 && r[i + 1][rest];
        }
      }
    }
    return r;
  }();
  int remaining = tenths - 120;
  // Not every sum can be made: 121 leaves 1 tenth, and no weight is 1, so it throws.
  if (remaining < 0 || remaining > kSpan || !reachable[0][remaining]) {
    throw std::runtime_error("motor score not reachable: " + std::to_string(tenths));
  }
  std::array<int, 12> items{};
  for (int i = 0; i < 12; ++i) {
    for (int v = 0; v <= 6; ++v) {
      const int rest = remaining - v * kWeights[i];
      // The smallest level is taken that still lets the later items make up the rest. Because
      // reachable[0] held, every item finds one; for 120 every item stays at level 1.
      if (rest >= 0 && reachable[i + 1][rest]) {
        items[i] = v + 1;
        remaining = rest;
        break;
      }
    }
  }
  return items;
}

// Zero-padded two-character code: 7 becomes "07".
std::string two(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// The 2015 dates fall before 2019-10-01, which keeps the record on the weighted path; the birth
// date is January 1 of 2015 minus `age`.
RecordBuilder weighted_record(const char* impairment, int age) {
  RecordBuilder b;
  b.set("ASMT_SYS_CD", "IRF-PAI").set("R6", std::to_string(2015 - age) + "0101");
  b.set("R12", "20150601").set("R40", "20150615").set("R21A", std::string("  ") + impairment);
  return b;
}

RecordBuilder scored(const char* impairment, int age, int motor_tenths, int cognitive) {
  RecordBuilder b = weighted_record(impairment, age);
  const std::array<int, 12> items = motor_items_for(motor_tenths);
  for (int i = 0; i < 12; ++i) b.set(testing::kMotorItems[i], two(items[i]));
  // Five cognitive items adding up to `cognitive` (5 to 35).
  int rest = cognitive;
  for (int i = 0; i < 5; ++i) {
    // Same front-loading as the motor items, capped at 7: cognitive 25 gives 7, 7, 7, 3 and 1.
    const int v = std::min(7, rest - (4 - i));
    b.set(testing::kCognitiveItems[i], two(v));
    rest -= v;
  }
  return b;
}

// Every item at its lowest level with the toilet-transfer weight of 14 counted twice gives 134
// tenths. In RIC 01 the CMG then splits between ages 84 and 85.
TEST(WeightedScoring, BlankItemsCountAsLowestLevels) {
  struct Case {
    int age;
    const char* result;
  } cases[] = {{85, "A0108"}, {140, "A0108"}, {84, "A0110"}, {0, "A0110"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    const Grouped g = group(weighted_record("01.1", c.age));
    ASSERT_EQ(g.code, 0);
    EXPECT_STREQ(g.out.motor_score, "13.4");  // every item 1, toilet transfer 2
    EXPECT_EQ(g.out.cognitive_score, 5);
    EXPECT_STREQ(g.out.result, c.result);
  }
}

TEST(WeightedScoring, ScoreTextHasOneDecimal) {
  struct Case {
    const char* label;
    const char* items[12];
    const char* text;
  } cases[] = {
      {"all 4", {"04", "04", "04", "04", "04", "04", "04", "04", "04", "04", "04", "04"}, "48.0"},
      {"all 7", {"07", "07", "07", "07", "07", "07", "07", "07", "07", "07", "07", "07"}, "84.0"},
      {"all 8", {"08", "08", "08", "08", "08", "08", "08", "08", "08", "08", "08", "08"}, "96.0"},
      {"one decimal", {"02", "01", "01", "01", "01", "01", "01", "01", "01", "01", "01", "01"}, "12.6"},
      {"single digits with a blank", {"4 ", " 4", "4", "04", "04", "04", "04", "04", "04", "04", "04", "04"}, "48.0"},
      {"a negative item lowers the score", {"-1", "01", "01", "01", "01", "01", "01", "01", "01", "01", "01", "01"}, "10.8"},
      {"half a point", {"02", "01", "02", "-1", "01", "-1", "01", "02", "-1", "-1", "01", "-1"}, ".5"},
      {"minus half a point", {"02", "01", "02", "-1", "01", "-1", "-1", "02", "-1", "-1", "01", "-1"}, "-.5"},
      {"largest", {"99", "99", "99", "99", "99", "99", "99", "99", "99", "99", "99", "99"}, "1188.0"},
      {"smallest", {"-9", "-9", "-9", "-9", "-9", "-9", "-9", "-9", "-9", "-9", "-9", "-9"}, "-108.0"},
  };
  // Cases show the text keeps one decimal and drops the leading zero below 1 (5 tenths prints
  // ".5"). Single digits with a blank read as 4, and negative and out-of-range levels are summed
  // as read: 99 on all items gives 11880 tenths.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordBuilder b = weighted_record("11", 70);
    for (int i = 0; i < 12; ++i) b.set(testing::kMotorItems[i], c.items[i]);
    const Grouped g = group(b);
    ASSERT_EQ(g.code, 0);
    EXPECT_STREQ(g.out.motor_score, c.text);
  }
}

TEST(WeightedScoring, CognitiveItemsRecodeZeroToOne) {
  RecordBuilder b = weighted_record("11", 70);
  const char* items[5] = {"00", "  ", "7", "-3", "10"};
  for (int i = 0; i < 5; ++i) b.set(testing::kCognitiveItems[i], items[i]);
  // Only 00 and blank are raised to 1; -3 and 10 are summed as read.
  EXPECT_EQ(group(b).out.cognitive_score, 1 + 1 + 7 - 3 + 10);
}

TEST(WeightedScoring, CmgBoundaries) {
  struct Case {
    const char* label;
    const char* impairment;
    int age;
    int motor;
    int cognitive;
    const char* cmg;
  } cases[] = {
      {"worked example, cognitive 25", "01.1", 70, 480, 25, "0102"},
      {"worked example, cognitive 15", "01.1", 70, 480, 15, "0103"},
      {"RIC 01 top", "01.1", 70, 840, 5, "0101"},
      {"RIC 01 age 84, 262", "01.1", 84, 262, 20, "0107"},
      {"RIC 01 age 84, 261", "01.1", 84, 261, 20, "0109"},
      {"RIC 01 age 84, 223", "01.1", 84, 223, 20, "0110"},
      {"RIC 01 age 90, 261", "01.1", 90, 261, 20, "0108"},
      {"RIC 02 600 cognitive 30", "02.21", 70, 600, 30, "0201"},
      {"RIC 02 600 cognitive 23", "02.21", 70, 600, 23, "0203"},
      {"RIC 02 500 cognitive 24", "02.22", 70, 500, 24, "0202"},
      {"RIC 02 442", "02.21", 70, 442, 24, "0204"},
      {"RIC 04 160 age 64", "04.210", 64, 160, 20, "0404"},
      {"RIC 04 160 age 63", "04.210", 63, 160, 20, "0405"},
      {"RIC 04 161", "04.210", 63, 161, 20, "0403"},
      {"RIC 08 300 age 84", "08.51", 84, 300, 20, "0803"},
      {"RIC 08 300 age 83", "08.51", 83, 300, 20, "0804"},
      {"RIC 21 low", "11", 70, 120, 20, "2101"},
      {"RIC 21 high", "11", 70, 840, 20, "2101"},
  };
  // Each pair straddles one motor, cognitive or age bound. For RIC 01 at age 84, 262 gives 0107,
  // 261 gives 0109 and 223 gives 0110, while at age 90, 261 gives 0108.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Grouped g = group(scored(c.impairment, c.age, c.motor, c.cognitive));
    ASSERT_EQ(g.code, 0);
    EXPECT_EQ(g.out.cognitive_score, c.cognitive);
    EXPECT_EQ(std::string(g.out.result).substr(1), c.cmg);
  }
}

TEST(WeightedScoring, ScoresOutsideEveryRowGive0000) {
  RecordBuilder high = weighted_record("01.1", 70);
  // All twelve items at 08 give 960 tenths, above RIC 01's top of 840.
  for (const char* item : testing::kMotorItems) high.set(item, "08");
  EXPECT_STREQ(group(high).out.result, "A0000");

  // Cognitive 45 is above every cognitive bound: rows with bounds fail, rows
  // without still match.
  for (int motor : {480, 600}) {
    SCOPED_TRACE(motor);
    RecordBuilder b = scored("01.1", 70, motor, 35);
    for (const char* item : testing::kCognitiveItems) b.set(item, "09");
    const Grouped g = group(b);
    EXPECT_EQ(g.out.cognitive_score, 45);
    // At 480 the RIC 01 rows carry cognitive bounds, so 45 fails all of them. At 600 a row with no
    // cognitive bound still matches.
    EXPECT_STREQ(g.out.result, motor == 480 ? "A0000" : "A0101");
  }
}

// Within each RIC the rows cover motor 120 to 840, cognitive 5 to 35 and age 0
// to 140 without overlap; spot the whole grid through the grouping routine.
TEST(WeightedScoring, EachRicCoversTheScoreGridOnce) {
  const char* impairment_of_ric[22] = {nullptr, "01.1", "02.21", "02.1", "04.210", "04.110",
                                       "03.1",  "08.11", "08.51", "08.9", "05.3",   "05.1",
                                       "06.2",  "06.1",  "09",    "10.1", "07.1",   "08.4",
                                       "14.1",  "03.4",  "12.1",  "11"};
  for (int ric = 1; ric <= 21; ++ric) {
    // Steps of 37 from 120 end at 823, crossing each motor band at a spread of points.
    for (int motor = 120; motor <= 840; motor += 37) {
      for (int cognitive : {5, 18, 19, 23, 24, 35}) {
        for (int age : {0, 63, 64, 83, 84, 85, 140}) {
          const Grouped g = group(scored(impairment_of_ric[ric], age, motor, cognitive));
          ASSERT_EQ(g.code, 0);
          const std::string cmg = std::string(g.out.result).substr(1);
          // Every point inside the grid must find a row, so a 0000 CMG here marks a gap in the
          // table.
          ASSERT_NE(cmg, "0000") << "RIC " << ric << " motor " << motor << " cognitive "
                                 << cognitive << " age " << age;
          EXPECT_EQ(std::stoi(cmg.substr(0, 2)), ric);
          int matches = 0;
          for (const auto& row : classification::cmg_table_weighted) {
            auto in = [](std::string_view lo, std::string_view hi, int v) {
              return lo[0] == ' ' || (std::stoi(std::string(lo)) <= v && v <= std::stoi(std::string(hi)));
            };
            // Weighted motor bounds are already in tenths, so motor is compared unscaled.
            if (std::stoi(std::string(row.ric)) == ric && in(row.motor_low, row.motor_high, motor) &&
                in(row.cognitive_low, row.cognitive_high, cognitive) && in(row.age_low, row.age_high, age)) {
              ++matches;
              EXPECT_EQ(row.cmg, cmg);
            }
          }
          EXPECT_EQ(matches, 1);
        }
      }
    }
  }
}

}  // namespace
}  // namespace rehabcmg
