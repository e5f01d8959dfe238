// A write the host takes back before it went out (command 7 withdraws it,
// command 11 gives it back) is not sent: the host was told it no longer
// waits, so the controller's value must stay as it was.
#include "hostcomm/requests.h"
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

class WithdrawnWrite : public ScriptedBus {
 protected:
  // 12.0.0 read and answered, so that a write to it could go out at the
  // scheduler's next run; the write is entered and nothing sent yet.
  std::unique_ptr<hostcomm::Request> WriteToAValidValue() {
    OpenWithUnit();
    read_ = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
    ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
    Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x2C, 0x01, 0, 0}));
    auto write = channel_->Write(unit_, 12, 0, 0, kValue16, {0x05, 0x00}, 15);
    EXPECT_TRUE(Waits(*write));
    EXPECT_EQ(Hex(Written()), "");
    return write;
  }

  // The write would have gone out at the scheduler's next run; what the
  // driver sends next is the read the host asks for after it.
  void ExpectNoWrite() {
    Advance(2000);
    EXPECT_EQ(Hex(Written()), "");
    auto other = channel_->Read(unit_, 7, 0, 0, kValue32);
    ExpectRequest(1, 0x6B, kUnit, 7, 0, 0);
  }

  std::unique_ptr<hostcomm::Request> read_;
};

TEST_F(WithdrawnWrite, AWithdrawnWriteIsNotSent) {
  auto write = WriteToAValidValue();
  hostcomm::requests::MakeCancel(*write);
  channel_->Submit(*write);
  EXPECT_FALSE(write->Busy());
  EXPECT_EQ(Result(*write), 0);
  ExpectNoWrite();
  EXPECT_EQ(write->completions, 0);
}

TEST_F(WithdrawnWrite, AWriteGivenBackIsNotSent) {
  auto write = WriteToAValidValue();
  auto flush = channel_->Make(kCmdFlush, 0);
  channel_->Submit(*flush);
  EXPECT_FALSE(write->Busy());
  const int16_t hostResult = write->dcb.hostResult;
  EXPECT_EQ(hostResult, kHostReleased);
  // The periodic read was given back too; enter it again so that the
  // rotation keeps asking for the element.
  read_ = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  ExpectNoWrite();
  EXPECT_EQ(write->completions, 0);
}

}  // namespace
}  // namespace bus
