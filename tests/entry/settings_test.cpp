// The [KORVANE] settings as a channel open reads and derives them.
#include <cstring>
#include <map>

#include "driver_fixture.h"

namespace {

class SettingsTest : public DriverTest {
 protected:
  // Opens and closes a channel with the given settings on a fresh profile;
  // the block keeps what the open laid into it.
  std::unique_ptr<RawChannel> OpenWith(const std::map<std::string, std::string>& settings) {
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
    hostcomm::SetProfile("HOST", "BIN", WorkingDirectory());
    for (const auto& [key, value] : settings) hostcomm::SetProfile("KORVANE", key, value);
    auto channel = std::make_unique<RawChannel>(driver(), "loop:s");
    EXPECT_EQ(channel->result(), 0);
    channel->Close();
    return channel;
  }
};

TEST_F(SettingsTest, DefaultsWhenTheSectionIsEmpty) {
  auto channel = OpenWith({});
  const ChannelState* ch = channel->state();
  EXPECT_EQ(ch->settings.cacheLiveTime, 30);
  EXPECT_EQ(ch->settings.sleepAtShutDown, 1500);
  EXPECT_EQ(ch->settings.refreshInterval, 3600);
  EXPECT_EQ(ch->settings.idleSlowDown, 6);
  EXPECT_EQ(ch->settings.maxScanListElements, 36u);
  EXPECT_STREQ(ch->settings.forceOffLine, "");
  EXPECT_EQ(ch->settings.scanListDeleteAtShutDown, 0);
  EXPECT_EQ(ch->settings.tagDebugMode, 0);
  EXPECT_EQ(ch->settings.forceSingleRead, 0);
  EXPECT_EQ(ch->settings.showAlarmEvents, 0);
  EXPECT_EQ(ch->settings.debugNewCaches, 0);
  EXPECT_EQ(ch->settings.rereadAllEventBlockParameters, 0);
  EXPECT_EQ(ch->settings.extraPort, 0);
  EXPECT_EQ(ch->settings.localPort, 0);
  EXPECT_EQ(ch->settings.ownNetwork, 0);
  EXPECT_EQ(ch->settings.ownNode, 10);
  EXPECT_EQ(ch->settings.pollInterval, 250);
  EXPECT_EQ(ch->settings.answerOnReply, 0);
}

TEST_F(SettingsTest, PollIntervalIsMillisecondsUpTo65535Or250) {
  const struct {
    const char* text;
    uint16_t stored;
  } cases[] = {
      {"0", 0},       {"1", 1},    {"250", 250},        {"65535", 65535},
      {"65536", 250}, {"-1", 250}, {"2147483647", 250}, {"-2147483648", 250},
      {"12abc", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OpenWith({{"PollInterval", c.text}})->state()->settings.pollInterval, c.stored);
  }
}

TEST_F(SettingsTest, AnswerOnReplyIsAFlag) {
  const struct {
    const char* text;
    uint8_t stored;
  } cases[] = {{"0", 0}, {"1", 1}, {"5", 1}, {"-1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OpenWith({{"AnswerOnReply", c.text}})->state()->settings.answerOnReply, c.stored);
  }
}

TEST_F(SettingsTest, CacheLiveTimeIsSecondsInSixteenBitsAtLeastTen) {
  const struct {
    const char* ms;
    uint16_t seconds;
  } cases[] = {
      {"30000", 30},       {"9999", 10},       {"65000", 65},    {"-5000", 65531},
      {"0", 10},           {"10000", 10},      {"10999", 10},    {"11000", 11},
      {"-999", 10},        {"70000000", 4464}, {"-9000", 65527}, {"2147483647", 50331},
      {"65535000", 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(OpenWith({{"CacheLiveTime", c.ms}})->state()->settings.cacheLiveTime, c.seconds);
  }
}

TEST_F(SettingsTest, MaxScanListElementsIsCutTo36OrForcedToOne) {
  const struct {
    std::map<std::string, std::string> settings;
    uint32_t expected;
  } cases[] = {
      {{{"MaxScanListElements", "50"}}, 36},
      {{{"MaxScanListElements", "-1"}}, 36},
      {{{"MaxScanListElements", "0"}}, 0},
      {{{"MaxScanListElements", "36"}}, 36},
      {{{"MaxScanListElements", "37"}}, 36},
      {{{"MaxScanListElements", "1"}}, 1},
      {{{"MaxScanListElements", "20"}}, 20},
      {{{"MaxScanListElements", "20"}, {"ForceSingleRead", "1"}}, 1},
      {{{"MaxScanListElements", "0"}, {"ForceSingleRead", "-4"}}, 1},
      {{{"MaxScanListElements", "20"}, {"TagDebugMode", "3"}}, 1},
      {{{"MaxScanListElements", "-1"}, {"TagDebugMode", "-1"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.settings.begin()->second << " / " << c.settings.size());
    EXPECT_EQ(OpenWith(c.settings)->state()->settings.maxScanListElements, c.expected);
  }
}

TEST_F(SettingsTest, DhcAddressGivesTheOwnAddressOrZeroTen) {
  const struct {
    const char* text;
    uint8_t network;
    uint8_t node;
  } cases[] = {
      {"3:7", 3, 7},       {"300:7", 44, 7},          {"5", 0, 10},    {"ab", 0, 10},
      {"3:x", 0, 10},      {"3 :7", 0, 10},           {" 4: 5", 4, 5}, {"1:2:3", 1, 2},
      {"255:256", 255, 0}, {"+6:+8", 6, 8},           {":7", 0, 10},   {"0:0", 0, 0},
      {"-1:2", 255, 2},    {"99999999999:1", 255, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto channel = OpenWith({{"DHCaddress", c.text}});
    EXPECT_EQ(channel->state()->settings.ownNetwork, c.network);
    EXPECT_EQ(channel->state()->settings.ownNode, c.node);
  }
}

TEST_F(SettingsTest, ForceOffLineKeepsItsFirst127Characters) {
  std::string longText;
  for (int i = 0; i < 200; ++i) longText += static_cast<char>('a' + i % 26);
  const struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {"", ""},
      {"1:2,3:4", "1:2,3:4"},
      {std::string(127, 'x'), std::string(127, 'x')},
      {std::string(128, 'y'), std::string(127, 'y')},
      {longText, longText.substr(0, 127)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    auto channel = OpenWith({{"ForceOffLine", c.text}});
    const ChannelState* ch = channel->state();
    EXPECT_EQ(std::string(ch->settings.forceOffLine,
                          strnlen(ch->settings.forceOffLine, sizeof ch->settings.forceOffLine)),
              c.stored);
    EXPECT_EQ(ch->settings.forceOffLine[127], 0);
  }
}

TEST_F(SettingsTest, FlagsBecomeOneAndNumbersAreKeptAsRead) {
  auto channel = OpenWith({{"SleepAtShutDown", "0"},
                           {"RefreshInterval", "-20"},
                           {"IdleSlowDown", "2"},
                           {"ScanListDeleteAtShutDown", "5"},
                           {"TagDebugMode", "7"},
                           {"ShowAlarmEvents", "-3"},
                           {"DebugNewCaches", "-1"},
                           {"RereadAllEventBlockParameters", "9"},
                           {"ExtraPort", "4001"},
                           {"LocalPort", "-2"}});
  const ChannelState* ch = channel->state();
  EXPECT_EQ(ch->settings.sleepAtShutDown, 0);
  EXPECT_EQ(ch->settings.refreshInterval, -20);
  EXPECT_EQ(ch->settings.idleSlowDown, 2);
  EXPECT_EQ(ch->settings.scanListDeleteAtShutDown, 1);
  EXPECT_EQ(ch->settings.tagDebugMode, 7);
  EXPECT_EQ(ch->settings.forceSingleRead, 0);
  EXPECT_EQ(ch->settings.showAlarmEvents, -3);
  EXPECT_EQ(ch->settings.debugNewCaches, 1);
  EXPECT_EQ(ch->settings.rereadAllEventBlockParameters, 9);
  EXPECT_EQ(ch->settings.extraPort, 4001);
  EXPECT_EQ(ch->settings.localPort, -2);
  EXPECT_EQ(ch->settings.maxScanListElements, 1u);  // TagDebugMode is set

  auto single = OpenWith({{"ForceSingleRead", "12"}});
  EXPECT_EQ(single->state()->settings.forceSingleRead, 1);
}

TEST_F(SettingsTest, EachOpenReadsTheSettingsAgain) {
  auto first = OpenWith({{"CacheLiveTime", "20000"}});
  auto second = OpenWith({{"CacheLiveTime", "40000"}});
  EXPECT_EQ(first->state()->settings.cacheLiveTime, 20);
  EXPECT_EQ(second->state()->settings.cacheLiveTime, 40);
}

}  // namespace
