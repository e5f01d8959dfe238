// The trace log of the Windows library: C:\KorVane.LOG, one line per entry
// and exit with the local time in front, each ending as a Windows text line.
// Every test process under the same wine prefix shares C:, so the case holds
// the log (support/trace_log.h) as the driver-level suites' cases do.
#include "support/trace_log.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "shared/trace_stamp.h"
#include "windows_fixture.h"

namespace windows_test {
namespace {

constexpr char kLogPath[] = "C:\\KorVane.LOG";

class TraceLogTest : public WindowsTest {
 protected:
  void SetUp() override {
    std::remove(kLogPath);
    std::remove("KorVane.LOG");
    WindowsTest::SetUp();
  }
  void TearDown() override {
    WindowsTest::TearDown();
    std::remove(kLogPath);
  }

 private:
  const trace_log::Hold log_;
};

TEST_F(TraceLogTest, OpenStartAndCloseAreTracedToTheLogOnDriveC) {
  hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
  const std::time_t before = std::time(nullptr);
  {
    std::string error;
    auto driver = hostcomm::DriverLibrary::Load(hostcomm::DefaultDriverPath(), &error);
    ASSERT_NE(driver, nullptr) << error;
    hostcomm::Channel channel(*driver, "loop:a");
    ASSERT_EQ(channel.openResult(), 0);
    ASSERT_EQ(channel.Start(), 0);
    channel.Close();
  }
  const std::time_t after = std::time(nullptr);

  std::ifstream in(kLogPath, std::ios::binary);
  ASSERT_TRUE(in.good()) << kLogPath << " was not written";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its CR LF at byte " << at;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  const std::vector<std::string> expected = {
      "-> OpenChannel",  "<- OpenChannel",  "-> InitChannel",    "<- InitChannel",
      "-> CloseChannel", "<- CloseChannel", std::string(54, '-')};
  ASSERT_EQ(lines.size(), expected.size());
  const std::regex stamp(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d)");
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_GT(lines[i].size(), 18u);
    EXPECT_TRUE(std::regex_match(lines[i].substr(0, 17), stamp));
    EXPECT_TRUE(trace_stamp::StampedWithin(lines[i].substr(0, 17), before, after));
    EXPECT_EQ(lines[i][17], ' ');
    EXPECT_EQ(lines[i].substr(18), expected[i]);
  }
  // Not the working directory's log, as on Linux.
  EXPECT_FALSE(std::ifstream("KorVane.LOG").good());
}

}  // namespace
}  // namespace windows_test
