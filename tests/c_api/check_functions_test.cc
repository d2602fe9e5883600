// The exported check functions: each kind of warning on a small fixture, the
// grouping left exactly as the grouping functions give it, codes normalised
// only when asked (and then the tier changes as the warning said), clean
// assessments without a word, and the table function resuming where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_document.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/assessment_table.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg {
namespace {

using testing::RecordBuilder;

struct Checked {
  int32_t code = -1;
  rehabcmg_result result{};
  std::vector<rehabcmg_warning> warnings;
  size_t count = 0;
};

Checked check(const std::string& record, uint32_t options = 0) {
  Checked c;
  c.warnings.resize(REHABCMG_MAX_WARNINGS);
  c.code = rehabcmg_check(record.c_str(), options, &c.result, c.warnings.data(), c.warnings.size(), &c.count);
  c.warnings.resize(std::min(c.count, c.warnings.size()));
  return c;
}

Checked check_xml(const std::string& document, uint32_t options = 0) {
  Checked c;
  c.warnings.resize(REHABCMG_MAX_WARNINGS);
  char message[REHABCMG_MESSAGE_SIZE];
  c.code = rehabcmg_check_xml_text(document.c_str(), options, &c.result, c.warnings.data(), c.warnings.size(),
                                   &c.count, message, sizeof message);
  c.warnings.resize(std::min(c.count, c.warnings.size()));
  return c;
}

rehabcmg_result group_record(const std::string& record) {
  rehabcmg_result r{};
  r.return_code = CMG_400(record.c_str(), r.result, &r.return_code, r.motor_score, &r.cognitive_score, &r.age,
                          r.grouper_version, r.library_version);
  return r;
}

std::string shown(const rehabcmg_result& r) {
  return std::to_string(r.return_code) + "|" + r.result + "|" + r.motor_score + "|" +
         std::to_string(r.cognitive_score) + "|" + std::to_string(r.age) + "|" + r.grouper_version + "|" +
         r.library_version;
}

std::string all_texts(const std::vector<rehabcmg_warning>& warnings) {
  std::string texts;
  for (const rehabcmg_warning& w : warnings) texts += std::string("\n  ") + w.kind + ": " + w.text;
  return texts;
}

// The typical assessment (B0102 under rule set 4.00) discharged in another
// band, with diagnosis codes and scores of that band's kind.
RecordBuilder weighted_record(std::string_view discharge, std::string_view code) {
  RecordBuilder b = testing::grouped_record(discharge, "01.1");
  for (const char* item : testing::kMotorItems) b.set(item, "04");
  for (const char* item : testing::kCognitiveItems) b.set(item, "5");
  b.set("R24A", code);
  return b;
}

// Each kind of warning on the smallest change to a clean assessment that
// shows it: the kind, the item, what the grouper read, the intended value,
// whether that is a tier code, and a piece of the sentence.
TEST(Check, EachKindOfWarningOnAFixture) {
  struct Case {
    const char* trace;
    std::string record;
    const char* kind;
    const char* item;
    const char* read;
    const char* intended;
    int tier_code;
    const char* says;
    std::size_t count = 1;  // warnings in all, this one first
  } cases[] = {
      {"lower case, no point, no fill", testing::typical_record().set("R24A", "j3801   ").str(), "code form", "R24A",
       "j3801", "J38.01^^", 1, "a tier code of rule set 4.00 (tier B)"},
      {"no fill", testing::typical_record().set("R24A", "J38.01  ").str(), "code form", "R24A", "J38.01",
       "J38.01^^", 1, "compared as \"J38.01\""},
      {"a code of no tier", testing::typical_record().set("R24A", "I10     ").str(), "code form", "R24A", "I10",
       "I10.^^^^", 0, "no tier code of rule set 4.00"},
      {"a paired code", testing::typical_record().set("R24A", "K56600  ").str(), "code form", "R24A", "K56600",
       "K56.600^", 1, "paired tier rules"},
      {"not a code", testing::typical_record().set("R24A", "XYZ!    ").str(), "code form", "R24A", "XYZ!", "", 0,
       "no ICD-10-CM code in any form"},
      {"ICD-9-CM code in an ICD-10-CM rule set", testing::typical_record().set("R24A", "478.6   ").str(),
       "code system", "R24A", "478.6", "", 0, "is an ICD-9-CM code, but rule set 4.00 compares ICD-10-CM"},
      {"ICD-10-CM code in an ICD-9-CM rule set", weighted_record("20120115", "J38.01^^").str(), "code system",
       "R24A", "J38.01^^", "", 0, "is an ICD-10-CM code, but rule set 2.60 compares ICD-9-CM"},
      {"ICD-9-CM code without its point", weighted_record("20120115", "4786    ").str(), "code form", "R24A", "4786",
       "478.6", 1, "a tier code of rule set 2.60 (tier B)"},
      {"after a field that begins with ^",
       testing::typical_record().set("R24A", "^^^^^^^^").set("R24B", "J38.01^^").str(), "code not read", "R24B",
       "", "", 1, "the diagnosis list ends at R24A"},
      {"past the tenth field", weighted_record("20120115", "").set("R24K", "478.6").str(), "code not read", "R24K",
       "", "", 1, "rule set 2.60 reads only R24A to R24J"},
      {"birth date no calendar day", testing::typical_record().set("R6", "19500230").str(), "date", "R6",
       "19500230", "", 0, "no calendar date"},
      {"discharge written month first", testing::typical_record().set("R40", "11152019").str(), "date", "R40",
       "11152019", "20191115", 0, "\"20191115\" is probably meant", 2},
      {"discharge before admission", testing::typical_record().set("R40", "20191020").str(), "date", "R40",
       "20191020", "", 0, "is before R12 \"20191101\""},
      {"discharge between two bands", weighted_record("20190931", "J38.01^^").str(), "date", "R40",
       "20190931", "", 0, "no calendar date", 2},
      {"impairment group left-aligned", testing::typical_record().set("R21A", "01.1    ").str(),
       "impairment group", "R21A", ".1", "  01.1", 0, "impairment group 01.1 (RIC 01)"},
      {"Section GG score 8", testing::typical_record().set("GG0130A1", "8 ").str(), "score", "GG0130A1", "8", "", 0,
       "it counted as 8"},
      {"Section GG dash", testing::typical_record().set("GG0170F1", "- ").str(), "score", "GG0170F1", "2", "", 0,
       "it counted as 2"},
      {"bowel code 4", testing::typical_record().set("H0400", "4").str(), "score", "H0400", "4", "", 0,
       "bowel continence"},
      {"weighted score 9", weighted_record("20120115", "478.6").set("R39CA", "09").str(), "score", "R39CA", "9", "",
       0, "the weighted scoring (0 to 7)"},
      {"weighted toilet transfer blank", weighted_record("20120115", "478.6").set("R39JA", "  ").str(), "score",
       "R39JA", "2", "", 0, "is blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    const Checked got = check(c.record);
    ASSERT_EQ(got.count, c.count) << all_texts(got.warnings);
    const rehabcmg_warning& w = got.warnings[0];
    EXPECT_STREQ(w.kind, c.kind);
    EXPECT_STREQ(w.item, c.item);
    if (std::string_view(c.kind) != "code not read") {
      EXPECT_STREQ(w.read, c.read);
    }
    EXPECT_STREQ(w.intended, c.intended);
    EXPECT_EQ(w.tier_code, c.tier_code);
    EXPECT_NE(std::string(w.text).find(c.says), std::string::npos) << w.text;
    // A check never changes the grouping.
    EXPECT_EQ(shown(got.result), shown(group_record(c.record)));
  }
}

// The XML kinds, and the record kinds through a document.
TEST(Check, XmlItemsNotReadAsMeant) {
  const std::string items = testing::typical_item_elements();
  auto document = [](const std::string& inner) { return "<ASSESSMENT>" + inner + "</ASSESSMENT>"; };
  struct Case {
    const char* trace;
    std::string document;
    const char* kind;
    const char* item;
    const char* says;
  } cases[] = {
      {"item name in lower case", document(items + "<r24b>J38.4</r24b>"), "item name", "R24B",
       "matched with their case"},
      {"item inside another element", document(items + "<DIAGNOSES><R24B>J38.4^^^</R24B></DIAGNOSES>"),
       "item nesting", "R24B", "inside \"DIAGNOSES\""},
      {"item given twice", document(items + "<R24A>I10</R24A>"), "item repeated", "R24A",
       "the grouper read \"I10.01^^\""},
      {"value too long", document(items + "<R24B>J38.4^^^^</R24B>"), "value too long", "R24B",
       "9 bytes long; the item has 8 positions"},
      {"impairment group without its two blanks",
       document([&] {
         std::string moved = items;
         moved.replace(moved.find("<R21A>  01.1"), 12, "<R21A>01.1");
         return moved;
       }()),
       "impairment group", "R21A", "as \".1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    const Checked got = check_xml(c.document);
    ASSERT_EQ(got.count, 1U) << all_texts(got.warnings);
    EXPECT_STREQ(got.warnings[0].kind, c.kind);
    EXPECT_STREQ(got.warnings[0].item, c.item);
    EXPECT_NE(std::string(got.warnings[0].text).find(c.says), std::string::npos) << got.warnings[0].text;
    rehabcmg_result grouped{};
    char message[REHABCMG_MESSAGE_SIZE];
    rehabcmg_group_xml_text(c.document.c_str(), &grouped, message, sizeof message);
    EXPECT_EQ(shown(got.result), shown(grouped));
  }
}

TEST(Check, UnusableXmlReturns99WithItsMessageAndNoWarning) {
  rehabcmg_warning warnings[4];
  size_t count = 7;
  char message[REHABCMG_MESSAGE_SIZE] = "unchanged";
  const int32_t code =
      rehabcmg_check_xml_text("<ASSESSMENT><R24A>", 0, nullptr, warnings, 4, &count, message, sizeof message);
  EXPECT_EQ(code, REHABCMG_UNUSABLE_INPUT);
  EXPECT_EQ(count, 0U);
  EXPECT_NE(std::string(message), "unchanged");
  EXPECT_NE(std::string(message), "");
}

// Names and values that are megabytes long, bytes that are not text, and
// thousands of misnamed elements: every warning is cut to its buffer, shown in
// printable ASCII, and counted in full.
TEST(Check, HostileDocumentsGiveBoundedPrintableWarnings) {
  std::string doc = "<ASSESSMENT>" + testing::typical_item_elements();
  doc += "<R24B>" + std::string(100000, 'x') + "</R24B>";
  doc += "<DEEP>" + std::string(200, ' ') + "<r24c>\xC3\xA9\x01</r24c></DEEP>";
  for (int i = 0; i < 5000; ++i) doc += "<gg0130a1>1</gg0130a1>";
  doc += "</ASSESSMENT>";
  const Checked got = check_xml(doc);
  EXPECT_EQ(got.code, REHABCMG_GROUPED);
  EXPECT_GT(got.count, 5000U);
  for (const rehabcmg_warning& w : got.warnings) {
    for (const char* text : {w.kind, w.item, w.value, w.read, w.intended, w.text}) {
      for (const char* p = text; *p != '\0'; ++p) ASSERT_TRUE(*p >= 0x20 && *p <= 0x7E) << text;
    }
  }
  const bool shown_escaped = std::any_of(got.warnings.begin(), got.warnings.end(), [](const rehabcmg_warning& w) {
    return std::string_view(w.value) == "\\xC3\\xA9\\x01";
  });
  EXPECT_TRUE(shown_escaped) << all_texts(got.warnings);
}

// With normalisation each code is written in its compared form before grouping
// and the change is listed; the tier then changes as the warning predicted.
TEST(Check, NormalizingCodesChangesTheTierAsTheWarningsSaid) {
  const std::string record = testing::typical_record().set("R24A", "j3801   ").set("R24B", "I10").str();
  const Checked plain = check(record);
  ASSERT_EQ(plain.count, 2U) << all_texts(plain.warnings);
  EXPECT_STREQ(plain.result.result, "A0102");
  EXPECT_EQ(plain.warnings[0].tier_code, 1);

  const Checked normalized = check(record, REHABCMG_NORMALIZE_CODES);
  EXPECT_STREQ(normalized.result.result, "B0102");
  ASSERT_EQ(normalized.count, 2U) << all_texts(normalized.warnings);
  for (const rehabcmg_warning& w : normalized.warnings) EXPECT_STREQ(w.kind, "code normalized");
  EXPECT_STREQ(normalized.warnings[0].intended, "J38.01^^");
  EXPECT_STREQ(normalized.warnings[1].intended, "I10.^^^^");
  // The same as grouping the record written in that form.
  EXPECT_EQ(shown(normalized.result),
            shown(group_record(testing::typical_record().set("R24B", "I10.^^^^").str())));

  // Unread codes are not moved: the list still ends where it ended.
  const std::string unread = testing::typical_record().set("R24A", "^^^^^^^^").set("R24B", "J38.01").str();
  EXPECT_STREQ(check(unread, REHABCMG_NORMALIZE_CODES).result.result, "A0102");
}

std::vector<std::string> example_records() {
  std::ifstream in(REHABCMG_EXAMPLES "/assessments.txt");
  std::vector<std::string> records;
  for (std::string line; std::getline(in, line);) records.push_back(line);
  return records;
}

// The bundled examples are clean but for the one that shows a code the rule set
// does not read.
TEST(Check, ExampleRecordsHaveOnlyTheirUnreadCode) {
  const std::vector<std::string> records = example_records();
  ASSERT_EQ(records.size(), 10U);
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    const Checked got = check(records[i]);
    if (i == 5) {
      ASSERT_EQ(got.count, 1U) << all_texts(got.warnings);
      EXPECT_STREQ(got.warnings[0].kind, "code not read");
      EXPECT_STREQ(got.warnings[0].item, "R24K");
    } else {
      EXPECT_EQ(got.count, 0U) << all_texts(got.warnings);
    }
  }
}

// Realistic assessments in every band, written as their rule sets read them,
// give no warning; the same assessments as XML documents and table rows neither.
TEST(Check, CleanRealisticAssessmentsGiveNoWarning) {
  std::vector<std::string> records = testing::assessment_mix(1500);
  for (std::string& record : records) {
    // The mix draws bowel codes 0 to 4, and up to 25 codes in every band; a
    // clean assessment of a rule set that reads ten leaves the rest blank.
    if (record[1614] == '4') record[1614] = '3';
    const DateBand* band = band_of(leading_integer(std::string_view(record).substr(995, 8)));
    if (band != nullptr && band->diagnosis_fields == 10) {
      record.replace(1131, 8 * 15, std::string(8 * 15, ' '));
    }
  }
  std::size_t clean = 0;
  for (const std::string& record : records) {
    const Checked got = check(record);
    EXPECT_EQ(got.count, 0U) << record << all_texts(got.warnings);
    EXPECT_EQ(got.count, check_xml(testing::assessment_document(record)).count);
    clean += got.count == 0 ? 1 : 0;
  }
  EXPECT_EQ(clean, records.size());
}

// Without normalisation a check groups every assessment exactly as CMG_400,
// mistyped or not.
TEST(Check, NeverChangesTheGrouping) {
  std::vector<std::string> records = testing::assessment_mix(2000, 7);
  std::mt19937 random(11);
  const char* mistakes[] = {"j3801   ", "J3801   ", "^^^^^^^^", "4786    ", "01.1    ", "8 ", "19500231"};
  const char* items[] = {"R24A", "R24C", "R24B", "R24D", "R21A", "GG0130A1", "R6"};
  for (std::string& record : records) {
    const std::size_t k = random() % std::size(items);
    testing::put(record, items[k], mistakes[k]);
  }
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    ASSERT_EQ(shown(check(record).result), shown(group_record(record)));
  }
}

// Warnings beyond the capacity are counted, not written.
TEST(Check, CountsWarningsBeyondTheCapacity) {
  const std::string record =
      testing::typical_record().set("R24A", "j3801").set("R24B", "i10").set("R24C", "k5660").str();
  rehabcmg_warning one[1];
  size_t count = 0;
  rehabcmg_result result{};
  rehabcmg_check(record.c_str(), 0, &result, one, 1, &count);
  EXPECT_EQ(count, 3U);
  EXPECT_STREQ(one[0].item, "R24A");
  EXPECT_EQ(rehabcmg_check(record.c_str(), 0, nullptr, nullptr, 0, &count), REHABCMG_GROUPED);
  EXPECT_EQ(count, 3U);
}

struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<const char*>> values;  // by column
  std::vector<testing::ItemRow> rows;
  std::vector<rehabcmg_column> columns;
};

Table table_of(const std::vector<std::string>& records) {
  Table t;
  t.names = testing::item_names();
  for (const std::string& record : records) t.rows.push_back(testing::item_row(record));
  t.values.resize(t.names.size());
  for (std::size_t c = 0; c < t.names.size(); ++c) {
    for (const testing::ItemRow& row : t.rows) t.values[c].push_back(row[c].c_str());
    t.columns.push_back({t.names[c].c_str(), t.values[c].data(), nullptr, nullptr, 0, 0});
  }
  return t;
}

// A table is checked in calls that stop before a row whose warnings do not
// fit; together they give every row's result and warnings, as one row at a
// time does.
TEST(CheckTable, ResumesWhereItStoppedAndAgreesWithRowByRow) {
  std::vector<std::string> records;
  for (int i = 0; i < 40; ++i) {
    RecordBuilder b = testing::typical_record();
    if (i % 3 == 0) b.set("R24A", "j3801");
    if (i % 4 == 0) b.set("GG0130B1", "8").set("R24B", "XYZ");
    if (i % 5 == 0) b.set("R21A", "");  // return code 9
    records.push_back(b.str());
  }
  const Table t = table_of(records);

  std::vector<rehabcmg_result> results(records.size());
  std::vector<rehabcmg_warning> all;
  rehabcmg_warning block[3];
  size_t first = 0;
  int calls = 0;
  while (first < records.size()) {
    size_t written = 0;
    const int64_t done = rehabcmg_check_table(t.columns.data(), t.columns.size(), records.size(), first,
                                              REHABCMG_NORMALIZE_CODES, results.data() + first, block, 3, &written);
    ASSERT_GT(done, 0);
    all.insert(all.end(), block, block + written);
    first += static_cast<size_t>(done);
    ++calls;
  }
  EXPECT_GT(calls, 5);

  std::size_t next = 0;
  for (std::size_t row = 0; row < records.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    rehabcmg_result one{};
    rehabcmg_warning warnings[REHABCMG_MAX_WARNINGS];
    size_t count = 0;
    char message[REHABCMG_MESSAGE_SIZE];
    rehabcmg_check_table_row(t.columns.data(), t.columns.size(), records.size(), row, REHABCMG_NORMALIZE_CODES,
                             &one, warnings, REHABCMG_MAX_WARNINGS, &count, message, sizeof message);
    EXPECT_EQ(shown(results[row]), shown(one));
    EXPECT_EQ(shown(one), shown(check(records[row], REHABCMG_NORMALIZE_CODES).result));
    for (std::size_t k = 0; k < count; ++k, ++next) {
      ASSERT_LT(next, all.size());
      EXPECT_EQ(all[next].row, static_cast<int64_t>(row));
      EXPECT_STREQ(all[next].text, warnings[k].text);
    }
  }
  EXPECT_EQ(next, all.size());
}

TEST(CheckTable, RefusesWhatItCannotUse) {
  const Table t = table_of({testing::typical_record().set("R24A", "j3801").str()});
  rehabcmg_result result{};
  rehabcmg_warning warning;
  size_t count = 9;
  EXPECT_EQ(rehabcmg_check_table(t.columns.data(), t.columns.size(), 1, 2, 0, &result, &warning, 1, &count), -1);
  EXPECT_EQ(rehabcmg_check_table(t.columns.data(), t.columns.size(), 1, 0, 0, nullptr, &warning, 1, &count), -1);
  EXPECT_EQ(rehabcmg_check_table(nullptr, 3, 1, 0, 0, &result, &warning, 1, &count), -1);
  // No room for the row's one warning: nothing checked, nothing written.
  EXPECT_EQ(rehabcmg_check_table(t.columns.data(), t.columns.size(), 1, 0, 0, &result, &warning, 0, &count), 0);
  EXPECT_EQ(count, 0U);
  // A row that cannot be used: 99, no warning.
  const char* too_long[] = {"J38.01^^^"};
  const rehabcmg_column bad[] = {{"R24A", too_long, nullptr, nullptr, 0, 0}};
  EXPECT_EQ(rehabcmg_check_table(bad, 1, 1, 0, 0, &result, &warning, 1, &count), 1);
  EXPECT_EQ(result.return_code, REHABCMG_UNUSABLE_INPUT);
  EXPECT_EQ(count, 0U);
}

}  // namespace
}  // namespace rehabcmg
