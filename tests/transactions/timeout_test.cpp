// Requests that get no reply: resends 5000 ms apart, the give-up and what it
// answers, in both ways a host can wait (re-issuing its request while it
// waits, as I/O servers do, or leaving the first one waiting).
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

class TimeOuts : public ScriptedBus {
 protected:
  void SilentUnitThenItAnswers(bool repoll);
  // Expects the same frame again at the given time.
  void ExpectResendAt(const Bytes& frame, uint32_t at) {
    EXPECT_EQ(Hex(NextWrite()), Hex(frame));
    EXPECT_EQ(hostcomm::Now(), at);
  }
  // Expects the next write to be exactly the request (as ExpectRequest
  // does): the frame its resends repeat, and the time it went out.
  struct Sent {
    Bytes frame;
    uint32_t at;
  };
  Sent ExpectSent(uint8_t mode, uint8_t command, Address unit, uint8_t index, uint8_t group,
                  uint8_t subIndex, const Bytes& data = {}) {
    const uint8_t seq = ExpectRequest(mode, command, unit, index, group, subIndex, data);
    return {Frame(Request(seq, unit, mode, command, index, group, subIndex, data)),
            hostcomm::Now()};
  }
  // Both resends of a request nobody answers, 5000 ms apart.
  void ExpectBothResends(const Bytes& frame, uint32_t sent) {
    ExpectResendAt(frame, sent + 5000);
    ExpectResendAt(frame, sent + 10000);
  }
  // A status request of the unit, answered by the next cache-timer pass with
  // this result, and the unit's responding flag then.
  void ExpectStatusFromTheNextPass(int16_t unit, int32_t result, uint8_t responding) {
    auto status = StatusUnit(unit);
    Advance(1000);
    EXPECT_EQ(status->completions, 1);
    EXPECT_EQ(Result(*status), result);
    EXPECT_EQ(channel_->Units()[unit].responding, responding);
  }
  // Moves time to just before at.
  void AdvanceTo(uint32_t at) { Advance(at - hostcomm::Now()); }
};

TEST_F(TimeOuts, ThreeTransmissionsThenTheRequestWaitingAtTheGiveUpGets21) {
  OpenWithUnit();
  const StatisticsRecord before = channel_->Statistics();
  auto first = channel_->Read(unit_, 12, 0, 0, kValue32);
  const auto [frame, sent] = ExpectSent(1, 0x6B, kUnit, 12, 0, 0);
  ExpectBothResends(frame, sent);
  // The host asks again just before the give-up: that request is the one
  // waiting on the element when the request is given up.
  AdvanceTo(sent + 14999);
  auto again = channel_->Read(unit_, 12, 0, 0, kValue32);
  Advance(1);
  EXPECT_EQ(again->completions, 1);
  EXPECT_EQ(Result(*again), 21);
  const StatisticsRecord after = channel_->Statistics();
  EXPECT_EQ(Count(after, kStatSentPackets) - Count(before, kStatSentPackets), 3);
  EXPECT_EQ(Count(after, kStatResentPackets) - Count(before, kStatResentPackets), 2);
  // The first one stopped being the element's waiting request at the first
  // cache-timer pass; it is answered from the failed element.
  EXPECT_TRUE(Waits(*first));
  Advance(1000);
  EXPECT_EQ(first->completions, 1);
  EXPECT_EQ(Result(*first), 30);
}

TEST_F(TimeOuts, ReplyToTheSecondTransmissionEndsTheSequence) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  const auto [frame, sent] = ExpectSent(1, 0x6B, kUnit, 12, 0, 0);
  ExpectResendAt(frame, sent + 5000);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x2A, 0x00, 0, 0}));
  EXPECT_EQ(Hex(NextWrite(15000)), "");
  EXPECT_EQ(read->completions, 1);
  EXPECT_EQ(Result(*read), 0);
  EXPECT_EQ(Hex(read->data), "2A 00 00 00");
  EXPECT_EQ(Stat(kStatResentPackets), 1);
}

TEST_F(TimeOuts, ShortFirstTransmissionIsResentAndShortResendGivesUpWith20) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  loop_->LimitWrites(5);
  const Bytes partial = NextWrite();
  const uint32_t sent = hostcomm::Now();
  const Bytes frame = Frame(Request(TakeDriverSequence(), kUnit, 1, 0x6B, 12, 0, 0));
  EXPECT_EQ(Hex(partial), Hex(Bytes(frame.begin(), frame.begin() + 5)));
  // The time-out armed all the same; the whole frame goes out with it.
  loop_->LimitWrites(-1);
  ExpectResendAt(frame, sent + 5000);
  // The second resend is cut short: the request is given up at once.
  loop_->LimitWrites(3);
  AdvanceTo(sent + 9999);
  auto again = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  Advance(1);
  EXPECT_EQ(again->completions, 1);
  EXPECT_EQ(Result(*again), 20);
  // While the port keeps failing, the failed element's other requests get 20.
  Advance(1000);
  EXPECT_EQ(read->completions, 1);
  EXPECT_EQ(Result(*read), 20);
  loop_->LimitWrites(-1);
  EXPECT_EQ(Stat(kStatResentPackets), 1);
}

TEST_F(TimeOuts, SilentScanListOfFiveFailsAllFiveAndAnswersOnlyTheFirstElementsRequest) {
  OpenWithUnit();
  std::vector<std::unique_ptr<hostcomm::Request>> reads;
  for (uint8_t s = 0; s < 5; ++s) {
    reads.push_back(channel_->Read(unit_, 20, 0, s, kValue32, kFlagScanList | kFlagPeriodic));
  }
  ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF,
                {5, 20, 0, 4, 20, 0, 3, 20, 0, 2, 20, 0, 1, 20, 0, 0});
  const uint32_t sent = hostcomm::Now();
  Advance(10000);
  EXPECT_EQ(SplitFrames(Written()).size(), 2u);
  AdvanceTo(sent + 14999);
  // The first slot's element (sub-index 4) and another one are asked again.
  auto firstAgain = channel_->Read(unit_, 20, 0, 4, kValue32, kFlagScanList | kFlagPeriodic);
  auto otherAgain = channel_->Read(unit_, 20, 0, 1, kValue32, kFlagScanList | kFlagPeriodic);
  Advance(1);
  EXPECT_EQ(firstAgain->completions, 1);
  EXPECT_EQ(Result(*firstAgain), 21);
  EXPECT_TRUE(Waits(*otherAgain));
  Advance(1000);
  // Every element failed: every request still waiting gets 30.
  EXPECT_EQ(Result(*otherAgain), 30);
  for (auto& r : reads) {
    ASSERT_EQ(r->completions, 1);
    EXPECT_EQ(Result(*r), 30);
  }
}

TEST_F(TimeOuts, SilentWriteFails21AndLeavesTheNextWriteOfTheElement) {
  OpenWithUnit();
  auto [read, write, seq] = WriteInFlight({0x04, 0x2A, 0x00, 0, 0});
  const uint32_t sent = hostcomm::Now();
  auto next = channel_->Write(unit_, 12, 0, 0, kValue16, {0x06, 0x00}, 15, kFlagPeriodic);
  const Bytes frame = Frame(Request(seq, kUnit, 0, 0x8B, 12, 0, 0, {0x04, 0x05, 0x00, 0x00, 0x00}));
  ExpectBothResends(frame, sent);
  AdvanceTo(sent + 15000);
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 21);
  EXPECT_TRUE(Waits(*next));
  // The write that went out took the value's validity: it is read first.
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  EXPECT_EQ(hostcomm::Now(), sent + 15250);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x2A, 0x00, 0, 0}));
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x06, 0x00, 0x00, 0x00});
}

TEST_F(TimeOuts, SilentStatusUnitFails23AndMarksTheUnitNotResponding) {
  Open();
  const int16_t unit = TakeUnit("1:6", {1, 6});
  ASSERT_EQ(channel_->Units()[unit].responding, 1);
  // The unit block is read again in the rotation; this time nobody answers.
  const auto [frame, sent] = ExpectSent(1, 0x72, {1, 6}, 0xFF, 0xFF, 0xFF);
  auto early = StatusUnit(unit);
  ExpectResendAt(frame, sent + 5000);
  // The block is still valid: a status request that waited is answered.
  EXPECT_EQ(early->completions, 1);
  EXPECT_EQ(Result(*early), 0);
  ExpectResendAt(frame, sent + 10000);
  AdvanceTo(sent + 14999);
  auto status = StatusUnit(unit);
  Advance(1);
  EXPECT_EQ(status->completions, 1);
  EXPECT_EQ(Result(*status), 23);
  EXPECT_EQ(channel_->Units()[unit].responding, 0);
}

// InitUnit of a unit that never answers, with the host waiting on its first
// request or asking again just before the give-up. Either way the unit is
// never shown responding and every unit request gets 23; once the unit
// answers, it is shown responding.
void TimeOuts::SilentUnitThenItAnswers(bool repoll) {
  constexpr Address kSilent{1, 7};
  Open();
  auto init = channel_->InitUnit("1:7");
  const int16_t unit = init->dcb.unit;
  const auto [frame, sent] = ExpectSent(1, 0x72, kSilent, 0xFF, 0xFF, 0xFF);
  ExpectBothResends(frame, sent);
  EXPECT_EQ(channel_->Units()[unit].responding, 0);  // waiting says nothing
  std::unique_ptr<hostcomm::Request> again;
  if (repoll) {
    AdvanceTo(sent + 14999);
    again = channel_->InitUnit("1:7");
  }
  AdvanceTo(sent + 15000);
  if (repoll) {
    // The request waiting on the block at the give-up is answered there.
    EXPECT_EQ(again->completions, 1);
    EXPECT_EQ(Result(*again), 23);
  }
  EXPECT_TRUE(Waits(*init));
  // The next pass answers the first one from the failed block.
  AdvanceTo(sent + 15750);
  EXPECT_EQ(init->completions, 1);
  EXPECT_EQ(Result(*init), 23);
  EXPECT_EQ(channel_->Units()[unit].responding, 0);
  // The block is asked for again 250 ms after the give-up; this time the
  // unit answers, and a status request shows it responding.
  const uint8_t next = NextDriverSequence();
  EXPECT_EQ(Hex(Written()), Hex(Frame(Request(next, kSilent, 1, 0x72, 0xFF, 0xFF, 0xFF))));
  TakeDriverSequence();
  Answer(Reply(0, kSilent, 1, 0x72, 0xFF, 0xFF, 0xFF, UnitBlock()));
  ExpectStatusFromTheNextPass(unit, 0, 1);
}

TEST_F(TimeOuts, SilentUnitGives23AndIsNotRespondingToAWaitingHost) {
  SilentUnitThenItAnswers(false);
}

TEST_F(TimeOuts, SilentUnitGives23AndIsNotRespondingToARepollingHost) {
  SilentUnitThenItAnswers(true);
}

TEST_F(TimeOuts, StatusOfAUnitThatFellSilentGives23FromTheFailedBlock) {
  Open();
  const int16_t unit = TakeUnit("1:6", {1, 6});
  ASSERT_EQ(channel_->Units()[unit].responding, 1);
  const auto [frame, sent] = ExpectSent(1, 0x72, {1, 6}, 0xFF, 0xFF, 0xFF);
  ExpectBothResends(frame, sent);
  AdvanceTo(sent + 15000);
  // Nobody waited at the give-up; a status request asked after it is
  // answered by the next pass.
  ExpectStatusFromTheNextPass(unit, 23, 0);
}

TEST_F(TimeOuts, NothingIsResentForAnElementThatExpiredWhileItWaited) {
  Open({{"CacheLiveTime", "10000"}});
  const int16_t unit = TakeUnit("1:5", kUnit);
  // The unit block, renewed by the pass that answered InitUnit, is read again
  // in the rotation; nobody asks for it, and it goes ten passes later.
  const uint32_t renewed = hostcomm::Now();
  const auto [frame, sent] = ExpectSent(1, 0x72, kUnit, 0xFF, 0xFF, 0xFF);
  ExpectResendAt(frame, sent + 5000);
  // It goes before the second resend is due; the time-out then finds nothing
  // outstanding, and the empty cache has nothing to send.
  ASSERT_LT(renewed + 10000, sent + 10000);
  EXPECT_EQ(Hex(NextWrite(15000)), "");
  EXPECT_EQ(Stat(kStatTrashedElements), 1);
  EXPECT_EQ(Stat(kStatResentPackets), 1);
  EXPECT_EQ(Stat(kStatCacheElements), 0);
  EXPECT_EQ(channel_->Units()[unit].responding, 1);
}

TEST_F(TimeOuts, ResendAfterAnAlarmAcknowledgementWritesTheRequest) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  const uint8_t request = ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  const uint32_t sent = hostcomm::Now();
  Packet alarm = Reply(NextControllerSequence(), kUnit, 1, 0x8F, 0xFF, 0xFF, 0);
  alarm.reference = 7;
  const Bytes answer = DeliverBytes(Frame(alarm));
  Packet ack = Request(TakeDriverSequence(), kUnit, 3, 0x8F, 0xFF, 0xFF, 0xFF, {0});
  ack.reference = 7;
  EXPECT_EQ(Hex(answer), Hex(Concat({Ack(alarm.sequence), Frame(ack)})));
  // The acknowledgement awaits no reply: the resend is the request, with
  // its own sequence number.
  ExpectResendAt(Frame(Request(request, kUnit, 1, 0x6B, 12, 0, 0)), sent + 5000);
}

}  // namespace
}  // namespace bus
