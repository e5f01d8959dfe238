// The pace of the scheduler: PollInterval as the base of the request timer
// (IdleSlowDown multiplying it while no work is pending), the floor of a run
// that finds nothing to send, and AnswerOnReply answering a read from the
// reply that brings its value. Exact times on the virtual clock.
#include <cstring>
#include <ostream>

#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

class Pacing : public ScriptedBus {
 protected:
  // Lets due timers fire without time passing, then moves on a millisecond
  // at a time until the driver writes; *gap is the time that took.
  Bytes WriteAfter(uint32_t* gap, uint32_t limitMs = 20000) {
    const uint32_t start = hostcomm::Now();
    Advance(0);
    Bytes b = Written();
    while (b.empty() && hostcomm::Now() - start < limitMs) {
      Advance(1);
      b = Written();
    }
    *gap = hostcomm::Now() - start;
    return b;
  }
};

// 12.0.0 holding 300, and 7.0.0 holding 300 (both 5-byte records).
Bytes Record300() { return {0x04, 0x2C, 0x01, 0xAA, 0xBB}; }

struct PaceCase {
  std::map<std::string, std::string> settings;
  uint32_t busy;  // after a reply while work is pending
  uint32_t idle;  // after a reply with none
};
void PrintTo(const PaceCase& c, std::ostream* out) {
  for (const auto& [k, v] : c.settings) *out << k << "=" << v << " ";
}

class PollPace : public Pacing, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(PollPace, PollIntervalIsTheBaseThatIdleSlowDownMultiplies) {
  const PaceCase& c = GetParam();
  OpenWithUnit(c.settings);
  auto a = channel_->Read(unit_, 12, 0, 0, kValue32);
  auto b = channel_->Read(unit_, 7, 0, 0, kValue32);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  // 7.0.0 still wants its first read: work is pending.
  uint32_t gap = 0;
  EXPECT_EQ(Hex(WriteAfter(&gap, 200000)),
            Hex(Frame(Request(TakeDriverSequence(), kUnit, 1, 0x6B, 7, 0, 0))));
  EXPECT_EQ(gap, c.busy);
  Answer(Reply(0, kUnit, 1, 0x6B, 7, 0, 0, Record300()));
  // The rotation reads 12.0.0 again; it wanted nothing, so the channel idles.
  EXPECT_EQ(Hex(WriteAfter(&gap, 200000)),
            Hex(Frame(Request(TakeDriverSequence(), kUnit, 1, 0x6B, 12, 0, 0))));
  EXPECT_EQ(gap, c.busy);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  EXPECT_EQ(Hex(WriteAfter(&gap, 200000)),
            Hex(Frame(Request(TakeDriverSequence(), kUnit, 1, 0x6B, 7, 0, 0))));
  EXPECT_EQ(gap, c.idle);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PollPace,
    ::testing::Values(PaceCase{{}, 250, 1500}, PaceCase{{{"IdleSlowDown", "3"}}, 250, 750},
                      PaceCase{{{"PollInterval", "100"}, {"IdleSlowDown", "3"}}, 100, 300},
                      PaceCase{{{"PollInterval", "40"}, {"IdleSlowDown", "1"}}, 40, 40},
                      PaceCase{{{"PollInterval", "0"}}, 0, 0},
                      PaceCase{{{"PollInterval", "4000"}, {"IdleSlowDown", "2"}}, 4000, 8000},
                      // Outside 0..65535: the information block's 250 ms.
                      PaceCase{{{"PollInterval", "-1"}}, 250, 1500},
                      PaceCase{{{"PollInterval", "65536"}}, 250, 1500}));

TEST_F(Pacing, TheFirstRunFollowsInitChannelAfterThePollInterval) {
  Open({{"PollInterval", "70"}});
  auto init = channel_->InitUnit("1:5");
  uint32_t gap = 0;
  EXPECT_EQ(Hex(WriteAfter(&gap)),
            Hex(Frame(Request(TakeDriverSequence(), kUnit, 1, 0x72, 0xFF, 0xFF, 0xFF))));
  EXPECT_EQ(gap, 70u);
}

struct LookAgainCase {
  const char* pollInterval;
  uint32_t sentAt;  // of a unit-block read entered at 1005 ms
};
void PrintTo(const LookAgainCase& c, std::ostream* out) { *out << c.pollInterval; }

class LookAgain : public Pacing, public ::testing::WithParamInterface<LookAgainCase> {};

TEST_P(LookAgain, WithNothingToSendARunLooksAgainAfterAtLeastTenMilliseconds) {
  Open({{"PollInterval", GetParam().pollInterval}});
  // An empty cache: the runs find nothing, and time passes all the same.
  Advance(1005);
  EXPECT_EQ(hostcomm::Now(), 1005u);
  EXPECT_EQ(Hex(Written()), "");
  auto init = channel_->InitUnit("1:5");
  EXPECT_EQ(Hex(NextWrite()), Hex(Frame(Request(17, kUnit, 1, 0x72, 0xFF, 0xFF, 0xFF))));
  EXPECT_EQ(hostcomm::Now(), GetParam().sentAt);
}

INSTANTIATE_TEST_SUITE_P(Settings, LookAgain,
                         ::testing::Values(LookAgainCase{"0", 1010}, LookAgainCase{"7", 1007},
                                           LookAgainCase{"10", 1010}, LookAgainCase{"30", 1020},
                                           LookAgainCase{"250", 1250}));

// A cache-miss read: its value arrives with the reply. With AnswerOnReply the
// host has it when that receive entry ends, otherwise at the next cache pass;
// either way the same value and result. A whole-block read beside it, whose
// own element the reply does not fill, waits on.
class AnswerOnReply : public Pacing, public ::testing::WithParamInterface<bool> {};

TEST_P(AnswerOnReply, AnswersTheReadInTheReceiveEntryOfItsReplyOrAtThePass) {
  const bool onReply = GetParam();
  OpenWithUnit({{"AnswerOnReply", onReply ? "1" : "0"}});
  const uint32_t entered = hostcomm::Now();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32);
  auto block = channel_->Read(unit_, 12, 0, 1, kValue32, kFlagWholeBlock);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  const uint32_t replied = hostcomm::Now();
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  EXPECT_EQ(read->completions, onReply ? 1 : 0);
  Advance(1000);  // a cache pass
  ASSERT_EQ(read->completions, 1);
  EXPECT_EQ(Result(*read), 0);
  uint32_t value = 0;
  std::memcpy(&value, read->data.data(), 4);
  EXPECT_EQ(value, 300u);
  const uint32_t elapsed = read->dcb.elapsed;
  if (onReply) {
    EXPECT_EQ(elapsed, replied - entered);
  } else {
    EXPECT_GT(elapsed, replied - entered);
    EXPECT_LE(elapsed, replied - entered + 1000);
  }
  EXPECT_TRUE(Waits(*block));
}

INSTANTIATE_TEST_SUITE_P(Settings, AnswerOnReply, ::testing::Bool());

// With DebugNewCaches the first answer from a new element is reported as the
// cache pass reports it, when the reply answers it.
TEST_F(Pacing, AnswerOnReplyReportsRepliedCachedWithItsAnswer) {
  OpenWithUnit({{"AnswerOnReply", "1"}, {"DebugNewCaches", "1"}});
  channel_->SetDebug(0);
  const uint32_t made = hostcomm::Now();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Advance(40);
  const std::string since = std::to_string(hostcomm::Now() - made);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  EXPECT_EQ(read->completions, 1);
  std::vector<std::string> replied;
  for (const auto& t : channel_->TakeDebug()) {
    if (t.text.rfind("Replied Cached", 0) == 0) replied.push_back(t.text);
  }
  EXPECT_EQ(replied,
            std::vector<std::string>{"Replied Cached 001:005 (12/0.0) = " + since + " ms"});
}

}  // namespace
}  // namespace bus
