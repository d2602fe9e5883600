#include "cli/row_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A parser message in another encoding, or cut inside a character, still
// gives valid UTF-8: each byte that starts no valid character becomes U+FFFD,
// in both formats; valid characters stay. The file name (source) is data
// copied from the input instead: its bytes are kept (below).
TEST(RowFormat, MessagesAreValidUtf8WhateverTheBytes) {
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
    const std::string csv = row(Format::csv, false, {"x.xml", 1, 99, nullptr, nullptr, c.bytes});
    EXPECT_EQ(csv.substr(csv.rfind("; ") + 2), c.text + "\n");
    const std::string json = row(Format::jsonl, false, {"x.xml", 1, 99, nullptr, nullptr, c.bytes});
    EXPECT_EQ(json.substr(json.rfind("; ") + 2), c.text + "\"}\n");
  }
}

// Whether `text` is valid UTF-8, checked apart from the code under test.
bool valid_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += n;
  }
  return true;
}

// The source and the kept cells are data copied from the input: in CSV their
// bytes are written as they are (quoted where CSV needs it); in JSON Lines a
// valid UTF-8 value is a string, any other an object holding its bytes in hex.
// Two different values never give the same text, whatever the format: not
// Latin-1 é and ü (which used to give the same U+FFFD), not a real U+00E9 and
// the byte E9, not a valid cell that spells what another's escape looks like.
TEST(RowFormat, SourceAndKeptCellsAreCopiedByteForByte) {
  const std::vector<std::string> values = {
      "M\xe9ller-1",
      "M\xfcller-1",
      "M\xc3\xa9ller-1",                    // é in UTF-8
      "M\\u00e9ller-1",                     // a backslash, then u00e9
      "M\\xe9ller-1",                       // a backslash, then xe9
      "M\xef\xbf\xbdller-1",                // U+FFFD itself
      R"({"bytes_hex":"4de96c6c65722d31"})",  // what M\xe9ller-1 gives in JSON, as text
      "4de96c6c65722d31",
      "M\xe9ller-1\n",
      "",
      "\xff",
      "\xed\xa0\x80",                       // a surrogate's bytes
      "caf\xc3",                            // a character cut short
  };
  const KeptColumns kept = {"id"};
  std::vector<std::string> csv_cells, json_values;
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const std::optional<std::string_view> cells[] = {std::string_view(value)};
    RowInput input{value, 1, 99, nullptr, nullptr, ""};
    input.table_row = true;
    input.kept = cells;
    std::string csv;
    append_row(csv, Format::csv, false, input, kept);
    // The source and the kept cell, each as CSV writes it.
    std::string cell = value;
    if (value.find_first_of(",\"\r\n") != std::string::npos) {
      cell = "\"";
      for (const char c : value) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
      cell += "\"";
    }
    EXPECT_EQ(csv.substr(0, 2 * cell.size() + 3), cell + ",1," + cell) << csv;
    csv_cells.push_back(cell);

    std::string json;
    append_row(json, Format::jsonl, false, input, kept);
    EXPECT_TRUE(valid_utf8(json)) << json;
    const std::size_t at = json.find(",\"line\":1,\"id\":");
    ASSERT_NE(at, std::string::npos) << json;
    const std::string source = json.substr(10, at - 10);
    const std::size_t kept_at = at + 15;
    const std::string id = json.substr(kept_at, json.find(",\"return_code\"") - kept_at);
    EXPECT_EQ(source, id);
    if (valid_utf8(value)) {
      EXPECT_EQ(id.front(), '"') << id;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (const char c : value) {
        hex += kHex[static_cast<unsigned char>(c) >> 4];
        hex += kHex[static_cast<unsigned char>(c) & 15];
      }
      EXPECT_EQ(id, "{\"bytes_hex\":\"" + hex + "\"}");
    }
    json_values.push_back(id);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      EXPECT_NE(csv_cells[i], csv_cells[j]) << i << " " << j;
      EXPECT_NE(json_values[i], json_values[j]) << i << " " << j;
    }
  }
  EXPECT_EQ(json_values[0], R"({"bytes_hex":"4de96c6c65722d31"})");
  EXPECT_EQ(json_values[6], R"("{\"bytes_hex\":\"4de96c6c65722d31\"}")");
  EXPECT_EQ(json_values[2], "\"M\xc3\xa9ller-1\"");

  // The header names a kept column as given, byte for byte.
  std::string header;
  append_header(header, Format::csv, false, {"M\xe9ller"});
  EXPECT_EQ(header.substr(0, 19), "source,line,M\xe9ller,");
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
