// Reception on the core channel: the receive buffer, lastError, the
// reception counters and the scheduler's timers after Cpu, which the host
// cannot see directly.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "entry/driver_entry.h"
#include "link/link.h"
#include "platform/host_services.h"
#include "support/core/core_channel.h"
#include "support/hex.h"
#include "transaction/transaction.h"

namespace {

const char* const kFrame21 = "10 1F 02 21 0F 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 01 02 04 10 17";
const char* const kAck21 = "10 1F 06 21 27 10 17";
const char* const kFrame22 = "10 1F 02 22 0F 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 03 04 03 10 17";
const char* const kAck22 = "10 1F 06 22 24 10 17";
const char* const kFrame23 =
    "10 1F 02 23 10 10 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 10 10 17 05 18 10 17";

std::string Held(ChannelState* ch) { return Hex(ch->link.rxBuffer, ch->link.rxCount); }

TEST(ReceptionStateTest, PartialFrameStaysAtTheStartOfTheBuffer) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  c.Inject("01 02 10 1F 02 21");
  Cpu(ch);
  EXPECT_EQ(Held(ch), "10 1F 02 21");
  EXPECT_EQ(c.PopWritten(), "");
  // A frame with doubled bytes, then the start of the next: the rest must sit
  // exactly where the undoubled frame ended.
  ch->link.rxCount = 0;
  c.Inject(std::string(kFrame23) + " 10 1F 02");
  Cpu(ch);
  EXPECT_EQ(Held(ch), "10 1F 02");
  EXPECT_EQ(fixture::Text(c.Link()), "checksum 0 short 0 framing 0 resync 1 overflow 0 read 0")
      << "the two bytes before the first frame";
}

TEST(ReceptionStateTest, StartMarkerSplitAfterNoiseIsKept) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  // Noise, then the first byte of a start marker in the same read: the 0x10
  // alone is kept, and the frame whose rest comes next is received.
  c.Inject("0F 25 10");
  Cpu(ch);
  EXPECT_EQ(Held(ch), "10");
  c.Inject(std::string(kFrame21).substr(3));
  Cpu(ch);
  EXPECT_EQ(c.PopWritten(), kAck21);
  EXPECT_EQ(ch->transaction.lastRxSeq, 0x21);
  EXPECT_EQ(ch->link.rxCount, 0);
  // Noise ending in a byte that is not 0x10 leaves nothing behind.
  c.Inject("0F 10 25");
  Cpu(ch);
  EXPECT_EQ(Held(ch), "");
  EXPECT_EQ(fixture::Text(c.Link()), "checksum 0 short 0 framing 0 resync 2 overflow 0 read 0");
}

TEST(ReceptionStateTest, DispatchSeesTheUndoubledFramesInArrivalOrder) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  c.Inject(kFrame23);
  Cpu(ch);
  EXPECT_EQ(ch->transaction.lastRxSeq, 0x23);
  EXPECT_EQ(Hex(ch->transaction.replyData, ch->transaction.replyLength), "10 17 05");
  EXPECT_EQ(ch->transaction.replyHeader.sourceNetwork, 3);
  EXPECT_EQ(ch->transaction.replyHeader.sourceNode, 5);

  c.Inject(std::string(kFrame22) + " " + kFrame21);
  Cpu(ch);
  EXPECT_EQ(c.PopWritten(), std::string("10 1F 06 23 25 10 17 ") + kAck22 + " " + kAck21);
  EXPECT_EQ(ch->transaction.lastRxSeq, 0x21) << "the later frame is dispatched last";
  EXPECT_EQ(Hex(ch->transaction.replyData, ch->transaction.replyLength), "01 02");
}

// The search for a frame's end goes on from where the last poll left it,
// with the parity of 0x10 bytes carried over: frame 23 has a doubled 0x10
// right before its data's 0x17, which must not pass for the end marker.
TEST(ReceptionStateTest, FramesArrivingByteByByteAreCutWholeAndOnce) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  const std::string stream = std::string(kFrame23) + " " + kFrame22;
  const size_t frame23Bytes = (std::string(kFrame23).size() + 1) / 3;
  std::string fed;
  for (size_t at = 0, n = 1; at < stream.size(); at += 3, ++n) {
    const std::string byte = stream.substr(at, 2);
    c.Inject(byte);
    Cpu(ch);
    fed += (fed.empty() ? "" : " ") + byte;
    const std::string acks = c.PopWritten();
    if (n == frame23Bytes) {
      EXPECT_EQ(acks, "10 1F 06 23 25 10 17");
      EXPECT_EQ(Hex(ch->transaction.replyData, ch->transaction.replyLength), "10 17 05");
      EXPECT_EQ(Held(ch), "");
      fed.clear();
    } else if (at + 3 >= stream.size()) {
      EXPECT_EQ(acks, kAck22);
      EXPECT_EQ(ch->transaction.lastRxSeq, 0x22);
      EXPECT_EQ(Held(ch), "");
    } else {
      ASSERT_EQ(acks, "") << "after byte " << n;
      ASSERT_EQ(Held(ch), fed) << "after byte " << n;
    }
  }
}

TEST(ReceptionStateTest, FullBufferIsDroppedWithError5) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  std::vector<uint8_t> flood(kRxBufferSize, 0x41);
  flood[0] = 0x10;
  flood[1] = 0x1F;
  c.loop().Inject(flood);
  Cpu(ch);
  EXPECT_EQ(ch->link.rxCount, kRxBufferSize);
  EXPECT_EQ(ch->diag.lastError, 0);
  EXPECT_EQ(fixture::Text(c.Link()), fixture::kNothingDiscarded);

  Cpu(ch);
  EXPECT_EQ(ch->diag.lastError, kResultBufferFull);
  EXPECT_EQ(ch->link.rxCount, 0);
  EXPECT_EQ(fixture::Text(c.Link()), "checksum 0 short 0 framing 0 resync 0 overflow 1 read 0");

  c.Inject(kFrame21);  // reception goes on normally after it
  Cpu(ch);
  EXPECT_EQ(c.PopWritten(), kAck21);
  EXPECT_EQ(ch->link.rxCount, 0);
}

TEST(ReceptionStateTest, ReadErrorDiscardsTheBuffer) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  c.Inject("10 1F 02 21");
  Cpu(ch);
  ASSERT_EQ(ch->link.rxCount, 4);

  c.loop().FailNextRead(hostcomm::kPortReadFailed);
  c.Inject(kFrame22);
  Cpu(ch);
  EXPECT_EQ(ch->link.rxCount, 0);
  EXPECT_EQ(ch->diag.lastError, hostcomm::kPortReadFailed);
  EXPECT_EQ(c.PopWritten(), "");
  EXPECT_EQ(fixture::Text(c.Link()), "checksum 0 short 0 framing 0 resync 0 overflow 0 read 1")
      << "the start of a frame that was held";

  Cpu(ch);  // the frame that waited is whole, with nothing old in front of it
  EXPECT_EQ(c.PopWritten(), kAck22);
}

TEST(ReceptionStateTest, AcknowledgementWriteFailureStillDispatches) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  c.loop().LimitWrites(3);
  c.Inject(kFrame21);
  Cpu(ch);
  EXPECT_EQ(c.PopWritten(), "10 1F 06");
  EXPECT_EQ(ch->diag.lastError, kResultShortWrite);
  EXPECT_EQ(ch->transaction.lastRxSeq, 0x21);
}

// ---- Re-arming the scheduler ----------------------------------------------

std::vector<uint32_t>& TimeOutFired() {
  static std::vector<uint32_t> fired;
  return fired;
}
std::vector<uint32_t>& RequestFired() {
  static std::vector<uint32_t> fired;
  return fired;
}
void RecordTimeOut(int16_t) { TimeOutFired().push_back(hostcomm::Now()); }
void RecordRequest(int16_t) { RequestFired().push_back(hostcomm::Now()); }

// A hand-made channel with recording timers in place of TimeOut and
// RequestTimer; the response time-out is armed as after sending a request.
struct TimedChannel {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  TimedChannel() {
    TimeOutFired().clear();
    RequestFired().clear();
    ch->resources.timeOutTimer = TimerCreate(0, RecordTimeOut);
    ch->resources.requestTimer = TimerCreate(0, RecordRequest);
    TimerStart(ch->resources.timeOutTimer, driverInfo.replyTimeout);
  }
};

class RearmTest : public ::testing::Test {
 protected:
  TimedChannel t;
  fixture::CoreChannel& c = t.c;
  ChannelState* ch = t.ch;
};

TEST(RearmTableTest, ReplyStopsTheTimeOutAndArmsTheScheduler) {
  ASSERT_EQ(driverInfo.pollInterval, 250);
  const struct {
    const char* what;
    uint16_t workPending;
    uint16_t alarmFollowUp;
    int32_t idleSlowDown;
    uint32_t expected;
  } cases[] = {
      {"work pending", 1, 0, 6, 250},
      {"idle", 0, 0, 6, 1500},
      {"idle, IdleSlowDown 2", 0, 0, 2, 500},
      {"after an alarm acknowledgement", 0, 1, 6, 50},
      {"after an alarm acknowledgement, work pending", 1, 1, 6, 50},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TimedChannel t;
    ASSERT_GE(t.ch->resources.requestTimer, 0);
    t.ch->cache.workPending = k.workPending;
    t.ch->transaction.alarmFollowUp = k.alarmFollowUp;
    t.ch->settings.idleSlowDown = k.idleSlowDown;
    t.ch->transaction.replyMatched = 1;
    Cpu(t.ch);
    EXPECT_EQ(t.ch->transaction.replyMatched, 0);
    EXPECT_EQ(t.ch->transaction.alarmFollowUp, 0);
    hostcomm::Advance(20000);
    EXPECT_EQ(RequestFired(), std::vector<uint32_t>{k.expected});
    EXPECT_TRUE(TimeOutFired().empty());
  }
}

TEST_F(RearmTest, NoMatchedReplyLeavesTheTimersAlone) {
  ch->transaction.alarmFollowUp = 1;
  c.Inject(kFrame21);  // from 3:5, while the request went to 0:0
  Cpu(ch);
  hostcomm::Advance(20000);
  EXPECT_EQ(TimeOutFired(), std::vector<uint32_t>{5000});
  EXPECT_TRUE(RequestFired().empty());
  EXPECT_EQ(ch->transaction.alarmFollowUp, 1);
}

TEST_F(RearmTest, MatchingReplyFromTheBusArmsTheScheduler) {
  ch->transaction.requestHeader.destinationNetwork = 3;
  ch->transaction.requestHeader.destinationNode = 5;
  ch->transaction.requestHeader.index = 0x0C;
  ch->transaction.requestHeader.group = 0;
  ch->transaction.requestHeader.subIndex = 2;
  ch->cache.workPending = 0;
  hostcomm::Advance(1000);
  c.Inject(kFrame21);
  Cpu(ch);
  EXPECT_EQ(c.PopWritten(), kAck21);
  hostcomm::Advance(20000);
  EXPECT_EQ(RequestFired(), std::vector<uint32_t>{1000 + 1500});
  EXPECT_TRUE(TimeOutFired().empty());
}

TEST(IdlePollIntervalTest, StaysWithinATimersRange) {
  ASSERT_EQ(driverInfo.pollInterval, 250);
  const struct {
    int32_t idleSlowDown;
    int32_t expected;
  } cases[] = {
      {6, 1500},
      {1, 250},
      {0, 250},  // a factor below 1 does not speed the idle channel up
      {-4, 250},
      {INT_MIN, 250},
      {8589934, 2147483500},
      {8589935, INT_MAX},  // the product would overflow 32 bits
      {INT_MAX, INT_MAX},
  };
  ChannelState ch{};
  ch.settings.pollInterval = driverInfo.pollInterval;  // as an open without PollInterval sets it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idleSlowDown);
    ch.settings.idleSlowDown = c.idleSlowDown;
    EXPECT_EQ(IdlePollInterval(&ch), c.expected);
  }
}

// ---- The receive notification ------------------------------------------------

TEST(ReceiveNotificationTest, RunsReceptionOnlyForAnOpenSlot) {
  fixture::CoreChannel c{"link", 4};
  ChannelState* ch = c.ch();
  constexpr int16_t kSlot = 5;
  ASSERT_EQ(channelTable[kSlot], nullptr);
  c.Inject(kFrame21);
  ReceiveNotification(kSlot);
  ReceiveNotification(-1);
  ReceiveNotification(kChannelSlots);
  EXPECT_EQ(c.PopWritten(), "") << "no channel in those slots";

  channelTable[kSlot] = ch;
  ReceiveNotification(kSlot);
  channelTable[kSlot] = nullptr;
  EXPECT_EQ(c.PopWritten(), kAck21);
}

}  // namespace
