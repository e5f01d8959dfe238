// Points of index 128, the unit's own block, after the block element that
// InitUnit made has expired: whatever flags the host gives them, they are
// read with the unit-block read and written with the unit-block write, both
// of which name no parameter, and they are served from one block element.
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

class UnitBlockPoints : public ScriptedBus {};

// Sub-index 1 of the block: a 3-byte integer record at offset 4.
const Bytes kBlock = {0x01, 0x02, 0x03, 0x04, 0x04, 0x2A, 0x00};

TEST_F(UnitBlockPoints, ReadIsAnsweredFromAFreshBlockReadAtTheParametersOffset) {
  const struct {
    const char* what;
    uint8_t flags;
  } cases[] = {{"no flags", 0},
               {"scan-list flag", kFlagScanList},
               {"periodic refresh", kFlagPeriodic},
               {"whole-block flag", kFlagWholeBlock}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    channel_.reset();
    driverSeq_ = 17;
    OpenWithUnit();
    auto read = channel_->Read(unit_, 128, 3, 1, kValue16, c.flags);
    ExpectRequest(1, 0x72, kUnit, 0xFF, 0xFF, 0xFF);
    Answer(Reply(0, kUnit, 1, 0x72, 0xFF, 0xFF, 0xFF, kBlock));
    Advance(1000);
    ASSERT_EQ(read->completions, 1);
    EXPECT_EQ(Result(*read), 0);
    EXPECT_EQ(Hex(read->data), "2A 00 00 00");
    // The element is the unit's block: a status request is answered from it.
    auto status = StatusUnit(unit_);
    Advance(1000);
    EXPECT_EQ(status->completions, 1);
    EXPECT_EQ(Result(*status), 0);
    EXPECT_EQ(Stat(kStatCacheAllocs), 1);
    EXPECT_EQ(Stat(kStatCacheHits), 1);
  }
}

TEST_F(UnitBlockPoints, WriteGoesOutAsExactlyOneUnitBlockWriteAndIsAnswered0) {
  OpenWithUnit();
  auto write = channel_->Write(unit_, 128, 0, 1, kValue16, {0x09, 0x00}, 15);
  // The block has no value yet: it is read first, then the record of
  // sub-index 1, built from the block at offset 4, goes out.
  ExpectRequest(1, 0x72, kUnit, 0xFF, 0xFF, 0xFF);
  Answer(Reply(0, kUnit, 1, 0x72, 0xFF, 0xFF, 0xFF, kBlock));
  ExpectRequest(0, 0x92, kUnit, 0xFF, 0xFF, 0xFF, {0x04, 0x09, 0x00});
  Answer(Reply(0, kUnit, 0, 0x92, 0xFF, 0xFF, 0xFF));
  EXPECT_EQ(write->completions, 1);
  EXPECT_EQ(Result(*write), 0);
  // From here on only the block is read again; no second write goes out.
  ServeUnitBlocks(10000);
  EXPECT_EQ(Stat(kStatCacheAllocs), 1);
  auto read = channel_->Read(unit_, 128, 0, 1, kValue16);
  ServeUnitBlocks(1000);
  EXPECT_EQ(read->completions, 1);
  EXPECT_EQ(Result(*read), 0);
  EXPECT_EQ(Stat(kStatCacheAllocs), 1);
}

}  // namespace
}  // namespace bus
