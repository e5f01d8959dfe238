// Dates and times of day, read and composed in UTC whatever the process's time
// zone says. Each test runs under a zone an hour east of UTC with summer time,
// so a local-time breakdown or composition would show.
#include <gtest/gtest.h>

#include <cstdlib>

#include "params/conversion.h"
#include "params_fixture.h"
#include "support/hex.h"

namespace {

constexpr uint8_t kIndex = 40;
constexpr uint8_t kText = 7;
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

constexpr uint32_t k19991231_000000 = 946598400;
constexpr uint32_t k19991231_235958 = 946684798;
constexpr uint32_t k20080301_235958 = 1204415998;
constexpr uint32_t k19991231_081558 = 946628158;
constexpr uint32_t k20080714_223000 = 1216074600;  // 00:30 of the 15th in summer time
constexpr uint32_t k19691231_235959 = 0xFFFFFFFF;  // -1
constexpr uint32_t kFirstSecond = 0x80000000;      // 1901-12-13 20:45:52
constexpr uint32_t kLastSecond = 0x7FFFFFFF;       // 2038-01-19 03:14:07

std::vector<uint8_t> TimeRecord(uint32_t seconds) {
  std::vector<uint8_t> raw = Le32Bytes(seconds);
  raw.push_back(0x5C);  // flag byte
  return raw;
}

class TimeConversion : public ::testing::Test {
 protected:
  ScopedTimeZone zone_{kZone};
};

TEST_F(TimeConversion, ReadsDatesAndTimesOfDayInUtc) {
  struct Case {
    uint8_t textFormat;
    uint32_t seconds;
    uint16_t dataLength;
    int16_t result;
    const char* text;
  } cases[] = {
      {1, k19991231_235958, 15, 1, "1999-12-31"},
      {2, k19991231_235958, 10, 1, "23:59"},
      {1, k20080714_223000, 15, 1, "2008-07-14"},
      {2, k20080714_223000, 10, 1, "22:30"},
      {1, 0, 15, 1, "1970-01-01"},
      {1, 0x80000000u, 15, 1, "1901-12-13"},
      {1, k19991231_235958, 14, 0, ""},
      {2, k19991231_235958, 9, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    InstallTemplates({{kIndex, 0, 9, c.textFormat}});
    Element element(kIndex, 0, 0, TimeRecord(c.seconds));
    ReadRequest request(kCmdRead, kText, c.dataLength);
    EXPECT_EQ(ConvertForRead(&request.dcb, element.get(), Point(kIndex, 0)), c.result);
    if (c.result == 1) {
      EXPECT_EQ(request.Text(), c.text);
    } else {
      EXPECT_TRUE(request.Untouched());
    }
    EXPECT_TRUE(request.GuardsIntact());
  }
}

struct ComposeCase {
  uint8_t textFormat;
  std::vector<uint8_t> text;
  uint32_t cached;
  uint32_t composed;
};

uint32_t Compose(const ComposeCase& c) {
  InstallTemplates({{kIndex, 0, 9, c.textFormat}});
  Element element(kIndex, 0, 0, TimeRecord(c.cached));
  DCB request{};
  request.valueType = kText;
  Chunk chunk(0, c.text, &request);
  std::vector<uint8_t> out(18, 0xEE);
  uint16_t length = ConvertForWrite(element.get(), chunk.get(), out.data(), 18, &request);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(out[4], 0) << "the flag byte is sent as 0";
  return static_cast<uint32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                               (static_cast<uint32_t>(out[3]) << 24));
}

TEST_F(TimeConversion, ComposesIntoTheCachedTimeInUtc) {
  const ComposeCase cases[] = {
      // The 30th of February carries into the 1st of March; the time of day stays.
      {1, TextBytes("2008-02-30"), k19991231_235958, k20080301_235958},
      // The date and the seconds stay.
      {2, TextBytes("08:15"), k19991231_235958, k19991231_081558},
      // In summer time too no hour is added or taken.
      {2, TextBytes("22:30"), k20080714_223000 - 3600, k20080714_223000},
      {1, TextBytes("2008-07-14"), k20080714_223000 - 86400 * 3, k20080714_223000},
      // Minutes beyond the hour carry into the next.
      {2, TextBytes("10:75"), k19991231_235958, k19991231_000000 + 11 * 3600 + 15 * 60 + 58},
      // Times before 1970 that the signed 32-bit field holds, down to its
      // first second; -1 is a time like any other.
      {1, TextBytes("1969-12-31"), k19691231_235959, k19691231_235959},
      {2, TextBytes("23:59"), k19691231_235959, k19691231_235959},
      {1, TextBytes("1969-12-31"), 0, k19691231_235959 - 86399},
      {1, TextBytes("1969-07-20"), k19691231_235959, k19691231_235959 - 164 * 86400},
      {1, TextBytes("1901-12-13"), kFirstSecond, kFirstSecond},
      {1, TextBytes("1901-12-14"), kFirstSecond, kFirstSecond + 86400},
      {2, TextBytes("20:46"), kFirstSecond, kFirstSecond + 60},
      // The last second the field holds.
      {1, TextBytes("2038-01-19"), kLastSecond - 86400, kLastSecond},
  };
  for (const ComposeCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(Compose(c), c.composed);
  }
  EXPECT_STREQ(getenv("TZ"), kZone) << "the conversion leaves the time-zone settings alone";
}

TEST_F(TimeConversion, UnreadableOrUnrepresentableTextsWriteTheCurrentTime) {
  const ComposeCase cases[] = {
      {1, TextBytes("2008-02"), k19991231_235958, 0},
      {1, TextBytes("yesterday"), k19991231_235958, 0},
      {2, TextBytes("8"), k19991231_235958, 0},
      {2, {0}, k19991231_235958, 0},                      // an empty text: its terminator alone
      {1, TextBytes("2100-01-01"), k19991231_235958, 0},  // beyond 32-bit seconds
      {1, TextBytes("2038-01-20"), kLastSecond - 86400, 0},
      {2, TextBytes("03:15"), kLastSecond, 0},
      {1, TextBytes("1901-12-12"), kFirstSecond, 0},  // before 32-bit seconds
      {2, TextBytes("20:44"), kFirstSecond, 0},
  };
  for (const ComposeCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    uint32_t composed = Compose(c);
    uint32_t after = static_cast<uint32_t>(time(nullptr));
    EXPECT_GE(composed, before);
    EXPECT_LE(composed, after);
  }
}

}  // namespace
