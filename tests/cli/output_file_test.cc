// The output file in a real temporary folder: the rows replace the file named
// only when the run keeps them; a run that fails, ends early or is stopped by
// a signal leaves it as it was, and no temporary file behind.
#include "cli/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/scratch_folder.h"

namespace rehabcmg::cli {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::ScratchFolderTest {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(OutputFileTest, RowsReplaceTheFileOnlyWhenKept) {
  const fs::path rows = file("rows.csv", "old rows\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.open(rows.string())) << out.problem();
    ASSERT_TRUE(out.write("new "));
    ASSERT_TRUE(out.write("rows\n"));
    // Until the run is kept, the rows are in a temporary file beside the old.
    EXPECT_EQ(text_of(rows), "old rows\n");
    const std::vector<std::string> during = names();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".rows.csv.rehabcmg-", 0), 0u) << during[0];
    ASSERT_TRUE(out.finish(true)) << out.problem();
  }
  EXPECT_EQ(text_of(rows), "new rows\n");
  EXPECT_EQ(names(), std::vector<std::string>{"rows.csv"});
}

// A run that fails (finish(false)) or ends without finishing (an error
// returned early) leaves the file and the folder as they were.
TEST_F(OutputFileTest, RunNotKeptLeavesTheFileAsItWas) {
  const fs::path rows = file("rows.csv", "old rows\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.open(rows.string()));
    ASSERT_TRUE(out.write("partial"));
    EXPECT_TRUE(out.finish(false));
  }
  EXPECT_EQ(text_of(rows), "old rows\n");
  EXPECT_EQ(names(), std::vector<std::string>{"rows.csv"});
  {
    OutputFile out;
    ASSERT_TRUE(out.open((dir_ / "new.csv").string()));
    ASSERT_TRUE(out.write("partial"));
  }
  EXPECT_EQ(names(), std::vector<std::string>{"rows.csv"});
}

// A link stays a link, to the file replaced; the new file gets the
// permissions of any new file.
TEST_F(OutputFileTest, LinkStaysALinkAndTheUmaskGivesThePermissions) {
  const fs::path rows = file("rows.csv", "old rows\n");
  fs::create_symlink("rows.csv", dir_ / "link.csv");
  const mode_t mask = ::umask(027);
  OutputFile out;
  const bool opened = out.open((dir_ / "link.csv").string());
  ::umask(mask);
  ASSERT_TRUE(opened) << out.problem();
  ASSERT_TRUE(out.write("new rows\n"));
  ASSERT_TRUE(out.finish(true)) << out.problem();
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(text_of(rows), "new rows\n");
  EXPECT_EQ(fs::status(rows).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A signal that ends the process removes the temporary file, and the signal
// still ends the process. The run is a child process that stops itself.
TEST_F(OutputFileTest, SignalRemovesTheTemporaryFile) {
  const fs::path rows = file("rows.csv", "old rows\n");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A test run in the background may have SIGINT ignored, which the
      // output file leaves ignored.
      std::signal(signal_number, SIG_DFL);
      OutputFile out;
      if (!out.open(rows.string()) || !out.write("new rows\n")) ::_exit(3);
      ::raise(signal_number);
      ::_exit(4);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(text_of(rows), "old rows\n");
    EXPECT_EQ(names(), std::vector<std::string>{"rows.csv"});
  }
}

// A report writes two outputs at once: a signal removes both temporary
// files, and once outputs go, others take their place, again and again.
TEST_F(OutputFileTest, TwoOutputsAtOnce) {
  const fs::path page = file("report.html", "old page\n");
  const fs::path json = file("summary.json", "old summary\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGTERM, SIG_DFL);
    OutputFile first, second;
    if (!first.open(page.string()) || !second.open(json.string())) ::_exit(3);
    if (!first.write("new page\n") || !second.write("new summary\n")) ::_exit(3);
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(names(), (std::vector<std::string>{"report.html", "summary.json"}));

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    OutputFile first, second;
    ASSERT_TRUE(first.open(page.string())) << first.problem();
    ASSERT_TRUE(second.open(json.string())) << second.problem();
    ASSERT_TRUE(first.write("page " + std::to_string(run)));
    ASSERT_TRUE(second.write("summary " + std::to_string(run)));
    EXPECT_EQ(names().size(), 4u);
    ASSERT_TRUE(first.finish(true)) << first.problem();
    ASSERT_TRUE(second.finish(true)) << second.problem();
    EXPECT_EQ(text_of(page), "page " + std::to_string(run));
    EXPECT_EQ(text_of(json), "summary " + std::to_string(run));
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"report.html", "summary.json"}));
}

TEST_F(OutputFileTest, ProblemsNameTheOutputAndTheReason) {
  OutputFile missing_folder;
  const std::string name = (dir_ / "no" / "rows.csv").string();
  EXPECT_FALSE(missing_folder.open(name));
  EXPECT_EQ(missing_folder.problem(), "cannot write " + name + ": No such file or directory");

  // A device is written in place.
  OutputFile full;
  ASSERT_TRUE(full.open("/dev/full")) << full.problem();
  EXPECT_FALSE(full.write("rows\n"));
  EXPECT_EQ(full.problem(), "cannot write /dev/full: No space left on device");

  OutputFile standard;
  ASSERT_TRUE(standard.open("-"));
  EXPECT_TRUE(standard.finish(true));
  EXPECT_TRUE(names().empty());
}

TEST_F(OutputFileTest, OutputThatIsAnInputIsFoundThroughLinks) {
  const fs::path input = file("in.txt", "records\n");
  const fs::path other = file("other.txt", "records\n");
  fs::create_symlink("in.txt", dir_ / "soft.txt");
  fs::create_hard_link(input, dir_ / "hard.txt");
  const std::vector<std::string> inputs = {other.string(), (dir_ / "hard.txt").string()};
  EXPECT_EQ(input_that_is_output(inputs, input.string()), (dir_ / "hard.txt").string());
  EXPECT_EQ(input_that_is_output(inputs, (dir_ / "soft.txt").string()), (dir_ / "hard.txt").string());
  EXPECT_EQ(input_that_is_output({other.string()}, input.string()), std::nullopt);
  // A name not yet taken, or a device, is no input.
  EXPECT_EQ(input_that_is_output(inputs, (dir_ / "new.csv").string()), std::nullopt);
  EXPECT_EQ(input_that_is_output({"/dev/null"}, "/dev/null"), std::nullopt);
}

}  // namespace
}  // namespace rehabcmg::cli
