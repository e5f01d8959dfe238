#include "scripted_bus.h"

#include <unistd.h>

#include <filesystem>

#include "support/hex.h"

namespace bus {

const std::vector<UnitTypeRow>& StandardRows() {
  static const std::vector<UnitTypeRow> rows = [] {
    std::vector<UnitTypeRow> r = {
        {128, 0, 7, 4, "UNIT%U"},  {128, 1, 5, 3, ""},
        {12, 0, 3, 3, "AB%U.%U"},  {12, 1, 5, 3, ""},
        {12, 2, 6, 4, ""},         {12, 3, 1, 3, ""},
        {12, 4, 2, 4, ""},         {7, 0, 3, 3, "NOPREFIXTEMPLATE%U.%U"},
        {7, 1, 5, 3, ""},          {30, 0, 0, 0, "TX%U.%U"},
        {40, 0, 10, 0, "RW%U.%U"},
    };
    for (int s = 0; s < 40; ++s) {
      r.push_back({20, s, 5, 3, s == 0 ? "ABCDEFGHIJKLMNO" : ""});
    }
    return r;
  }();
  return rows;
}

Bytes UnitBlock() { return {0x01, 0x02, 0x03, 0x04, 0x04, 0x06, 0x00}; }

void ScriptedBus::SetUp() {
  dbDir_ = (std::filesystem::current_path() / ("db_" + std::to_string(getpid()))).string();
  ASSERT_TRUE(WriteDatabase(dbDir_, StandardRows())) << dbDir_;
  ASSERT_TRUE(Load()) << loadError();
}

void ScriptedBus::TearDown() {
  channel_.reset();
  driver_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dbDir_, ignored);
}

void ScriptedBus::Open(const std::map<std::string, std::string>& settings) {
  Set(settings);
  ASSERT_EQ(LoadedChannel::Open("tx", 8), 0);
}

void ScriptedBus::Advance(uint32_t ms) { hostcomm::Advance(ms); }

Bytes ScriptedBus::NextWrite(uint32_t limitMs) {
  for (uint32_t waited = 0;; ++waited) {
    Bytes b = Written();
    if (!b.empty() || waited >= limitMs) return b;
    hostcomm::Advance(1);
  }
}

Bytes ScriptedBus::DeliverBytes(const Bytes& bytes) { return Receive(bytes); }

void ScriptedBus::Deliver(const Packet& packet) {
  const Bytes answer = DeliverBytes(Frame(packet));
  EXPECT_EQ(Hex(answer), Hex(Ack(packet.sequence)));
}

uint8_t ScriptedBus::NextControllerSequence() {
  const uint8_t s = controllerSeq_;
  controllerSeq_ = controllerSeq_ == 255 ? 17 : controllerSeq_ + 1;
  return s;
}

void ScriptedBus::Answer(Packet packet) {
  packet.sequence = NextControllerSequence();
  Deliver(packet);
}

uint8_t ScriptedBus::TakeDriverSequence() {
  const uint8_t s = driverSeq_;
  driverSeq_ = driverSeq_ == 255 ? 17 : driverSeq_ + 1;
  return s;
}

uint8_t ScriptedBus::ExpectRequest(uint8_t mode, uint8_t command, Address unit, uint8_t index,
                                   uint8_t group, uint8_t subIndex, const Bytes& data,
                                   uint8_t variant) {
  const uint8_t seq = TakeDriverSequence();
  const Bytes expected =
      Frame(Request(seq, unit, mode, command, index, group, subIndex, data, variant));
  EXPECT_EQ(Hex(NextWrite()), Hex(expected)) << "at " << hostcomm::Now() << " ms";
  return seq;
}

int16_t ScriptedBus::TakeUnit(const std::string& text, Address address, bool gMarked) {
  auto init = channel_->InitUnit(text);
  EXPECT_TRUE(Waits(*init));
  // Units taken before are read again in the rotation meanwhile.
  bool asked = false;
  for (int t = 0; t < 5000 && init->completions == 0; ++t) {
    for (const Bytes& frame : SplitFrames(Written())) {
      Packet p;
      EXPECT_TRUE(ParseData(frame, &p)) << Hex(frame);
      EXPECT_EQ(p.command, 0x72) << Hex(frame);
      const uint8_t seq = TakeDriverSequence();
      EXPECT_EQ(p.sequence, seq);
      if (p.destination.network == address.network && p.destination.node == address.node) {
        EXPECT_EQ(Hex(frame), Hex(Frame(Request(seq, address, 1, 0x72, gMarked ? 1 : 0xFF, 0xFF,
                                                0xFF, {}, gMarked ? 0xFD : 0x41))));
        asked = true;
      }
      Answer(Reply(0, p.destination, 1, 0x72, p.index, 0xFF, 0xFF, UnitBlock()));
    }
    Advance(1);
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(init->completions, 1);
  EXPECT_EQ(Result(*init), 0);
  return init->dcb.unit;
}

void ScriptedBus::ServeUnitBlocks(uint32_t ms) {
  for (uint32_t t = 0; t < ms; ++t) {
    for (const Bytes& frame : SplitFrames(Written())) {
      Packet p;
      ASSERT_TRUE(ParseData(frame, &p)) << Hex(frame);
      driverSeq_ = p.sequence == 255 ? 17 : p.sequence + 1;
      ASSERT_EQ(p.command, 0x72) << Hex(frame);
      Answer(Reply(0, p.destination, 1, 0x72, p.index, 0xFF, 0xFF, UnitBlock()));
    }
    Advance(1);
  }
}

void ScriptedBus::ExpireUnitBlocks() {
  ServeUnitBlocks(32000);  // CacheLiveTime: 30 s unless configured
  ASSERT_EQ(Stat(kStatCacheElements), 0);
  EXPECT_EQ(Hex(NextWrite(2000)), "");
  // The test's counts start here.
  channel_->Statistics(true);
}

void ScriptedBus::OpenWithUnit(const std::map<std::string, std::string>& settings,
                               const std::string& text, Address address) {
  Open(settings);
  unit_ = TakeUnit(text, address);
  ExpireUnitBlocks();
}

std::unique_ptr<hostcomm::Request> ScriptedBus::StatusUnit(int16_t unit) {
  auto status = channel_->Make(kCmdStatusUnit);
  status->dcb.unit = unit;
  channel_->Submit(*status);
  return status;
}

ScriptedBus::ReadAndWrite ScriptedBus::WriteInFlight(const Bytes& readReply) {
  ReadAndWrite r;
  r.read = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
  Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, readReply));
  r.write = channel_->Write(unit_, 12, 0, 0, kValue16, {0x05, 0x00}, 15, kFlagPeriodic);
  r.sequence = ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, {0x04, 0x05, 0x00, 0x00, 0x00});
  return r;
}

ScriptedBus::AckAndReply ScriptedBus::AckThenAnotherReply() {
  AckAndReply p{Reply(0, kUnit, 0, 0x8B, 12, 0, 0),
                Reply(0, kUnit, 1, 0x6B, 7, 3, 0, {0x04, 0x01, 0x00, 0, 0})};
  p.ack.sequence = NextControllerSequence();
  p.other.sequence = NextControllerSequence();
  return p;
}

}  // namespace bus
