// The XML functions that print nothing: the same return code and outputs as
// CMG_400_XML and CMG_400_XML_FILE, and the description those print handed
// back in the caller's buffer instead.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "rehabcmg/rehabcmg.h"
#include "tests/support/assessment_document.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/caller_buffers.h"
#include "tests/support/scratch_path.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg::testing {
namespace {

// Writes content to a scratch file in binary mode, so its bytes are kept exactly, and returns the
// path. A name used again is overwritten, which the first test relies on when it rewrites one file
// for each document.
std::string temp_file(const std::string& name, const std::string& content) {
  const std::string path = scratch_path(name).string();
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// What a printing function wrote, with the text around the description taken off.
std::string between(const std::string& line, const std::string& before, const std::string& after) {
  EXPECT_EQ(line.rfind(before, 0), 0u) << line;
  EXPECT_GE(line.size(), before.size() + after.size()) << line;
  if (line.size() < before.size() + after.size()) return "";
  return line.substr(before.size(), line.size() - before.size() - after.size());
}

// Everything one call of a non-printing function gave: its return code, the result it filled, the
// message read up to its first NUL, and whatever reached standard output during the call.
struct Handed {
  int32_t code;
  rehabcmg_result result;
  std::string message;
  std::string printed;
};

enum class Kind { text, file };

Handed hand_back(Kind kind, const char* argument) {
  Handed h{};
  std::memset(&h.result, '#', sizeof h.result);
  char message[REHABCMG_MESSAGE_SIZE];
  std::memset(message, '#', sizeof message);
  ::testing::internal::CaptureStdout();
  // The call is wrapped in stdout capture, so any printing ends up in printed, which every test
  // expects to be empty.
  h.code = kind == Kind::text ? rehabcmg_group_xml_text(argument, &h.result, message, sizeof message)
                              : rehabcmg_group_xml_file(argument, &h.result, message, sizeof message);
  h.printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::memchr(message, '\0', sizeof message), nullptr);
  h.message = message;
  return h;
}

// Each document is grouped as text and as a file, once by the printing function and once by the
// non-printing one, and the outputs are compared field by field.
TEST(XmlFunctionsWithoutPrinting, GroupAsThePrintingFunctionsDo) {
  std::vector<std::string> documents;
  for (const std::string& record : assessment_mix(300, 5)) documents.push_back(assessment_document(record));
  documents.push_back("<ASSESSMENT>" + typical_item_elements() + "</ASSESSMENT>");
  for (std::size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(i);
    // The same file name is rewritten for each document, so the file kind always reads the current
    // document.
    const std::string path = temp_file("rehabcmg_xml_functions.xml", documents[i]);
    for (Kind kind : {Kind::text, Kind::file}) {
      const char* argument = kind == Kind::text ? documents[i].c_str() : path.c_str();
      Buffers printing;
      const int32_t expected = kind == Kind::text ? printing.xml(argument) : printing.xml_file(argument);
      const Handed h = hand_back(kind, argument);
      // Only usable documents are compared here, so on success the handed-back message must be
      // empty.
      ASSERT_NE(expected, REHABCMG_UNUSABLE_XML);
      EXPECT_EQ(h.code, expected);
      EXPECT_EQ(h.result.return_code, printing.return_code);
      EXPECT_STREQ(h.result.result, printing.result);
      EXPECT_STREQ(h.result.motor_score, printing.motor_score);
      EXPECT_EQ(h.result.cognitive_score, printing.cognitive_score);
      EXPECT_EQ(h.result.age, printing.age);
      EXPECT_STREQ(h.result.grouper_version, printing.grouper_version);
      EXPECT_STREQ(h.result.library_version, printing.library_version);
      EXPECT_EQ(h.message, "");
      EXPECT_EQ(h.printed, "");
    }
  }
}

// For each unusable input, the printing function's line is captured and cut down to its
// description. The non-printing function must hand back exactly that description, print nothing,
// and leave the '#'-filled result unchanged.
TEST(XmlFunctionsWithoutPrinting, UnusableDocumentsHandBackWhatWouldBePrinted) {
  const std::string broken = temp_file("rehabcmg_broken_doc.xml", "<ASSESSMENT><R6>1</R7></ASSESSMENT>");
  // The path sits under a folder that the test never creates, so loading the file fails.
  const std::string missing = ::testing::TempDir() + "no_such_folder/assessment.xml";
  // This text is one byte over REHABCMG_MAX_XML_BYTES.
  const std::string too_long(REHABCMG_MAX_XML_BYTES + 1, ' ');
  struct Case {
    const char* label;
    Kind kind;
    const char* argument;
  } cases[] = {
      {"NULL text", Kind::text, nullptr},
      {"mismatched end tag", Kind::text, "<ASSESSMENT><R6>19500302</R7></ASSESSMENT>"},
      {"no ASSESSMENT", Kind::text, "<assessment/>"},
      {"over the size limit", Kind::text, too_long.c_str()},
      {"missing file", Kind::file, missing.c_str()},
      {"file that does not parse", Kind::file, broken.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Buffers printing;
    ::testing::internal::CaptureStdout();
    const int32_t expected = c.kind == Kind::text ? printing.xml(c.argument) : printing.xml_file(c.argument);
    const std::string line = ::testing::internal::GetCapturedStdout();
    // Text errors print "Error in : <description>\n" and file errors print "Could not load xml
    // file <path>. Error=<description>. Exiting.\n". A null argument is replaced by an empty
    // string so that no std::string is built from a null pointer.
    const std::string description =
        c.kind == Kind::text
            ? between(line, "Error in : ", "\n")
            : between(line, "Could not load xml file " + std::string(c.argument != nullptr ? c.argument : "") +
                                ". Error=",
                      ". Exiting.\n");
    const Handed h = hand_back(c.kind, c.argument);
    EXPECT_EQ(expected, REHABCMG_UNUSABLE_XML);
    EXPECT_EQ(h.code, REHABCMG_UNUSABLE_XML);
    EXPECT_FALSE(h.message.empty());
    EXPECT_EQ(h.message, description);
    EXPECT_EQ(h.printed, "");
    // A failed call must leave the result alone, so all of its bytes are compared with '#'.
    rehabcmg_result untouched;
    std::memset(&untouched, '#', sizeof untouched);
    EXPECT_EQ(std::memcmp(&h.result, &untouched, sizeof untouched), 0);
  }
}

// A short buffer holds the start of the message, cut before a character that
// would not fit whole, and nothing is written past its size; no buffer at all
// and no result are fine.
TEST(XmlFunctionsWithoutPrinting, MessagesFitTheirBuffers) {
  // The parser names the unknown element, "é" being two bytes.
  const char* document = "<ASSESSMENT><R\xC3\xA9></R6></ASSESSMENT>";
  // With a full-size buffer and no result, the whole message comes back and gives the expected
  // texts below.
  char full[REHABCMG_MESSAGE_SIZE];
  ASSERT_EQ(rehabcmg_group_xml_text(document, nullptr, full, sizeof full), REHABCMG_UNUSABLE_XML);
  const std::string message = full;
  // The two bytes of "é" sit at accent and accent+1.
  const std::size_t accent = message.find("\xC3\xA9");
  ASSERT_NE(accent, std::string::npos) << message;
  // A size of accent+2 leaves room for accent+1 bytes and a NUL, so only the first byte of "é"
  // would fit. The cut therefore falls before it, at substr(0, accent). A size of accent+3 fits
  // both bytes, and a size of 1 holds only the terminator.
  struct Case {
    const char* label;
    std::size_t size;
    std::string expected;
  } cases[] = {
      {"one byte", 1, ""},
      {"cut inside the character", accent + 2, message.substr(0, accent)},
      {"cut after the character", accent + 3, message.substr(0, accent + 2)},
      {"exactly the message", message.size() + 1, message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<char> buffer(c.size + 8, '#');
    EXPECT_EQ(rehabcmg_group_xml_text(document, nullptr, buffer.data(), c.size), REHABCMG_UNUSABLE_XML);
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    for (std::size_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
  }
  // A size of 0 lets nothing be written, not even a terminator.
  char untouched = '#';
  EXPECT_EQ(rehabcmg_group_xml_text(document, nullptr, &untouched, 0), REHABCMG_UNUSABLE_XML);
  EXPECT_EQ(untouched, '#');
  // No buffer and no result still give the return code, for failed documents and for grouped ones.
  EXPECT_EQ(rehabcmg_group_xml_text(document, nullptr, nullptr, 0), REHABCMG_UNUSABLE_XML);
  const std::string typical = "<ASSESSMENT>" + typical_item_elements() + "</ASSESSMENT>";
  EXPECT_EQ(rehabcmg_group_xml_text(typical.c_str(), nullptr, nullptr, 0), REHABCMG_GROUPED);
}

}  // namespace
}  // namespace rehabcmg::testing
