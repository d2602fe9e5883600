#include "cli/row_format.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/grouping.h"

namespace rehabcmg::cli {
namespace {

using testing::group;
using testing::grouped_record;

std::string row(Format format, bool explain, const RowInput& input) {
  std::string text;
  append_row(text, format, explain, input);
  return text;
}

TEST(RowFormat, CsvRowsForGroupedAndFailedRecords) {
  const testing::Grouped grouped = group(grouped_record("20191115", "01.1").set("R24A", "J38.01^^"));
  EXPECT_EQ(row(Format::csv, false, {"a.txt", 3, grouped.code, &grouped.out, nullptr, ""}),
            "a.txt,3,0,B0106,B,0106,25,0,69,4.00,4.00,\n");

  const testing::Grouped failed = group(grouped_record("20191115", "99"));
  EXPECT_EQ(row(Format::csv, false, {"a.txt", 4, failed.code, &failed.out, nullptr, "short record"}),
            "a.txt,4,9,,,,0.0,0,69,4.00,4.00,impairment group not in the RIC table; short record\n");

  // An unusable XML document has no outputs at all.
  EXPECT_EQ(row(Format::csv, false, {"b.xml", 1, 99, nullptr, nullptr, "XML_ERROR_EMPTY_DOCUMENT"}),
            "b.xml,1,99,,,,,,,,,XML document could not be parsed or loaded or has no ASSESSMENT element; XML_ERROR_EMPTY_DOCUMENT\n");
}

TEST(RowFormat, MessagesForGroupsWithoutCmgRowOrBand) {
  testing::RecordBuilder high = grouped_record("20191115", "01.1");
  for (const char* item : testing::kSectionGgItems) high.set(item, "08");
  const testing::Grouped no_row = group(high);
  EXPECT_NE(row(Format::csv, false, {"a", 1, 0, &no_row.out, nullptr, ""}).find("no CMG row matches"),
            std::string::npos);
  const testing::Grouped no_band = group(grouped_record("20100931", "01.1"));
  EXPECT_NE(row(Format::csv, false, {"a", 1, 0, &no_band.out, nullptr, ""}).find("no rule-set band"),
            std::string::npos);
}

// The message of a record line speaks of a NUL byte that ends the record
// before the line does, of a record shorter than the grouper reads and of a
// line longer than the record, after what the return code says.
TEST(RowFormat, RecordLineMessagesForNulBytesShortRecordsAndLongLines) {
  const testing::Grouped grouped = group(grouped_record("20191115", "01.1").set("R24A", "J38.01^^"));
  const testing::Grouped failed = group(grouped_record("20191115", "99"));
  const std::string nul_51 = "NUL byte at position 51 ends the record";
  const std::string short_50 = "short record: 50 of 1615 characters (the rest read as blank)";
  struct Case {
    const testing::Grouped* grouped;
    RecordLine line;
    std::string message;
  } cases[] = {
      {&grouped, {1615, 1615, 1615}, ""},
      {&grouped, {1616, 1616, 1616}, "line of 1616 characters; positions after 1615 not read"},
      {&grouped, {4000, 4000, 4000}, "line of 4000 characters; positions after 1615 not read"},
      // A line cut in memory still counts all its characters.
      {&grouped, {65536, 65536, 3001615}, "line of 3001615 characters; positions after 1615 not read"},
      {&grouped, {1614, 1614, 1614}, "short record: 1614 of 1615 characters (the rest read as blank)"},
      {&grouped, {0, 0, 0}, "short record: 0 of 1615 characters (the rest read as blank)"},
      {&grouped, {4000, 1615, 4000},
       "NUL byte at position 1616 ends the record; line of 4000 characters; positions after 1615 not read"},
      {&grouped, {1615, 50, 1615}, nul_51 + "; " + short_50},
      {&failed, {50, 50, 50}, "impairment group not in the RIC table; " + short_50},
      {&failed, {1615, 50, 1615}, "impairment group not in the RIC table; " + nul_51 + "; " + short_50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line.length) + " " + std::to_string(c.line.record_length) + " " +
                 std::to_string(c.line.full_length));
    const std::string text =
        row(Format::csv, false, {"a", 1, c.grouped->code, &c.grouped->out, nullptr, "", c.line});
    const std::string message = text.substr(text.rfind("4.00,") + 5);
    EXPECT_EQ(message, c.message + "\n");
  }
}

// A file name or parser message in another encoding, or cut inside a
// character, still gives valid UTF-8: each byte that starts no valid
// character becomes U+FFFD, in both formats; valid characters stay.
TEST(RowFormat, TextIsValidUtf8WhateverTheBytes) {
  const std::string fffd = "\xef\xbf\xbd";
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"valid two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"Latin-1 byte", "caf\xe9.txt", "caf" + fffd + ".txt"},
      {"stray continuation bytes", "a\x80\xbf" "b", "a" + fffd + fffd + "b"},
      {"overlong slash", "\xc0\xaf", fffd + fffd},
      {"overlong three-byte form", "\xe0\x80\xaf", fffd + fffd + fffd},
      {"surrogate", "\xed\xa0\x80", fffd + fffd + fffd},
      {"past U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"character cut at the end", "ab\xe2\x82", "ab" + fffd + fffd},
      {"character cut by ASCII", "\xe2\x82z", fffd + fffd + "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = row(Format::csv, false, {c.bytes, 1, 99, nullptr, nullptr, c.bytes});
    EXPECT_EQ(csv.substr(0, csv.find(",1,99,")), c.text);
    EXPECT_EQ(csv.substr(csv.rfind("; ") + 2), c.text + "\n");
    const std::string json = row(Format::jsonl, false, {c.bytes, 1, 99, nullptr, nullptr, c.bytes});
    EXPECT_EQ(json.substr(0, json.find(",\"line\"")), "{\"source\":\"" + c.text + "\"");
    EXPECT_EQ(json.substr(json.rfind("; ") + 2), c.text + "\"}\n");
  }
}

// A text cut to a fixed size loses the incomplete character at its end, and
// only that.
TEST(RowFormat, CutCharacterIsDropped) {
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"ab\xc3\xa9", "ab\xc3\xa9"},
      {"ab\xc3", "ab"},
      {"ab\xe2\x82\xac", "ab\xe2\x82\xac"},
      {"ab\xe2\x82", "ab"},
      {"ab\xe2", "ab"},
      {"ab\xf0\x9f\x98", "ab"},
      {"ab\xf0\x9f\x98\x80", "ab\xf0\x9f\x98\x80"},
      {"\x80\x80", "\x80\x80"},  // not a cut: left for the replacement
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(without_cut_character(c.text), c.kept);
  }
}

TEST(RowFormat, CsvQuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* source;
    const char* field;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"a,b.txt", "\"a,b.txt\""},
      {"say \"hi\".txt", "\"say \"\"hi\"\".txt\""},
      {"two\nlines", "\"two\nlines\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string text = row(Format::csv, false, {c.source, 1, 99, nullptr, nullptr, ""});
    EXPECT_EQ(text.substr(0, text.find(",1,99,")), c.field);
  }
}

TEST(RowFormat, JsonLinesEscapeAndUseNullForMissingNumbers) {
  const std::string text =
      row(Format::jsonl, false, {"a\"b\\c\x01.xml", 1, 99, nullptr, nullptr, "bad\tline"});
  EXPECT_EQ(text,
            "{\"source\":\"a\\\"b\\\\c\\u0001.xml\",\"line\":1,\"return_code\":99,\"result\":\"\","
            "\"tier\":\"\",\"cmg\":\"\",\"motor_score\":\"\",\"cognitive_score\":null,\"age\":null,"
            "\"grouper_version\":\"\",\"library_version\":\"\",\"message\":\"XML document could not "
            "be parsed or loaded or has no ASSESSMENT element; bad\\u0009line\"}\n");
}

TEST(RowFormat, ExplainColumnsNameTheRules) {
  testing::RecordBuilder b = grouped_record("20191115", "08.11");
  b.set("R24A", "K25.0^^^").set("R24B", "K56.600^");
  const testing::Grouped pair = group(b);
  EXPECT_EQ(row(Format::csv, true, {"x", 1, pair.code, &pair.out, &pair.trace, ""}),
            "x,1,0,D0704,D,0704,25,0,69,4.00,4.00,,pair,42,K25.0^^^ K56.600^,section GG,36\n");

  const testing::Grouped none = group(grouped_record("20150615", "01.1"));
  EXPECT_EQ(row(Format::csv, true, {"x", 2, none.code, &none.out, &none.trace, ""}),
            "x,2,0,A0110,A,0110,13.4,5,65,2.70,4.00,,none,,,weighted,10\n");

  std::string header;
  append_header(header, Format::csv, true);
  EXPECT_EQ(header,
            "source,line,return_code,result,tier,cmg,motor_score,cognitive_score,age,"
            "grouper_version,library_version,message,tier_rule,tier_row,tier_codes,cmg_table,"
            "cmg_row\n");
  std::string none_for_json;
  append_header(none_for_json, Format::jsonl, true);
  EXPECT_EQ(none_for_json, "");
}

}  // namespace
}  // namespace rehabcmg::cli
