// An answer decided during reception reaches the host when reception is
// done: every frame of the read has been handled and acknowledged by then.
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

class AnswerOrder : public ScriptedBus {};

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
  auto [read, write, sent] = WriteInFlight();

  controllerEnd = loop_.get();
  completionRan = false;
  writtenAtCompletion.clear();
  write->dcb.onComplete = NoteWritten;
  const auto [ack, other] = AckThenAnotherReply();
  const Bytes after = DeliverBytes(Concat({Frame(ack), Frame(other)}));

  ASSERT_TRUE(completionRan);
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  EXPECT_EQ(Hex(writtenAtCompletion), Hex(Concat({Ack(ack.sequence), Ack(other.sequence)})))
      << "both frames acknowledged before the answer";
  EXPECT_EQ(Hex(after), "") << "nothing written after the answer";
  // The read was answered when the write went out, from the value before it.
  EXPECT_EQ(read->completions, 1);
}

}  // namespace
}  // namespace bus
