// AnswerOnReply against the simulator: a read of a point not yet cached is
// answered in the receive entry that brings its reply, with the value the
// simulator holds; without the setting the same read waits for the cache
// pass and gets the same value.
#include <vector>

#include "shared/sim_bus.h"

namespace e2e {
namespace {

class AnswerOnReplySim : public SimBus, public ::testing::WithParamInterface<bool> {
 protected:
  // The host's receive poll, numbered. For the read watched, notes the poll
  // in which it was completed (0: none, a timer completed it) and whether the
  // driver read bytes of the bus in that same poll.
  void WatchPolls(const hostcomm::Request* read) {
    watched_ = read;
    completedIn_ = 0;
    readBytesThen_ = false;
    hostcomm::SetPortTap([this](bool written, const uint8_t*, size_t) {
      if (!written) bytesReadIn_ = poll_;
    });
    hostcomm::SetPoll(10, [this] {
      ++poll_;
      const bool busy = watched_->Busy();
      line_->Pump();
      channel_->Poll();
      if (busy && !watched_->Busy()) {
        completedIn_ = poll_;
        readBytesThen_ = bytesReadIn_ == poll_;
      }
    });
  }

  // Back to the fixture's poll, before the read watched goes.
  void StopWatching() {
    hostcomm::SetPortTap(nullptr);
    hostcomm::SetPoll(10, [this] {
      line_->Pump();
      channel_->Poll();
    });
    watched_ = nullptr;
  }

  const hostcomm::Request* watched_ = nullptr;
  uint64_t poll_ = 0;
  uint64_t bytesReadIn_ = 0;
  uint64_t completedIn_ = 0;
  bool readBytesThen_ = false;
};

TEST_P(AnswerOnReplySim, ACacheMissReadIsAnsweredWithItsReplyOrAtThePass) {
  const bool onReply = GetParam();
  Start("[" + UnitJson("1:5", 2, 0) + "]", "[]", {{"AnswerOnReply", onReply ? "1" : "0"}});
  TakeUnits({"1:5"});
  // A single point, scan-list points of one unit and a whole block.
  const std::vector<Point> points = {
      {"1:5", 1, 0, 0, 0, Form::Number},         {"1:5", 1, 1, 1, kScanList, Form::Number},
      {"1:5", 12, 1, 0, kScanList, Form::Float}, {"1:5", 2, 0, 2, kWholeBlock, Form::OnOff},
      {"1:5", 3, 1, 0, 0, Form::Text},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(Describe(p));
    // Just after a cache pass (they fall on whole seconds from the start).
    ASSERT_TRUE(RunUntil([] { return hostcomm::Now() % 1000 == 10; }, 2000));
    const uint32_t entered = hostcomm::Now();
    auto read = Read(p);
    WatchPolls(read.get());
    ASSERT_TRUE(RunUntil([&] { return !read->Busy(); }, 5000));
    EXPECT_EQ(read->completions, 1);
    EXPECT_EQ(Result(*read), 0);
    EXPECT_EQ(Got(p, *read), Expected(p));
    const uint32_t elapsed = read->dcb.elapsed;
    if (onReply) {
      // In the receive entry (the host's poll) that read its reply.
      EXPECT_NE(completedIn_, 0u);
      EXPECT_TRUE(readBytesThen_);
    } else {
      // By the cache pass, outside any receive entry.
      EXPECT_EQ(completedIn_, 0u);
      EXPECT_EQ((entered + elapsed) % 1000, 0u) << "entered at " << entered;
    }
    StopWatching();
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, AnswerOnReplySim, ::testing::Bool());

}  // namespace
}  // namespace e2e
