// The element list and the write chunks, seen from inside the channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/core_channel.h"
#include "support/hex.h"
#include "support/packed.h"
#include "transaction/transaction.h"

namespace {

using harness::kIntBlockSize;
using harness::kIntIndex;
using harness::kScanIndex;

constexpr uint8_t kScan = kScanListRead;

class ElementList : public fixture::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    OpenWithUnit();
    UseUnit(1, 1, 6);
  }
  std::string Order() const {
    std::string order;
    for (const CacheElement* e : Elements()) {
      if (!order.empty()) order += " ";
      order += std::to_string(e->point.network) + ":" + std::to_string(e->point.node) + "/" +
               std::to_string(e->point.index) + "." + std::to_string(e->point.subIndex) +
               ((e->point.flags & kScan) != 0 ? "s" : "");
    }
    return order;
  }
  const CacheElement* FindElementOf(uint8_t group, uint8_t subIndex) const {
    for (const CacheElement* e : Elements()) {
      if (e->point.index == kIntIndex && e->point.group == group && e->point.subIndex == subIndex)
        return e;
    }
    return nullptr;
  }
  std::vector<std::unique_ptr<Request>> kept_;
};

TEST_F(ElementList, ScanListElementsOfANodeStandTogetherNewestFirst) {
  const struct {
    int16_t unit;
    uint8_t index, subIndex, flags;
    const char* order;
  } steps[] = {
      {0, kScanIndex, 0, kScan, "1:5/20.0s"},
      {1, kScanIndex, 0, kScan, "1:5/20.0s 1:6/20.0s"},
      {0, kIntIndex, 0, 0, "1:5/20.0s 1:6/20.0s 1:5/12.0"},
      // Before the first scan-list element of 1:5, though 1:6 follows it.
      {0, kScanIndex, 1, kScan, "1:5/20.1s 1:5/20.0s 1:6/20.0s 1:5/12.0"},
      {1, kScanIndex, 1, kScan, "1:5/20.1s 1:5/20.0s 1:6/20.1s 1:6/20.0s 1:5/12.0"},
      // Without scanListRead: at the end, whatever stands before.
      {1, kIntIndex, 0, 0, "1:5/20.1s 1:5/20.0s 1:6/20.1s 1:6/20.0s 1:5/12.0 1:6/12.0"},
      // A scan-list point of a node with none yet: at the end.
      {0, kScanIndex, 2, kScan,
       "1:5/20.2s 1:5/20.1s 1:5/20.0s 1:6/20.1s 1:6/20.0s 1:5/12.0 1:6/12.0"},
  };
  for (const auto& s : steps) {
    kept_.push_back(Read(s.unit, s.index, 0, s.subIndex, s.flags));
    EXPECT_EQ(Order(), s.order);
  }
  UseUnit(2, 1, 7);
  kept_.push_back(Read(2, kScanIndex, 0, 0, kScan));
  EXPECT_EQ(Elements().back()->point.node, 7);
}

TEST_F(ElementList, NewElementCarriesThePointWidenedAndWantsARequest) {
  kept_.push_back(Read(0, kIntIndex, 3, 4, kWholeBlock));
  ASSERT_EQ(Elements().size(), 1u);
  const CacheElement* e = Elements()[0];
  EXPECT_EQ(e->point.network, 1);
  EXPECT_EQ(e->point.node, 5);
  EXPECT_EQ(e->point.group, 3);
  EXPECT_EQ(e->point.index, kIntIndex);
  EXPECT_EQ(e->point.subIndex, 255);
  EXPECT_EQ(e->point.flags, kWholeBlock);
  EXPECT_EQ(e->point.length, kIntBlockSize);
  EXPECT_EQ(e->status, kRequestWanted);
  EXPECT_EQ(e->liveTime, 30);  // CacheLiveTime 30000 ms by default
  EXPECT_EQ(e->age, 0u);
  EXPECT_EQ(e->retries, 0);
  EXPECT_EQ(e->writes, nullptr);
  EXPECT_EQ(e->waitingDcb, &kept_[0]->dcb);
  EXPECT_EQ(ch_->cache.workPending, 1);
  EXPECT_EQ(Counter(kStatCacheAllocs), 1);
}

TEST_F(ElementList, SecondReadOfAPointKeepsTheFirstAsWaiting) {
  auto first = Read(0, kIntIndex, 0, 1);
  auto second = Read(0, kIntIndex, 0, 1);
  ASSERT_EQ(Elements().size(), 1u);
  EXPECT_EQ(Elements()[0]->waitingDcb, &first->dcb);
  EXPECT_EQ(Counter(kStatCacheHits), 1);
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 2);
}

TEST_F(ElementList, ChunkSizeComesFromTheBitCount) {
  // n = bitCount / 8 + 1 bytes, at most 255 as the chunk counts them in one
  // byte; a size code that gives no such n carries no bytes.
  const struct {
    int16_t bitCount;
    uint8_t length;
  } cases[] = {{15, 2}, {7, 1},  {0, 1},    {31, 4},   {2039, 255}, {-8, 0},
               {-1, 0}, {-9, 0}, {2040, 0}, {2047, 0}, {2055, 0},   {-32768, 0}};
  std::vector<uint8_t> value(300);
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i + 1);
  uint8_t group = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("bitCount " + std::to_string(c.bitCount));
    kept_.push_back(Write(0, kIntIndex, group, 4, value, c.bitCount));
    const CacheElement* e = FindElementOf(group, 4);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Chunks(e).size(), 1u);
    EXPECT_EQ(Chunks(e)[0]->length, c.length);
    EXPECT_EQ(Hex(Chunks(e)[0]->data, Chunks(e)[0]->length), Hex(value.data(), c.length));
    EXPECT_EQ(Chunks(e)[0]->subIndex, 4);
    EXPECT_EQ(Chunks(e)[0]->dcb, &kept_.back()->dcb);
    EXPECT_EQ(e->waitingDcb, nullptr);
    ++group;
  }
}

TEST_F(ElementList, ChunkTakesOnlyWhatTheDataAreaHolds) {
  const struct {
    const char* name;
    uint16_t dataLength;
    bool nullData;
    const char* bytes;
  } cases[] = {
      // The stated size is unsigned: the n bytes come from any area stated
      // at least that long. One stated shorter, or none, gives no bytes.
      {"area larger than the chunk", 8, false, "A1 A2 A3 A4"},
      {"area of the chunk's size", 4, false, "A1 A2 A3 A4"},
      {"area of 32768 bytes", 0x8000, false, "A1 A2 A3 A4"},
      {"area of 40000 bytes", 40000, false, "A1 A2 A3 A4"},
      {"area of 65535 bytes", 0xFFFF, false, "A1 A2 A3 A4"},
      {"area of three bytes", 3, false, ""},
      {"area of two bytes", 2, false, ""},
      {"empty area", 0, false, ""},
      {"no data area", 4, true, ""},
  };
  uint8_t group = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Make(kCmdWrite, 8);
    const uint8_t value[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    std::copy(std::begin(value), std::end(value), r->data.begin());
    r->dcb.dataLength = c.dataLength;
    if (c.nullData) r->dcb.data = nullptr;
    r->dcb.unit = 0;
    r->dcb.index = kIntIndex;
    r->dcb.group = group;
    r->dcb.subIndex = 1;
    r->dcb.bitCount = 31;
    Submit(*r);
    ASSERT_TRUE(r->Busy());
    const CacheElement* e = FindElementOf(group, 1);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Chunks(e).size(), 1u);
    EXPECT_EQ(Hex(Chunks(e)[0]->data, Chunks(e)[0]->length), c.bytes);
    kept_.push_back(std::move(r));
    ++group;
  }
}

TEST_F(ElementList, NewerWriteSupersedesAnUnsentWriteOfTheSameSubIndex) {
  auto older = Write(0, kIntIndex, 0, 1, {0x11, 0x12}, 15);
  auto other = Write(0, kIntIndex, 0, 2, {0x21, 0x22}, 15, kWholeBlock);
  ASSERT_EQ(Elements().size(), 2u);
  CacheElement* e = Elements()[0];
  e->status = 0;
  e->liveTime = 3;
  ch_->cache.workPending = 0;

  auto newer = Write(0, kIntIndex, 0, 1, {0x31, 0x32}, 15);
  EXPECT_FALSE(older->Busy());
  EXPECT_EQ(older->completions, 1);
  EXPECT_EQ(harness::Val(older->dcb.result), 0);
  EXPECT_EQ(harness::Val(older->dcb.hostResult), 0);
  ASSERT_EQ(Chunks(e).size(), 1u);
  EXPECT_EQ(Chunks(e)[0]->dcb, &newer->dcb);
  EXPECT_EQ(Hex(Chunks(e)[0]->data, 2), "31 32");
  EXPECT_EQ(e->status, kRequestWanted);
  EXPECT_EQ(e->liveTime, 30);
  EXPECT_EQ(ch_->cache.workPending, 1);
  EXPECT_TRUE(newer->Busy());
  EXPECT_TRUE(other->Busy());
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 2);
  EXPECT_EQ(Counter(kStatCacheHits), 1);
}

// A host that hands over its next write of a point as soon as the one before
// is answered.
DCB* nextWrite = nullptr;
void SubmitNextWrite(DCB*) {
  DCB* r = nextWrite;
  nextWrite = nullptr;
  if (r != nullptr) Driver(r);
}

TEST_F(ElementList, WriteHandedOverWhenTheSupersededOneIsAnsweredSupersedesInTurn) {
  auto first = Write(0, kIntIndex, 0, 1, {0x11, 0x12}, 15);
  auto third = MakeWrite(0, kIntIndex, 0, 1, {0x31, 0x32}, 15);
  nextWrite = &third->dcb;
  first->dcb.onComplete = &SubmitNextWrite;

  auto second = Write(0, kIntIndex, 0, 1, {0x21, 0x22}, 15);
  EXPECT_FALSE(first->Busy());
  EXPECT_EQ(harness::Val(first->dcb.result), 0);
  // The second was superseded by the third before it had been answered.
  EXPECT_FALSE(second->Busy());
  EXPECT_EQ(second->completions, 1);
  EXPECT_EQ(harness::Val(second->dcb.result), 0);
  EXPECT_TRUE(third->Busy());
  ASSERT_EQ(Elements().size(), 1u);
  const std::vector<WriteChunk*> chunks = Chunks(Elements()[0]);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0]->dcb, &third->dcb);
  EXPECT_EQ(Hex(chunks[0]->data, 2), "31 32");
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
  EXPECT_EQ(Counter(kStatMaxOutstandingDcbs), 1);
}

TEST_F(ElementList, WriteInFlightIsNotSuperseded) {
  auto inFlight = Write(0, kIntIndex, 0, 1, {0x11, 0x12}, 15);
  CacheElement* e = Elements()[0];
  ch_->transaction.currentWrite = e->writes;  // as the scheduler leaves it after sending
  auto waiting = Write(0, kIntIndex, 0, 1, {0x21, 0x22}, 15);
  auto newest = Write(0, kIntIndex, 0, 1, {0x31, 0x32}, 15);
  EXPECT_TRUE(inFlight->Busy());
  EXPECT_FALSE(waiting->Busy());
  EXPECT_EQ(harness::Val(waiting->dcb.result), 0);
  ASSERT_EQ(Chunks(e).size(), 2u);
  EXPECT_EQ(Chunks(e)[0]->dcb, &inFlight->dcb);
  EXPECT_EQ(Chunks(e)[1]->dcb, &newest->dcb);

  // The acknowledgement's side: the write in flight comes off the element.
  EXPECT_EQ(TakeCurrentWrite(e, ch_), &inFlight->dcb);
  EXPECT_EQ(ch_->transaction.currentWrite, nullptr);
  ASSERT_EQ(Chunks(e).size(), 1u);
  EXPECT_EQ(Chunks(e)[0]->dcb, &newest->dcb);
  // Nothing in flight, or no element: nothing taken.
  EXPECT_EQ(TakeCurrentWrite(e, ch_), nullptr);
  EXPECT_EQ(TakeCurrentWrite(nullptr, ch_), nullptr);
  ch_->transaction.currentWrite = Chunks(e)[0];
  EXPECT_EQ(TakeCurrentWrite(nullptr, ch_), nullptr);
  EXPECT_EQ(ch_->transaction.currentWrite, Chunks(e)[0]);
  ch_->transaction.currentWrite = nullptr;

  AnswerQueued(ch_, &inFlight->dcb, kResultNoReply);
  DeliverAnswers(ch_);
  EXPECT_FALSE(inFlight->Busy());
  EXPECT_EQ(harness::Val(inFlight->dcb.result), kResultNoReply);
  EXPECT_EQ(ch_->diag.lastError, kResultNoReply);
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
  // Answering it again finds it gone from the queue and leaves it alone.
  inFlight->dcb.result = 77;
  AnswerQueued(ch_, &inFlight->dcb, 0);
  DeliverAnswers(ch_);
  EXPECT_EQ(harness::Val(inFlight->dcb.result), 77);
  EXPECT_EQ(inFlight->completions, 1);
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
}

}  // namespace
