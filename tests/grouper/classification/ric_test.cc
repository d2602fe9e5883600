#include "src/grouper/classification/ric.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/grouper/classification/ric_table.h"
#include "tests/support/grouping.h"

namespace rehabcmg::classification {
namespace {

// Positions 720 to 728 of the record, as the grouper extracts them.
bool lookup(const char* positions_720_to_728, Ric& ric) {
  char field[10];
  std::memset(field, ' ', 9);
  std::memcpy(field, positions_720_to_728, std::strlen(positions_720_to_728));
  field[9] = '\0';
  return find_ric(field, ric);
}

TEST(FindRic, CodeComesFromPositions722To728WithoutBlanks) {
  struct Case {
    const char* positions;  // starting at position 720
    const char* ric;        // nullptr: not in the table
  } cases[] = {
      {"  01.1   ", "01"},  {"XX05.1", "11"},    {"0005.1", "11"},     {"  05 .1", "11"},
      {"  0 5.  1", "11"},  {"01.1", nullptr},   {"         ", nullptr}, {"  04.221", nullptr},
      {"  9", nullptr},     {"  09", "14"},      {"  11", "21"},        {"  08.9", "09"},
      {"  04.2211", "04"},  {"  04.1222", "05"}, {"  02.1", "03"},      {"  02.22", "02"},
      {"  03.4", "19"},     {"  08.4", "17"},    {"  14.9", "17"},      {"  17.9", "20"},
      {"  01.1x", nullptr}, {"  01.10", nullptr}, {"  \t01.1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.positions);
    Ric ric{};
    const bool found = lookup(c.positions, ric);
    ASSERT_EQ(found, c.ric != nullptr);
    if (found) {
      EXPECT_STREQ(ric.RIC_Code, c.ric);
      EXPECT_EQ(ric.number, std::stoi(c.ric));
    }
  }
}

// A seven-character code needs position 728, which the R21A element does not
// reach: written at 722 it fits; one place later it is cut.
TEST(FindRic, SevenCharacterCodesNeedPosition728) {
  Ric ric{};
  EXPECT_TRUE(lookup("  04.2211", ric));
  EXPECT_FALSE(lookup("   04.2211", ric));
}

TEST(FindRic, EveryTableRowIsFoundAndEveryRicOccurs) {
  bool seen[22] = {};
  int previous = 0;
  for (const RicRow& row : ric_table) {
    SCOPED_TRACE(std::string(row.impairment_group));
    const std::string positions = "  " + std::string(row.impairment_group);
    Ric ric{};
    ASSERT_TRUE(lookup(positions.c_str(), ric));
    EXPECT_EQ(std::string(ric.RIC_Code), row.ric);
    EXPECT_GE(ric.number, previous);  // rows grouped by RIC in ascending order
    previous = ric.number;
    seen[ric.number] = true;
  }
  for (int r = 1; r <= 21; ++r) EXPECT_TRUE(seen[r]) << "RIC " << r;
}

TEST(FindRic, UnknownGroupEndsTheCallWithCode9AndKeepsTheAge) {
  const testing::Grouped g = testing::group(testing::grouped_record("20191115", "04.221"));
  EXPECT_EQ(g.code, 9);
  EXPECT_EQ(g.out.return_code, 9);
  EXPECT_EQ(g.out.age, 69);
  EXPECT_STREQ(g.out.result, "     ");
  EXPECT_STREQ(g.out.motor_score, " 0.0");
}

}  // namespace
}  // namespace rehabcmg::classification
