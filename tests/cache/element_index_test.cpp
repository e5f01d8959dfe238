// The index beside the element list: after every insertion, expiry and
// withdrawal it must give the answers a walk of the list gives, and where
// list order decides (first match, placement before a unit's first
// scan-list element) it must decide as the list does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cache/index_internal.h"
#include "params/point_address.h"
#include "records/host/hostcomm.h"
#include "support/core/core_channel.h"

namespace {

using harness::kIntIndex;
using harness::kScanIndex;

constexpr uint8_t kScan = kScanListRead;
constexpr uint8_t kWhole = kWholeBlock;

class ElementIndexTest : public fixture::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Set("CacheLiveTime", "10000");
    Open();
    UseUnit(0, 1, 5);
    UseUnit(1, 1, 6);
    UseUnit(2, 2, 5);
  }

  // The first element of the list that matches, as the list walk finds it.
  CacheElement* WalkFind(const PointAddress& point) const {
    for (CacheElement* e : Elements()) {
      if (ElementMatches(e, point)) return e;
    }
    return nullptr;
  }

  // Everything the index answers, against the list.
  void ExpectIndexAgreesWithList() {
    const std::vector<CacheElement*> list = Elements();
    ASSERT_EQ(ch_->cache.cacheTail, list.empty() ? nullptr : list.back());
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = 0; j < list.size(); ++j) {
        ASSERT_EQ(Before(list[i], list[j]), i < j) << i << " " << j;
      }
    }
    for (CacheElement* e : list) {
      // Every element is in its block's chain, which keeps list order.
      bool found = false;
      const CacheElement* previous = nullptr;
      for (CacheElement* c =
               BlockChain(ch_, e->point.network, e->point.node, e->point.group, e->point.index);
           c != nullptr; previous = c, c = NextInChain(ch_, c)) {
        found = found || c == e;
        if (previous != nullptr) {
          ASSERT_TRUE(Before(previous, c));
        }
      }
      ASSERT_TRUE(found);
      // Every point of its block finds what the walk finds.
      for (int sub : {0, 1, 2, 3, 255}) {
        for (uint8_t flags : {uint8_t{0}, kWhole}) {
          PointAddress p = e->point;
          p.subIndex = static_cast<uint8_t>(sub);
          p.flags = flags;
          ASSERT_EQ(FindElement(ch_, p), WalkFind(p)) << "sub " << sub << " flags " << +flags;
        }
        // A reply of the parameter finds the list's first element of its own
        // sub-index or of its whole block, and knows whether its block is
        // cached at all.
        const PointAddress& a = e->point;
        bool cached = false;
        CacheElement* reply =
            FindReplyElement(ch_, a.network, a.node, a.group, a.index, uint8_t(sub), &cached);
        ASSERT_EQ(reply, WalkReply(a, uint8_t(sub))) << "sub " << sub;
        ASSERT_TRUE(cached);
      }
    }
    ExpectBlockQueriesAgreeWithList();
    // Each unit's first scan-list element and the element before it.
    for (const UnitRecord& u : units_) {
      CacheElement* front = nullptr;
      CacheElement* before = nullptr;
      CacheElement* previous = nullptr;
      for (CacheElement* e : list) {
        if ((e->point.flags & kScan) != 0 && e->point.network == u.network &&
            e->point.node == u.node) {
          front = e;
          before = previous;
          break;
        }
        previous = e;
      }
      CacheElement* indexFront = nullptr;
      CacheElement* indexBefore = nullptr;
      if (!FindRunFront(ch_, u.network, u.node, &indexFront, &indexBefore)) continue;
      ASSERT_EQ(indexFront, front);
      if (front != nullptr) {
        ASSERT_EQ(indexBefore, before);
      }
    }
  }

  // The first element of a's block with sub-index sub or 255, as the list
  // walk finds it.
  CacheElement* WalkReply(const PointAddress& a, uint8_t sub) const {
    for (CacheElement* e : Elements()) {
      const PointAddress& p = e->point;
      if (p.network == a.network && p.node == a.node && p.group == a.group && p.index == a.index &&
          (p.subIndex == sub || p.subIndex == 0xFF))
        return e;
    }
    return nullptr;
  }

  // For blocks cached and not: whether a reply finds its block cached, and
  // which elements a re-read of one parameter or of its whole block marks.
  void ExpectBlockQueriesAgreeWithList() {
    const std::vector<CacheElement*> list = Elements();
    std::vector<uint16_t> kept;
    for (CacheElement* e : list) kept.push_back(e->status);
    for (const UnitRecord& u : units_) {
      for (uint8_t index : {kIntIndex, kScanIndex}) {
        for (uint8_t group = 0; group < 4; ++group) {
          bool walkCached = false;
          for (CacheElement* e : list) {
            walkCached = walkCached || (e->point.network == u.network && e->point.node == u.node &&
                                        e->point.group == group && e->point.index == index);
          }
          for (int sub : {0, 2, 5, 255}) {
            bool cached = !walkCached;
            FindReplyElement(ch_, u.network, u.node, group, index, uint8_t(sub), &cached);
            ASSERT_EQ(cached, walkCached) << "group " << +group << " sub " << sub;
            for (bool whole : {false, true}) {
              for (CacheElement* e : list) e->status &= ~kRequestWanted;
              MarkForReread(ch_, u.network, u.node, group, index, uint8_t(sub), whole);
              bool marked = false;  // the walk's first of the sub-index is marked
              for (CacheElement* e : list) {
                const bool inBlock = e->point.network == u.network && e->point.node == u.node &&
                                     e->point.group == group && e->point.index == index;
                const bool expected = inBlock && (whole || (!marked && e->point.subIndex == sub));
                marked = marked || expected;
                ASSERT_EQ((e->status & kRequestWanted) != 0, expected)
                    << "group " << +group << " sub " << sub << " whole " << whole;
              }
            }
          }
        }
      }
    }
    for (size_t i = 0; i < list.size(); ++i) list[i]->status = kept[i];
  }

  void WithdrawAll() {
    while (DCB* r = TakeFirstQueued(ch_)) r->busy = 0;
  }

  std::vector<std::unique_ptr<Request>> kept_;
};

TEST_F(ElementIndexTest, AgreesWithTheListThroughInsertionsExpiriesAndWithdrawals) {
  std::mt19937 dice(16);
  const uint8_t flagChoices[] = {0, kScan, kWhole, kWhole | kScan, kScan};
  for (int step = 0; step < 400; ++step) {
    const int16_t unit = static_cast<int16_t>(dice() % 3);
    const uint8_t index = dice() % 2 == 0 ? kIntIndex : kScanIndex;
    const uint8_t sub = static_cast<uint8_t>(dice() % (index == kIntIndex ? 6 : 3));
    const uint8_t group = static_cast<uint8_t>(dice() % 3);
    kept_.push_back(Read(unit, index, group, sub, flagChoices[dice() % 5]));
    if (step % 20 == 19) {
      // Some elements expire in the next pass, several of them side by side.
      WithdrawAll();
      const std::vector<CacheElement*> list = Elements();
      for (size_t i = 0; i < list.size(); ++i) {
        if (dice() % 3 == 0 || (i > 0 && i % 7 < 2)) list[i]->liveTime = 1;
      }
      Pass();
      ASSERT_LT(Elements().size(), list.size());
      kept_.clear();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectIndexAgreesWithList()) << "step " << step;
  }
}

// The block table grows by half from 32 buckets as the 104th element joins,
// again with the 155th and the 232nd: the chains it links anew keep list
// order, scan-list elements placed before their unit's run among them, and
// so do those that join after.
TEST_F(ElementIndexTest, ChainsKeepListOrderAsTheBlockTableGrows) {
  std::mt19937 dice(7);
  for (int step = 0; step < 420; ++step) {
    const int16_t unit = static_cast<int16_t>(dice() % 3);
    const bool scan = dice() % 3 == 0;
    const uint8_t group = static_cast<uint8_t>(dice() % 40);
    const uint8_t sub = static_cast<uint8_t>(dice() % (scan ? 3 : 6));
    kept_.push_back(scan ? Read(unit, kScanIndex, group, sub, kScan)
                         : Read(unit, kIntIndex, group, sub, dice() % 8 == 0 ? kWhole : 0));
    if (step == 130 || step == 300) {
      ASSERT_NO_FATAL_FAILURE(ExpectIndexAgreesWithList()) << "step " << step;
    }
  }
  ASSERT_GT(Elements().size(), 240u);
  ASSERT_EQ(ch_->cache.index->blocks.buckets, 108u);
  ExpectIndexAgreesWithList();
}

TEST_F(ElementIndexTest, FirstMatchOfABlockBesideItsParameterFollowsTheList) {
  const struct {
    const char* name;
    bool parameterFirst;  // the parameter's element before the unit's scan list
    bool blockWins;
  } cases[] = {
      {"parameter, scan list, block before the scan list", true, false},
      {"scan list, parameter, block before the scan list", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreeCache(ch_);
    WithdrawAll();
    kept_.clear();
    if (c.parameterFirst) kept_.push_back(Read(0, kIntIndex, 0, 1));
    kept_.push_back(Read(0, kScanIndex, 0, 0, kScan));
    if (!c.parameterFirst) kept_.push_back(Read(0, kIntIndex, 0, 1));
    // The whole block of index 12 as a scan-list point: placed before the
    // unit's first scan-list element.
    kept_.push_back(Read(0, kIntIndex, 0, 0, kWhole | kScan));
    const std::vector<CacheElement*> list = Elements();
    ASSERT_EQ(list.size(), 3u);
    CacheElement* block = nullptr;
    CacheElement* parameter = nullptr;
    for (CacheElement* e : list) {
      if ((e->point.flags & kWhole) != 0) block = e;
      if (e->point.index == kIntIndex && (e->point.flags & kWhole) == 0) parameter = e;
    }
    ASSERT_NE(block, nullptr);
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(list[c.parameterFirst ? 0 : 2], parameter);
    PointAddress p = parameter->point;
    EXPECT_EQ(FindElement(ch_, p), c.blockWins ? block : parameter);
    ExpectIndexAgreesWithList();
  }
}

TEST_F(ElementIndexTest, NewScanListElementGoesBeforeTheUnitsFirstAfterItsFrontExpired) {
  kept_.push_back(Read(0, kIntIndex, 0, 0));          // a
  kept_.push_back(Read(0, kScanIndex, 0, 0, kScan));  // s0
  kept_.push_back(Read(0, kScanIndex, 0, 1, kScan));  // s1, now the front: s1 s0
  kept_.push_back(Read(1, kIntIndex, 0, 0));          // b
  WithdrawAll();
  std::vector<CacheElement*> list = Elements();
  ASSERT_EQ(list.size(), 4u);
  CacheElement* s0 = list[2];
  ASSERT_EQ(list[1]->point.subIndex, 1);
  list[1]->liveTime = 1;  // the front expires; s0 becomes the front
  list[0]->liveTime = 1;  // and the element before it with it
  Pass();
  kept_.push_back(Read(0, kScanIndex, 0, 2, kScan));
  list = Elements();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->point.subIndex, 2);
  EXPECT_EQ(list[1], s0);
  ExpectIndexAgreesWithList();
}

TEST_F(ElementIndexTest, PlacesAreRenumberedBeforeTheyRunOutAndKeepTheOrder) {
  ch_->cache.nextPlace = 0xFFFFFFF0u - 3;
  for (uint8_t sub = 0; sub < 3; ++sub) {
    kept_.push_back(Read(0, kScanIndex, 0, sub, kScan));
    kept_.push_back(Read(1, kIntIndex, 0, sub));
    kept_.push_back(Read(0, kIntIndex, 1, sub, kWhole | kScan));
  }
  EXPECT_LT(ch_->cache.nextPlace, 100u);
  ExpectIndexAgreesWithList();
}

// With AnswerOnReply a reply finds the reads it answers in the waiting-read
// tables instead of walking the pending queue: the same reads, in the same
// order, as the walk of the queue answers.
class WaitingReadsTest : public ElementIndexTest {
 protected:
  void SetUp() override {
    fixture::CoreFixture::SetUp();
    Set("CacheLiveTime", "10000");
    Set("AnswerOnReply", "1");
    Open();
    UseUnit(0, 1, 5);
    UseUnit(1, 1, 6);
    UseUnit(2, 2, 5);
  }

  static std::vector<DCB*> InQueue(void* queue) {
    std::vector<DCB*> out;
    for (DCB* r = QueueFirst(queue); r != nullptr; r = QueueNext(r)) out.push_back(r);
    return out;
  }

  // What the walk of the pending queue answers from e: every read, in the
  // order of the queue, whose point finds e.
  std::vector<DCB*> WalkWaitingOn(const CacheElement* e) {
    std::vector<DCB*> out;
    for (DCB* r : InQueue(ch_->cache.pendingQueue)) {
      if (r->commandCode == kCmdWrite || UnitEntry(ch_, r->unit) == nullptr) continue;
      PointAddress p;
      DecodePointAddress(r, ch_, 0, &p);
      if (FindElement(ch_, p) == e) out.push_back(r);
    }
    return out;
  }
};

TEST_F(WaitingReadsTest, AnswersTheReadsTheQueueWalkAnswersInItsOrder) {
  std::mt19937 dice(28);
  const uint8_t flagChoices[] = {0, kScan, kWhole, 0};
  size_t answeredFromTables = 0;
  for (int round = 0; round < 6; ++round) {
    // Reads of few points, many on the same element, parameters beside their
    // whole blocks, writes and unit status requests among them, some
    // withdrawn; enough that the tables grow.
    for (int step = 0; step < 150; ++step) {
      const int16_t unit = static_cast<int16_t>(dice() % 3);
      const uint8_t index = dice() % 2 == 0 ? kIntIndex : kScanIndex;
      const uint8_t sub = static_cast<uint8_t>(dice() % 3);
      const uint8_t group = static_cast<uint8_t>(dice() % 2);
      const int kind = static_cast<int>(dice() % 10);
      if (kind == 0) {
        kept_.push_back(Write(unit, kIntIndex, group, sub, {1, 0, 0, 0}, 32));
      } else if (kind == 1) {
        kept_.push_back(StatusUnit(unit));
      } else {
        kept_.push_back(Read(unit, index, group, sub, flagChoices[dice() % 4]));
      }
      if (dice() % 9 == 0) {
        DCB* withdrawn = &kept_[dice() % kept_.size()]->dcb;
        if (WithdrawRequest(ch_, withdrawn)) withdrawn->busy = 0;
      }
    }
    const std::vector<DCB*> queued = InQueue(ch_->cache.pendingQueue);
    ASSERT_EQ(ch_->cache.index->readsComplete, 1u);
    ASSERT_EQ(ch_->cache.index->readsByRequest.count, queued.size());
    ASSERT_EQ(ch_->cache.index->readsByBlock.count, queued.size());
    std::vector<CacheElement*> list = Elements();
    std::shuffle(list.begin(), list.end(), dice);
    for (CacheElement* e : list) {
      if (dice() % 3 == 0) continue;  // some stay waiting into the next round
      MakeValid(e, std::vector<uint8_t>(e->point.length, 7));
      const std::vector<DCB*> expected = WalkWaitingOn(e);
      DCB* listed[64];
      ASSERT_GE(WaitingReadsOf(ch_, e, listed, 64), static_cast<int>(expected.size()));
      AnswerReadsWaitingOn(ch_, e);
      ASSERT_EQ(InQueue(ch_->cache.answerQueue), expected) << "round " << round;
      answeredFromTables += expected.size();
      DeliverAnswers(ch_);
    }
    ASSERT_EQ(ch_->cache.index->readsByRequest.count, InQueue(ch_->cache.pendingQueue).size());
  }
  EXPECT_GT(answeredFromTables, 300u);
  EXPECT_GT(ch_->cache.index->readsByBlock.buckets, 16u);
  WithdrawAll();
  EXPECT_EQ(ch_->cache.index->readsByRequest.count, 0u);
}

}  // namespace
