// What the scheduler puts on the bus: the choice of the next request, scan
// lists, writes, and the header of each kind of request.
#include <fstream>
#include <sstream>

#include "scripted_bus.h"
#include "support/hex.h"
#include "support/trace_log.h"

namespace bus {
namespace {

class Scheduler : public ScriptedBus {};

TEST_F(Scheduler, EmptyCacheSendsNothingAndLooksAgainAfterThePollInterval) {
  Open();
  Advance(1000);
  EXPECT_EQ(Hex(Written()), "");
  // Runs fall on every 250 ms: a read entering at 1010 ms goes out at 1250 ms.
  Advance(10);
  auto read = channel_->InitUnit("1:5");
  EXPECT_EQ(Hex(NextWrite()), Hex(Frame(Request(17, kUnit, 1, 0x72, 0xFF, 0xFF, 0xFF))));
  EXPECT_EQ(hostcomm::Now(), 1250u);
  EXPECT_EQ(Stat(kStatSentPackets), 1);
  EXPECT_EQ(Stat(kStatScanListReads), 0);
}

// A single read of the first parameter of index 12 (5 bytes, data type 3)
// answered with a record whose value field holds 300 as an unsigned integer.
Bytes Record300() { return {0x04, 0x2C, 0x01, 0xAA, 0xBB}; }

TEST_F(Scheduler, WriteToAValidValueGoesOutAheadOfReads) {
  OpenWithUnit();
  auto a = channel_->Read(unit_, 12, 0, 0, kValue32);
  auto b = channel_->Read(unit_, 7, 0, 0, kValue32);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  ExpectRequest(1, 0x6B, kUnit, 7, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 7, 0, 0, Record300()));

  // The rotation would read 12/0 next anyway; the write to 7/0 jumps ahead.
  auto write = channel_->Write(unit_, 7, 0, 0, kValue16, {0x2C, 0x02}, 15);
  ExpectRequest(0, 0x8B, kUnit, 7, 0, 0, {0x04, 0x2C, 0x02, 0x00, 0x00});
  EXPECT_TRUE(Waits(*write));
  Answer(Reply(0, kUnit, 0, 0x8B, 7, 0, 0));
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  EXPECT_EQ(channel_->Units()[unit_].responding, 1);
  // The acknowledged element is read back before the rotation goes on.
  ExpectRequest(1, 0x6B, kUnit, 7, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 7, 0, 0, Record300()));
  Advance(1000);
  EXPECT_EQ(a->completions, 1);
  EXPECT_EQ(b->completions, 1);
}

TEST_F(Scheduler, WriteWithoutAValueIsPrecededByARead) {
  OpenWithUnit();
  auto write = channel_->Write(unit_, 12, 0, 0, kValue16, {0x2C, 0x01}, 15);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  EXPECT_TRUE(Waits(*write));
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x00, 0x00, 0x11, 0x22}));
  // The cached record with the new value put in: bytes 3 and 4 come from the
  // value too (an unsigned field takes four value bytes).
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x2C, 0x01, 0x00, 0x00});
}

// The written parameter is cached alone and, in front of it, inside its whole
// block (a newer scan-list element stands before the older ones of its unit).
// The reply to the parameter's own read fills the parameter, not the block:
// the write goes out next instead of the same read again and again.
TEST_F(Scheduler, ReplyFillsTheElementThatAskedBeforeItsWholeBlock) {
  OpenWithUnit();
  auto write = channel_->Write(unit_, 12, 0, 0, kValue16, {0x2C, 0x01}, 15, kFlagScanList);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  auto block = channel_->Read(unit_, 12, 0, 1, kValue32, kFlagWholeBlock | kFlagScanList);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x00, 0x00, 0x11, 0x22}));
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x2C, 0x01, 0x00, 0x00});
  Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  EXPECT_TRUE(Waits(*block));
}

TEST_F(Scheduler, FortyScanListElementsOfOneUnitGoOutAs36Then4) {
  OpenWithUnit();
  std::vector<std::unique_ptr<hostcomm::Request>> reads;
  for (int s = 0; s < 40; ++s) {
    reads.push_back(channel_->Read(unit_, 20, 0, static_cast<uint8_t>(s), kValue32, kFlagScanList));
  }
  // The newest scan-list element stands first: 39, 38, ... 0.
  Bytes first{36};
  for (int s = 39; s >= 4; --s) first.insert(first.end(), {20, 0, static_cast<uint8_t>(s)});
  ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF, first);
  Bytes reply{0};
  for (int s = 39; s >= 4; --s) reply.insert(reply.end(), {0x04, static_cast<uint8_t>(s), 0});
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, reply));
  ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF, {4, 20, 0, 3, 20, 0, 2, 20, 0, 1, 20, 0, 0});
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF,
               {0, 0x04, 3, 0, 0x04, 2, 0, 0x04, 1, 0, 0x04, 0, 0}));
  EXPECT_EQ(Stat(kStatScanListReads), 2);
  Advance(1000);
  for (int s = 0; s < 40; ++s) {
    ASSERT_EQ(reads[s]->completions, 1) << s;
    EXPECT_EQ(Result(*reads[s]), 0);
    EXPECT_EQ(Hex(reads[s]->data), Hex(Bytes{static_cast<uint8_t>(s), 0, 0, 0})) << s;
  }
}

TEST_F(Scheduler, ScanListEndsAtAnotherUnitAndAtAnElementReadSingly) {
  Open();
  const int16_t five = TakeUnit("1:5", kUnit);
  const int16_t six = TakeUnit("1:6", {1, 6});
  ExpireUnitBlocks();
  auto a0 = channel_->Read(five, 12, 0, 0, kValue32, kFlagScanList);
  auto c0 = channel_->Read(six, 12, 0, 0, kValue32, kFlagScanList);
  auto a1 = channel_->Read(five, 12, 0, 1, kValue32, kFlagScanList);
  auto n = channel_->Read(six, 7, 0, 0, kValue32);
  // The list: 1:5 12/0.1, 1:5 12/0.0, 1:6 12/0.0, 1:6 7/0.0.
  ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF, {2, 12, 0, 1, 12, 0, 0});
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, {0, 4, 1, 0, 4, 1, 0, 0, 0}));
  ExpectRequest(1, 0x74, {1, 6}, 0xFF, 0xFF, 0xFF, {1, 12, 0, 0});
  Answer(Reply(0, {1, 6}, 3, 0x74, 0xFF, 0xFF, 0xFF, {0, 4, 1, 0, 0, 0}));
  ExpectRequest(1, 0x6B, {1, 6}, 7, 0, 0);
}

// A parameter of no fixed size has no share of a scan-list reply that the
// driver could know: were it in the list, whatever bytes the unit sends for
// it would move every slot behind it. It is read alone, and the scan list
// goes on without it.
TEST_F(Scheduler, RawRecordOfNoFixedSizeIsReadAloneAndNotInAScanList) {
  OpenWithUnit();
  auto value = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagScanList | kFlagPeriodic);
  auto raw = channel_->Read(unit_, 40, 0, 0, kValue16, kFlagScanList | kFlagPeriodic);
  // The list: 40/0.0, 12/0.0.
  ExpectRequest(1, 0x6B, kUnit, 40, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 40, 0, 0, {0xAA, 0xBB, 0xCC}));
  ExpectRequest(1, 0x74, kUnit, 0xFF, 0xFF, 0xFF, {1, 12, 0, 0});
  Answer(Reply(0, kUnit, 3, 0x74, 0xFF, 0xFF, 0xFF, {0xEE, 0x04, 0x11, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Stat(kStatScanListReads), 1);
  Advance(1000);
  ASSERT_EQ(value->completions, 1);
  EXPECT_EQ(Result(*value), 0);
  EXPECT_EQ(Hex(value->data), "11 01 00 00");
  ASSERT_EQ(raw->completions, 1);
  EXPECT_EQ(Result(*raw), 0);
}

TEST_F(Scheduler, ForceSingleReadReadsEveryScanListElementAlone) {
  OpenWithUnit({{"ForceSingleRead", "1"}});
  auto a = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagScanList);
  auto b = channel_->Read(unit_, 12, 0, 1, kValue32, kFlagScanList);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 1);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 1, {0x04, 0x07, 0x00}));
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  EXPECT_EQ(Stat(kStatScanListReads), 2);
  Advance(1000);
  EXPECT_EQ(Hex(a->data), "2C 01 00 00");
  EXPECT_EQ(Hex(b->data), "07 00 00 00");
}

TEST_F(Scheduler, PeriodicElementWithAValueIsPassedByUntilTheCacheTimerFlagsIt) {
  OpenWithUnit({{"RefreshInterval", "3"}});
  auto p = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  const uint32_t answered = hostcomm::Now();
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  auto q = channel_->Read(unit_, 7, 0, 0, kValue32);
  // Only the element without the flag is read while the other one is valid.
  for (int i = 0; i < 2; ++i) {
    ExpectRequest(1, 0x6B, kUnit, 7, 0, 0);
    Answer(Reply(0, kUnit, 1, 0x6B, 7, 0, 0, Record300()));
  }
  // The periodic element is made at a pass boundary's side; its age passes 3
  // at the fourth pass after it was made, and it is read at the next run.
  Bytes next;
  Packet seen;
  for (;;) {
    next = NextWrite();
    ASSERT_TRUE(ParseData(next, &seen));
    TakeDriverSequence();
    if (seen.index == 12) break;
    Answer(Reply(0, kUnit, 1, 0x6B, 7, 0, 0, Record300()));
  }
  EXPECT_GE(hostcomm::Now() - answered, 3000u);
  EXPECT_LE(hostcomm::Now() - answered, 5500u);
}

// The host writes 12/0.0 again as soon as each write is acknowledged. The
// acknowledged element must be read before its next write; that read takes
// its turn among the wanted elements, so the read of 7/0.0 that waits
// goes first instead of behind every write the host sends.
TEST_F(Scheduler, ReadBeforeAWriteTakesItsTurnAmongTheWantedElements) {
  OpenWithUnit();
  auto a = channel_->Read(unit_, 12, 0, 0, kValue32);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));
  auto b = channel_->Read(unit_, 7, 0, 0, kValue32);
  auto first = channel_->Write(unit_, 12, 0, 0, kValue16, {0x05, 0x00}, 15);
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x05, 0x00, 0x00, 0x00});
  Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
  EXPECT_EQ(Result(*first), 0);
  auto second = channel_->Write(unit_, 12, 0, 0, kValue16, {0x06, 0x00}, 15);
  ExpectRequest(1, 0x6B, kUnit, 7, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 7, 0, 0, Record300()));
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x05, 0x00, 0x00, 0x00}));
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x06, 0x00, 0x00, 0x00});
  Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
  EXPECT_EQ(Result(*second), 0);
}

// A write makes its element's value invalid until the element is read again
// in its turn: the read waiting on the element is answered from the value
// it holds when the write goes out, not left to wait for that turn.
TEST_F(Scheduler, ReadWaitingOnAWrittenElementIsAnsweredWhenTheWriteGoesOut) {
  OpenWithUnit();
  auto [read, write, sent] = WriteInFlight();
  EXPECT_EQ(read->completions, 1);
  EXPECT_EQ(Result(*read), 0);
  EXPECT_EQ(Hex(read->data), "2C 01 00 00");
  EXPECT_TRUE(Waits(*write));
}

// Twelve periodic parameters of 1:5, then one of 1:6, each wanted again
// every 2 s (RefreshInterval 1), while the bus reads only eight in that time:
// the survey goes on from the element after the last one chosen, so 1:6 has
// its turn in every round instead of 1:5's first parameters again.
TEST_F(Scheduler, EveryWantedElementIsAskedWithinOneRoundOfThem) {
  Open({{"RefreshInterval", "1"}});
  const int16_t five = TakeUnit("1:5", kUnit);
  const int16_t six = TakeUnit("1:6", {1, 6});
  ExpireUnitBlocks();
  std::vector<std::unique_ptr<hostcomm::Request>> reads;
  for (int s = 0; s < 12; ++s) {
    reads.push_back(channel_->Read(five, 20, 0, static_cast<uint8_t>(s), kValue32, kFlagPeriodic));
  }
  reads.push_back(channel_->Read(six, 7, 0, 0, kValue32, kFlagPeriodic));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int s = 0; s < 12; ++s) {
      const uint8_t sub = static_cast<uint8_t>(s);
      ExpectRequest(1, 0x6B, kUnit, 20, 0, sub);
      if (HasFailure()) return;  // one mismatch says it all
      Answer(Reply(0, kUnit, 1, 0x6B, 20, 0, sub, {0x04, sub, 0}));
    }
    ExpectRequest(1, 0x6B, {1, 6}, 7, 0, 0);
    Answer(Reply(0, {1, 6}, 1, 0x6B, 7, 0, 0, Record300()));
  }
}

struct UnitCase {
  const char* text;
  Address address;
  uint8_t index;
  uint8_t variant;
};

TEST_F(Scheduler, UnitBlockReadCarriesIndex1ForAGMarkedUnitElse0xFF) {
  const UnitCase cases[] = {
      {"1:5", {1, 5}, 0xFF, 0x41}, {"2:6g", {2, 6}, 1, 0xFD}, {"3:7 G", {3, 7}, 1, 0xFD}};
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.text);
    channel_.reset();
    Open();
    auto init = channel_->InitUnit(c.text);
    EXPECT_EQ(Hex(NextWrite()),
              Hex(Frame(Request(17, c.address, 1, 0x72, c.index, 0xFF, 0xFF, {}, c.variant))));
    // The reply names the index the request carried; it is the unit block's.
    Answer(Reply(0, c.address, 1, 0x72, c.index, 0xFF, 0xFF, UnitBlock()));
    Advance(1000);
    EXPECT_EQ(init->completions, 1);
    EXPECT_EQ(Result(*init), 0);
    EXPECT_EQ(channel_->Units()[init->dcb.unit].responding, 1);
  }
}

TEST_F(Scheduler, WriteToTheUnitBlockGoesOutWithTheUnitBlockHeader) {
  Open();
  const int16_t unit = TakeUnit("1:6g", {1, 6}, true);
  // Sub-index 1 of the unit's own block: 3 bytes at offset 4.
  auto write = channel_->Write(unit, 128, 0, 1, kValue16, {0x09, 0x00}, 15, kFlagWholeBlock);
  ExpectRequest(0, 0x92, {1, 6}, 1, 0xFF, 0xFF, {0x04, 0x09, 0x00}, 0xFD);
  Answer(Reply(0, {1, 6}, 0, 0x92, 1, 0xFF, 0xFF));
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  // The acknowledgement, matched to the element of index 128, wants it read.
  ExpectRequest(1, 0x72, {1, 6}, 1, 0xFF, 0xFF, {}, 0xFD);
}

// The whole block of index 12: 5 + 3 + 2 + 8 + 6 bytes.
Bytes Block12() {
  return {0x04, 0x2C, 0x01, 0xAA, 0xBB, 0x04, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

TEST_F(Scheduler, WriteThatCannotBeBuiltIsDroppedWith36AndTheNextWriteFollows) {
  const trace_log::Hold log;
  OpenWithUnit({{"TraceToLogFile", "1"}});
  const uint8_t block = kFlagWholeBlock | kFlagPeriodic;
  auto read = channel_->Read(unit_, 12, 0, 1, kValue32, block);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0xFF);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0xFF, Block12()));
  Advance(1000);
  ASSERT_EQ(read->completions, 1);
  EXPECT_EQ(Hex(read->data), "07 00 00 00");

  // Value type 3 has no write conversion; the write behind it is good.
  auto bad = channel_->Write(unit_, 12, 0, 0, 3, {1, 0}, 15, block);
  auto good = channel_->Write(unit_, 12, 0, 1, kValue16, {0x09, 0x00}, 15, block);
  Advance(250 - hostcomm::Now() % 250);  // the next scheduler run
  EXPECT_EQ(bad->completions, 1);
  EXPECT_EQ(Result(*bad), 36);
  EXPECT_EQ(Hex(Written()), "");
  const uint32_t dropped = hostcomm::Now();
  // Only the record of sub-index 1 goes out, with the new value in it.
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 1, {0x04, 0x09, 0x00});
  EXPECT_EQ(hostcomm::Now() - dropped, 250u);
  Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 1));
  EXPECT_EQ(good->completions, 1);
  EXPECT_EQ(Result(*good), 0);

  std::ifstream in(trace_log::Path());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" <? RequestTimer\n"), std::string::npos);
}

}  // namespace
}  // namespace bus
