// The progress line written to a string, at chosen moments: what it says, how
// often it is redrawn, and the messages drawn over it.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rehabcmg::cli {
namespace {

using std::chrono::milliseconds;
const Progress::Clock::time_point start{};

TEST(Progress, LineSaysRecordsRateAndShareReadAtMostFourTimesASecond) {
  std::ostringstream out;
  Progress progress(out, true, start);
  progress.update(100, 10, 1000, start + milliseconds(100));  // too soon after the start
  EXPECT_EQ(out.str(), "");
  progress.update(2000, 250, 1000, start + milliseconds(1000));
  EXPECT_EQ(out.str(), "\r2000 records, 2000 records/s, 25% of input read\033[K");
  out.str("");
  progress.update(2100, 260, 1000, start + milliseconds(1249));  // too soon after the last line
  EXPECT_EQ(out.str(), "");
  // Without a known size (standard input, a pipe) no share; more bytes read
  // than the size known (a file that grew) is 100%.
  progress.update(3000, 0, 0, start + milliseconds(1500));
  EXPECT_EQ(out.str(), "\r3000 records, 2000 records/s\033[K");
  out.str("");
  progress.update(4000, 2000, 1000, start + milliseconds(2000));
  EXPECT_EQ(out.str(), "\r4000 records, 2000 records/s, 100% of input read\033[K");
  out.str("");
  progress.finish(5000, start + milliseconds(2500));
  EXPECT_EQ(out.str(), "\r5000 records in 2.50 s\033[K\n");
}

TEST(Progress, NotShownWritesOnlyTheMessages) {
  std::ostringstream out;
  Progress progress(out, false, start);
  progress.update(2000, 250, 1000, start + milliseconds(1000));
  progress.finish(2000, start + milliseconds(2000));
  EXPECT_EQ(out.str(), "");
  progress.note("cannot open in.txt: No such file or directory");
  EXPECT_EQ(out.str(), "rehabcmg: cannot open in.txt: No such file or directory\n");
}

// Drawn, a message replaces the progress line, which the next update draws
// again below it.
TEST(Progress, MessageTakesThePlaceOfTheLine) {
  std::ostringstream out;
  Progress progress(out, true, start);
  progress.update(10, 0, 0, start + milliseconds(1000));
  progress.note("cannot open in.txt: No such file or directory");
  EXPECT_EQ(out.str(),
            "\r10 records, 10 records/s\033[K"
            "\rrehabcmg: cannot open in.txt: No such file or directory\033[K\n");
}

}  // namespace
}  // namespace rehabcmg::cli
