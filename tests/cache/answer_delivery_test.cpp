// Answers to queued requests leave the driver at the end of the entry that
// gave them, in the order they were given, whatever the completion functions
// do in the meantime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/core_channel.h"
#include "support/packed.h"

namespace {

using harness::kIntIndex;

class AnswerDelivery : public fixture::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Open();
    UseUnit(0, 1, 5);
  }
};

// The completions in the order the host saw them, and whether the channel
// was still open at each.
std::vector<DCB*> answered;
std::vector<bool> openAtAnswer;
int16_t closeSlot = -1;

void Note(DCB* request) {
  answered.push_back(request);
  openAtAnswer.push_back(ChannelOf(request->channel) != nullptr);
}

void NoteAndClose(DCB* request) {
  Note(request);
  hostcomm::Request close(kCmdCloseChannel, closeSlot, 0);
  Driver(&close.dcb);
}

// Two writes of one sub-index end up unsent on the element: the first stood
// in flight when the second came (a read of the element was on the bus), and
// the scheduler has sent something else since. A third write supersedes both
// in one entry.
TEST_F(AnswerDelivery, EveryAnswerOfAnEntryGoesOutAfterTheFirstClosesTheChannel) {
  auto first = Write(0, kIntIndex, 0, 1, {0x11, 0x12}, 15);
  CacheElement* e = Elements()[0];
  ch_->transaction.currentWrite = e->writes;
  auto second = Write(0, kIntIndex, 0, 1, {0x21, 0x22}, 15);
  ASSERT_TRUE(first->Busy());
  ASSERT_TRUE(second->Busy());
  ASSERT_EQ(Chunks(e).size(), 2u);
  ch_->transaction.currentWrite = nullptr;

  answered.clear();
  openAtAnswer.clear();
  closeSlot = slot_;
  first->dcb.onComplete = &Note;
  second->dcb.onComplete = &NoteAndClose;
  auto third = Make(kCmdWrite, 2);
  third->data = {0x31, 0x32};
  third->dcb.data = third->data.data();
  third->dcb.unit = 0;
  third->dcb.index = kIntIndex;
  third->dcb.subIndex = 1;
  third->dcb.bitCount = 15;
  Submit(*third);

  ASSERT_EQ(ChannelOf(slot_), nullptr) << "the first answer's completion closed the channel";
  ch_ = nullptr;
  // The element gives its superseded writes up newest first.
  EXPECT_EQ(answered, (std::vector<DCB*>{&second->dcb, &first->dcb}));
  EXPECT_EQ(openAtAnswer, (std::vector<bool>{true, false}))
      << "the other answer goes out although the channel closed before it";
  EXPECT_FALSE(first->Busy());
  EXPECT_EQ(harness::Val(first->dcb.result), 0);
  EXPECT_EQ(harness::Val(first->dcb.hostResult), 0);
  // The write that superseded them was still waiting when the channel closed.
  EXPECT_TRUE(third->Busy());
  EXPECT_EQ(third->completions, 0);
}

}  // namespace
