// The trace log: the lines of the channel routines and their format.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>

#include "driver_fixture.h"
#include "shared/trace_stamp.h"
#include "support/trace_log.h"

namespace {

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::ifstream in(trace_log::Path());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of each line, behind its 18-character stamp.
std::vector<std::string> LogTexts() {
  std::vector<std::string> texts;
  for (const std::string& line : LogLines())
    texts.push_back(line.size() > 18 ? line.substr(18) : "");
  return texts;
}

class TraceTest : public DriverTest {
 protected:
  void SetUp() override { DriverTest::SetUp(); }

 private:
  const trace_log::Hold log_;
};

const std::string kSeparator(54, '-');

TEST_F(TraceTest, OpenStartAndCloseLeaveTheirLines) {
  hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  EXPECT_EQ(channel.Start(), 0);
  channel.Close();
  const std::vector<std::string> expected = {"-> OpenChannel", "<- OpenChannel",  "-> InitChannel",
                                             "<- InitChannel", "-> CloseChannel", "<- CloseChannel",
                                             kSeparator};
  EXPECT_EQ(LogTexts(), expected);
}

// A PollInterval the channel cannot use is named in the log with the
// interval taken instead; one it can use leaves no line.
TEST_F(TraceTest, APollIntervalOutsideItsRangeIsNamedInTheLog) {
  hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
  for (const char* value : {"-5", "70000", "40"}) {
    hostcomm::SetProfile("KORVANE", "PollInterval", value);
    hostcomm::Channel channel(driver(), "loop:a");
    ASSERT_EQ(channel.openResult(), 0);
    channel.Close();
  }
  const std::vector<std::string> expected = {
      "-> OpenChannel",  "PollInterval -5 is not 0..65535 ms: 250 ms used",
      "<- OpenChannel",  "-> CloseChannel",
      "<- CloseChannel", kSeparator,
      "-> OpenChannel",  "PollInterval 70000 is not 0..65535 ms: 250 ms used",
      "<- OpenChannel",  "-> CloseChannel",
      "<- CloseChannel", kSeparator,
      "-> OpenChannel",  "<- OpenChannel",
      "-> CloseChannel", "<- CloseChannel",
      kSeparator};
  EXPECT_EQ(LogTexts(), expected);
}

// A zone thirteen hours east of UTC for the lifetime of the object, so that a
// stamp taken in UTC would show in the hour (and for half the day in the date).
class FarEastZone {
 public:
#ifdef _WIN32
  // The C runtime's form of the zone (three letters, hours west of UTC); the
  // driver's msvcrt is the test program's, with the same zone.
  FarEastZone() {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) previous_ = old;
    _putenv_s("TZ", "FET-13");
    _tzset();
  }
  ~FarEastZone() {
    _putenv_s("TZ", had_ ? previous_.c_str() : "");
    _tzset();
  }
#else
  FarEastZone() {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) previous_ = old;
    setenv("TZ", "<+13>-13", 1);
    tzset();
  }
  ~FarEastZone() {
    if (had_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
#endif
  FarEastZone(const FarEastZone&) = delete;
  FarEastZone& operator=(const FarEastZone&) = delete;

 private:
  bool had_ = false;
  std::string previous_;
};

// The stamp's form of the time in UTC.
std::string UtcStamp(time_t t) {
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &t);
#else
  gmtime_r(&t, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%y.%m.%d %H:%M:%S", &utc);
  return text;
}

TEST_F(TraceTest, EveryLineCarriesTheLocalTimeAsYearMonthDay) {
  const FarEastZone zone;
  hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
  const time_t before = time(nullptr);
  ASSERT_NE(trace_stamp::Stamp(before), UtcStamp(before)) << "the zone is not in force";
  { RawChannel channel(driver(), "loop:a"); }
  const time_t after = time(nullptr);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 5u);
  const std::regex format(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d (-> |<- |-{54}).*)");
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, format)) << line;
    EXPECT_TRUE(trace_stamp::StampedWithin(line.substr(0, 17), before, after)) << line;
    EXPECT_EQ(line[17], ' ');
  }
}

TEST_F(TraceTest, TheFlagIsSetBeforeTheFirstLineOfAnOpen) {
  // Off: no file at all.
  { RawChannel quiet(driver(), "loop:a"); }
  EXPECT_FALSE(std::ifstream(trace_log::Path()).good());

  // Any non-zero value switches it on, from the open's own first line.
  hostcomm::SetProfile("KORVANE", "TraceToLogFile", "-3");
  { RawChannel loud(driver(), "loop:b"); }
  ASSERT_FALSE(LogTexts().empty());
  EXPECT_EQ(LogTexts().front(), "-> OpenChannel");

  // Off again: the open that reads 0 writes nothing, nor does the start
  // after it.
  hostcomm::SetProfile("KORVANE", "TraceToLogFile", "0");
  const size_t lines = LogTexts().size();
  {
    RawChannel first(driver(), "loop:c");
    hostcomm::Request probe(kCmdInitChannel, first.slot(), 0);
    driver().Call(&probe.dcb);
  }
  EXPECT_EQ(LogTexts().size(), lines);
}

TEST_F(TraceTest, AFailedOpenIsTracedAsWell) {
  hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
  RawChannel channel(driver(), "nosuchkind:x");
  EXPECT_NE(channel.result(), 0);
  const std::vector<std::string> expected = {"-> OpenChannel", "<- OpenChannel"};
  EXPECT_EQ(LogTexts(), expected);
}

}  // namespace
