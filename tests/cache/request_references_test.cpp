// A request block that has been answered, withdrawn or given back belongs to
// the host again: no element or chunk may still point at it, since the time-out
// and reply handling would read it (its command, its unit) later.
#include <gtest/gtest.h>

#include <vector>

#include "support/core/core_channel.h"
#include "support/packed.h"

namespace {

using harness::kIntIndex;

class RequestReferences : public fixture::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    OpenWithUnit();
  }
  // Every request block the cache still refers to.
  std::vector<const DCB*> Referenced() const {
    std::vector<const DCB*> refs;
    for (const CacheElement* e : Elements()) {
      if (e->waitingDcb != nullptr) refs.push_back(e->waitingDcb);
      for (const WriteChunk* c : Chunks(e)) {
        if (c->dcb != nullptr) refs.push_back(c->dcb);
      }
    }
    return refs;
  }
};

TEST_F(RequestReferences, ReleasedRequestsAreForgottenButTheirWritesStay) {
  auto read = Read(0, kIntIndex, 0, 1);
  auto write = Write(0, kIntIndex, 1, 1, {0x01, 0x02}, 15);
  auto status = StatusUnit(0);
  ASSERT_EQ(Referenced().size(), 3u);

  auto release = Make(kCmdFlush, 0);
  Submit(*release);
  EXPECT_EQ(harness::Val(release->dcb.result), 0);
  EXPECT_EQ(release->completions, 1);
  for (auto* r : {read.get(), write.get(), status.get()}) {
    EXPECT_FALSE(r->Busy());
    EXPECT_EQ(harness::Val(r->dcb.hostResult), kHostReleased);
    EXPECT_EQ(r->completions, 0);
  }
  EXPECT_TRUE(Referenced().empty());
  ASSERT_EQ(Elements().size(), 3u);
  EXPECT_EQ(Chunks(Elements()[1]).size(), 1u);  // still sent, answering nobody
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
}

TEST_F(RequestReferences, CancelledRequestsAreForgotten) {
  auto read = Read(0, kIntIndex, 0, 1);
  auto write = Write(0, kIntIndex, 1, 1, {0x01, 0x02}, 15);
  for (auto* r : {read.get(), write.get()}) {
    r->dcb.commandCode = kCmdCancel;
    Submit(*r);
    EXPECT_FALSE(r->Busy());
    EXPECT_EQ(harness::Val(r->dcb.result), 0);
    EXPECT_EQ(r->completions, 0);
  }
  EXPECT_TRUE(Referenced().empty());
  EXPECT_EQ(Chunks(Elements()[1]).size(), 1u);
}

TEST_F(RequestReferences, RequestAnsweredFromAnotherElementIsForgottenByTheOneItWaitedOn) {
  // The single element of sub-index 5 stands first, the whole block second;
  // a read entering widened waits on the block, but without widening it
  // matches the single element when it is answered.
  auto single = Read(0, kIntIndex, 0, 5);
  auto widened = Read(0, kIntIndex, 0, 5, kWholeBlock);
  ASSERT_EQ(Elements().size(), 2u);
  CacheElement* block = Elements()[1];
  ASSERT_EQ(block->waitingDcb, &widened->dcb);
  MakeValid(Elements()[0], {0x04, 0x05, 0x00});
  Pass();
  EXPECT_FALSE(widened->Busy());
  EXPECT_EQ(harness::Val(widened->dcb.result), 0);
  EXPECT_EQ(block->waitingDcb, nullptr);
  EXPECT_TRUE(Referenced().empty());
}

TEST_F(RequestReferences, RequestAnsweredThroughAnswerQueuedIsForgotten) {
  auto read = Read(0, kIntIndex, 0, 1);
  auto write = Write(0, kIntIndex, 1, 1, {0x01, 0x02}, 15);
  AnswerQueued(ch_, &read->dcb, kResultNoReply);
  AnswerQueued(ch_, &write->dcb, kResultNoReply);
  // Forgotten as soon as it is answered, before its completion goes out.
  EXPECT_TRUE(Referenced().empty());
  EXPECT_TRUE(read->Busy());
  DeliverAnswers(ch_);
  EXPECT_EQ(read->completions, 1);
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(harness::Val(read->dcb.result), kResultNoReply);
  EXPECT_EQ(harness::Val(write->dcb.result), kResultNoReply);
  EXPECT_TRUE(Referenced().empty());
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
}

TEST_F(RequestReferences, ClosingTheChannelFreesEveryElementAndChunk) {
  auto read = Read(0, kIntIndex, 0, 1);
  auto write = Write(0, kIntIndex, 1, 1, {0x01, 0x02}, 15);
  ch_->transaction.awaitingReply = Elements()[0];
  ch_->cache.scanCursor = Elements()[1];
  ch_->cache.lastWanted = Elements()[1];
  ch_->transaction.currentWrite = Elements()[1]->writes;
  ch_->transaction.scanCount = 2;
  ch_->transaction.scanList[0] = Elements()[0];
  ch_->transaction.scanList[1] = Elements()[1];
  // The channel block stays readable here after the close.
  Submit(*hostcomm::requests::ForChannel(kCmdCloseChannel, slot_));
  ASSERT_EQ(ChannelOf(slot_), nullptr);
  EXPECT_EQ(ch_->cache.cacheHead, nullptr);
  EXPECT_EQ(ch_->transaction.scanCount, 0);
  EXPECT_EQ(ch_->transaction.scanList[0], nullptr);
  EXPECT_EQ(ch_->transaction.scanList[1], nullptr);
  EXPECT_EQ(ch_->transaction.awaitingReply, nullptr);
  EXPECT_EQ(ch_->cache.scanCursor, nullptr);
  EXPECT_EQ(ch_->cache.lastWanted, nullptr);
  EXPECT_EQ(ch_->transaction.currentWrite, nullptr);
  // Waiting requests are not answered by a close.
  EXPECT_TRUE(read->Busy());
  EXPECT_TRUE(write->Busy());
  ch_ = nullptr;
  read->dcb.busy = 0;  // the host takes back what the closed channel left
  write->dcb.busy = 0;
}

}  // namespace
