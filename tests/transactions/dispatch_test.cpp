// What replies do to the cache: repetitions, messages of several packets, the
// size limit of a message, single and scan-list read replies and write
// acknowledgements.
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

class Dispatch : public ScriptedBus {
 protected:
  // Delivers the packet, checks the link acknowledgement and returns nothing
  // else written.
  void DeliverPacket(uint8_t continuation, uint8_t command, uint8_t index, uint8_t group,
                     uint8_t subIndex, const Bytes& data, uint8_t mode = 1) {
    Packet p = Reply(0, kUnit, mode, command, index, group, subIndex, data);
    p.continuation = continuation;
    Answer(p);
  }
};

// The 18-byte text parameter of index 30 read as text.
std::string Text(const hostcomm::Request& r) {
  return std::string(reinterpret_cast<const char*>(r.data.data()), r.data.size());
}

TEST_F(Dispatch, RepeatedPacketIsAcknowledgedAgainAndOtherwiseIgnored) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 30, 0, 0, kValueText, kFlagPeriodic, 16);
  ExpectRequest(1, 0x6B, kUnit, 30, 0, 0);
  Packet reply = Reply(0, kUnit, 1, 0x6B, 30, 0, 0, Bytes(18, 'a'));
  reply.sequence = NextControllerSequence();
  Deliver(reply);
  const StatisticsRecord before = channel_->Statistics();
  // Same sequence number, other contents: only the link acknowledgement.
  reply.data = Bytes(18, 'b');
  Deliver(reply);
  const StatisticsRecord after = channel_->Statistics();
  EXPECT_EQ(Count(after, kStatUnrequestedPackets), Count(before, kStatUnrequestedPackets));
  EXPECT_EQ(Count(after, kStatPhysReadTime), Count(before, kStatPhysReadTime));
  EXPECT_EQ(Count(after, kStatPacketsReceived), Count(before, kStatPacketsReceived) + 1);
  Advance(1000);
  ASSERT_EQ(read->completions, 1);
  EXPECT_EQ(Text(*read), std::string(16, 'a'));
}

TEST_F(Dispatch, ThreePacketMessageIsGatheredAndStoredWithItsLastPacket) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 30, 0, 0, kValueText, kFlagPeriodic, 16);
  ExpectRequest(1, 0x6B, kUnit, 30, 0, 0);
  DeliverPacket(0x82, 0x6B, 30, 0, 0, {'o', 'n', 'e', '-'});
  DeliverPacket(0x01, 0x6B, 30, 0, 0, {'t', 'w', 'o', '-'});
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 2);
  // Not answered yet: the scheduler stays quiet until the message is whole.
  EXPECT_EQ(Hex(NextWrite(2000)), "");
  DeliverPacket(0x00, 0x6B, 30, 0, 0, {'t', 'h', 'r', 'e', 'e', '.', '.', '.', '.', '.'});
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 2);
  Advance(1000);
  ASSERT_EQ(read->completions, 1);
  EXPECT_EQ(Text(*read), "one-two-three...");
}

struct LimitCase {
  size_t lastData;
  size_t gathered;
};

// replyData holds 4096 bytes; a packet is appended only while it leaves room.
// The gathered length shows in the "Alarm Event" text, whose data length is
// the message's.
TEST_F(Dispatch, MessageDataStopShortOf4096Bytes) {
  const LimitCase cases[] = {{96, 4000}, {95, 4095}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.lastData);
    channel_.reset();
    Open({{"ShowAlarmEvents", "1"}});
    channel_->SetDebug(2);
    Bytes first(111, 0);
    DeliverPacket(0x81, 0x8F, 0xFF, 0xFF, 0, first, 3);
    for (int i = 0; i < 35; ++i) DeliverPacket(0x01, 0x8F, 0xFF, 0xFF, 0, Bytes(111, 0), 3);
    DeliverPacket(0x01, 0x8F, 0xFF, 0xFF, 0, Bytes(4, 0), 3);  // 4000 gathered
    channel_->TakeDebug();
    Packet last = Reply(0, kUnit, 3, 0x8F, 0xFF, 0xFF, 0, Bytes(c.lastData, 0));
    last.continuation = 0;
    last.sequence = NextControllerSequence();
    const Bytes answer = DeliverBytes(Frame(last));
    EXPECT_EQ(Hex(SplitFrames(answer).at(0)), Hex(Ack(last.sequence)));
    bool seen = false;
    for (const auto& d : channel_->TakeDebug()) {
      if (d.text == "Alarm Event: 001:005") {
        EXPECT_EQ(d.data.size(), c.gathered);
        seen = true;
      }
    }
    EXPECT_TRUE(seen);
  }
}

TEST_F(Dispatch, ShortAndLongReadRepliesStoreWhatFitsAndLeaveTheRest) {
  OpenWithUnit();
  auto first = channel_->Read(unit_, 30, 0, 0, kValueText, kFlagPeriodic, 16);
  ExpectRequest(1, 0x6B, kUnit, 30, 0, 0);
  Bytes twenty(20, 0);
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<uint8_t>('A' + i);
  Answer(Reply(0, kUnit, 1, 0x6B, 30, 0, 0, twenty));
  Advance(1000);
  ASSERT_EQ(first->completions, 1);
  EXPECT_EQ(Text(*first), "ABCDEFGHIJKLMNOP");

  // A write acknowledgement makes the element be read again; that reply is short.
  auto write = channel_->Write(unit_, 30, 0, 0, kValueText, {'x'}, 7, kFlagPeriodic);
  ExpectRequest(0, 0x8B, kUnit, 30, 0, 0, {'x'});
  Answer(Reply(0, kUnit, 0, 0x8B, 30, 0, 0));
  ExpectRequest(1, 0x6B, kUnit, 30, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 30, 0, 0, {'w', 'x', 'y', 'z'}));
  auto second = channel_->Read(unit_, 30, 0, 0, kValueText, kFlagPeriodic, 16);
  Advance(1000);
  ASSERT_EQ(second->completions, 1);
  EXPECT_EQ(Result(*second), 0);
  EXPECT_EQ(Text(*second), "wxyzEFGHIJKLMNOP");
}

class ScanListReply : public Dispatch {
 protected:
  // Scan-list elements 12/0.0 (5 bytes), 12/0.1 (3) and 12/0.2 (2), in this
  // order in the list (each new one goes first).
  void SendScanList() {
    OpenWithUnit();
    c_ = channel_->Read(unit_, 12, 0, 2, kValue16, kFlagScanList | kFlagPeriodic);
    b_ = channel_->Read(unit_, 12, 0, 1, kValue32, kFlagScanList | kFlagPeriodic);
    a_ = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagScanList | kFlagPeriodic);
    ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF, {3, 12, 0, 0, 12, 0, 1, 12, 0, 2});
  }
  std::unique_ptr<hostcomm::Request> a_, b_, c_;
};

TEST_F(ScanListReply, SlotsOf5And3And2BytesTakeTheirShareInOrder) {
  SendScanList();
  // Data byte 0 is not used; 1-5 slot 0, 6-8 slot 1, 9-10 slot 2.
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF,
               {0xEE, 0x04, 0x11, 0x01, 0x00, 0x00, 0x04, 0x22, 0x02, 0x00, 0x01}));
  Advance(1000);
  ASSERT_EQ(a_->completions, 1);
  ASSERT_EQ(b_->completions, 1);
  ASSERT_EQ(c_->completions, 1);
  EXPECT_EQ(Hex(a_->data), "11 01 00 00");
  EXPECT_EQ(Hex(b_->data), "22 02 00 00");
  EXPECT_EQ(Hex(c_->data), "FF FF 00 00");
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 0);
}

// A scan-list reply longer than one packet is one message: its slots run on
// from the first packet into the second, and the data byte ahead of the
// slots stands only at the start of the message.
TEST_F(Dispatch, ScanListReplyOfTwoPacketsFillsEverySlotFromItsPlace) {
  OpenWithUnit();
  auto number = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagScanList | kFlagPeriodic);
  std::vector<std::unique_ptr<hostcomm::Request>> texts;
  for (uint8_t g = 0; g < 6; ++g) {
    texts.push_back(channel_->Read(unit_, 30, g, 0, kValueText, kFlagScanList | kFlagPeriodic, 16));
  }
  // Each new scan-list element goes first: 30/5.0 .. 30/0.0, then 12/0.0.
  ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF,
                {7, 30, 5, 0, 30, 4, 0, 30, 3, 0, 30, 2, 0, 30, 1, 0, 30, 0, 0, 12, 0, 0});
  Bytes message = {0xEE};
  for (char g = '5'; g >= '0'; --g) {
    Bytes text(18, 0);
    for (int i = 0; i < 16; ++i) text[i] = static_cast<uint8_t>(g + i % 4);
    message.insert(message.end(), text.begin(), text.end());
  }
  // 12/0.0 straddles the packets: 04 11 in the first, 01 00 00 in the second.
  message.insert(message.end(), {0x04, 0x11, 0x01, 0x00, 0x00});
  ASSERT_EQ(message.size(), 114u);
  Packet first =
      Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, Bytes(message.begin(), message.begin() + 111));
  first.continuation = 0x81;
  Packet second =
      Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, Bytes(message.begin() + 111, message.end()));
  second.continuation = 0x00;
  Answer(first);
  Answer(second);
  Advance(1000);
  ASSERT_EQ(number->completions, 1);
  EXPECT_EQ(Hex(number->data), "11 01 00 00");
  for (uint8_t g = 0; g < 6; ++g) {
    ASSERT_EQ(texts[g]->completions, 1) << int(g);
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += static_cast<char>('0' + g + i % 4);
    EXPECT_EQ(Text(*texts[g]), expected) << int(g);
  }
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 1);  // the first packet, as every packet but the last
}

TEST_F(ScanListReply, SlotsBeyondAShortReplyGetNoValue) {
  SendScanList();
  // The reply ends inside slot 1: slot 0 is whole, slot 1 gets one byte, and
  // slot 2 nothing at all.
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, {0xEE, 0x04, 0x11, 0x01, 0x00, 0x00, 0x04}));
  Advance(1000);
  EXPECT_EQ(a_->completions, 1);
  EXPECT_EQ(b_->completions, 1);
  EXPECT_TRUE(Waits(*c_));
}

TEST_F(Dispatch, SlotOfAnElementThatExpiredStillTakesItsShare) {
  OpenWithUnit({{"CacheLiveTime", "10000"}});
  const uint8_t scan = kFlagScanList;
  std::vector<std::unique_ptr<hostcomm::Request>> first;
  for (uint8_t s : {2, 1, 0}) first.push_back(channel_->Read(unit_, 12, 0, s, kValue32, scan));
  const Bytes list{3, 12, 0, 0, 12, 0, 1, 12, 0, 2};
  const Bytes oldData{0, 0x04, 0x11, 0, 0, 0, 0x04, 0x22, 0, 0x00, 0x00};
  ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF, list);
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, oldData));
  while (first[0]->completions == 0) Advance(1);
  // Every element was renewed in this pass; 12/0.1 is not asked for again
  // and goes ten passes later, the others are read by the host each second.
  const uint32_t renewed = hostcomm::Now();
  std::vector<std::unique_ptr<hostcomm::Request>> host;
  Packet held;
  for (;;) {
    if ((hostcomm::Now() - renewed) % 1000 == 500) {
      host.push_back(channel_->Read(unit_, 12, 0, 0, kValue32, scan));
      host.push_back(channel_->Read(unit_, 12, 0, 2, kValue16, scan));
    }
    const Bytes w = Written();
    if (!w.empty()) {
      ASSERT_TRUE(ParseData(w, &held)) << Hex(w);
      EXPECT_EQ(held.sequence, TakeDriverSequence());
      if (hostcomm::Now() - renewed >= 8600) break;  // held over the expiry
      Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, oldData));
    }
    Advance(1);
  }
  EXPECT_EQ(Hex(held.data), Hex(list));
  Advance(renewed + 10001 - hostcomm::Now());
  EXPECT_EQ(Stat(kStatCacheElements), 3);  // the pass that removed it counted it
  // Slot 1 is empty now, but its three bytes stand between slots 0 and 2.
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF,
               {0, 0x04, 0x33, 0, 0, 0, 0x04, 0x44, 0, 0x00, 0x01}));
  auto a = channel_->Read(unit_, 12, 0, 0, kValue32, scan);
  auto c = channel_->Read(unit_, 12, 0, 2, kValue16, scan);
  Advance(1000);
  ASSERT_EQ(a->completions, 1);
  ASSERT_EQ(c->completions, 1);
  EXPECT_EQ(Hex(a->data), "33 00 00 00");
  EXPECT_EQ(Hex(c->data), "FF FF 00 00");
}

TEST_F(ScanListReply, OneByteReplyFailsEverySlot) {
  SendScanList();
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, {0x01}));
  Advance(1000);
  for (auto* r : {a_.get(), b_.get(), c_.get()}) {
    ASSERT_EQ(r->completions, 1);
    EXPECT_EQ(Result(*r), 30);
  }
}

// The one-byte answer to a point the unit does not define is no value: the
// waiting read fails with 30 instead of delivering that byte as a number.
TEST_F(Dispatch, OneByteReplyToASingleReadFailsTheValue) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x00}));
  Advance(1000);
  ASSERT_EQ(read->completions, 1);
  EXPECT_EQ(Result(*read), 30);
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 0);
}

TEST_F(ScanListReply, ReplyFromAnotherNodeStoresNothingAndCountsAsUnrequested) {
  SendScanList();
  Answer(Reply(0, {1, 6}, 3, 0x74, 0xFF, 0xFF, 0xFF, Bytes(11, 0x04)));
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 1);
  Advance(1000);
  EXPECT_TRUE(Waits(*a_));
  EXPECT_TRUE(Waits(*b_));
  EXPECT_TRUE(Waits(*c_));
}

TEST_F(Dispatch, SubIndexMismatchStoresNothingAndIsNotUnrequested) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 3, {0x04, 0x01, 0x00, 0, 0}));
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 0);
  // An element of another index is not there at all.
  Answer(Reply(0, kUnit, 1, 0x6B, 7, 0, 0, {0x04, 0x01, 0x00, 0, 0}));
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 1);
  Advance(1000);
  EXPECT_TRUE(Waits(*read));
}

TEST_F(Dispatch, WriteAcknowledgementAnswersTheWriteInFlightOnly) {
  OpenWithUnit();
  auto [read, write, sent] = WriteInFlight();
  // A second write of the same parameter while the first is in flight waits.
  auto second = channel_->Write(unit_, 12, 0, 0, kValue16, {0x06, 0x00}, 15, kFlagPeriodic);
  channel_->Units()[unit_].responding = 0;
  Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  EXPECT_TRUE(Waits(*second));
  EXPECT_EQ(channel_->Units()[unit_].responding, 1);
  // requestWanted: the element is read back, then the second write goes out.
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x05, 0x00, 0, 0}));
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x06, 0x00, 0x00, 0x00});
}

// A completion function may call back into the driver. One that polls the
// channel again from the answer to a write must not make reception handle the
// frame it is dispatching a second time, nor lose the frame behind it.
hostcomm::Channel* pollingChannel = nullptr;
int pollsFromCompletion = 0;
void PollFromCompletion(DCB* request) {
  hostcomm::Request::Completed(request);
  ++pollsFromCompletion;
  pollingChannel->Poll();
}

TEST_F(Dispatch, CompletionFunctionThatPollsAgainLosesNoFrame) {
  OpenWithUnit();
  auto [read, write, sent] = WriteInFlight();
  pollingChannel = channel_.get();
  pollsFromCompletion = 0;
  write->dcb.onComplete = PollFromCompletion;
  const auto [ack, other] = AckThenAnotherReply();
  const Bytes answer = DeliverBytes(Concat({Frame(ack), Frame(other)}));
  EXPECT_EQ(pollsFromCompletion, 1);
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  // Each frame acknowledged once, in order; the second still reached dispatch.
  EXPECT_EQ(Hex(answer), Hex(Concat({Ack(ack.sequence), Ack(other.sequence)})));
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 1);
}

TEST_F(Dispatch, UnitBlockReplyWithIndex1IsStoredInTheElementOfIndex128) {
  Open();
  auto init = channel_->InitUnit("2:9g");
  ExpectRequest(1, 0x72, {2, 9}, 1, 0xFF, 0xFF, {}, 0xFD);
  Answer(Reply(0, {2, 9}, 1, 0x72, 1, 0xFF, 0xFF, UnitBlock()));
  EXPECT_EQ(Stat(kStatUnrequestedPackets), 0);
  Advance(1000);
  EXPECT_EQ(init->completions, 1);
  EXPECT_EQ(Result(*init), 0);
  // A status request is answered from the same element.
  auto status = StatusUnit(init->dcb.unit);
  Advance(1000);
  EXPECT_EQ(status->completions, 1);
  EXPECT_EQ(Result(*status), 0);
}

}  // namespace
}  // namespace bus
