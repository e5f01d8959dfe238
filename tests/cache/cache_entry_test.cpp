// Requests entering the cache through the driver library: counting, the hit
// rate, refusals, and the debug text of a new element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/driver_fixture.h"
#include "support/packed.h"

namespace {

using harness::kIntIndex;

// Puts a unit in use for each test and holds its request in unitRequest_, since that request stays
// busy while the test runs. Reads are kept by the tests too, so that they remain outstanding while
// the counters are compared.
class CacheEntry : public harness::DriverFixture {
 protected:
  // Unit 0 in use at 1:5, the statistics cleared of its own InitUnit.
  void OpenWithUnit() {
    Open(4, false);
    unitRequest_ = TakeUnit("1:5");
    ASSERT_TRUE(unitRequest_->Busy());
    Ch().Statistics(true);
  }
  std::unique_ptr<hostcomm::Request> ReadSub(uint8_t subIndex, uint8_t flags = 0) {
    return Ch().Read(0, kIntIndex, 0, subIndex, 0, flags);
  }
  std::unique_ptr<hostcomm::Request> unitRequest_;
  std::vector<std::unique_ptr<hostcomm::Request>> kept_;
};

// Each step reads one sub-index and gives the counters expected right after it. A sub-index read
// for the first time allocates an element; a repeated one finds that element and counts as a hit.
TEST_F(CacheEntry, HitRateFollowsEachHit) {
  struct Step {
    uint8_t subIndex;
    int32_t requests, hits, rate, allocs;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      // 1 hit in 3 requests: 1 * 100 / 3 + 1.
      {"miss miss hit", {{1, 1, 0, 0, 1}, {2, 2, 0, 0, 2}, {1, 3, 1, 34, 2}}},
      // 1 * 100 / 2 + 1, then 2 * 100 / 3 + 1; a miss does not recompute.
      {"miss hit hit miss",
       {{1, 1, 0, 0, 1}, {1, 2, 1, 51, 1}, {1, 3, 2, 67, 1}, {3, 4, 2, 67, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWithUnit();
    for (const Step& s : c.steps) {
      kept_.push_back(ReadSub(s.subIndex));
      // Even a hit stays busy, because the value has not arrived yet. That is why both outstanding
      // counters equal the number of requests so far.
      EXPECT_TRUE(kept_.back()->Busy());
      const StatisticsRecord st = Ch().Statistics();
      EXPECT_EQ(st.counters[kStatDcbRequests], s.requests);
      EXPECT_EQ(st.counters[kStatCacheHits], s.hits);
      EXPECT_EQ(st.counters[kStatCacheHitRate], s.rate);
      EXPECT_EQ(st.counters[kStatCacheAllocs], s.allocs);
      EXPECT_EQ(st.counters[kStatOutstandingDcbs], s.requests);
      EXPECT_EQ(st.counters[kStatMaxOutstandingDcbs], s.requests);
    }
    // The next case needs a fresh channel: with the old one, sub-index 1 would still be cached and
    // its first read would count as a hit.
    kept_.clear();
    channel_.reset();
    unitRequest_.reset();
  }
}

TEST_F(CacheEntry, EveryRequestHittingGivesOneHundredNotOneHundredAndOne) {
  OpenWithUnit();
  auto first = ReadSub(1);
  // Clears the counters but not the cache, so the second read is one hit in one request. The
  // formula alone would give 1 * 100 / 1 + 1 = 101, and the test expects it held at 100.
  Ch().Statistics(true);
  auto second = ReadSub(1);
  const StatisticsRecord st = Ch().Statistics();
  EXPECT_EQ(st.counters[kStatDcbRequests], 1);
  EXPECT_EQ(st.counters[kStatCacheHits], 1);
  EXPECT_EQ(st.counters[kStatCacheHitRate], 100);
}

TEST_F(CacheEntry, SubIndexOfACachedWholeBlockIsAHit) {
  OpenWithUnit();
  auto block = ReadSub(0, /*wholeBlock*/ 1);
  auto part = ReadSub(5);
  // Asking for the whole block by way of sub-index 3 finds the same element, so the three reads
  // make one allocation and two hits.
  auto widened = ReadSub(3, 1);
  EXPECT_EQ(Counter(kStatCacheAllocs), 1);
  EXPECT_EQ(Counter(kStatCacheHits), 2);
}

TEST_F(CacheEntry, UnitOutsideTableOrNotInUseIsRefusedWith22) {
  Open(4, false);
  auto inUse = TakeUnit("1:5");    // entry 0
  auto stopped = TakeUnit("1:6");  // entry 1, stopped below
  auto stop = Ch().Make(kCmdStopUnit);
  stop->dcb.unit = 1;
  Ch().Submit(*stop);
  ASSERT_EQ(harness::Val(stop->dcb.result), 0);
  // Taking and stopping units goes through requests as well; clearing here lets the zeros at the
  // end speak for the refused requests alone.
  Ch().Statistics(true);

  // Entry 1 was stopped and entry 2 never taken; the negative and high numbers test the bounds.
  // Entry 0, in use, is left out.
  const int16_t units[] = {-1, -32768, 1, 2, 4, 100};
  const int8_t commands[] = {kCmdRead, kCmdRead20, kCmdWrite, kCmdWrite21, kCmdStatusUnit};
  for (int16_t unit : units) {
    for (int8_t command : commands) {
      SCOPED_TRACE("unit " + std::to_string(unit) + " command " + std::to_string(command));
      auto r = Ch().Make(command, 4);
      r->dcb.unit = unit;
      r->dcb.index = kIntIndex;
      r->dcb.bitCount = 15;
      Ch().Submit(*r);
      // The refusal comes within Submit, with no time advanced, and completes the request exactly
      // once.
      EXPECT_FALSE(r->Busy());
      EXPECT_EQ(r->completions, 1);
      EXPECT_EQ(harness::Val(r->dcb.result), kResultBadUnit);
      EXPECT_EQ(harness::Val(r->dcb.hostResult), kHostError);
    }
  }
  const StatisticsRecord st = Ch().Statistics();
  EXPECT_EQ(st.counters[kStatDcbRequests], 0);
  EXPECT_EQ(st.counters[kStatOutstandingDcbs], 0);
  EXPECT_EQ(st.counters[kStatCacheAllocs], 0);
}

// Only the first case, setting 1 with mode 0, expects a text; each of the others changes one of
// the two conditions.
TEST_F(CacheEntry, NewElementIsReportedOnlyInFullModeWithDebugNewCaches) {
  const struct {
    const char* debugNewCaches;
    uint8_t mode;
    bool reported;
  } cases[] = {{"1", 0, true}, {"0", 0, false}, {"1", 1, false}, {"1", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("DebugNewCaches ") + c.debugNewCaches + " mode " +
                 std::to_string(c.mode));
    Set("DebugNewCaches", c.debugNewCaches);
    OpenWithUnit();
    Ch().SetDebug(c.mode);
    // Throws away texts left from opening the channel and taking the unit, so that only the two
    // reads below are judged.
    Ch().TakeDebug();
    auto miss = Ch().Read(0, kIntIndex, 2, 3, 0);
    auto hit = Ch().Read(0, kIntIndex, 2, 3, 0);
    const auto texts = Ch().TakeDebug();
    if (c.reported) {
      // One text for two reads: the miss reports its new element and the hit adds nothing. The
      // text ends in group 2 and sub-index 3, as read above.
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].text, "Added to Cache 001:005 (12/2.3)");
      EXPECT_TRUE(texts[0].data.empty());
    } else {
      EXPECT_TRUE(texts.empty());
    }
    channel_.reset();
    unitRequest_.reset();
  }
}

TEST_F(CacheEntry, TagDebugModeAnswersAValueNotYetReceivedWith32) {
  Set("TagDebugMode", "1");
  Open(4, true);
  auto unit = TakeUnit("1:5");
  auto single = Ch().Read(0, kIntIndex, 0, 2, 0);
  // Read from group 1, while the single value is in group 0, so the two do not share an element.
  auto block = Ch().Read(0, kIntIndex, 1, 0, 0, /*wholeBlock*/ 1);
  hostcomm::Advance(1000);
  EXPECT_FALSE(single->Busy());
  EXPECT_EQ(single->completions, 1);
  EXPECT_EQ(harness::Val(single->dcb.result), kResultNotReceived);
  EXPECT_EQ(harness::Val(single->dcb.hostResult), kHostError);
  // A whole block is exempt, and so is the unit's own block.
  EXPECT_TRUE(block->Busy());
  EXPECT_TRUE(unit->Busy());
}

}  // namespace
