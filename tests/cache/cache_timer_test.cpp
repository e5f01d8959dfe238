// The cache timer: answering waiting requests from valid elements, ageing,
// expiry and the periodic refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host_services.h"
#include "support/core/core_channel.h"
#include "support/hex.h"
#include "support/packed.h"

namespace {

using harness::kIntIndex;

std::vector<std::string>& DebugTexts() {
  static std::vector<std::string> texts;
  return texts;
}
void CollectText(const char* text, const void*, uint16_t) { DebugTexts().push_back(text); }

class CacheTimerPass : public fixture::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    DebugTexts().clear();
  }
  // The first run, as InitChannel arms it; every run arms the next.
  void StartCacheTimer() { TimerStart(ch_->resources.cacheTimer, 1000); }
  void SetDebugOutput(uint8_t mode) {
    auto r = Make(kCmdDebugOutput, 0);
    r->dcb.unit = mode;
    // The debug function travels in the completion field.
    r->dcb.onComplete =
        reinterpret_cast<CompletionFunction>(reinterpret_cast<void (*)()>(&CollectText));
    Submit(*r);
  }
  // A channel that reports new cache elements through the given debug
  // output mode. Time stamps of 0 read as "already reported": the clock
  // starts off the origin.
  void OpenReportingNewCaches(uint8_t debugOutput) {
    Set("DebugNewCaches", "1");
    OpenWithUnit();
    SetDebugOutput(debugOutput);
    hostcomm::Advance(100);
  }
  CacheElement* Only() {
    EXPECT_EQ(Elements().size(), 1u);
    return Elements().empty() ? nullptr : Elements()[0];
  }
  static std::string DataOf(const Request& r) { return Hex(r.data); }
  // One pass with the element failed, after a port write that left sendError.
  void PassWithFailedElement(CacheElement* e, int32_t sendError) {
    e->status = kRequestFailed;
    ch_->link.sendError = sendError;
    Pass();
  }
  static void ExpectFailedWith(const Request& r, int32_t result) {
    EXPECT_FALSE(r.Busy());
    EXPECT_EQ(harness::Val(r.dcb.result), result);
    EXPECT_EQ(harness::Val(r.dcb.hostResult), kHostError);
  }
  // With CacheLiveTime 10 s, a read of 12/0.2 answered by one pass from its
  // element, which the scheduler is taken to have read: the element's last use.
  std::unique_ptr<Request> ReadAnsweredOnce() {
    Set("CacheLiveTime", "10000");
    OpenWithUnit();
    auto read = Read(0, kIntIndex, 0, 2);
    CacheElement* e = Only();
    if (e == nullptr) return read;
    e->status = 0;
    MakeValid(e, {0x04, 0x01, 0x00});
    Pass();
    return read;
  }
};

TEST_F(CacheTimerPass, ReadWaitsUntilItsElementIsValidAndIsAnsweredAtTheNextRun) {
  OpenWithUnit();
  StartCacheTimer();
  auto read = Read(0, kIntIndex, 0, 2, 0, /*valueType*/ 0, /*size*/ 4);
  CacheElement* e = Only();
  ASSERT_NE(e, nullptr);

  hostcomm::Advance(1000);
  EXPECT_TRUE(read->Busy());
  EXPECT_EQ(e->waitingDcb, nullptr);  // every run lets go of it
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
  EXPECT_EQ(Counter(kStatCacheElements), 1);

  // Integer encoding in the attribute byte, value field 0x1234.
  MakeValid(e, {0x04, 0x34, 0x12});
  hostcomm::Advance(999);
  EXPECT_TRUE(read->Busy());
  hostcomm::Advance(1);
  EXPECT_FALSE(read->Busy());
  EXPECT_EQ(read->completions, 1);
  EXPECT_EQ(harness::Val(read->dcb.result), 0);
  EXPECT_EQ(harness::Val(read->dcb.hostResult), 0);
  EXPECT_EQ(DataOf(*read), "34 12 00 00");
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
  EXPECT_EQ(units_[0].responding, 1);
  EXPECT_EQ(ch_->diag.lastError, 0);
}

TEST_F(CacheTimerPass, SubIndexIsServedFromTheWholeBlockAtItsOffset) {
  OpenWithUnit();
  auto block = Read(0, kIntIndex, 1, 0, kWholeBlock, 0, 4);
  CacheElement* e = Only();
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> value(harness::kIntBlockSize, 0);
  value[15] = 0x04;  // sub-index 5 starts at 15
  value[16] = 0xCD;
  value[17] = 0xAB;
  value[0] = 0x04;
  value[1] = 0x01;
  MakeValid(e, value);
  auto five = Read(0, kIntIndex, 1, 5, 0, 0, 4);
  ASSERT_EQ(Elements().size(), 1u);
  Pass();
  EXPECT_EQ(harness::Val(block->dcb.result), 0);
  EXPECT_EQ(DataOf(*block), "01 00 00 00");
  EXPECT_EQ(harness::Val(five->dcb.result), 0);
  EXPECT_EQ(DataOf(*five), "CD AB 00 00");
}

TEST_F(CacheTimerPass, UnitStatusWaitsForTheUnitBlockAndWritesNothing) {
  OpenWithUnit();
  auto status = StatusUnit(0);
  CacheElement* e = Only();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->point.index, 128);
  EXPECT_EQ(e->point.subIndex, 255);
  EXPECT_EQ(e->point.length, harness::kUnitBlockSize);

  Pass();
  EXPECT_TRUE(status->Busy());
  EXPECT_EQ(units_[0].responding, 0);  // waiting says nothing of the unit

  std::vector<uint8_t> value(harness::kUnitBlockSize, 0x55);
  MakeValid(e, value);
  Pass();
  EXPECT_FALSE(status->Busy());
  EXPECT_EQ(harness::Val(status->dcb.result), 0);
  EXPECT_EQ(DataOf(*status), "00 00 00 00");
  EXPECT_EQ(units_[0].responding, 1);
}

TEST_F(CacheTimerPass, UnitRequestFromAFailedUnitBlockGives23AndTheUnitNotResponding) {
  // InitUnit meets the failed block the same way (tests/transactions).
  const struct {
    int32_t sendError;
    int32_t result;
  } cases[] = {{0, kResultUnitOffLine},
               {kResultNoReply, kResultUnitOffLine},
               {kResultShortWrite, kResultShortWrite}};
  OpenWithUnit();
  for (const auto& c : cases) {
    SCOPED_TRACE("sendError " + std::to_string(c.sendError));
    units_[0].responding = 1;
    auto request = StatusUnit(0);
    CacheElement* e = Only();
    ASSERT_NE(e, nullptr);
    PassWithFailedElement(e, c.sendError);
    ExpectFailedWith(*request, c.result);
    EXPECT_EQ(units_[0].responding, 0);
  }
}

TEST_F(CacheTimerPass, ReadFromAFailedElementLeavesTheUnitAsItWas) {
  OpenWithUnit();
  for (uint8_t before : {0, 1}) {
    SCOPED_TRACE("responding " + std::to_string(before));
    units_[0].responding = before;
    auto read = Read(0, kIntIndex, before, 1);
    Elements().back()->status = kRequestFailed;
    Pass();
    EXPECT_EQ(harness::Val(read->dcb.result), kResultRequestFailed);
    EXPECT_EQ(units_[0].responding, before);
  }
}

TEST_F(CacheTimerPass, FailedElementAnswersWith20AfterAShortPortWriteElse30) {
  const struct {
    int32_t sendError;
    int32_t result;
  } cases[] = {{0, kResultRequestFailed},
               {kResultShortWrite, kResultShortWrite},
               {kResultNoReply, kResultRequestFailed}};
  OpenWithUnit();
  uint8_t group = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("sendError " + std::to_string(c.sendError));
    auto read = Read(0, kIntIndex, group, 1);
    PassWithFailedElement(Elements().back(), c.sendError);
    ExpectFailedWith(*read, c.result);
    EXPECT_EQ(ch_->diag.lastError, c.result);
    ++group;
  }
}

TEST_F(CacheTimerPass, ValueThatCannotBeDeliveredKeepsTheRequestWaiting) {
  OpenWithUnit();
  auto read = Read(0, kIntIndex, 0, 2, 0, /*valueType*/ 0, /*size*/ 1);
  CacheElement* e = Only();
  MakeValid(e, {0x04, 0x34, 0x12});
  for (int run = 0; run < 3; ++run) {
    e->liveTime = 2;
    Pass();
    EXPECT_TRUE(read->Busy());
    EXPECT_EQ(e->liveTime, 30);  // renewed while the request waits
  }
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
}

// A write waits for its turn on the bus (its element's read first, when the
// element holds no value): it uses its element as a waiting read does, so
// that the element cannot expire under it and leave it unanswered.
TEST_F(CacheTimerPass, WaitingWriteIsNotAnsweredHereButKeepsItsElement) {
  Set("CacheLiveTime", "10000");
  OpenWithUnit();
  auto write = Write(0, kIntIndex, 0, 1, {0x01, 0x02}, 15);
  CacheElement* e = Only();
  MakeValid(e, {0x04, 0x00, 0x00});
  for (int run = 1; run <= 25; ++run) {
    Pass();
    ASSERT_EQ(Only(), e) << "run " << run;
    EXPECT_EQ(e->liveTime, 10);  // renewed while the write waits
    EXPECT_TRUE(write->Busy());
  }
  EXPECT_EQ(write->completions, 0);
  EXPECT_EQ(Counter(kStatTrashedElements), 0);
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
}

// A parameter can be cached twice, alone and inside its whole block, and a
// lookup of the point finds the one first in the list. A waiting write keeps
// the element that holds it: were the other one kept instead, the write's
// element would expire under it and the write would never be answered.
TEST_F(CacheTimerPass, WaitingWholeBlockWriteKeepsItsElementBesideTheParameterAlone) {
  Set("CacheLiveTime", "10000");
  OpenWithUnit();
  auto read = Read(0, kIntIndex, 0, 1);
  auto write = Write(0, kIntIndex, 0, 1, {0x01, 0x02}, 15, kWholeBlock);
  ASSERT_EQ(Elements().size(), 2u);
  // Withdrawn: only the write uses an element from here on.
  read->dcb.commandCode = kCmdCancel;
  Submit(*read);
  for (int run = 1; run <= 25; ++run) {
    Pass();
    const auto list = Elements();
    const bool held = std::any_of(list.begin(), list.end(), [](const CacheElement* e) {
      return e->writes != nullptr && e->writes->dcb != nullptr;
    });
    ASSERT_TRUE(held) << "run " << run << ": the write's element expired";
    EXPECT_TRUE(write->Busy());
  }
  EXPECT_EQ(write->completions, 0);
}

TEST_F(CacheTimerPass, UnusedElementExpiresInTheTenthRunAfterItsLastUse) {
  auto read = ReadAnsweredOnce();
  ASSERT_FALSE(read->Busy());
  for (int run = 1; run <= 9; ++run) {
    Pass();
    ASSERT_EQ(Elements().size(), 1u) << "run " << run;
    EXPECT_EQ(Elements()[0]->liveTime, 10 - run);
    EXPECT_EQ(Counter(kStatCacheElements), 1);
  }
  Pass();
  EXPECT_TRUE(Elements().empty());
  EXPECT_EQ(Counter(kStatCacheElements), 1);  // counted in the run that removes it
  EXPECT_EQ(Counter(kStatTrashedElements), 0);
  Pass();
  EXPECT_EQ(Counter(kStatCacheElements), 0);
}

// A read that finds its element in its last second of life renews it: the
// next pass answers the read instead of removing the element under it, which
// would leave the read waiting for ever with no element for its point.
TEST_F(CacheTimerPass, ReadEnteringOnAnExpiringElementIsAnsweredFromIt) {
  auto first = ReadAnsweredOnce();
  ASSERT_FALSE(first->Busy());
  CacheElement* e = Only();
  for (int run = 1; run <= 9; ++run) Pass();
  ASSERT_EQ(Only(), e);
  EXPECT_EQ(e->liveTime, 1);
  auto second = Read(0, kIntIndex, 0, 2);
  EXPECT_EQ(e->liveTime, 10);
  EXPECT_EQ(Counter(kStatCacheHits), 1);
  Pass();
  ASSERT_EQ(Only(), e);
  EXPECT_EQ(second->completions, 1);
  EXPECT_EQ(harness::Val(second->dcb.result), 0);
  EXPECT_EQ(DataOf(*second), "01 00 00 00");
}

TEST_F(CacheTimerPass, ExpiringElementCountsWhatItTakesWithIt) {
  const struct {
    const char* name;
    bool wantsRequest, awaitingReply, writeInFlight;
    int32_t trashed;
  } cases[] = {
      {"nothing", false, false, false, 0},
      {"wants a request", true, false, false, 1},
      {"awaiting a reply", false, true, false, 1},
      {"wants a request and awaits a reply", true, true, false, 2},
      {"write in flight", false, false, true, 1},
      {"all three", true, true, true, 3},
  };
  OpenWithUnit();
  std::vector<std::unique_ptr<Request>> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stat(ch_, kStatTrashedElements) = 0;
    // Both writes on the one element of the whole block, withdrawn: an
    // element that a write still waits on does not expire.
    kept.push_back(Write(0, kIntIndex, 0, 1, {0x01, 0x02}, 15, kWholeBlock));
    kept.push_back(Write(0, kIntIndex, 0, 2, {0x03, 0x04}, 15, kWholeBlock));
    for (size_t i = kept.size() - 2; i < kept.size(); ++i) {
      kept[i]->dcb.commandCode = kCmdCancel;
      Submit(*kept[i]);
    }
    CacheElement* e = Only();
    ASSERT_NE(e, nullptr);
    e->status = c.wantsRequest ? kRequestWanted : 0;
    ch_->transaction.awaitingReply = c.awaitingReply ? e : nullptr;
    ch_->transaction.currentWrite = c.writeInFlight ? e->writes->next : nullptr;
    e->liveTime = 1;
    Pass();
    EXPECT_TRUE(Elements().empty());
    EXPECT_EQ(Counter(kStatTrashedElements), c.trashed);
    EXPECT_EQ(ch_->transaction.awaitingReply, nullptr);
    EXPECT_EQ(ch_->transaction.currentWrite, nullptr);
  }
}

// The scheduler's next search for a wanted element starts after the last one
// it chose: when that one expires, the element before it (none for the head)
// takes its place, so that the search starts where it would have.
TEST_F(CacheTimerPass, ExpiryPutsTheElementBeforeTheLastWantedInItsPlace) {
  OpenWithUnit();
  std::vector<std::unique_ptr<Request>> reads;
  for (uint8_t sub = 1; sub <= 4; ++sub) reads.push_back(Read(0, kIntIndex, 0, sub));
  const std::vector<CacheElement*> list = Elements();
  ASSERT_EQ(list.size(), 4u);
  const struct {
    int last;      // the element that expires, chosen last
    int expected;  // the one in its place; -1: none (it was the head)
  } steps[] = {{1, 0}, {0, -1}, {3, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.last);
    reads[step.last]->dcb.commandCode = kCmdCancel;
    Submit(*reads[step.last]);
    ch_->cache.lastWanted = list[step.last];
    list[step.last]->liveTime = 1;
    Pass();
    EXPECT_EQ(ch_->cache.lastWanted, step.expected < 0 ? nullptr : list[step.expected]);
  }
  EXPECT_EQ(Elements(), std::vector<CacheElement*>{list[2]});
}

TEST_F(CacheTimerPass, ExpiryMovesTheSchedulerCursorsOnAndEmptiesScanListSlots) {
  OpenWithUnit();
  auto a = Read(0, kIntIndex, 0, 1);
  auto b = Read(0, kIntIndex, 0, 2);
  auto c = Read(0, kIntIndex, 0, 3);
  std::vector<CacheElement*> list = Elements();
  ASSERT_EQ(list.size(), 3u);
  // Nobody waits any longer on the first two.
  for (auto* r : {a.get(), b.get()}) {
    r->dcb.commandCode = kCmdCancel;
    Submit(*r);
  }
  ch_->cache.scanCursor = list[0];
  ch_->cache.lastWanted = list[1];
  ch_->transaction.scanCount = 3;
  ch_->transaction.scanList[0] = list[0];
  ch_->transaction.scanList[1] = list[1];
  ch_->transaction.scanList[2] = list[2];
  ch_->transaction.scanList[3] = list[0];  // behind scanCount: not looked at
  list[0]->liveTime = 1;
  list[1]->liveTime = 1;
  Pass();
  ASSERT_EQ(Elements().size(), 1u);
  EXPECT_EQ(ch_->cache.cacheHead, list[2]);
  EXPECT_EQ(ch_->cache.scanCursor, list[2]);
  EXPECT_EQ(ch_->cache.lastWanted, nullptr);  // the head was before it
  EXPECT_EQ(ch_->transaction.scanList[0], nullptr);
  EXPECT_EQ(ch_->transaction.scanList[1], nullptr);
  EXPECT_EQ(ch_->transaction.scanList[2], list[2]);
  EXPECT_EQ(Counter(kStatCacheElements), 3);
  EXPECT_TRUE(c->Busy());
}

TEST_F(CacheTimerPass, PeriodicRefreshWantsARequestEachTimeTheAgePassesTheInterval) {
  Set("RefreshInterval", "3");
  OpenWithUnit();
  auto periodic = Read(0, kIntIndex, 0, 1, kPeriodicRefresh);
  auto plain = Read(0, kIntIndex, 0, 2);
  std::vector<CacheElement*> list = Elements();
  ASSERT_EQ(list.size(), 2u);
  std::string wanted;
  for (int run = 1; run <= 8; ++run) {
    for (CacheElement* e : list) e->status &= static_cast<uint16_t>(~kRequestWanted);
    Pass();
    wanted += (list[0]->status & kRequestWanted) != 0 ? "W" : ".";
    wanted += (list[1]->status & kRequestWanted) != 0 ? "W" : ".";
    wanted += std::to_string(list[0]->age) + " ";
  }
  // Ages 1, 2, 3; the fourth run passes 3: flagged, age back to 0.
  EXPECT_EQ(wanted, "..1 ..2 ..3 W.0 ..1 ..2 ..3 W.0 ");
}

TEST_F(CacheTimerPass, RepliedCachedIsReportedOnceWithTheTimeSinceTheElementWasMade) {
  OpenReportingNewCaches(0);
  StartCacheTimer();
  auto first = Read(0, kIntIndex, 0, 2);
  hostcomm::Advance(1000);
  CacheElement* e = Only();
  MakeValid(e, {0x04, 0x07, 0x00});
  hostcomm::Advance(1000);
  ASSERT_FALSE(first->Busy());
  auto second = Read(0, kIntIndex, 0, 2);
  hostcomm::Advance(1000);
  ASSERT_FALSE(second->Busy());
  EXPECT_EQ(DebugTexts(), (std::vector<std::string>{"Added to Cache 001:005 (12/0.2)",
                                                    "Replied Cached 001:005 (12/0.2) = 2000 ms"}));
  EXPECT_EQ(e->addedAt, 0u);
}

// The completions in the same list as the debug texts.
void NoteCompletion(DCB* dcb) {
  DebugTexts().push_back("done " + std::to_string(dcb->index) + "." + std::to_string(dcb->group));
}

TEST_F(CacheTimerPass, RepliedCachedGoesOutJustBeforeTheCompletionOfTheFirstAnswer) {
  OpenReportingNewCaches(0);
  auto a = Read(0, kIntIndex, 0, 2);
  auto b = Read(0, kIntIndex, 0, 2);
  auto c = Read(0, kIntIndex, 1, 2);
  ASSERT_EQ(Elements().size(), 2u);
  for (CacheElement* e : Elements()) MakeValid(e, {0x04, 0x07, 0x00});
  for (auto* r : {a.get(), b.get(), c.get()}) r->dcb.onComplete = &NoteCompletion;
  DebugTexts().clear();
  hostcomm::Advance(500);
  Pass();
  EXPECT_EQ(DebugTexts(), (std::vector<std::string>{
                              "Replied Cached 001:005 (12/0.2) = 500 ms", "done 12.0", "done 12.0",
                              "Replied Cached 001:005 (12/1.2) = 500 ms", "done 12.1"}));
}

TEST_F(CacheTimerPass, RepliedCachedOutsideFullModeIsDroppedButStillOnlyOnce) {
  OpenReportingNewCaches(1);
  auto read = Read(0, kIntIndex, 0, 2);
  CacheElement* e = Only();
  EXPECT_EQ(e->addedAt, 100u);
  MakeValid(e, {0x04, 0x07, 0x00});
  Pass();
  EXPECT_FALSE(read->Busy());
  EXPECT_EQ(e->addedAt, 0u);
  EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(CacheTimerPass, TagDebugModeFailsAMissingValueButNotAWholeBlock) {
  Set("TagDebugMode", "1");
  OpenWithUnit();
  auto single = Read(0, kIntIndex, 0, 2);
  auto block = Read(0, kIntIndex, 1, 2, kWholeBlock);
  auto valid = Read(0, kIntIndex, 2, 2);
  MakeValid(Elements()[2], {0x04, 0x09, 0x00});
  Pass();
  EXPECT_EQ(harness::Val(single->dcb.result), kResultNotReceived);
  EXPECT_FALSE(single->Busy());
  EXPECT_TRUE(block->Busy());
  EXPECT_EQ(harness::Val(valid->dcb.result), 0);
  EXPECT_EQ(DataOf(*valid), "09 00 00 00");
}

// A host whose completion function hands each answered read straight back.
int resubmitted = 0;
void Resubmit(DCB* dcb) {
  if (++resubmitted > 10) return;  // enough to show a pass that would not end
  Driver(dcb);
}

TEST_F(CacheTimerPass, RequestsHandedBackFromTheirCompletionWaitForTheNextRun) {
  OpenWithUnit();
  auto a = Read(0, kIntIndex, 0, 2);
  auto b = Read(0, kIntIndex, 0, 2);
  MakeValid(Only(), {0x04, 0x01, 0x00});
  resubmitted = 0;
  a->dcb.onComplete = &Resubmit;
  b->dcb.onComplete = &Resubmit;
  Pass();
  EXPECT_EQ(resubmitted, 2);
  EXPECT_TRUE(a->Busy());
  EXPECT_TRUE(b->Busy());
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 2);
  Pass();
  EXPECT_EQ(resubmitted, 4);
}

// A host whose completion function, on the first answer, takes other
// requests back: it withdraws one (command 7) or has them all given back
// (command 11). The pass decided every answer before the first completion ran,
// so the others hold the value already; taken back before their completions
// went out, they never get one.
DCB* toWithdraw = nullptr;
int16_t flushChannel = -1;
void WithdrawOther(DCB*) {
  if (toWithdraw != nullptr) {
    toWithdraw->commandCode = kCmdCancel;
    Driver(toWithdraw);
    toWithdraw = nullptr;
  }
  if (flushChannel >= 0) {
    hostcomm::Request flush(kCmdFlush, flushChannel, 0);
    flushChannel = -1;
    Driver(&flush.dcb);
  }
}

TEST_F(CacheTimerPass, RequestsTakenBackByACompletionFunctionAreLeftAlone) {
  const struct {
    const char* name;
    bool flush;
  } cases[] = {{"the next one withdrawn", false}, {"all given back", true}};
  OpenWithUnit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = Read(0, kIntIndex, 0, 2);
    auto second = Read(0, kIntIndex, 0, 2);
    auto third = Read(0, kIntIndex, 0, 2);
    MakeValid(Elements()[0], {0x04, 0x01, 0x00});
    first->dcb.onComplete = &WithdrawOther;
    if (c.flush) {
      flushChannel = slot_;
    } else {
      toWithdraw = &second->dcb;
    }
    Pass();
    EXPECT_FALSE(first->Busy());
    EXPECT_EQ(DataOf(*first), "01 00 00 00");
    // Back with the host and not answered.
    EXPECT_FALSE(second->Busy());
    EXPECT_EQ(second->completions, 0);
    EXPECT_EQ(DataOf(*second), "01 00 00 00");
    EXPECT_EQ(harness::Val(second->dcb.result), 0);
    EXPECT_EQ(harness::Val(second->dcb.hostResult), c.flush ? kHostReleased : kHostOk);
    if (c.flush) {
      EXPECT_EQ(third->completions, 0);
      EXPECT_EQ(harness::Val(third->dcb.hostResult), kHostReleased);
    } else {
      EXPECT_EQ(third->completions, 1);
      EXPECT_EQ(harness::Val(third->dcb.hostResult), kHostOk);
    }
    EXPECT_EQ(DataOf(*third), "01 00 00 00");
    EXPECT_FALSE(third->Busy());
    EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
  }
}

// A host that closes the channel from the completion of an answered read.
int16_t closeChannel = -1;
void CloseFromCompletion(DCB*) {
  hostcomm::Request close(kCmdCloseChannel, closeChannel, 0);
  Driver(&close.dcb);
}

TEST_F(CacheTimerPass, ChannelClosedByACompletionFunctionStopsItsCacheTimerForGood) {
  OpenWithUnit();
  StartCacheTimer();
  auto first = Read(0, kIntIndex, 0, 2);
  auto second = Read(0, kIntIndex, 0, 2);
  MakeValid(Only(), {0x04, 0x01, 0x00});
  closeChannel = slot_;
  first->dcb.onComplete = &CloseFromCompletion;
  hostcomm::Advance(1000);
  ASSERT_EQ(ChannelOf(slot_), nullptr);
  EXPECT_FALSE(first->Busy());
  // Answered in the same pass, before the channel closed: its answer goes
  // out all the same, once.
  EXPECT_FALSE(second->Busy());
  EXPECT_EQ(second->completions, 1);
  EXPECT_EQ(harness::Val(second->dcb.result), 0);
  EXPECT_EQ(DataOf(*second), "01 00 00 00");
  ch_ = nullptr;

  // A channel opened on the same slot has its own cache timer, armed by its
  // start; the closed channel's timer must not run a pass for it.
  OpenWithUnit();
  auto read = Read(0, kIntIndex, 0, 2);
  MakeValid(Only(), {0x04, 0x01, 0x00});
  hostcomm::Advance(3000);
  EXPECT_TRUE(read->Busy());
  EXPECT_EQ(Counter(kStatCacheElements), 0);
}

}  // namespace

namespace {

// The answers of a pass go out in pending-queue order, not in list order,
// and an element that cannot answer yet is renewed pass after pass for the
// request that waits on it, while one nobody waits on expires.
TEST_F(CacheTimerPass, AnswersFollowTheQueueNotTheListAndWaitingKeepsTheElement) {
  Set("CacheLiveTime", "10000");
  OpenWithUnit();
  // Scan-list elements of a unit are kept newest first: the list is the
  // reverse of the queue.
  std::vector<std::unique_ptr<Request>> reads;
  for (uint8_t group = 0; group < 4; ++group) {
    reads.push_back(Read(0, kIntIndex, group, 2, kScanListRead));
    reads.back()->dcb.onComplete = &NoteCompletion;
  }
  const std::vector<CacheElement*> list = Elements();
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(list[i]->point.group, 3 - i);
  CacheElement* const g0 = list[3];
  CacheElement* const g1 = list[2];
  CacheElement* const g2 = list[1];
  CacheElement* const g3 = list[0];

  // Nothing can answer: pass after pass, every element is kept for its read.
  for (int pass = 0; pass < 12; ++pass) {
    ch_->diag.lastError = 99;
    Pass();
    ASSERT_EQ(Elements(), list);
    for (CacheElement* e : list) EXPECT_EQ(e->liveTime, 10);
    for (CacheElement* e : list) EXPECT_EQ(e->waitingDcb, nullptr);
    EXPECT_EQ(ch_->diag.lastError, 0);
    for (const auto& r : reads) EXPECT_TRUE(r->Busy());
  }
  EXPECT_TRUE(DebugTexts().empty());

  // Some can; the list holds them as group 3, 2, 1, the queue as 1, 2, 3.
  MakeValid(g3, {0x04, 0x33, 0x03});
  MakeValid(g1, {0x04, 0x11, 0x01});
  g2->status = kRequestFailed;
  Pass();
  EXPECT_EQ(DebugTexts(), (std::vector<std::string>{"done 12.1", "done 12.2", "done 12.3"}));
  EXPECT_EQ(harness::Val(reads[1]->dcb.result), 0);
  EXPECT_EQ(DataOf(*reads[1]), "11 01 00 00");
  ExpectFailedWith(*reads[2], kResultRequestFailed);
  EXPECT_EQ(harness::Val(reads[3]->dcb.result), 0);
  EXPECT_EQ(DataOf(*reads[3]), "33 03 00 00");
  EXPECT_EQ(ch_->diag.lastError, 0);  // the answer to group 3 came last
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);

  // Group 0's read still waits, and only its element outlives the live time.
  for (int pass = 0; pass < 10; ++pass) Pass();
  EXPECT_EQ(Elements(), std::vector<CacheElement*>{g0});
  EXPECT_EQ(g0->liveTime, 10);
  EXPECT_TRUE(reads[0]->Busy());
  EXPECT_EQ(DebugTexts().size(), 3u);

  // It is answered at the first pass after its element can answer, though
  // no request came or went for many passes.
  for (int pass = 0; pass < 2; ++pass) Pass();
  MakeValid(g0, {0x04, 0x00, 0x07});
  Pass();
  EXPECT_FALSE(reads[0]->Busy());
  EXPECT_EQ(DataOf(*reads[0]), "00 07 00 00");
  EXPECT_EQ(DebugTexts().back(), "done 12.0");
  EXPECT_EQ(Counter(kStatOutstandingDcbs), 0);
}

}  // namespace
