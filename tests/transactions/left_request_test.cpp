// Requests that are not, or no longer, in the channel's pending queue while
// the element they wait on has its transaction: the reply or the give-up
// that ends it neither completes them nor writes a byte of their blocks, nor
// changes the unit's responding flag.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostcomm/requests.h"
#include "records/channel_state.h"
#include "records/host/hostcomm.h"
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

enum class LeftBy { kWithdrawn, kGivenBack };
enum class EndedBy { kReply, kGiveUp };

struct LeftRequestCase {
  const char* name;
  bool write;  // a write in flight; otherwise a read of 12.0.0
  LeftBy left;
  EndedBy ended;
};

// The request block byte for byte, for a comparison that names every byte.
std::string BlockOf(const hostcomm::Request& r) {
  hostcomm::Bytes b(sizeof(DCB));
  std::memcpy(b.data(), &r.dcb, b.size());
  return Hex(b);
}

class LeftRequest : public ScriptedBus, public ::testing::WithParamInterface<LeftRequestCase> {
 protected:
  // The request on the bus: a write of 5 to 12.0.0 (its value read first) or
  // a read of 12.0.0.
  std::unique_ptr<hostcomm::Request> SendRequest() {
    if (GetParam().write) {
      auto [read, write, seq] = WriteInFlight();
      read_ = std::move(read);
      return std::move(write);
    }
    auto read = channel_->Read(unit_, 12, 0, 0, kValue32);
    ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
    return read;
  }

  void Leave(hostcomm::Request& request) {
    if (GetParam().left == LeftBy::kWithdrawn) {
      hostcomm::requests::MakeCancel(request);
      channel_->Submit(request);
    } else {
      auto flush = channel_->Make(kCmdFlush, 0);
      channel_->Submit(*flush);
    }
    ASSERT_FALSE(request.Busy());
  }

  void End() {
    if (GetParam().ended == EndedBy::kReply) {
      if (GetParam().write) {
        Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
      } else {
        Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x2C, 0x01, 0, 0}));
      }
    } else {
      // Two resends 5000 ms apart, then the give-up.
      Advance(15000);
      Written();
    }
  }

  std::unique_ptr<hostcomm::Request> read_;
};

TEST_P(LeftRequest, IsNeitherCompletedNorWrittenWhenItsTransactionEnds) {
  OpenWithUnit();
  auto request = SendRequest();
  const int completions = request->completions;
  Leave(*request);
  EXPECT_EQ(request->completions, completions);
  const std::string given = BlockOf(*request);
  // A reply would mark the unit responding, the give-up of a unit's request
  // not responding: neither may come of a request the host has back.
  channel_->Units()[unit_].responding = 7;

  End();

  EXPECT_EQ(request->completions, completions);
  EXPECT_EQ(BlockOf(*request), given);
  EXPECT_EQ(channel_->Units()[unit_].responding, 7);
}

const LeftRequestCase kLeftRequestCases[] = {
    {"WithdrawnWriteThenItsAcknowledgement", true, LeftBy::kWithdrawn, EndedBy::kReply},
    {"WriteGivenBackThenItsAcknowledgement", true, LeftBy::kGivenBack, EndedBy::kReply},
    {"WithdrawnWriteThenTheGiveUp", true, LeftBy::kWithdrawn, EndedBy::kGiveUp},
    {"WriteGivenBackThenTheGiveUp", true, LeftBy::kGivenBack, EndedBy::kGiveUp},
    {"WithdrawnReadThenItsReply", false, LeftBy::kWithdrawn, EndedBy::kReply},
    {"WithdrawnReadThenTheGiveUp", false, LeftBy::kWithdrawn, EndedBy::kGiveUp},
    {"ReadGivenBackThenTheGiveUp", false, LeftBy::kGivenBack, EndedBy::kGiveUp},
};

INSTANTIATE_TEST_SUITE_P(Cases, LeftRequest, ::testing::ValuesIn(kLeftRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A block that another queue of the host holds when it is entered: the
// host's queue does not take it into the channel's pending queue as well, so
// the cache points at a request that is not waiting there. The driver never
// reads or answers it: not for the write's value, not at the give-up.
class HeldElsewhere : public ScriptedBus {
 protected:
  void TearDown() override {
    for (const auto& r : held_) QueueRemove(other_, &r->dcb);
    ScriptedBus::TearDown();
  }
  // Enters the request with its block held in the other queue; the fixture
  // keeps it until that queue has let it go.
  hostcomm::Request& SubmitHeld(std::unique_ptr<hostcomm::Request> r) {
    QueueAppend(other_, &r->dcb);
    held_.push_back(std::move(r));
    channel_->Submit(*held_.back());
    return *held_.back();
  }

  uint8_t other_[kPendingQueueSize] = {};
  std::vector<std::unique_ptr<hostcomm::Request>> held_;
};

TEST_F(HeldElsewhere, AWriteIsNotSentAndItsBlockNotRead) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x2C, 0x01, 0, 0}));
  hostcomm::Request& write = SubmitHeld(hostcomm::requests::Write(
      channel_->slot(), {unit_, 12, 0, 0}, kValue16, {0x05, 0x00}, 15, 0));
  const std::string given = BlockOf(write);

  // The scheduler's next runs: the write would have gone out at the first.
  Advance(2000);

  EXPECT_EQ(Hex(Written()), "");
  EXPECT_EQ(write.completions, 0);
  EXPECT_EQ(BlockOf(write), given);
}

TEST_F(HeldElsewhere, AStatusRequestIsLeftAloneAtTheGiveUp) {
  Open();
  const int16_t unit = TakeUnit("1:6", {1, 6});
  ASSERT_EQ(channel_->Units()[unit].responding, 1);
  // The unit block is read again in the rotation; nobody answers.
  ExpectRequest(1, 0x72, {1, 6}, 0xFF, 0xFF, 0xFF);
  const uint32_t sent = hostcomm::Now();
  hostcomm::Request& status =
      SubmitHeld(hostcomm::requests::ForUnit(kCmdStatusUnit, channel_->slot(), unit));
  const std::string given = BlockOf(status);

  Advance(sent + 15000 - hostcomm::Now());  // two resends, then the give-up
  Written();

  EXPECT_EQ(status.completions, 0);
  EXPECT_EQ(BlockOf(status), given);
  EXPECT_EQ(channel_->Units()[unit].responding, 1);
}

}  // namespace
}  // namespace bus
