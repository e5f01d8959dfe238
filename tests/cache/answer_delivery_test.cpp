// Answers to queued requests leave the driver at the end of the entry that
// gave them, in the order they were given, whatever the completion functions
// do in the meantime.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_services.h"
#include "support/core/core_channel.h"
#include "support/hex.h"
#include "support/packed.h"

namespace {

using harness::kIntIndex;

class AnswerDelivery : public fixture::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    OpenWithUnit();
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
  auto third = MakeWrite(0, kIntIndex, 0, 1, {0x31, 0x32}, 15);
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

// A host whose requests live on the heap until they end. The completion
// function writes down what its request ended with, does what the test gave
// it to do, and frees the block; a request withdrawn is written down and
// freed when the cancel returns, and the channel block is freed as soon as
// the close returns. A touch of any of them afterwards fails under the ASan
// preset.
class ReentrantHost : public AnswerDelivery {
 protected:
  void SetUp() override {
    AnswerDelivery::SetUp();
    current = this;
  }
  void TearDown() override { current = nullptr; }

  DCB* Keep(const std::string& name, std::unique_ptr<Request> r) {
    DCB* dcb = &r->dcb;
    dcb->onComplete = &Ended;
    live[dcb] = {name, std::move(r), {}};
    return dcb;
  }
  void Then(DCB* dcb, std::vector<std::pair<char, DCB*>> actions) {
    live[dcb].actions = std::move(actions);
  }
  bool Alive(DCB* dcb) const { return live.count(dcb) != 0; }

  // What the host saw, in order: "done" for a completion, "withdrawn" for a
  // cancel that took the request back, with result, host result and data.
  std::vector<std::string> seen;

 private:
  struct Held {
    std::string name;
    std::unique_ptr<Request> request;
    // 'r': enter the request given; 'c': cancel it; 'f': command 11; 'g':
    // the request given is back with the host (after 'f'); 'x': close the
    // channel.
    std::vector<std::pair<char, DCB*>> actions;
  };
  std::map<DCB*, Held> live;
  static ReentrantHost* current;

  void Note(const char* how, DCB* dcb) {
    const Held& held = live.at(dcb);
    seen.push_back(std::string(how) + " " + held.name + " r" +
                   std::to_string(harness::Val(dcb->result)) + " h" +
                   std::to_string(harness::Val(dcb->hostResult)) + " busy" +
                   std::to_string(dcb->busy) + " " + Hex(held.request->data));
  }
  static void Ended(DCB* dcb) {
    ReentrantHost& host = *current;
    host.Note("done", dcb);
    for (auto [what, other] : host.live.at(dcb).actions) {
      if (what == 'r') {
        Driver(other);
      } else if (what == 'c') {
        other->commandCode = kCmdCancel;
        Driver(other);
        host.Note("withdrawn", other);
        host.live.erase(other);
      } else if (what == 'f') {
        hostcomm::Request flush(kCmdFlush, host.slot_, 0);
        Driver(&flush.dcb);
      } else if (what == 'g') {
        host.Note("released", other);
        host.live.erase(other);
      } else if (what == 'x') {
        hostcomm::Request close(kCmdCloseChannel, host.slot_, 0);
        Driver(&close.dcb);
        host.seen.push_back("closed");
        std::vector<uint8_t>().swap(host.block_);
        std::vector<UnitRecord>().swap(host.units_);
        host.ch_ = nullptr;
      }
    }
    host.live.erase(dcb);
  }
};
ReentrantHost* ReentrantHost::current = nullptr;

// One pass answers a, b, c and d from a valid element; x waits on another.
// The completion of a enters n, withdraws x (still waiting) and b (answered,
// its completion not gone out yet); the completion of c closes the channel or
// does nothing. The pass has decided every answer before the first completion
// runs: b's data area holds the value, and d is answered although the channel
// closed before it.
TEST_F(ReentrantHost, CompletionFunctionsReenteringACacheTimerPassLeaveItsAnswersAlone) {
  const struct {
    const char* name;
    bool close;
  } cases[] = {{"c closes the channel", true}, {"c does nothing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (ch_ == nullptr) {
      OpenWithUnit();
    }
    seen.clear();
    DCB* a = Keep("a", Read(0, kIntIndex, 0, 2));
    DCB* b = Keep("b", Read(0, kIntIndex, 0, 2));
    DCB* x = Keep("x", Read(0, kIntIndex, 1, 2));
    DCB* cc = Keep("c", Read(0, kIntIndex, 0, 2));
    DCB* d = Keep("d", Read(0, kIntIndex, 0, 2));
    ASSERT_EQ(Elements().size(), 2u);
    MakeValid(Elements()[0], {0x04, 0x01, 0x00});
    auto n = hostcomm::requests::Read(slot_, {0, kIntIndex, 0, 2}, 0, 0, 4);
    DCB* nd = Keep("n", std::move(n));
    nd->busy = 0;  // not yet handed over: the completion of a enters it
    Then(a, {{'r', nd}, {'c', x}, {'c', b}});
    if (c.close) Then(cc, {{'x', nullptr}});
    TimerStart(ch_->resources.cacheTimer, 1000);
    hostcomm::Advance(1000);

    const std::vector<std::string> firstPass = {
        "done a r0 h0 busy0 01 00 00 00",
        // x still waited: back untouched. b was answered: its data area
        // holds the value, but its completion never goes out.
        "withdrawn x r0 h0 busy0 00 00 00 00",
        "withdrawn b r0 h0 busy0 01 00 00 00",
        "done c r0 h0 busy0 01 00 00 00",
    };
    std::vector<std::string> expected = firstPass;
    if (c.close) expected.push_back("closed");
    expected.push_back("done d r0 h0 busy0 01 00 00 00");
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(Alive(a) || Alive(b) || Alive(x) || Alive(cc) || Alive(d));

    // n entered the queue after the pass had looked at it: the next run,
    // armed only while the channel is open, answers it.
    ASSERT_TRUE(Alive(nd));
    EXPECT_EQ(nd->busy, 1);
    if (c.close) {
      ASSERT_EQ(ChannelOf(slot_), nullptr);
      hostcomm::Advance(3000);  // nothing runs on the freed block
      EXPECT_EQ(seen.size(), expected.size());
      EXPECT_TRUE(Alive(nd));
      EXPECT_EQ(nd->busy, 1);
      nd->busy = 0;  // the host takes back what the closed channel left
      continue;
    }
    EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
    hostcomm::Advance(1000);
    expected.push_back("done n r0 h0 busy0 01 00 00 00");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
  }
}

// The same holds for an entry other than the cache timer: the answers that
// superseded writes get at the end of WriteDCB. The completion of the first
// answer takes the second back before its completion went out, by command 7
// or by command 11, which also gives back the new write still waiting.
TEST_F(ReentrantHost, AnswerTakenBackBeforeItsCompletionWentOutNeverGetsOne) {
  const struct {
    const char* name;
    bool flush;
  } cases[] = {{"withdrawn", false}, {"given back", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    // The first write stands in flight while the second enters, so both wait
    // on the element; the third supersedes both (AnswerDelivery above).
    DCB* w1 = Keep("w1", Write(0, kIntIndex, 0, 1, {0x11, 0x12}, 15));
    CacheElement* e = Elements()[0];
    ch_->transaction.currentWrite = e->writes;
    DCB* w2 = Keep("w2", Write(0, kIntIndex, 0, 1, {0x21, 0x22}, 15));
    ch_->transaction.currentWrite = nullptr;
    ASSERT_EQ(Chunks(e).size(), 2u);
    DCB* w3 = Keep("w3", MakeWrite(0, kIntIndex, 0, 1, {0x31, 0x32}, 15));
    if (c.flush) {
      Then(w2, {{'f', nullptr}, {'g', w3}, {'g', w1}});
    } else {
      Then(w2, {{'c', w1}});
    }
    Driver(w3);
    std::vector<std::string> expected = {"done w2 r0 h0 busy0 21 22"};
    if (c.flush) {
      // The waiting write first, then the answer not completed yet; the
      // answer keeps the result it was given, the host code says released.
      expected.push_back("released w3 r0 h8194 busy0 31 32");
      expected.push_back("released w1 r0 h8194 busy0 11 12");
    } else {
      expected.push_back("withdrawn w1 r0 h0 busy0 11 12");
    }
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(Alive(w1) || Alive(w2));
    EXPECT_EQ(Alive(w3), !c.flush);
    EXPECT_EQ(Counter(kStatOutstandingDcbs), c.flush ? 0 : 1);
    if (!c.flush) {
      // w3 stays waiting on the element; the host takes it back for the next case.
      Then(w3, {});
      w3->commandCode = kCmdCancel;
      Driver(w3);
      EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
    }
  }
}

// A write refused at entry (a unit outside the table, one not in use) is
// completed inside WriteDCB. When that completion closes the channel, the
// entry goes no further: the freed block is not touched again (the ASan
// preset sees any touch).
TEST_F(ReentrantHost, AWriteRefusedAtEntryWhoseCompletionClosesTheChannel) {
  for (int16_t unit : {9, 2}) {
    SCOPED_TRACE(unit);
    if (ch_ == nullptr) OpenWithUnit();
    seen.clear();
    DCB* w = Keep("w", MakeWrite(unit, kIntIndex, 0, 1, {0x31, 0x32}, 15));
    Then(w, {{'x', nullptr}});
    Driver(w);
    EXPECT_EQ(seen, (std::vector<std::string>{"done w r22 h8200 busy0 31 32", "closed"}));
    EXPECT_FALSE(Alive(w));
    EXPECT_EQ(ChannelOf(slot_), nullptr);
  }
}

}  // namespace
