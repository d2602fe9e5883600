// `rehabcmg group` run in process: inputs to rows, the exit status, what goes
// to the messages, and the note on a terminal's standard input (through a
// pseudo-terminal, in a child process).
#include "cli/pipeline.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/standard_streams.h"
#include "tests/cli/scratch_folder.h"
#include "tests/support/typical_assessment.h"

namespace rehabcmg::cli {
namespace {

namespace fs = std::filesystem;

const std::string kHeader =
    "source,line,return_code,result,tier,cmg,motor_score,cognitive_score,age,grouper_version,library_version,"
    "message\n";

class PipelineTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    options_.jobs = 2;
    options_.max_xml_bytes = REHABCMG_MAX_XML_BYTES;
    options_.quiet = true;
  }

  GroupOptions options_;
  std::ostringstream messages_;
  const std::string record_ = testing::typical_record().str();
};

TEST_F(PipelineTest, InputsGiveOneRowEachInOrder) {
  const std::string records = file("records.txt", record_ + "\n" + record_ + "\n");
  const std::string table = file("stays.csv", "stay_id,ASMT_SYS_CD\nS-1,IRF-PAI\n");
  options_.files = {records, table};
  options_.output = file("rows.csv", "old rows\n");
  options_.keep = {"stay_id"};
  EXPECT_EQ(group_inputs(options_, messages_, false), 0);
  EXPECT_EQ(messages_.str(), "");
  std::vector<std::string> rows;
  std::stringstream written(text_of(options_.output));
  for (std::string line; std::getline(written, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << written.str();
  EXPECT_EQ(rows[0], "source,line,stay_id," + kHeader.substr(12, kHeader.size() - 13));
  EXPECT_EQ(rows[1].rfind(records + ",1,,0,B0102,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind(records + ",2,,0,B0102,", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind(table + ",1,S-1,", 0), 0u) << rows[3];
}

// An input that cannot be read is named, the others are grouped, and the
// file named with -o keeps its earlier rows.
TEST_F(PipelineTest, InputNotReadIsNamedAndLeavesTheOutputFile) {
  const std::string missing = (dir_ / "missing.txt").string();
  options_.files = {missing, file("records.txt", record_ + "\n")};
  options_.output = file("rows.csv", "old rows\n");
  EXPECT_EQ(group_inputs(options_, messages_, false), 1);
  EXPECT_EQ(messages_.str(), "rehabcmg: " + missing + ": cannot open: No such file or directory\n");
  EXPECT_EQ(text_of(options_.output), "old rows\n");
}

TEST_F(PipelineTest, OutputProblemsEndTheRunWithStatusTwo) {
  const std::string records = file("records.txt", record_ + "\n");
  options_.files = {records};
  options_.output = records;
  EXPECT_EQ(group_inputs(options_, messages_, false), 2);
  EXPECT_EQ(messages_.str(), "rehabcmg: the output file " + records + " is the input " + records +
                                 "; write the rows to another file\n");
  EXPECT_EQ(text_of(records), record_ + "\n");

  messages_.str("");
  options_.output = "/dev/full";
  EXPECT_EQ(group_inputs(options_, messages_, false), 2);
  EXPECT_EQ(messages_.str(), "rehabcmg: cannot write /dev/full: No space left on device\n");
}

TEST_F(PipelineTest, CheckSummaryEndsTheMessages) {
  options_.files = {file("records.txt", record_ + "\n")};
  options_.output = (dir_ / "rows.csv").string();
  options_.normalize_codes = true;  // implies --check
  EXPECT_EQ(group_inputs(options_, messages_, false), 0);
  EXPECT_EQ(messages_.str().rfind("rehabcmg: checked 1 assessment", 0), 0u) << messages_.str();
  EXPECT_NE(text_of(options_.output).find(",message,warnings\n"), std::string::npos);
}

// What a terminal shows when the run reads it: the child process has the
// pseudo-terminal as standard input, output and error; the test types `typed`
// and then Ctrl-D, and reads the screen until the child ends.
struct Screen {
  int status;
  std::string text;
};

Screen on_a_terminal(const GroupOptions& options, const std::string& typed) {
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return {-1, std::string("forkpty: ") + std::strerror(errno)};
  if (child == 0) {
    const int status = group_inputs(options, std::cerr, false);
    std::cout.flush();
    ::_exit(status);
  }
  // No echo of what is typed: the screen then holds only what the run wrote.
  termios settings{};
  if (::tcgetattr(terminal, &settings) == 0) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(terminal, TCSANOW, &settings);
  }
  const std::string keys = typed + "\x04";
  // Typed before the run reads: the terminal keeps it, line by line, until
  // then.
  if (::write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    ::kill(child, SIGKILL);
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST_F(PipelineTest, TerminalOnStandardInputIsToldWhatToTypeAndHowToEnd) {
  options_.quiet = false;
  options_.files = {"-"};
  const struct {
    const char* name;
    bool xml;
    bool table;
    InputKind kind;
  } cases[] = {
      {"records", false, false, InputKind::records},
      {"--xml", true, false, InputKind::xml},
      {"--table", false, true, InputKind::table},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options_.xml = c.xml;
    options_.table = c.table;
    const Screen screen =
        on_a_terminal(options_, c.table ? "stay_id,ASMT_SYS_CD\nS-1,IRF-PAI\n" : record_ + "\n");
    ASSERT_EQ(screen.status, 0) << screen.text;
    const std::string note = waiting_note(c.kind);
    EXPECT_NE(note.find("Ctrl-D"), std::string::npos) << note;
    // The terminal writes each line feed as CR LF.
    std::string shown;
    for (const char ch : note) shown += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const std::size_t at = screen.text.find(shown);
    EXPECT_NE(at, std::string::npos) << screen.text;
    // After the header, before the first row.
    EXPECT_EQ(screen.text.find("source,line,"), 0u) << screen.text;
    EXPECT_GT(screen.text.find("-,1,"), at) << screen.text;
  }
  EXPECT_NE(waiting_note(InputKind::records).find("fixed-width records"), std::string::npos);
  EXPECT_NE(waiting_note(InputKind::xml).find("XML"), std::string::npos);
  EXPECT_NE(waiting_note(InputKind::table).find("CSV table"), std::string::npos);
}

TEST_F(PipelineTest, NoNoteWithQuietOrWithoutATerminalToRead) {
  const std::string records = file("records.txt", record_ + "\n");
  options_.quiet = true;
  options_.files = {"-"};
  const Screen quiet = on_a_terminal(options_, record_ + "\n");
  ASSERT_EQ(quiet.status, 0) << quiet.text;
  EXPECT_EQ(quiet.text.find("rehabcmg:"), std::string::npos) << quiet.text;
  EXPECT_NE(quiet.text.find("-,1,0,B0102"), std::string::npos) << quiet.text;

  // A terminal on standard input that is not read: files only.
  options_.quiet = false;
  options_.files = {records};
  const Screen files = on_a_terminal(options_, "");
  ASSERT_EQ(files.status, 0) << files.text;
  EXPECT_EQ(files.text.find("rehabcmg:"), std::string::npos) << files.text;

  // Standard input a file: this process's, put in place for the run.
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  const int in = ::open(records.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  ::dup2(in, STDIN_FILENO);
  ::close(in);
  options_.files = {"-"};
  options_.output = (dir_ / "rows.csv").string();
  const int status = group_inputs(options_, messages_, false);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(messages_.str(), "");
  EXPECT_EQ(text_of(options_.output).find("-,1,0,B0102"), kHeader.size());
}

}  // namespace
}  // namespace rehabcmg::cli
