// The value a write carries onto the bus: the bytes of the host's data area,
// whose stated size is unsigned, or, when the request cannot supply all of
// the value's bytes, no write at all.
#include "hostcomm/requests.h"
#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

// The first parameter of index 12: 5 bytes, data type 3, its value field
// holding 300 as an unsigned integer.
Bytes Record300() { return {0x04, 0x2C, 0x01, 0xAA, 0xBB}; }

class WriteValue : public ScriptedBus {};

TEST_F(WriteValue, TheValuesBytesGoOutOrTheWriteIsRefusedWith36AndNothingSent) {
  OpenWithUnit();
  // Periodic, so that the rotation reads it only when it is due.
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));

  struct Case {
    const char* name;
    Bytes area;
    uint16_t dataLength;
    int16_t bitCount;
    Bytes sent;  // the write's data; empty: refused
  };
  const Case cases[] = {
      {"a 16-bit value", {0x09, 0x01}, 2, 15, {0x04, 0x09, 0x01, 0x00, 0x00}},
      // Only n bytes are read of an area stated larger.
      {"a stated area of 32768 bytes", {0x0A, 0x00}, 32768, 15, {0x04, 0x0A, 0x00, 0x00, 0x00}},
      {"a stated area of 40000 bytes", {0x0B, 0x01}, 40000, 15, {0x04, 0x0B, 0x01, 0x00, 0x00}},
      {"a stated area of 65535 bytes", {0x0C, 0x02}, 65535, 15, {0x04, 0x0C, 0x02, 0x00, 0x00}},
      {"no data area", {}, 0, 15, {}},
      {"one byte for a 16-bit value", {0x0D}, 1, 15, {}},
      {"two bytes stated of a 32-bit value", {0x0E, 0x00, 0x00, 0x00}, 2, 31, {}},
      {"bitCount 2047: 256 bytes", Bytes(256, 0x0F), 256, 2047, {}},
      {"bitCount -1", {0x10, 0x00}, 2, -1, {}},
      {"bitCount -32768", {0x11, 0x00}, 2, -32768, {}},
      {"a 16-bit value after them", {0x12, 0x00}, 2, 15, {0x04, 0x12, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto write = hostcomm::requests::Write(channel_->slot(), {unit_, 12, 0, 0}, kValue16, c.area,
                                           c.bitCount, kFlagPeriodic);
    write->dcb.dataLength = c.dataLength;
    channel_->Submit(*write);
    if (c.sent.empty()) {
      Advance(2000);
      EXPECT_EQ(Hex(Written()), "");
      EXPECT_EQ(write->completions, 1);
      EXPECT_EQ(Result(*write), 36);
      continue;
    }
    ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, c.sent);
    Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
    EXPECT_EQ(write->completions, 1);
    EXPECT_EQ(Result(*write), 0);
    // The acknowledged element is read back.
    ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
    Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, c.sent));
    Advance(1000);
  }
}

TEST_F(WriteValue, ARefusedWriteSupersedesNoWriteBeforeIt) {
  OpenWithUnit();
  auto read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, Record300()));

  // Both wait for the same scheduler run: the first is written, the second,
  // one byte short of its value, is refused.
  auto good = channel_->Write(unit_, 12, 0, 0, kValue16, {0x09, 0x01}, 15, kFlagPeriodic);
  auto bad = channel_->Write(unit_, 12, 0, 0, kValue16, {0x0A}, 15, kFlagPeriodic);
  EXPECT_TRUE(Waits(*good));
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x09, 0x01, 0x00, 0x00});
  Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
  EXPECT_EQ(good->completions, 1);
  EXPECT_EQ(Result(*good), 0);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, {0x04, 0x09, 0x01, 0x00, 0x00}));
  Advance(2000);
  EXPECT_EQ(Hex(Written()), "");
  EXPECT_EQ(bad->completions, 1);
  EXPECT_EQ(Result(*bad), 36);

  // In the other order the good write supersedes the refused one, which is
  // answered as refused, not as written.
  auto badFirst = channel_->Write(unit_, 12, 0, 0, kValue16, {0x0B}, 15, kFlagPeriodic);
  auto goodAfter = channel_->Write(unit_, 12, 0, 0, kValue16, {0x0C, 0x02}, 15, kFlagPeriodic);
  EXPECT_EQ(badFirst->completions, 1);
  EXPECT_EQ(Result(*badFirst), 36);
  ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x0C, 0x02, 0x00, 0x00});
  Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
  EXPECT_EQ(goodAfter->completions, 1);
  EXPECT_EQ(Result(*goodAfter), 0);
}

}  // namespace
}  // namespace bus
