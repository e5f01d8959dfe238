// An answer decided during reception reaches the host when reception is
// done: every frame of the read has been handled and acknowledged by then.
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

constexpr Address kUnit{1, 5};

class AnswerOrder : public ScriptedBus {
 protected:
  void OpenWithUnit() {
    Open();
    unit_ = TakeUnit("1:5", kUnit);
    ExpireUnitBlocks();
  }
  int16_t unit_ = -1;
};

// What the driver had written when the write's completion ran.
hostcomm::LoopEnd* controllerEnd = nullptr;
Bytes writtenAtCompletion;
bool completionRan = false;
void NoteWritten(DCB* request) {
  hostcomm::Request::Completed(request);
  completionRan = true;
  writtenAtCompletion = controllerEnd->PopWritten();
}

TEST_F(AnswerOrder, AcknowledgedWriteIsAnsweredAfterEveryFrameOfTheReadIsAcknowledged) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x2C, 0x01, 0, 0}));
  auto write = channel_->Write(unit_, 12, 0, 0, kValue16, {0x05, 0x00}, 15, kFlagPeriodic);
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x05, 0x00, 0x00, 0x00});

  controllerEnd = loop_.get();
  completionRan = false;
  writtenAtCompletion.clear();
  write->dcb.onComplete = NoteWritten;
  Packet ack = Reply(0, kUnit, 0, 0x8B, 12, 0, 0);
  ack.sequence = NextControllerSequence();
  Packet other = Reply(0, kUnit, 1, 0x6B, 7, 3, 0, {0x04, 0x01, 0x00, 0, 0});
  other.sequence = NextControllerSequence();
  const Bytes after = DeliverBytes(Concat({Frame(ack), Frame(other)}));

  ASSERT_TRUE(completionRan);
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  EXPECT_EQ(Hex(writtenAtCompletion), Hex(Concat({Ack(ack.sequence), Ack(other.sequence)})))
      << "both frames acknowledged before the answer";
  EXPECT_EQ(Hex(after), "") << "nothing written after the answer";
  EXPECT_TRUE(read->Busy());
}

}  // namespace
}  // namespace bus
