// The driver against the controller simulator: units taken into use, points
// of every data type read singly, in scan lists and as whole blocks, writes
// of every value type, alarm events, and the statistics of both ends.
#include <vector>

#include "hostcomm/requests.h"
#include "korvane_sim/frame_codec.h"
#include "shared/sim_bus.h"

namespace e2e {
namespace {

std::string ThreeUnits() {
  return "[" + UnitJson("1:5", 2, 0) + ", " + UnitJson("1:6g", 2, 1) + ", " +
         UnitJson("2:3", 1, 2) + "]";
}

// Points of every data type, singly, in scan lists and as whole blocks.
std::vector<Point> PointsOf(const std::string& unit, bool twoGroups) {
  const uint8_t g1 = twoGroups ? 1 : 0;
  return {
      {unit, 1, 0, 0, 0, Form::Number},
      {unit, 1, g1, 1, kScanList, Form::Number},
      {unit, 1, 0, 2, kScanList, Form::Number},
      {unit, 1, g1, 3, 0, Form::Number},
      {unit, 1, 0, 4, kWholeBlock, Form::Float},
      {unit, 1, 0, 5, kScanList, Form::Integer},
      {unit, 2, 0, 0, 0, Form::OnOff},
      {unit, 2, g1, 1, kScanList, Form::OnOff},
      {unit, 2, 0, 2, kWholeBlock, Form::OnOff},
      {unit, 2, 0, 3, 0, Form::Date},
      {unit, 2, g1, 4, kScanList, Form::Clock},
      {unit, 3, 0, 0, kScanList, Form::Text},
      {unit, 3, g1, 1, 0, Form::Text},
      {unit, 12, 0, 0, kScanList, Form::Float},
      {unit, 12, g1, 1, kWholeBlock, Form::OnOff},
      {unit, 12, 0, 2, 0, Form::OnOff},
      {unit, 1, 0, 0, kWholeBlock, Form::Number},
      {unit, 1, 0, 2, kWholeBlock, Form::Number},
  };
}

std::vector<Point> AllPoints() {
  std::vector<Point> all;
  for (auto [unit, two] : {std::pair{"1:5", true}, {"1:6g", true}, {"2:3", false}}) {
    for (const Point& p : PointsOf(unit, two)) all.push_back(p);
  }
  return all;
}

class BusSession : public SimBus {
 protected:
  void StartThreeUnits(const std::map<std::string, std::string>& settings = {}) {
    Start(ThreeUnits(), "[]", settings);
    TakeUnits({"1:5", "1:6g", "2:3"});
  }
};

TEST_F(BusSession, PointsOfEveryKindReadAsTheSimulatorHoldsThem) {
  StartThreeUnits();
  ReadTwiceAndCompare(AllPoints(), "1:5");
  EXPECT_EQ(sim_->Counters(AddressOf("1:6g"))->variantMismatches, 0u);
}

TEST_F(BusSession, WritesOfEveryValueTypeReachTheUnitAndReadBack) {
  StartThreeUnits();
  const WriteCase cases[] = {
      {{"1:5", 1, 0, 0, 0, Form::Number}, 2, FloatBytes(23.0f), 31, "23.00"},
      {{"1:5", 1, 0, 2, kScanList, Form::Number}, 7, TextBytes("07:45", 6), 47, "07:45"},
      {{"1:5", 1, 1, 3, 0, Form::Number}, 1, {90, 0}, 15, "01:30"},
      {{"1:5", 1, 0, 5, kScanList, Form::Integer}, 2, {0x2C, 0x01, 0, 0}, 31, "300"},
      {{"1:5", 2, 1, 1, kScanList, Form::OnOff}, 0, {1, 0}, 15, "on"},
      {{"1:5", 2, 0, 0, 0, Form::OnOff}, 0, {0, 1}, 15, "off"},
      {{"1:5", 3, 0, 0, kScanList, Form::Text}, 7, TextBytes("Hello", 16), 127, "Hello"},
      {{"1:5", 2, 0, 3, 0, Form::Date}, 7, TextBytes("2024-06-15", 11), 87, "2024-06-15"},
      {{"1:5", 2, 1, 4, kScanList, Form::Clock}, 7, TextBytes("08:15", 6), 47, "08:15"},
      // The fixed-point encoding takes the nearest fraction step: 12.5
      // becomes 12 + 16/32, which reads back as 12.50 at either end.
      {{"1:6g", 12, 0, 0, kScanList, Form::Float}, 2, FloatBytes(12.5f), 31, "12.50"},
      {{"1:6g", 1, 1, 2, kWholeBlock, Form::Number}, 7, TextBytes("09:10", 6), 47, "09:10"},
      {{"2:3", 1, 0, 4, kWholeBlock, Form::Float}, 2, FloatBytes(-1.5f), 31, "-1.50"},
  };
  for (const WriteCase& c : cases) WriteAndReadBack(c);
  EXPECT_EQ(sim_->Counters(AddressOf("1:5"))->writesApplied, 9u);
}

TEST_F(BusSession, AWriteThatCannotCarryItsValueLeavesTheUnitsValueAlone) {
  Start("[" + UnitJson("1:5", 1, 0) + "]");
  TakeUnits({"1:5"});
  const Point integer{"1:5", 1, 0, 5, 0, Form::Integer};
  const Point date{"1:5", 2, 0, 3, 0, Form::Date};
  // The last second of a day: a date of 1969-12-31 written into it is -1.
  ASSERT_EQ(sim_->Set(AddressOf("1:5"), {2, 0, 3}, "2024-06-15T23:59:59Z", Now()), "");
  struct Case {
    const char* name;
    Point point;
    uint8_t valueType;
    hostcomm::Bytes area;
    uint16_t dataLength;
    int16_t bitCount;
    int32_t result;
    std::string expected;  // "": the value the unit held before
  };
  const Case cases[] = {
      {"one byte of a 32-bit value", integer, 2, {0x34}, 1, 31, 36, ""},
      {"no data area", integer, 2, {}, 0, 31, 36, ""},
      {"bitCount 2047", integer, 2, hostcomm::Bytes(256, 0x34), 256, 2047, 36, ""},
      {"bitCount -1", integer, 2, {0x34, 0x12, 0, 0}, 4, -1, 36, ""},
      {"a stated area of 40000 bytes", integer, 2, {0x34, 0x12, 0, 0}, 40000, 31, 0, "4660"},
      {"a date before 1970", date, 7, TextBytes("1969-12-31", 11), 11, 87, 0, "1969-12-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point& p = c.point;
    auto before = Read(p);
    Complete(*before);
    const std::string held = Expected(p);
    EXPECT_EQ(Got(p, *before), held);
    auto write = hostcomm::requests::Write(channel_->slot(),
                                           {units_.at(p.unit), p.index, p.group, p.subIndex},
                                           c.valueType, c.area, c.bitCount, p.flags);
    write->dcb.dataLength = c.dataLength;
    channel_->Submit(*write);
    ASSERT_TRUE(RunUntil([&] { return !write->Busy(); }, 10000));
    EXPECT_EQ(Result(*write), c.result);
    const std::string want = c.expected.empty() ? held : c.expected;
    EXPECT_EQ(Expected(p), want);
    auto after = Read(p);
    Complete(*after);
    EXPECT_EQ(Got(p, *after), want);
  }
  EXPECT_EQ(sim_->Counters(AddressOf("1:5"))->writesApplied, 2u);
}

TEST_F(BusSession, AlarmEventMakesItsPointsBeReadAgain) {
  StartThreeUnits();
  AlarmEventRereadsItsPoint();
}

TEST_F(BusSession, DriverStatisticsAgreeWithTheSimulatorsCounters) {
  StartThreeUnits();
  ReadAndCompare(AllPoints());
  ASSERT_TRUE(sim_->RaiseAlarm(AddressOf("1:6g"), {{1, 0, 0}}, Now()));
  hostcomm::Advance(10000);
  const StatisticsRecord s = channel_->Statistics();
  EXPECT_EQ(ExpectStatisticsAgree(s, {"1:5", "1:6g", "2:3"}), 1u);
}

// The commands of the data packets in one chunk of bytes.
std::vector<uint8_t> DataCommands(const std::vector<uint8_t>& chunk) {
  std::vector<uint8_t> commands;
  korvane_sim::FrameDecoder decoder;
  for (const auto& frame : decoder.Feed(chunk)) {
    if (frame.status != korvane_sim::ReceivedFrame::Status::Good) continue;
    const auto body = korvane_sim::ParseBody(frame.body);
    if (const auto* packet = std::get_if<korvane_sim::Packet>(&body)) {
      commands.push_back(packet->command);
    }
  }
  return commands;
}

// A unit raises an alarm event as soon as it has answered a request, so that
// the driver reads the reply and the event in one PortRead.
class ReplyAndEventInOneRead : public BusSession {
 protected:
  void TearDown() override {
    hostcomm::SetPortTap(nullptr);
    BusSession::TearDown();
  }
  uint64_t RequestsOf(korvane_sim::Address unit) const {
    uint64_t n = 0;
    for (const auto& [command, count] : sim_->Counters(unit)->requests) n += count;
    return n;
  }
  // From now on, the first request the unit answers is followed by an event
  // naming point, injected behind the reply before the driver reads it.
  void RaiseBehindTheNextReply(korvane_sim::Address unit, korvane_sim::PointRef point) {
    const uint64_t before = RequestsOf(unit);
    hostcomm::SetPortTap([this](bool written, const uint8_t* bytes, size_t count) {
      if (!written && raised_ && run_.empty()) run_.assign(bytes, bytes + count);
    });
    hostcomm::SetPoll(10, [this, unit, point, before] {
      line_->Pump();
      if (!raised_ && RequestsOf(unit) > before) {
        raised_ = sim_->RaiseAlarm(unit, {point}, Now());
        line_->Pump();
      }
      channel_->Poll();
    });
  }
  bool raised_ = false;
  std::vector<uint8_t> run_;  // the first read after the event was raised
};

TEST_F(ReplyAndEventInOneRead, TheReplyStillAnswersAndNothingIsResent) {
  Start("[" + UnitJson("1:5", 2, 0) + "]");
  TakeUnits({"1:5"});
  const auto unit = AddressOf("1:5");
  const Point asked{"1:5", 1, 0, 1, kScanList, Form::Number};
  const Point next{"1:5", 3, 1, 1, 0, Form::Text};
  RaiseBehindTheNextReply(unit, {1, 0, 0});
  auto first = Read(asked);
  auto second = Read(next);
  // A request takes a few tens of milliseconds on this line: both are
  // answered by the second pass of the cache timer, far inside a time-out.
  Complete(*first, 2000);
  Complete(*second, 2000);
  EXPECT_EQ(Got(asked, *first), "20.25");
  EXPECT_EQ(Got(next, *second), "Roof");
  ASSERT_TRUE(raised_);
  EXPECT_EQ(DataCommands(run_),
            (std::vector<uint8_t>{korvane_sim::command::kScanList, korvane_sim::command::kAlarm}));
  hostcomm::Advance(20000);
  const auto& c = *sim_->Counters(unit);
  EXPECT_EQ(c.alarmsAcknowledged, 1u);
  EXPECT_EQ(c.alarmAcksUnmatched, 0u);
  EXPECT_EQ(c.alarmsResent, 0u);
  EXPECT_EQ(Count(channel_->Statistics(), kStatResentPackets), 0);
}

}  // namespace
}  // namespace e2e
