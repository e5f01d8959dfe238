// Command 14: the channel's statistics record, and its reset.
#include <cstring>

#include "driver_fixture.h"
#include "statistics_names.h"

namespace {

using hostcomm::Request;

class StatisticsTest : public DriverTest {
 protected:
  StatisticsRecord Fetch(RawChannel& channel, int16_t unit) {
    Request r(kCmdStatistics, channel.slot(), sizeof(StatisticsRecord));
    std::fill(r.data.begin(), r.data.end(), 0xEE);
    r.dcb.unit = unit;
    Call(r);
    EXPECT_EQ(V(r.dcb.result), 0);
    EXPECT_EQ(V(r.dcb.hostResult), kHostOk);
    EXPECT_EQ(r.completions, 1);
    StatisticsRecord s;
    std::memcpy(&s, r.data.data(), sizeof s);
    return s;
  }
};

TEST_F(StatisticsTest, AFreshChannelHasZeroCountersAndTheTwentyNames) {
  RawChannel channel(driver(), "loop:a");
  ASSERT_TRUE(channel.opened());
  const StatisticsRecord s = Fetch(channel, 0);
  for (uint8_t b : s.head) EXPECT_EQ(b, 0);
  for (int32_t c : s.counters) EXPECT_EQ(c, 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(V(s.names[i]), nullptr);
    EXPECT_STREQ(V(s.names[i]), kExpectedStatisticNames[i]) << i;
    EXPECT_EQ(V(s.names[i]), driver().Info()->statisticNames[i]) << i;
  }
}

TEST_F(StatisticsTest, AFetchWithTheResetFlagReturnsTheCountsBeforeTheReset) {
  RawChannel channel(driver(), "loop:a");
  ASSERT_TRUE(channel.opened());
  StatisticsRecord& live = channel.state()->statistics;
  for (int i = 0; i < 16; ++i) live.counters[i] = 100 + i;
  live.counters[kStatOutstandingDcbs] = -2;

  // Without the flag nothing changes.
  StatisticsRecord kept = Fetch(channel, 0);
  EXPECT_EQ(std::memcmp(&kept, &live, sizeof kept), 0);
  EXPECT_EQ(live.counters[kStatCacheHits], 104);

  const StatisticsRecord names = live;
  const StatisticsRecord before = Fetch(channel, 5);
  EXPECT_EQ(V(before.counters[kStatDcbRequests]), 100);
  EXPECT_EQ(V(before.counters[kStatAlarmEvents]), 115);
  EXPECT_EQ(V(before.counters[kStatOutstandingDcbs]), -2);
  for (int32_t c : live.counters) EXPECT_EQ(c, 0);
  for (uint8_t b : live.head) EXPECT_EQ(b, 0);
  EXPECT_EQ(std::memcmp(live.names, names.names, sizeof live.names), 0);

  const StatisticsRecord after = Fetch(channel, 0);
  for (int32_t c : after.counters) EXPECT_EQ(c, 0);
  EXPECT_EQ(std::memcmp(after.names, names.names, sizeof after.names), 0);
}

TEST_F(StatisticsTest, AnyNonZeroUnitResets) {
  RawChannel channel(driver(), "loop:a");
  ASSERT_TRUE(channel.opened());
  for (int16_t unit : {int16_t{1}, int16_t{-1}, int16_t{256}}) {
    channel.state()->statistics.counters[kStatPacketsReceived] = 9;
    EXPECT_EQ(Fetch(channel, unit).counters[kStatPacketsReceived], 9);
    EXPECT_EQ(channel.state()->statistics.counters[kStatPacketsReceived], 0) << unit;
  }
}

TEST_F(StatisticsTest, TheHostsChannelFetchSeesTheSameRecord) {
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  const StatisticsRecord s = channel.Statistics();
  EXPECT_STREQ(V(s.names[kStatSentPackets]), "Sent KorVane packets");
  EXPECT_EQ(V(s.counters[kStatSentPackets]), 0);
}

}  // namespace
