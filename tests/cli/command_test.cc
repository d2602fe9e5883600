// The rehabcmg command end to end: files, standard input, XML, bad input, jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/command_fixture.h"
#include "tests/support/assessment_mix.h"
#include "tests/support/grouping.h"
#include "tests/support/typical_assessment.h"


namespace rehabcmg {
namespace {

using testing::CommandTest;
using testing::Outcome;
using testing::lines_of;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

std::string typical_record() { return testing::typical_record().str(); }

TEST_F(CommandTest, EveryLineYieldsOneRowInOrder) {
  const std::string record = typical_record();
  const std::string text = record + "\n" +          // LF
                           record + "\r\n" +        // CRLF
                           "\n" +                   // empty line: all blank
                           record.substr(0, 1000) + "\n" +  // short
                           record.substr(0, 50) + std::string(1, '\0') + record.substr(51) + "\n" +
                           record;                  // last line without a line end
  const fs::path input = file("records.txt", text);
  const Outcome r = run("group -q '" + input.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 7u) << r.out;
  EXPECT_EQ(rows[0].substr(0, 7), "source,");
  const std::string prefix = input.string() + ",";
  EXPECT_EQ(rows[1], prefix + "1,0,B0102,B,0102,70,0,69,4.00,4.00,");
  EXPECT_EQ(rows[2], prefix + "2,0,B0102,B,0102,70,0,69,4.00,4.00,");
  EXPECT_EQ(rows[3], prefix + "3,1,,,,0.0,0,0,,4.00,assessment system code is not IRF-PAI; short record: 0 of 1615 characters (the rest read as blank)");
  EXPECT_EQ(rows[4], prefix + "4,3,,,,0.0,0,0,,4.00,discharge date before 2010-07-01; short record: 1000 of 1615 characters (the rest read as blank)");
  EXPECT_EQ(rows[5], prefix + "5,3,,,,0.0,0,0,,4.00,discharge date before 2010-07-01; NUL byte at position 51 ends the record; short record: 50 of 1615 characters (the rest read as blank)");
  EXPECT_EQ(rows[6], prefix + "6,0,B0102,B,0102,70,0,69,4.00,4.00,");
}

// Many batches, lines crossing read boundaries, several jobs: the rows are the
// records' own results, in input order.
TEST_F(CommandTest, LargeInputKeepsOrderWithAnyNumberOfJobs) {
  const std::vector<std::string> records = testing::assessment_mix(20000, 7);
  std::string text;
  for (const std::string& record : records) text += record + "\n";
  const fs::path input = file("many.txt", text);
  std::string expected;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const testing::Grouped g = testing::group(records[i]);
    expected += std::to_string(i + 1) + "," + std::to_string(g.code) + "," + g.out.result + "\n";
  }
  for (const char* jobs : {"1", "2", "3"}) {
    SCOPED_TRACE(jobs);
    const Outcome r = run(std::string("group -q -j ") + jobs + " '" + input.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got;
    std::vector<std::string> rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), records.size() + 1);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // line, return code and result are columns 2 to 4
      std::stringstream fields(rows[i]);
      std::string source, line, code, result;
      std::getline(fields, source, ',');
      std::getline(fields, line, ',');
      std::getline(fields, code, ',');
      std::getline(fields, result, ',');
      got += line + "," + code + "," + (result.empty() ? "     " : result) + "\n";
    }
    ASSERT_EQ(got.size(), expected.size());
    const std::size_t differs = got.compare(expected) == 0 ? 0 : std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
    EXPECT_EQ(got.substr(differs > 60 ? differs - 60 : 0, 120), expected.substr(differs > 60 ? differs - 60 : 0, 120));
  }
}

TEST_F(CommandTest, StandardInputAndOutputFile) {
  const std::string record = typical_record() + "\n";
  for (const char* arguments : {"group -q", "group -q -"}) {
    SCOPED_TRACE(arguments);
    const Outcome r = run(arguments, record + record);
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], "-,2,0,B0102,B,0102,70,0,69,4.00,4.00,");
  }
  const fs::path output = dir_ / "rows.jsonl";
  const Outcome r = run("group -q --format jsonl -o '" + output.string() + "'", record);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(output),
            "{\"source\":\"-\",\"line\":1,\"return_code\":0,\"result\":\"B0102\",\"tier\":\"B\","
            "\"cmg\":\"0102\",\"motor_score\":\"70\",\"cognitive_score\":0,\"age\":69,"
            "\"grouper_version\":\"4.00\",\"library_version\":\"4.00\",\"message\":\"\"}\n");
}

// A named pipe cannot be read at an offset: it is read as a stream, like
// standard input, and gives the same rows as the same lines in a regular file
// (which the workers read in parallel parts).
TEST_F(CommandTest, NamedPipeGivesTheRowsOfTheRegularFile) {
  std::string text;
  for (const std::string& record : testing::assessment_mix(6000, 11)) text += record + "\n";
  const fs::path regular = file("records.txt", text);
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Outcome from_file = run("group -q -j 2 '" + regular.string() + "'");
  // The command reads the pipe in the background while cat writes into it.
  const Outcome from_pipe = run_line(command() + " group -q -j 2 '" + pipe.string() + "' & cat '" +
                                     regular.string() + "' > '" + pipe.string() + "'; wait $!");
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  ASSERT_EQ(from_pipe.status, 0) << from_pipe.err;
  std::string expected = from_file.out;
  for (std::size_t at = 0; (at = expected.find(regular.string(), at)) != std::string::npos;) {
    expected.replace(at, regular.string().size(), pipe.string());
    at += pipe.string().size();
  }
  EXPECT_EQ(lines_of(from_pipe.out).size(), 6001u);
  EXPECT_TRUE(from_pipe.out == expected);
}

TEST_F(CommandTest, XmlDocumentsGiveOneRowEachAndBadOnesSayWhy) {
  const fs::path good = file("good.xml",
                             "<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD><R6>19500302</R6>"
                             "<R12>20191101</R12><R40>20191115</R40><R21A>  01.1</R21A>"
                             "<R24A>J38.01^^</R24A></ASSESSMENT>");
  const fs::path bad = file("bad.xml", "<ASSESSMENT><R6>1950</ASSESSMENT>");
  const fs::path other = file("other.xml", "<OTHER/>");
  const Outcome r = run("group -q '" + good.string() + "' '" + bad.string() + "' '" + other.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[1], good.string() + ",1,0,B0106,B,0106,25,0,69,4.00,4.00,");
  EXPECT_EQ(rows[2].substr(0, bad.string().size() + 17),
            bad.string() + ",1,99,,,,,,,,,XML");
  EXPECT_NE(rows[2].find("XML_ERROR_MISMATCHED_ELEMENT"), std::string::npos) << rows[2];
  EXPECT_NE(rows[3].find("no top-level ASSESSMENT element"), std::string::npos) << rows[3];
  EXPECT_EQ(r.err, "");  // nothing the library prints lands anywhere

  // --xml reads standard input as one document.
  const Outcome s = run("group -q --xml", read_file(good));
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(lines_of(s.out).at(1), "-,1,0,B0106,B,0106,25,0,69,4.00,4.00,");
}

TEST_F(CommandTest, UnreadableFileIsReportedAndTheOthersStillGrouped) {
  const fs::path input = file("records.txt", typical_record() + "\n");
  const fs::path missing = dir_ / "missing.txt";
  const Outcome r = run("group -q '" + missing.string() + "' '" + input.string() + "' '" +
                    dir_.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(missing.string() + ": cannot open"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir_.string() + ": cannot read"), std::string::npos) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], input.string() + ",1,0,B0102,B,0102,70,0,69,4.00,4.00,");
}

TEST_F(CommandTest, OverlongLineKeepsItsRecordAndItsRow) {
  const std::string record = typical_record();
  const fs::path input = file("long.txt", record + std::string(3000000, 'x') + "\n" + record + "\n");
  const Outcome r = run("group -q '" + input.string() + "'");
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], input.string() +
                         ",1,0,B0102,B,0102,70,0,69,4.00,4.00,line of 3001615 characters; positions after 1615 not read");
  EXPECT_EQ(rows[2], input.string() + ",2,0,B0102,B,0102,70,0,69,4.00,4.00,");
}

// Lines ended by a CR alone (as old Mac files are) are lines too; a CRLF is
// one line end, also when a CR ends the file.
TEST_F(CommandTest, LoneCarriageReturnsEndLines) {
  const std::string record = typical_record();
  const fs::path input = file("cr.txt", record + "\r" + record + "\r\n" + record + "\r" + record + "\r");
  const Outcome r = run("group -q '" + input.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 5u) << r.out;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], input.string() + "," + std::to_string(i) + ",0,B0102,B,0102,70,0,69,4.00,4.00,");
  }
}

// An XML document past --max-xml-bytes (default and lowest) is not read to its
// end: it gets a row that names the limit, and the next input is still grouped.
// /dev/zero never ends: reading it must stop.
TEST_F(CommandTest, XmlDocumentOverTheSizeLimitIsNotRead) {
  const std::string document =
      "<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD><R6>19500302</R6><R12>20191101</R12>"
      "<R40>20191115</R40><R21A>  01.1</R21A><R24A>J38.01^^</R24A></ASSESSMENT>";
  const fs::path good = file("good.xml", document);
  const std::string size = std::to_string(document.size());
  const std::string over = std::to_string(document.size() - 1);
  const struct {
    std::string option;
    std::string first_row;
  } cases[] = {
      {"", "/dev/zero,1,99,,,,,,,,,XML document could not be parsed or loaded or has no ASSESSMENT element; "
           "document over the limit of 4194304 bytes (--max-xml-bytes); not read"},
      {"--max-xml-bytes " + size, "/dev/zero,1,99,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const Outcome r =
        run_line("timeout 60 " + command() + " group -q --xml " + c.option + " /dev/zero '" + good.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[1].substr(0, c.first_row.size()), c.first_row);
    EXPECT_EQ(rows[2], good.string() + ",1,0,B0106,B,0106,25,0,69,4.00,4.00,");
  }
  // One byte under the document: the document itself is over the limit.
  const Outcome small = run("group -q --max-xml-bytes " + over + " '" + good.string() + "'");
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_NE(small.out.find("document over the limit of " + over + " bytes"), std::string::npos) << small.out;

  for (const char* bad : {"0", "4194305", "many", "-1"}) {
    SCOPED_TRACE(bad);
    const Outcome r = run(std::string("group -q --max-xml-bytes ") + bad + " '" + good.string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--max-xml-bytes takes a whole number of bytes from 1 to 4194304"), std::string::npos)
        << r.err;
  }
}

// A NUL byte ends an XML document's text as it ends a record: the row says so.
TEST_F(CommandTest, NulByteInAnXmlDocumentIsNamed) {
  const std::string document =
      "<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD><R6>19500302</R6><R12>20191101</R12>"
      "<R40>20191115</R40><R21A>  01.1</R21A><R24A>J38.01^^</R24A></ASSESSMENT>";
  const fs::path after = file("after.xml", document + std::string(1, '\0') + "<MORE/>");
  const fs::path inside = file("inside.xml", document.substr(0, 20) + std::string(1, '\0') + document.substr(20));
  const Outcome r = run("group -q '" + after.string() + "' '" + inside.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;
  EXPECT_EQ(rows[1], after.string() + ",1,0,B0106,B,0106,25,0,69,4.00,4.00,NUL byte at position " +
                         std::to_string(document.size() + 1) + " ends the document");
  EXPECT_EQ(rows[2].substr(0, inside.string().size() + 6), inside.string() + ",1,99,");
  EXPECT_NE(rows[2].find("NUL byte at position 21 ends the document; "), std::string::npos) << rows[2];
}

// File names and parser messages in another encoding, and a parser message cut
// inside a character, still give JSON Lines that parse (a file name that is not
// UTF-8 is an object of its bytes in hex) and CSV whose messages are UTF-8; a
// file name is data copied from the input, and CSV keeps its bytes.
TEST_F(CommandTest, RowsAreValidUtf8WhateverTheNamesAndMessages) {
  // The parser cuts its message about this element to a fixed size, inside an é.
  std::string long_name = "x";
  for (int i = 0; i < 700; ++i) long_name += "\xc3\xa9";
  const std::vector<fs::path> inputs = {
      file("caf\xe9.txt", typical_record() + "\n"),
      file("latin\xe9.xml", "<ASSESSMENT><R\xe9>1</R6></ASSESSMENT>"),
      file("long.xml", "<ASSESSMENT><" + long_name + "a>1</" + long_name + "b></ASSESSMENT>"),
      file("odd.xml", "<ASSESSMENT><R6>1950</ASSESSMENT>\xff\xfe"),
  };
  std::string arguments;
  for (const fs::path& input : inputs) arguments += " '" + input.string() + "'";
  const std::string check =
      "/usr/bin/python3 -c 'import json,sys\n"
      "rows = [json.loads(l) for l in sys.stdin.buffer.read().decode(\"utf-8\").splitlines()]\n"
      "print(len(rows), rows[0][\"source\"][\"bytes_hex\"].endswith(\"636166e92e747874\"))'";
  const Outcome json = run_line(command() + " group -q --format jsonl" + arguments + " | " + check);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "4 True\n");
  // Without the two names' own bytes, the CSV is UTF-8.
  const std::string csv_check =
      "/usr/bin/python3 -c 'import sys\n"
      "data = sys.stdin.buffer.read().replace(b\"caf\\xe9.txt\", b\"\").replace(b\"latin\\xe9.xml\", b\"\")\n"
      "print(len(data.decode(\"utf-8\").splitlines()))'";
  const Outcome csv = run_line(command() + " group -q" + arguments + " | " + csv_check);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "5\n");
  // The name keeps its bytes.
  const Outcome plain = run("group -q '" + inputs[0].string() + "'");
  EXPECT_NE(plain.out.find("caf\xe9.txt,1,0,B0102"), std::string::npos) << plain.out;
}

// When the system cannot start as many threads as asked (here the address
// space is limited for the run), the command says so and ends with status 2;
// it used to hang, the started threads still waiting on the grouper.
TEST_F(CommandTest, TooManyJobsEndWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  const fs::path input = file("records.txt", typical_record() + "\n");
  const Outcome r = run_line("ulimit -v 400000; timeout 60 " + command() + " group -q -j 1000 '" +
                             input.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("rehabcmg: cannot start 1000 grouping threads"), std::string::npos) << r.err;
}

TEST_F(CommandTest, HelpVersionAndUsageErrors) {
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("grouping rules 4.00; rule sets 2.40 2.50 2.60 2.70 2.82 2.90 3.00 3.10 4.00"),
            std::string::npos) << version.out;
  const Outcome help = run("group --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--explain"), std::string::npos);
  // Usage errors end with status 2 and say what was wrong.
  const struct {
    const char* arguments;
    const char* message;
  } usage_errors[] = {
      {"group --format xml", "--format: xml not in {csv,jsonl}"},
      {"group -j 0", "-j takes a whole number of threads from 1 to 1024, not '0'"},
      {"group -j abc", "-j takes a whole number of threads from 1 to 1024, not 'abc'"},
      {"group -j ''", "-j takes a whole number of threads from 1 to 1024, not ''"},
      {"group -j -3", "-j takes a whole number of threads"},
      {"group -j 4294967295", "-j takes a whole number of threads from 1 to 1024, not '4294967295'"},
      {"group --no-such-option", "--no-such-option"},
      {"", "A subcommand is required"},
      {"gruop", "unknown command 'gruop'"},
  };
  for (const auto& usage : usage_errors) {
    SCOPED_TRACE(usage.arguments);
    const Outcome r = run(usage.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(usage.message), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 200u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const Outcome unwritable = run("group -q -o '" + (dir_ / "no" / "such" / "dir").string() + "'");
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);
}

// Rows written into an input would destroy it, or, appended to it, be read
// again without end: the command refuses, whichever name reaches the file.
TEST_F(CommandTest, OutputThatIsAnInputIsRefused) {
  const std::string records = typical_record() + "\n" + typical_record() + "\n";
  const fs::path input = file("records.txt", records);
  ASSERT_EQ(::symlink("records.txt", (dir_ / "link.txt").c_str()), 0);
  ASSERT_EQ(::link(input.c_str(), (dir_ / "hard.txt").c_str()), 0);
  const std::string in = "'" + input.string() + "'";
  const std::string link = "'" + (dir_ / "link.txt").string() + "'";
  const std::string hard = "'" + (dir_ / "hard.txt").string() + "'";
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"-o the input", command() + " group -q " + in + " -o " + in},
      {"-o a link to the input", command() + " group -q " + in + " -o " + link},
      {"-o the input, read through a hard link", command() + " group -q " + hard + " -o " + in},
      {"-o the file on standard input", command() + " group -q - -o " + in + " < " + hard},
      {"standard output appended to the input", "timeout 60 " + command() + " group -q " + in + " >> " + in},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run_line(c.line);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(input), records);
  }
}

// -o FILE is replaced only by a run that succeeds: a run that fails, or that
// a signal stops, leaves it as it was, and no temporary file behind.
TEST_F(CommandTest, OutputFileIsReplacedOnlyWhenTheRunSucceeds) {
  const fs::path input = file("records.txt", typical_record() + "\n");
  const fs::path output = file("rows.csv", "old rows\n");
  auto folder = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "stdin" && name != "stdout" && name != "stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = folder();

  const Outcome missing = run("group -q '" + (dir_ / "missing.txt").string() + "' -o '" + output.string() + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(read_file(output), "old rows\n");
  EXPECT_EQ(folder(), before);

  // Records keep coming from a pipe until the command is stopped (the writer
  // then ends on the broken pipe). A shell starts a background command with
  // SIGINT ignored; env gives it back its default.
  for (const auto& [signal, number] : {std::pair{"TERM", SIGTERM}, std::pair{"INT", SIGINT}}) {
    SCOPED_TRACE(signal);
    const std::string records = "cat '" + input.string() + "'; while sleep 0.1; do echo; done";
    const Outcome stopped = run_line("{ " + records + "; } | env --default-signal=INT " +
                                     command() + " group -q -o '" + output.string() + "' & sleep 1; kill -" +
                                     signal + " $!; wait $!");
    EXPECT_EQ(stopped.status, 128 + number);
    EXPECT_EQ(read_file(output), "old rows\n");
    EXPECT_EQ(folder(), before);
  }

  // Read-only for others by the umask; the link stays a link to the file replaced.
  ASSERT_EQ(::symlink("rows.csv", (dir_ / "link.csv").c_str()), 0);
  const Outcome done = run_line("umask 027; " + command() + " group -q '" + input.string() + "' -o '" +
                                (dir_ / "link.csv").string() + "'");
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(lines_of(read_file(output)).size(), 2u);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// With standard input closed, an input file opened first would take its
// descriptor and be read again as "-": "-" reads as empty instead.
TEST_F(CommandTest, ClosedStandardDescriptorsAreNotTakenByFiles) {
  const fs::path input = file("records.txt", typical_record() + "\n");
  const Outcome r = run_line(command() + " group -q '" + input.string() + "' - <&-");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[1].substr(0, input.string().size()), input.string());

  // Rows to a closed standard output fail instead of vanishing.
  const Outcome closed = run_line(command() + " group -q '" + input.string() + "' >&-");
  EXPECT_EQ(closed.status, 2);
  EXPECT_NE(closed.err.find("cannot write standard output"), std::string::npos) << closed.err;
}

// A write that fails says why and ends the run at once, even with input that
// never ends.
TEST_F(CommandTest, WriteFailureSaysWhyAndStopsAtOnce) {
  const std::string record = typical_record();
  const Outcome r = run_line("yes '" + record + "' | timeout 60 " + command() + " group -q -o /dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("rehabcmg: cannot write /dev/full: No space left on device"), std::string::npos) << r.err;
}

// On a terminal that is both standard output and standard error, a progress
// line would be drawn over the rows; there it is not drawn.
TEST_F(CommandTest, NoProgressLineOnTheTerminalOfTheRows) {
  if (std::system("script --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const fs::path input = file("in.txt", typical_record() + "\n" + typical_record() + "\n");
  const Outcome r = run_line("script -qec \"" + command() + " group '" + input.string() + "'\" /dev/null");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("records"), std::string::npos) << r.out;  // "N records in S s"
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
  EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;
}

}  // namespace
}  // namespace rehabcmg
