#include "shared/sim_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "korvane_sim/packet.h"

namespace e2e {

std::string Describe(const Point& p) {
  return p.unit + " " + std::to_string(p.index) + "." + std::to_string(p.group) + "." +
         std::to_string(p.subIndex) + " flags " + std::to_string(p.flags);
}

std::string UnitJson(const std::string& address, int groups, double base) {
  auto n = [&](double v) { return std::to_string(v + base); };
  return "{\"address\": \"" + address + "\", \"groups\": " + std::to_string(groups) +
         ", \"points\": {\"1.*.0\": " + n(21.5) + ", \"1.*.1\": " + n(20.25) +
         ", \"1.*.2\": \"06:30\", \"1.*.3\": \"22:00\", \"1.*.4\": " + n(3.75) +
         ", \"1.*.5\": {\"value\": " + n(120) +
         ", \"encoding\": \"integer\"}, \"2.*.0\": true, \"2.*.1\": false, \"2.*.2\": true, "
         "\"2.*.3\": \"2024-05-01T12:30:00Z\", \"2.*.4\": \"2024-05-01T12:30:00Z\", "
         "\"3.*.0\": \"Circuit " +
         address + "\", \"3.*.1\": \"Roof\", \"12.*.0\": " + n(18.5) +
         ", \"12.*.1\": true, \"12.*.2\": false, \"128.*.0\": \"AHU " + address + "\"}}";
}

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

void SimBus::SetUp() {
  UseDatabaseDirectory(HostDatabaseDirectory());
  ASSERT_TRUE(Load(DriverPath())) << loadError();
}

void SimBus::TearDown() {
  hostcomm::SetPoll(0, nullptr);
  channel_.reset();
  line_.reset();
  sim_.reset();
  driver_.reset();
}

void SimBus::Start(const std::string& unitsJson, const std::string& faultsJson,
                   const std::map<std::string, std::string>& settings) {
  const std::string json =
      "{\"database\": \"" + SimulatorDatabasePath() +
      "\", \"seed\": 7, \"startTime\": \"2024-05-01T00:00:00Z\", \"units\": " + unitsJson +
      ", \"faults\": " + faultsJson + "}";
  sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
  line_ = std::make_unique<korvane_sim::LoopAdapter>(*sim_, "e2e");
  Set(settings);
  ASSERT_EQ(Open("e2e", 16), 0);
  hostcomm::SetPoll(10, [this] {
    line_->Pump();
    channel_->Poll();
  });
}

void SimBus::TakeUnits(const std::vector<std::string>& addresses) {
  std::vector<std::unique_ptr<hostcomm::Request>> inits;
  for (const std::string& a : addresses) inits.push_back(channel_->InitUnit(a));
  ASSERT_TRUE(RunUntil(
      [&] {
        for (auto& r : inits) {
          if (r->Busy()) return false;
        }
        return true;
      },
      20000));
  for (size_t i = 0; i < addresses.size(); ++i) {
    ASSERT_EQ(Result(*inits[i]), 0) << addresses[i];
    units_[addresses[i]] = inits[i]->dcb.unit;
  }
}

bool SimBus::RunUntil(const std::function<bool()>& done, uint32_t limitMs) {
  return hostcomm::RunUntil(done, limitMs, 10);
}

namespace {

uint8_t ValueType(Form form) {
  switch (form) {
    case Form::Integer:
    case Form::Float:
      return 2;
    case Form::OnOff:
      return 1;
    default:
      return 7;
  }
}

uint16_t DataSize(Form form) {
  switch (form) {
    case Form::Integer:
    case Form::Float:
    case Form::OnOff:
      return 4;
    default:
      return 16;
  }
}

std::string TextOf(const hostcomm::Request& r) {
  const char* text = reinterpret_cast<const char*>(r.data.data());
  return std::string(text, strnlen(text, r.data.size()));
}

}  // namespace

std::unique_ptr<hostcomm::Request> SimBus::Read(const Point& p) {
  EXPECT_EQ(units_.count(p.unit), 1u) << "unit not taken into use: " << p.unit;
  return channel_->Read(units_.at(p.unit), p.index, p.group, p.subIndex, ValueType(p.form), p.flags,
                        DataSize(p.form));
}

void SimBus::Complete(hostcomm::Request& r, uint32_t limitMs) {
  ASSERT_TRUE(RunUntil([&] { return !r.Busy(); }, limitMs));
  EXPECT_EQ(r.completions, 1);
  EXPECT_EQ(Result(r), 0);
}

korvane_sim::Address SimBus::AddressOf(const std::string& unit) const {
  return korvane_sim::ParseUnitAddress(unit)->address;
}

std::string SimBus::Expected(const Point& p) const {
  const auto value =
      sim_->Value(AddressOf(p.unit), korvane_sim::PointRef{p.index, p.group, p.subIndex});
  if (!value) return "(undefined)";
  const std::string& v = *value;
  switch (p.form) {
    case Form::Text:
      return v.size() >= 2 ? v.substr(1, v.size() - 2) : v;
    case Form::Date:
      return v.substr(0, 10);
    case Form::Clock:
      return v.substr(11, 5);
    default:
      return v;
  }
}

std::string SimBus::Got(const Point& p, const hostcomm::Request& r) {
  char text[32];
  switch (p.form) {
    case Form::Integer: {
      uint32_t v;
      std::memcpy(&v, r.data.data(), 4);
      return std::to_string(v);
    }
    case Form::Float: {
      float v;
      std::memcpy(&v, r.data.data(), 4);
      std::snprintf(text, sizeof text, "%.2f", v);
      return text;
    }
    case Form::OnOff: {
      uint16_t v;
      std::memcpy(&v, r.data.data(), 2);
      return v == 0xFFFF ? "on" : v == 0 ? "off" : "?" + std::to_string(v);
    }
    default:
      return TextOf(r);
  }
}

void SimBus::ReadAndCompare(const std::vector<Point>& points) {
  std::vector<std::unique_ptr<hostcomm::Request>> reads;
  for (const Point& p : points) reads.push_back(Read(p));
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(Describe(points[i]));
    Complete(*reads[i]);
    EXPECT_EQ(Got(points[i], *reads[i]), Expected(points[i]));
  }
}

void SimBus::ReadTwiceAndCompare(const std::vector<Point>& points, const std::string& unit) {
  ReadAndCompare(points);
  // The second round is served from the cache; the values still agree.
  ReadAndCompare(points);
  const StatisticsRecord s = channel_->Statistics();
  EXPECT_GT(Count(s, kStatScanListReads), 0);
  EXPECT_GT(Count(s, kStatCacheHits), 0);
  const auto* counters = sim_->Counters(AddressOf(unit));
  ASSERT_NE(counters, nullptr);
  EXPECT_GT(counters->requests.count(korvane_sim::command::kScanList), 0u);
  EXPECT_GT(counters->requests.count(korvane_sim::command::kReadOne), 0u);
  EXPECT_EQ(counters->undefinedReplies, 0u);
}

void SimBus::WriteAndReadBack(const WriteCase& c) {
  const Point& p = c.point;
  SCOPED_TRACE(Describe(p));
  // The value is cached first, so that the write is built from it.
  auto before = Read(p);
  Complete(*before);
  auto write = channel_->Write(units_.at(p.unit), p.index, p.group, p.subIndex, c.valueType,
                               c.value, c.bitCount, p.flags);
  Complete(*write);
  EXPECT_EQ(Expected(p), c.expected);
  auto after = Read(p);
  Complete(*after);
  EXPECT_EQ(Got(p, *after), c.expected);
}

void SimBus::AlarmEventRereadsItsPoint() {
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

uint64_t SimBus::ExpectStatisticsAgree(const StatisticsRecord& s,
                                       const std::vector<std::string>& units) {
  uint64_t requests = 0;
  uint64_t alarms = 0;
  uint64_t packetsSent = 0;
  uint64_t acksReceived = 0;
  for (const std::string& u : units) {
    const auto* c = sim_->Counters(AddressOf(u));
    EXPECT_NE(c, nullptr) << u;
    if (c == nullptr) continue;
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
  EXPECT_EQ(Count(s, kStatResentPackets), 0);
  EXPECT_EQ(Count(s, kStatOutstandingDcbs), 0);
  EXPECT_EQ(sim_->line().badChecksum, 0u);
  return alarms;
}

}  // namespace e2e
