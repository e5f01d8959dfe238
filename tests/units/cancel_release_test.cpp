// Withdrawing one waiting request (command 7) and giving all of them back
// (command 11), through the driver library.
#include <gtest/gtest.h>

#include <vector>

#include "harness/driver_fixture.h"
#include "support/packed.h"

namespace {

using harness::kIntIndex;

class CancelRelease : public harness::DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    Open(4, true);
    unit_ = Ch().InitUnit("1:5");
  }
  static void Cancel(hostcomm::Channel& ch, hostcomm::Request& r) {
    r.dcb.commandCode = kCmdCancel;
    ch.Submit(r);
  }
  std::unique_ptr<hostcomm::Request> unit_;
};

TEST_F(CancelRelease, CancelWithdrawsAWaitingRequestWithoutCompletingIt) {
  auto read = Ch().Read(0, kIntIndex, 0, 1, 0);
  auto write = Ch().Write(0, kIntIndex, 0, 2, 0, {0x01, 0x02}, 15);
  ASSERT_EQ(Counter(kStatOutstandingDcbs), 3);
  for (auto* r : {read.get(), write.get()}) {
    Cancel(Ch(), *r);
    EXPECT_FALSE(r->Busy());
    EXPECT_EQ(r->completions, 0);
    EXPECT_EQ(harness::Val(r->dcb.result), 0);
    EXPECT_EQ(harness::Val(r->dcb.hostResult), 0);
  }
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
  // A later run of the cache timer has nothing to answer them with.
  hostcomm::Advance(2000);
  EXPECT_EQ(read->completions, 0);
  EXPECT_EQ(write->completions, 0);
}

TEST_F(CancelRelease, CancelOfARequestNoLongerWaitingGives19) {
  auto read = Ch().Read(0, kIntIndex, 0, 1, 0);
  Cancel(Ch(), *read);
  Cancel(Ch(), *read);
  EXPECT_FALSE(read->Busy());
  EXPECT_EQ(harness::Val(read->dcb.result), kResultNotWaiting);
  EXPECT_EQ(harness::Val(read->dcb.hostResult), 0);
  EXPECT_EQ(read->completions, 0);
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);

  auto never = Ch().Make(kCmdCancel, 0);
  Ch().Submit(*never);
  EXPECT_FALSE(never->Busy());
  EXPECT_EQ(harness::Val(never->dcb.result), kResultNotWaiting);
  EXPECT_EQ(never->completions, 0);
}

TEST_F(CancelRelease, ReleaseGivesEveryWaitingRequestBackWith8194) {
  auto a = Ch().Read(0, kIntIndex, 0, 1, 0);
  auto b = Ch().Read(0, kIntIndex, 0, 2, 0);
  auto c = Ch().Write(0, kIntIndex, 0, 3, 0, {0x01, 0x02}, 15);
  ASSERT_EQ(Counter(kStatOutstandingDcbs), 4);
  auto release = Ch().Make(kCmdFlush, 0);
  Ch().Submit(*release);
  EXPECT_FALSE(release->Busy());
  EXPECT_EQ(release->completions, 1);
  EXPECT_EQ(harness::Val(release->dcb.result), 0);
  EXPECT_EQ(harness::Val(release->dcb.hostResult), 0);
  for (auto* r : {unit_.get(), a.get(), b.get(), c.get()}) {
    EXPECT_FALSE(r->Busy());
    EXPECT_EQ(harness::Val(r->dcb.hostResult), kHostReleased);
    EXPECT_EQ(harness::Val(r->dcb.result), 0);
    EXPECT_EQ(r->completions, 0);
  }
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
  // Given back means gone: a cancel finds nothing, the timers touch nothing.
  Cancel(Ch(), *a);
  EXPECT_EQ(harness::Val(a->dcb.result), kResultNotWaiting);
  hostcomm::Advance(20000);
  EXPECT_EQ(b->completions, 0);
  EXPECT_EQ(c->completions, 0);
  EXPECT_EQ(unit_->completions, 0);
}

}  // namespace
