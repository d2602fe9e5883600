// XML assessments: the record a document builds, documents that group exactly
// like the records they were written from, and the documents that cannot be
// used (99, one line on standard output, every output left as it was).
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/grouper/record_layout.h"
#include "src/grouper/tiering/tables/icd10_conditional_rows.h"
#include "src/grouper/tiering/tables/icd10_pair_rows.h"
#include "src/grouper/tiering/tables/icd10_tier_rows.h"
#include "src/grouper/tiering/tables/icd9_tier_rows.h"
#include "rehabcmg/rehabcmg.h"
#include "src/xml_input/xml_record.h"
#include "tests/support/assessment_document.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/caller_buffers.h"
#include "tests/support/scratch_path.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg {
namespace {

using testing::assessment_document;
using testing::BlankItem;
using testing::Buffers;
using testing::DocumentStyle;
using testing::typical_item_elements;

// ---------------------------------------------------------------------------
// Helpers

std::string document(std::string_view items) {
  return "<ASSESSMENT>" + std::string(items) + "</ASSESSMENT>";
}

std::string temp_path(std::string_view name) { return rehabcmg::testing::scratch_path(name).string(); }

void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// The record a document builds, all 2,785 characters; "" when it is refused.
std::string record_of(const std::string& xml) {
  char irfRecord[xml_input::kXmlRecordBytes];
  xml_input::XmlError error{};
  if (!xml_input::record_from_xml_text(xml.c_str(), irfRecord, error)) return "";
  EXPECT_EQ(irfRecord[xml_input::kXmlRecordLength], '\0');
  return std::string(irfRecord, xml_input::kXmlRecordLength);
}

// The record of a document with no known item: 2,784 blanks and "%".
std::string blank_xml_record() {
  std::string r(xml_input::kXmlRecordLength, ' ');
  r.back() = '%';
  return r;
}

// ---------------------------------------------------------------------------
// Records for the equivalence test, beside the realistic mix: tier-heavy
// records and records with odd values in every kind of field.

using testing::put;

std::vector<std::string> tier_heavy_records(std::size_t count, std::uint32_t seed) {
  static const char* const kDiagnosis[25] = {
      "R24A", "R24B", "R24C", "R24D", "R24E", "R24F", "R24G", "R24H", "R24I",
      "R24J", "R24K", "R24L", "R24M", "R24N", "R24O", "R24P", "R24Q", "R24R",
      "R24S", "R24T", "R24U", "R24V", "R24W", "R24X", "R24Y"};
  std::vector<std::string> base = testing::assessment_mix(count, seed);
  std::mt19937 random(seed * 7 + 1);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (std::string& record : base) {
    const bool icd9 = leading_integer(record.substr(995, 8)) < 20151001;
    for (const char* slot : kDiagnosis) put(record, slot, std::string(8, ' '));
    const std::size_t codes = 1 + pick(25);
    std::vector<std::string> list(codes, std::string(8, ' '));
    for (std::size_t i = 0; i < codes; ++i) {
      const std::size_t draw = pick(10);
      if (icd9 || draw < 4) {
        list[i] = icd9 ? std::string(tiering::icd9_tier_rows[pick(std::size(tiering::icd9_tier_rows))].code)
                       : std::string(tiering::icd10_tier_rows[pick(std::size(tiering::icd10_tier_rows))].code);
      } else if (draw < 7) {  // both codes of a pair, the second in a random slot
        const auto& pair = tiering::icd10_pair_rows[pick(std::size(tiering::icd10_pair_rows))];
        list[i] = std::string(pair.code_a);
        list[pick(codes)] = std::string(pair.code_b);
      } else if (draw < 9) {
        list[i] = std::string(tiering::icd10_conditional_rows[pick(std::size(tiering::icd10_conditional_rows))].code);
      } else {
        list[i] = "M62.81^^";
      }
    }
    for (std::size_t i = 0; i < codes; ++i) put(record, kDiagnosis[i], list[i]);
  }
  return base;
}

// Each record gets one to three odd values: identities, dates and impairment
// groups that fail screening, blanks and signs in scores, codes with blanks,
// lower case or characters that XML must escape.
std::vector<std::string> odd_records(std::size_t count, std::uint32_t seed) {
  struct Change {
    const char* element;
    const char* value;
  };
  static const std::vector<std::vector<Change>> kChanges = {
      {{"ASMT_SYS_CD", "irf-pai   "}},
      {{"ASMT_SYS_CD", " I R F-PAI"}},
      {{"ASMT_SYS_CD", "IRF&PAI   "}},
      {{"ASMT_SYS_CD", "<IRF-PAI> "}},
      {{"TRANS_TYPE_CD", "3"}},
      {{"TRANS_TYPE_CD", "&"}},
      {{"R40", "20100630"}},
      {{"R40", "20100931"}},
      {{"R40", "2019 015"}},
      {{"R40", "-2019111"}},
      {{"R6", "2019    "}, {"R12", "20191101"}, {"R40", "20191115"}},
      {{"R6", "1950    "}},
      {{"R6", "20191102"}, {"R12", "20191101"}, {"R40", "20191115"}},
      {{"R6", "18780101"}, {"R12", "20190101"}, {"R40", "20190115"}},
      {{"R21A", "  99.9   "}},
      {{"R21A", "01.1     "}},
      {{"R21A", "  01 .1  "}},
      {{"R21A", "  04.2211"}},
      {{"R21A", "   08.51 "}},
      {{"R39AA", "-9"}, {"R39MA", "88"}},
      {{"R39CA", "5 "}, {"R39NA", " 5"}},
      {{"R39FA", "7 "}, {"R39RA", "&<"}},
      {{"GG0130A1", "88"}, {"GG0170F1", "10"}},
      {{"GG0170I1", " 9"}, {"GG0130H1", "-1"}},
      {{"H0350", "9"}, {"H0400", " "}},
      {{"H0350", "x"}, {"H0400", "9"}},
      {{"R24A", "J38 .01^"}},
      {{"R24A", "j38.01^^"}},
      {{"R24A", "^^^^^^^^"}, {"R24B", "J38.01^^"}},
      {{"R24C", " Z99.2  "}},
      {{"R24K", "A&B<C>D "}},
      {{"R24Y", "478.31  "}},
  };
  std::vector<std::string> records = testing::assessment_mix(count, seed);
  std::mt19937 random(seed * 13 + 5);
  for (std::string& record : records) {
    const std::size_t changes = 1 + random() % 3;
    for (std::size_t i = 0; i < changes; ++i) {
      for (const Change& c : kChanges[random() % kChanges.size()]) put(record, c.element, c.value);
    }
  }
  return records;
}

// ---------------------------------------------------------------------------
// A document written from a record groups exactly as the record does, through
// both XML functions, in every writing style: declaration or none, items run on
// or on lines of their own, blank items left out, written as empty elements, as
// white space or as blanks in CDATA, texts cut after their last non-blank or in
// CDATA, items in record order or shuffled, among comments, attributes and
// elements that are not items.

TEST(XmlAssessment, DocumentsGroupExactlyLikeTheirRecords) {
  std::vector<std::string> records = testing::assessment_mix(1500, 4001);
  for (auto&& more : {tier_heavy_records(1500, 4002), odd_records(1500, 4003)}) {
    records.insert(records.end(), more.begin(), more.end());
  }
  const std::string path = temp_path("rehabcmg_equivalence.xml");

  std::map<int32_t, int> codes;
  std::set<std::string> tiers;  // era and tier letter of grouped records
  int failures = 0;
  ::testing::internal::CaptureStdout();
  const BlankItem kBlankItems[] = {BlankItem::kBlankText, BlankItem::kEmptyElement, BlankItem::kOmitted,
                                   BlankItem::kBlankCdata};
  for (std::size_t i = 0; i < records.size(); ++i) {
    DocumentStyle style;
    style.blank_item = kBlankItems[i % 4];
    style.declaration = i % 2 == 0;
    style.item_separator = i % 5 == 0 ? "" : "\n\t";
    style.line_feed_every = i % 5 == 1 ? 4 : 0;
    style.trim_trailing_blanks = i % 3 == 0;
    style.cdata = i % 7 == 0;
    style.distractions = i % 11 == 0;
    style.shuffled = i % 4 == 1;
    style.seed = static_cast<std::uint32_t>(i + 1);
    const std::string xml = assessment_document(records[i], style);

    Buffers from_record, from_text, from_file;
    const int32_t code = from_record.record(records[i].c_str());
    const int32_t text_code = from_text.xml(xml.c_str());
    write_file(path, xml);
    const int32_t file_code = from_file.xml_file(path.c_str());

    if (code != text_code || code != file_code || from_record.bytes() != from_text.bytes() ||
        from_record.bytes() != from_file.bytes()) {
      ADD_FAILURE() << "record " << i << "\n  record: " << code << " " << from_record.bytes()
                    << "\n  text:   " << text_code << " " << from_text.bytes()
                    << "\n  file:   " << file_code << " " << from_file.bytes() << "\n" << xml;
      if (++failures == 5) break;
    }
    ++codes[code];
    if (code == 0) tiers.insert(std::string(from_record.motor_score).find('.') == std::string::npos
                                    ? std::string("GG ") + from_record.result[0]
                                    : std::string("weighted ") + from_record.result[0]);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "only unusable documents print";

  // The records reach every outcome and every tier letter in both eras.
  for (int32_t code : {REHABCMG_GROUPED, REHABCMG_NOT_IRF_PAI, REHABCMG_TRANSACTION_TYPE_3,
                       REHABCMG_DISCHARGE_TOO_EARLY, REHABCMG_BIRTH_YEAR_UNCERTAIN,
                       REHABCMG_ADMISSION_BEFORE_BIRTH, REHABCMG_AGE_ABOVE_140,
                       REHABCMG_IMPAIRMENT_GROUP_UNKNOWN}) {
    EXPECT_GT(codes[code], 0) << "return code " << code;
  }
  for (const char* era : {"weighted ", "GG "}) {
    for (char tier : {'A', 'B', 'C', 'D'}) {
      EXPECT_EQ(tiers.count(era + std::string(1, tier)), 1u) << era << tier;
    }
  }
  std::filesystem::remove(path);
}

// ---------------------------------------------------------------------------
// The record built from a document: every position, for the element kinds and
// texts that a document can hold.

TEST(XmlRecord, BuiltFromTheKnownItemsOnly) {
  const std::string long_text(250, 'x');
  const std::string long_name(300, 'R');
  struct Put {
    int position;
    std::string text;
  };
  struct Case {
    const char* label;
    std::string xml;
    std::vector<Put> puts;  // onto 2,784 blanks and "%"
  } cases[] = {
      {"no items", document(""), {}},
      {"unknown, wrongly cased, nested elements, attributes, comments",
       document("<X>1</X><r6>19500302</r6><R6X>19500302</R6X><R12 R6=\"19500302\"/>"
                "<GROUP><R40>20191115</R40></GROUP><!--<R6>19500302</R6>-->"),
       {}},
      {"names longer than 15 characters",
       document("<ASMT_SYS_CD_COPY>IRF-PAI</ASMT_SYS_CD_COPY><" + long_name + ">1</" + long_name + ">"),
       {}},
      {"items in their fields",
       document("<ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD><TRANS_TYPE_CD>1</TRANS_TYPE_CD>"
                "<R24Y>Z99.2^^^</R24Y><H0400>3</H0400>"),
       {{1, "IRF-PAI"}, {11, "1"}, {1244, "Z99.2^^^"}, {1615, "3"}}},
      {"a one-character score fills the first position only", document("<R39AA>5</R39AA>"),
       {{882, "5"}}},
      {"a ten-character date runs two positions on", document("<R6>1950030299</R6>"),
       {{657, "1950030299"}}},
      {"a long identity runs into the transaction type",
       document("<ASMT_SYS_CD>IRF-PAI   3</ASMT_SYS_CD>"), {{1, "IRF-PAI   3"}}},
      {"a later item overwrites a long text",
       document("<ASMT_SYS_CD>IRF-PAI   3</ASMT_SYS_CD><TRANS_TYPE_CD>1</TRANS_TYPE_CD>"),
       {{1, "IRF-PAI   1"}}},
      {"a long text overwrites an earlier item",
       document("<TRANS_TYPE_CD>1</TRANS_TYPE_CD><ASMT_SYS_CD>IRF-PAI   3</ASMT_SYS_CD>"),
       {{1, "IRF-PAI   3"}}},
      {"the same item twice: the second wins where they overlap",
       document("<R6>19500302</R6><R6>1960</R6>"), {{657, "19600302"}}},
      {"white space in a text is kept", document("<R21A>  01.1 </R21A><R24A>\n J38.01</R24A>"),
       {{720, "  01.1 "}, {754, "\n J38.01"}}},
      {"items without text keep what the positions hold",
       document("<R6>19500302</R6><R6>   </R6><R6/><R6></R6><R6>\n\t</R6><R6><X/>1960</R6>"
                "<R6 at=\"1960\"/>"),
       {{657, "19500302"}}},
      {"a comment before the text: the item has no text of its own and is skipped",
       document("<R6>19500302</R6><R6><!-- born -->19600101</R6><R12><!-- x --></R12>"),
       {{657, "19500302"}, {688, "        "}}},
      {"entities are decoded",
       document("<ASMT_SYS_CD>IRF&#45;PAI&amp;</ASMT_SYS_CD><R24A>&lt;J38&gt;&#x20;</R24A>"),
       {{1, "IRF-PAI&"}, {754, "<J38> "}}},
      {"CDATA is copied as written, blanks included",
       document("<R21A><![CDATA[  01.1]]></R21A><R6>19500302</R6><R6><![CDATA[    ]]></R6>"),
       {{720, "  01.1"}, {657, "    0302"}}},
      {"a text of 250 characters: its first 199 are copied",
       document("<R24A>" + long_text + "</R24A>"), {{754, std::string(199, 'x')}}},
      {"a text of exactly 199 characters is copied whole",
       document("<R24A>" + std::string(198, 'y') + "z</R24A>"),
       {{754, std::string(198, 'y') + "z"}}},
      {"the first top-level ASSESSMENT, after other top-level nodes",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!--ASSESSMENT-->ASSESSMENT<HEADER><ASSESSMENT/></HEADER>" +
           document("<R6>19500302</R6>") + document("<R12>20191101</R12>"),
       {{657, "19500302"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string expected = blank_xml_record();
    for (const Put& p : c.puts) expected.replace(static_cast<std::size_t>(p.position - 1), p.text.size(), p.text);
    const std::string built = record_of(c.xml);
    ASSERT_EQ(built.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (built[i] != expected[i]) {
        ADD_FAILURE() << "position " << i + 1 << ": '" << built[i] << "', expected '" << expected[i] << "'";
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Grouping documents whose texts are not in the record's own widths: the
// typical assessment's items written by hand, as short as their values.

TEST(XmlAssessment, TypicalDocument) {
  Buffers out;
  ASSERT_EQ(out.xml(document(typical_item_elements()).c_str()), REHABCMG_GROUPED);
  testing::expect_typical_outputs(out);
}

TEST(XmlAssessment, TextsGroupByThePositionsTheyFill) {
  struct Case {
    const char* label;
    std::string items;  // appended to the typical document's items
    int32_t code;
    const char* result;
    const char* motor;
  } cases[] = {
      {"typical", "", 0, "B0102", "70"},
      // The code is read from 722 on: without its two leading blanks the text
      // "01.1" leaves ".1", which is no impairment group.
      {"impairment group without its leading blanks", "<R21A>01.1    </R21A>", 9, "     ", " 0.0"},
      {"impairment group in CDATA", "<R21A><![CDATA[  01.1]]></R21A>", 0, "B0102", "70"},
      // A seven-character code ends at position 728, one past the R21A field:
      // only a 9-character text reaches it; cut to 8, "04.221" is no group.
      {"impairment group of seven characters", "<R21A>  04.2211</R21A>", 0, "B0401", "70"},
      {"the same code cut to the field", "<R21A>  04.2211</R21A><R21A>  04.221 </R21A>", 9,
       "     ", " 0.0"},
      {"identity run into the transaction type", "<ASMT_SYS_CD>IRF-PAI   3</ASMT_SYS_CD>", 2,
       "     ", " 0.0"},
      {"identity by character reference", "<ASMT_SYS_CD>IRF&#x2D;PAI</ASMT_SYS_CD>", 0, "B0102",
       "70"},
      // One character over "04" leaves the 4: "54" is far above any CMG row.
      {"a one-character score over a two-character one", "<GG0130A1>5</GG0130A1>", 0, "B0000",
       "120"},
      {"an empty score element keeps the earlier score", "<GG0130A1/><GG0130A1>   </GG0130A1>", 0,
       "B0102", "70"},
      {"a nested score is ignored", "<EXTRA><GG0130A1>06</GG0130A1></EXTRA>", 0, "B0102", "70"},
      {"blanks as text do not clear a diagnosis", "<R24A>        </R24A>", 0, "B0102", "70"},
      {"blanks in CDATA clear it", "<R24A><![CDATA[        ]]></R24A>", 0, "A0102", "70"},
      {"a wrongly cased element clears nothing", "<r24a><![CDATA[        ]]></r24a>", 0, "B0102", "70"},
      {"a ten-character discharge date", "<R40>2019111599</R40>", 0, "B0102", "70"},
      {"the later discharge date wins", "<R40>20100630</R40>", 3, "     ", " 0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Buffers out;
    EXPECT_EQ(out.xml(document(typical_item_elements() + c.items).c_str()), c.code);
    EXPECT_EQ(out.return_code, c.code);
    EXPECT_STREQ(out.result, c.result);
    EXPECT_STREQ(out.motor_score, c.motor);
  }
}

// A score of one character fills the first position of its field and leaves
// the second blank, which reads as the same number.
TEST(XmlAssessment, OneCharacterScoresGroupLikeTwoCharacterOnes) {
  Buffers two, one;
  ASSERT_EQ(two.xml(document(typical_item_elements("04")).c_str()), REHABCMG_GROUPED);
  EXPECT_EQ(one.xml(document(typical_item_elements("4")).c_str()), REHABCMG_GROUPED);
  EXPECT_EQ(one.bytes(), two.bytes());
  EXPECT_STREQ(one.motor_score, "70");
}

// ---------------------------------------------------------------------------
// Documents that cannot be used: 99 as the function result only, all seven
// outputs byte for byte as the caller left them, and one line on standard output.

// The parser's own description of what is wrong with a text or a file.
std::string parser_description(const char* text, const char* path) {
  tinyxml2::XMLDocument doc;
  if (path != nullptr) doc.LoadFile(path);
  else doc.Parse(text != nullptr ? text : "");
  std::string description = doc.ErrorStr();
  if (description.rfind("Error=", 0) == 0) description.erase(0, 6);
  return description;
}

TEST(XmlAssessment, UnusableDocumentsTouchNoOutput) {
  const std::string dir = ::testing::TempDir();
  const std::string missing = temp_path("no_such_folder/assessment.xml");
  const std::string empty_file = temp_path("rehabcmg_empty.xml");
  const std::string broken_file = temp_path("rehabcmg_broken.xml");
  const std::string no_assessment_file = temp_path("rehabcmg_no_assessment.xml");
  write_file(empty_file, "");
  write_file(broken_file, "<ASSESSMENT><R6>19500302</R7></ASSESSMENT>");
  write_file(no_assessment_file, "<assessment>" + typical_item_elements() + "</assessment>");

  enum Kind { kText, kFile };
  struct Case {
    const char* label;
    Kind kind;
    const char* argument;
    const char* error_name;  // parser error, or nullptr for a document without ASSESSMENT
  } cases[] = {
      {"NULL text", kText, nullptr, "XML_ERROR_EMPTY_DOCUMENT"},
      {"empty text", kText, "", "XML_ERROR_EMPTY_DOCUMENT"},
      {"white space only", kText, " \n\t", "XML_ERROR_EMPTY_DOCUMENT"},
      {"unclosed ASSESSMENT", kText, "<ASSESSMENT><R6>19500302</R6>", "XML_ERROR_"},
      {"mismatched end tag", kText, "<ASSESSMENT><R6>19500302</R7></ASSESSMENT>",
       "XML_ERROR_MISMATCHED_ELEMENT"},
      {"text and an element of another name", kText, "ASSESSMENT<DOC/>", nullptr},
      {"lower-case assessment", kText, "<assessment><R6>19500302</R6></assessment>", nullptr},
      {"ASSESSMENT below the top level", kText, "<DOC><ASSESSMENT><R6>1</R6></ASSESSMENT></DOC>",
       nullptr},
      {"ASSESSMENT only in a comment", kText, "<!-- ASSESSMENT --><DOC/>", nullptr},
      {"missing file", kFile, missing.c_str(), "XML_ERROR_FILE_NOT_FOUND"},
      {"NULL path", kFile, nullptr, "XML_ERROR_FILE_NOT_FOUND"},
      {"empty path", kFile, "", "XML_ERROR_FILE_NOT_FOUND"},
      {"a folder", kFile, dir.c_str(), "XML_ERROR_FILE_READ_ERROR"},
      {"empty file", kFile, empty_file.c_str(), "XML_ERROR_EMPTY_DOCUMENT"},
      {"file that does not parse", kFile, broken_file.c_str(), "XML_ERROR_MISMATCHED_ELEMENT"},
      {"file without ASSESSMENT", kFile, no_assessment_file.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Buffers out;
    const std::string before = out.bytes();
    ::testing::internal::CaptureStdout();
    const int32_t code = c.kind == kText ? out.xml(c.argument) : out.xml_file(c.argument);
    const std::string line = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, REHABCMG_UNUSABLE_XML);
    EXPECT_EQ(out.bytes(), before);

    const std::string path = c.argument != nullptr ? c.argument : "";
    const std::string head = c.kind == kText ? "Error in : " : "Could not load xml file " + path + ". Error=";
    const std::string tail = c.kind == kText ? "\n" : ". Exiting.\n";
    ASSERT_GE(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(line.substr(0, head.size()), head) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    const std::string description = line.substr(head.size(), line.size() - head.size() - tail.size());
    EXPECT_EQ(description.find('\n'), std::string::npos) << line;
    if (c.error_name != nullptr) {
      EXPECT_EQ(description, parser_description(c.kind == kText ? c.argument : nullptr,
                                                c.kind == kFile ? path.c_str() : nullptr));
      EXPECT_EQ(description.rfind(c.error_name, 0), 0u) << description;
    } else {
      EXPECT_NE(description.find("ASSESSMENT"), std::string::npos) << description;
      EXPECT_EQ(description.find("XML_ERROR"), std::string::npos) << description;
    }
  }
  for (const std::string& file : {empty_file, broken_file, no_assessment_file}) std::filesystem::remove(file);
}

// A call that cannot use its document leaves the outputs of the call before it.
TEST(XmlAssessment, UnusableDocumentKeepsThePreviousResults) {
  Buffers out;
  ASSERT_EQ(out.xml(document(typical_item_elements()).c_str()), REHABCMG_GROUPED);
  const std::string grouped = out.bytes();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(out.xml("<ASSESSMENT>"), REHABCMG_UNUSABLE_XML);
  EXPECT_EQ(out.xml_file(temp_path("no_such_folder/a.xml").c_str()), REHABCMG_UNUSABLE_XML);
  const std::string lines = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.bytes(), grouped);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
}

TEST(XmlAssessment, NullOutputsAreSkipped) {
  const std::string xml = document(typical_item_elements());
  EXPECT_EQ(CMG_400_XML(xml.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            REHABCMG_GROUPED);
  char result[REHABCMG_RESULT_SIZE];
  EXPECT_EQ(CMG_400_XML(xml.c_str(), result, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            REHABCMG_GROUPED);
  EXPECT_STREQ(result, "B0102");
}

// ---------------------------------------------------------------------------
// Limits: documents too long, in UTF-16, or with a tag of too many attributes
// are refused before they are parsed, with 99 and a line that says why.

// `n` attributes, a0="1" a1="1" ..., each after a blank.
std::string attributes(std::size_t n) {
  std::string a;
  for (std::size_t i = 0; i < n; ++i) a += " a" + std::to_string(i) + "=\"1\"";
  return a;
}

// The typical document padded with blanks inside ASSESSMENT to `size` bytes.
std::string typical_document_of_size(std::size_t size) {
  const std::string items = typical_item_elements();
  const std::string bare = document(items);
  return document(items + std::string(size - bare.size(), ' '));
}

// A document as UTF-16, each ASCII character two bytes, after a byte-order
// mark when `mark` is set.
std::string utf16(std::string_view ascii, bool little_endian, bool mark) {
  std::string out;
  if (mark) out += little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    out += little_endian ? c : '\0';
    out += little_endian ? '\0' : c;
  }
  return out;
}

TEST(XmlAssessment, DocumentsBeyondTheLimitsAreRefused) {
  static_assert(REHABCMG_MAX_XML_BYTES == 4 * 1024 * 1024);
  constexpr std::size_t kLimit = REHABCMG_MAX_XML_BYTES;
  const std::string items = typical_item_elements();
  const std::string too_long = "the document is 4194305 bytes long, more than the limit of 4194304 bytes";
  const std::string too_many = "a tag has more than 64 attributes, the limit for one element";
  const std::string wide = "the document is UTF-16; only UTF-8 is supported";

  enum Kind { kText, kFile };
  struct Case {
    const char* label;
    Kind kind;
    std::string content;
    const char* description;  // nullptr: the document groups as the typical one
  } cases[] = {
      {"text at the size limit", kText, typical_document_of_size(kLimit), nullptr},
      {"text one byte over it", kText, typical_document_of_size(kLimit + 1), too_long.c_str()},
      {"file at the size limit", kFile, typical_document_of_size(kLimit), nullptr},
      {"file one byte over it", kFile, typical_document_of_size(kLimit + 1), too_long.c_str()},
      {"64 attributes on ASSESSMENT", kText, "<ASSESSMENT" + attributes(64) + ">" + items + "</ASSESSMENT>",
       nullptr},
      {"65 attributes on ASSESSMENT", kText, "<ASSESSMENT" + attributes(65) + ">" + items + "</ASSESSMENT>",
       too_many.c_str()},
      {"65 attributes on an item", kText, document(items + "<R6" + attributes(65) + ">19500302</R6>"),
       too_many.c_str()},
      {"65 attributes on an empty element, in a file", kFile, document(items + "<X" + attributes(65) + "/>"),
       too_many.c_str()},
      // The parser reads attributes in an end tag too, and drops them.
      {"65 attributes on the end tag", kText, "<ASSESSMENT>" + items + "</ASSESSMENT" + attributes(65) + ">",
       too_many.c_str()},
      {"64 attributes on each of many tags", kText,
       document(items + [] {
         std::string tags;
         for (int i = 0; i < 50; ++i) tags += "<X" + attributes(64) + "/>";
         return tags;
       }()),
       nullptr},
      {"text after a UTF-16 little-endian mark", kText, "\xFF\xFE" + document(items), wide.c_str()},
      {"text after a UTF-16 big-endian mark", kText, "\xFE\xFF" + document(items), wide.c_str()},
      {"UTF-16 little-endian file with its mark", kFile, utf16(document(items), true, true), wide.c_str()},
      {"UTF-16 big-endian file with its mark", kFile, utf16(document(items), false, true), wide.c_str()},
      {"UTF-16 little-endian file without a mark", kFile, utf16(document(items), true, false), wide.c_str()},
      {"UTF-16 big-endian file without a mark", kFile, utf16(document(items), false, false), wide.c_str()},
      {"UTF-8 file with its mark", kFile, "\xEF\xBB\xBF" + document(items), nullptr},
  };
  const std::string path = temp_path("rehabcmg_limits.xml");
  Buffers typical;
  ASSERT_EQ(typical.xml(document(items).c_str()), REHABCMG_GROUPED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.kind == kFile) write_file(path, c.content);
    Buffers out;
    const std::string before = out.bytes();
    ::testing::internal::CaptureStdout();
    const int32_t code = c.kind == kText ? out.xml(c.content.c_str()) : out.xml_file(path.c_str());
    const std::string line = ::testing::internal::GetCapturedStdout();
    if (c.description == nullptr) {
      EXPECT_EQ(code, REHABCMG_GROUPED) << line;
      EXPECT_EQ(out.bytes(), typical.bytes());
      EXPECT_EQ(line, "");
      continue;
    }
    EXPECT_EQ(code, REHABCMG_UNUSABLE_XML);
    EXPECT_EQ(out.bytes(), before);
    EXPECT_EQ(line, c.kind == kText ? "Error in : " + std::string(c.description) + "\n"
                                    : "Could not load xml file " + path + ". Error=" + c.description +
                                          ". Exiting.\n");
  }
  std::filesystem::remove(path);
}

// A file is read up to one byte past the limit, whatever size it states: a
// device without end is refused, not read for ever.
TEST(XmlAssessment, EndlessFileIsRefusedAtTheLimit) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  Buffers out;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(out.xml_file("/dev/zero"), REHABCMG_UNUSABLE_XML);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Could not load xml file /dev/zero. Error=the document is longer than the limit of 4194304 bytes. "
            "Exiting.\n");
}

// Text that only looks like attributes, where the parser reads none, counts for
// nothing: comments, CDATA, processing instructions, the DOCTYPE, element text
// and quoted values hold thousands of name="value" pairs, and the documents
// group as the typical one.
TEST(XmlAssessment, OnlyRealAttributesCount) {
  const std::string many = attributes(1000);
  std::string many_single_quoted = many;
  std::replace(many_single_quoted.begin(), many_single_quoted.end(), '"', '\'');
  const std::string items = typical_item_elements();
  struct Case {
    const char* label;
    std::string xml;
  } cases[] = {
      {"comment", "<!--<X" + many + "/>-->" + document(items)},
      {"comment holding '>'", document("<!-- > <X" + many + "/> -->" + items)},
      {"CDATA", document(items + "<X><![CDATA[<X" + many + "/> > ]]></X>")},
      {"processing instruction", "<?xml version=\"1.0\"" + many + "?>" + document(items)},
      {"processing instruction holding '>'", "<?p > <X" + many + "/> ?>" + document(items)},
      {"DOCTYPE", "<!DOCTYPE ASSESSMENT" + many + ">" + document(items)},
      {"element text", document(items + "<X>" + many + "</X>")},
      {"text between items", document(items + many)},
      {"one quoted value", document(items + "<X v='<X" + many + "/>'/>")},
      {"double-quoted value holding single-quoted pairs",
       document(items + "<X v=\"" + many_single_quoted + "\" w='\"'/>")},
  };
  Buffers typical;
  ASSERT_EQ(typical.xml(document(items).c_str()), REHABCMG_GROUPED);
  const std::string path = temp_path("rehabcmg_only_real_attributes.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Buffers text, file;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(text.xml(c.xml.c_str()), REHABCMG_GROUPED);
    write_file(path, c.xml);
    EXPECT_EQ(file.xml_file(path.c_str()), REHABCMG_GROUPED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(text.bytes(), typical.bytes());
    EXPECT_EQ(file.bytes(), typical.bytes());
  }
  std::filesystem::remove(path);
}

// Calls from several threads at once give the results of the same calls made
// one after another.
TEST(XmlAssessment, ConcurrentCallsGroupAsSequentialOnes) {
  const std::vector<std::string> records = tier_heavy_records(400, 4004);
  std::vector<std::string> docs, expected;
  for (const std::string& record : records) {
    docs.push_back(assessment_document(record));
    Buffers out;
    out.xml(docs.back().c_str());
    expected.push_back(out.bytes());
  }
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < docs.size(); ++i) {
          const std::size_t k = (i * (t + 1) + round) % docs.size();
          Buffers out;
          out.xml(docs[k].c_str());
          if (out.bytes() != expected[k]) seen[t].push_back(std::to_string(k));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < seen.size(); ++t) EXPECT_TRUE(seen[t].empty()) << "thread " << t;
}

}  // namespace
}  // namespace rehabcmg
