// The driver against the controller simulator: units taken into use, points
// of every data type read singly, in scan lists and as whole blocks, writes
// of every value type, alarm events, and the statistics of both ends.
#include <cstring>
#include <vector>

#include "sim_bus.h"

namespace e2e {
namespace {

// The values of one unit; base shifts them so that no two units agree.
std::string UnitJson(const std::string& address, int groups, double base) {
  auto n = [&](double v) { return std::to_string(v + base); };
  return "{\"address\": \"" + address + "\", \"groups\": " + std::to_string(groups) +
         ", \"points\": {"
         "\"1.*.0\": " +
         n(21.5) + ", \"1.*.1\": " + n(20.25) +
         ", \"1.*.2\": \"06:30\", "
         "\"1.*.3\": \"22:00\", \"1.*.4\": " +
         n(3.75) +
         ", "
         "\"1.*.5\": {\"value\": " +
         n(120) +
         ", \"encoding\": \"integer\"}, "
         "\"2.*.0\": true, \"2.*.1\": false, \"2.*.2\": true, "
         "\"2.*.3\": \"2024-05-01T12:30:00Z\", \"2.*.4\": \"2024-05-01T12:30:00Z\", "
         "\"3.*.0\": \"Circuit " +
         address +
         "\", \"3.*.1\": \"Roof\", "
         "\"12.*.0\": " +
         n(18.5) +
         ", \"12.*.1\": true, \"12.*.2\": false, "
         "\"128.*.0\": \"AHU " +
         address + "\"}}";
}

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
  // Reads every point and checks the values against the simulator's.
  void ReadAndCompare(const std::vector<Point>& points) {
    std::vector<std::unique_ptr<hostcomm::Request>> reads;
    for (const Point& p : points) reads.push_back(Read(p));
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(Describe(points[i]));
      Complete(*reads[i]);
      EXPECT_EQ(Got(points[i], *reads[i]), Expected(points[i]));
    }
  }
};

TEST_F(BusSession, PointsOfEveryKindReadAsTheSimulatorHoldsThem) {
  StartThreeUnits();
  const std::vector<Point> points = AllPoints();
  ReadAndCompare(points);
  // A second round is served from the cache; the values still agree.
  ReadAndCompare(points);
  const StatisticsRecord s = channel_->Statistics();
  EXPECT_GT(Count(s, kStatScanListReads), 0);
  EXPECT_GT(Count(s, kStatCacheHits), 0);
  const auto* counters = sim_->Counters(AddressOf("1:5"));
  ASSERT_NE(counters, nullptr);
  EXPECT_GT(counters->requests.count(0x74), 0u);
  EXPECT_GT(counters->requests.count(0x6B), 0u);
  EXPECT_EQ(counters->undefinedReplies, 0u);
  EXPECT_EQ(sim_->Counters(AddressOf("1:6g"))->variantMismatches, 0u);
}

struct WriteCase {
  Point point;  // how the host reads it back
  uint8_t valueType;
  std::vector<uint8_t> value;
  int16_t bitCount;
  std::string expected;  // in the point's form
};

std::vector<uint8_t> FloatBytes(float f) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

std::vector<uint8_t> TextBytes(const std::string& text, size_t size) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), text.data(), std::min(text.size(), size));
  return b;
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
      // The fixed-point encoding truncates its fraction steps: 12.5 becomes
      // 12 + 15/32, which reads back as 12.47 at either end.
      {{"1:6g", 12, 0, 0, kScanList, Form::Float}, 2, FloatBytes(12.5f), 31, "12.47"},
      {{"1:6g", 1, 1, 2, kWholeBlock, Form::Number}, 7, TextBytes("09:10", 6), 47, "09:10"},
      {{"2:3", 1, 0, 4, kWholeBlock, Form::Float}, 2, FloatBytes(-1.5f), 31, "-1.47"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(Describe(c.point));
    // The value is cached first, so that the write is built from it.
    auto before = Read(c.point);
    Complete(*before);
    const Point& p = c.point;
    auto write = channel_->Write(units_[p.unit], p.index, p.group, p.subIndex, c.valueType, c.value,
                                 c.bitCount, p.flags);
    Complete(*write);
    EXPECT_EQ(Expected(p), c.expected);
    auto after = Read(p);
    Complete(*after);
    EXPECT_EQ(Got(p, *after), c.expected);
  }
  EXPECT_EQ(sim_->Counters(AddressOf("1:5"))->writesApplied, 9u);
}

TEST_F(BusSession, AlarmEventMakesItsPointsBeReadAgain) {
  StartThreeUnits();
  const Point watched{"1:5", 1, 0, 1, kPeriodic, Form::Number};
  const Point other{"1:5", 1, 0, 0, kPeriodic, Form::Number};
  auto first = Read(watched);
  auto firstOther = Read(other);
  Complete(*first);
  Complete(*firstOther);
  EXPECT_EQ(Got(watched, *first), "20.25");
  // The unit's values change without an event: the cache keeps the old ones.
  const auto unit = AddressOf("1:5");
  ASSERT_EQ(sim_->Set(unit, {1, 0, 1}, "24.5", Now()), "");
  ASSERT_EQ(sim_->Set(unit, {1, 0, 0}, "30", Now()), "");
  hostcomm::Advance(5000);
  auto stale = Read(watched);
  Complete(*stale);
  EXPECT_EQ(Got(watched, *stale), "20.25");
  // The event names one of them; that one is read again.
  ASSERT_TRUE(sim_->RaiseAlarm(unit, {{1, 0, 1}}, Now()));
  hostcomm::Advance(3000);
  auto fresh = Read(watched);
  auto otherAgain = Read(other);
  Complete(*fresh);
  Complete(*otherAgain);
  EXPECT_EQ(Got(watched, *fresh), "24.50");
  EXPECT_EQ(Got(other, *otherAgain), "21.50");
  EXPECT_EQ(Count(channel_->Statistics(), kStatAlarmEvents), 1);
  EXPECT_EQ(sim_->Counters(unit)->alarmsAcknowledged, 1u);
}

TEST_F(BusSession, DriverStatisticsAgreeWithTheSimulatorsCounters) {
  StartThreeUnits();
  ReadAndCompare(AllPoints());
  ASSERT_TRUE(sim_->RaiseAlarm(AddressOf("1:6g"), {{1, 0, 0}}, Now()));
  hostcomm::Advance(10000);
  const StatisticsRecord s = channel_->Statistics();
  uint64_t requests = 0;
  uint64_t alarms = 0;
  uint64_t packetsSent = 0;
  uint64_t acksReceived = 0;
  for (const char* u : {"1:5", "1:6g", "2:3"}) {
    const auto* c = sim_->Counters(AddressOf(u));
    ASSERT_NE(c, nullptr);
    for (const auto& [command, n] : c->requests) requests += n;
    alarms += c->alarmsSent;
    packetsSent += c->packetsSent;
    acksReceived += c->linkAcksReceived;
  }
  // Every data packet the driver counted reached a unit, and every frame a
  // unit sent was received; the driver acknowledged every data packet.
  EXPECT_EQ(static_cast<uint64_t>(Count(s, kStatSentPackets)), requests);
  EXPECT_EQ(static_cast<uint64_t>(Count(s, kStatPacketsReceived)), sim_->line().framesOut);
  EXPECT_EQ(acksReceived, packetsSent);
  EXPECT_EQ(static_cast<uint64_t>(Count(s, kStatAlarmEvents)), alarms);
  EXPECT_EQ(alarms, 1u);
  EXPECT_EQ(Count(s, kStatResentPackets), 0);
  EXPECT_EQ(Count(s, kStatOutstandingDcbs), 0);
  EXPECT_EQ(sim_->line().badChecksum, 0u);
}

}  // namespace
}  // namespace e2e
