// The trace line itself: the flag, the stamp and a text too long for the
// line.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "diag/trace.h"
#include "platform/system.h"
#include "shared/trace_stamp.h"
#include "support/linux_only.h"
#include "support/trace_log.h"

namespace {

std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  std::ifstream in(TraceLogPath());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TraceLineTest : public ::testing::Test {
 protected:
  void SetUp() override { std::remove(TraceLogPath()); }
  void TearDown() override { traceToLog = 0; }

 private:
  const trace_log::Hold log_;
};

TEST_F(TraceLineTest, NothingIsWrittenWhileTheFlagIsOff) {
  traceToLog = 0;
  WriteTrace("-> Cpu");
  EXPECT_FALSE(std::ifstream(TraceLogPath()).good());
}

TEST_F(TraceLineTest, LinesAreAppendedOneAtATime) {
  traceToLog = 1;
  WriteTrace("-> Cpu");
  WriteTrace("<- Cpu");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(17), " -> Cpu");
  EXPECT_EQ(lines[1].substr(17), " <- Cpu");
}

TEST_F(TraceLineTest, ATooLongTextIsCutButTheLineStillEnds) {
  traceToLog = 1;
  WriteTrace(std::string(200, 'x').c_str());
  WriteTrace("next");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // 100 bytes with the line end and the terminator: 98 characters.
  EXPECT_EQ(lines[0].size(), 98u);
  EXPECT_EQ(lines[0].substr(18), std::string(80, 'x'));
  EXPECT_EQ(lines[1].substr(18), "next");
}

TEST_F(TraceLineTest, TheYearHasTwoDigits) {
  traceToLog = 1;
  WriteTrace("t");
  const std::string year = trace_stamp::Stamp(time(nullptr)).substr(0, 3);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 3), year);
}

// A log that is no regular file (here a FIFO in the case's own working
// directory) is never written and never waited for: with a reader the line
// does not arrive, without one the open does not wait for a reader to come.
// The driver goes on either way, and a regular file written afterwards gets
// its lines.
TEST_F(TraceLineTest, ALogThatIsNoRegularFileIsNeitherWrittenNorWaitedFor) {
  KORVANE_LINUX_ONLY("a FIFO in the working directory");
#ifndef _WIN32
  ASSERT_EQ(mkfifo(TraceLogPath(), 0600), 0);
  traceToLog = 1;
  const int reader = open(TraceLogPath(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteTrace("-> Cpu");
  char bytes[128];
  EXPECT_LE(read(reader, bytes, sizeof bytes), 0) << "a line went into the FIFO";
  close(reader);
  WriteTrace("<- Cpu");  // no reader: an open that waits would never return
  struct stat st;
  ASSERT_EQ(stat(TraceLogPath(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(std::remove(TraceLogPath()), 0);
  WriteTrace("next");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(18), "next");
#endif
}

}  // namespace
