// The end-to-end session through korvane.dll under Windows: the driver loaded
// with LoadLibrary by the host stand-in, on a loop port with the controller
// simulator at its far end, in virtual time. Open, units, reads singly and in
// scan lists, writes read back, an alarm event, statistics, stop, close and
// unload. The process runs in a time zone away from UTC, so that times that
// the driver composes in local time instead of UTC come out wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvane_sim/loop_adapter.h"
#include "korvane_sim/packet.h"
#include "korvane_sim/simulator.h"
#include "windows_fixture.h"

namespace windows_test {
namespace {

constexpr uint8_t kWholeBlock = 1;
constexpr uint8_t kScanList = 2;
constexpr uint8_t kPeriodic = 4;
constexpr uint32_t kLimitMs = 20000;

// How the host reads a point, and how its value compares with the
// simulator's engineering form.
enum class Form {
  Number,   // value type 7 of a text format 3 point: "21.50", "06:30"
  Integer,  // value type 2 of an unsigned field
  Float,    // value type 2 of a fixed-point field
  OnOff,    // value type 1: 0xFFFF or 0
  Text,     // value type 7 of a plain text
  Date,     // value type 7 of text format 1
  Clock,    // value type 7 of text format 2
};

struct Point {
  std::string unit;  // "1:5"
  uint8_t index;
  uint8_t group;
  uint8_t subIndex;
  uint8_t flags;
  Form form;
};

std::string Describe(const Point& p) {
  return p.unit + " " + std::to_string(p.index) + "." + std::to_string(p.group) + "." +
         std::to_string(p.subIndex) + " flags " + std::to_string(p.flags);
}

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

uint16_t DataSize(Form form) { return ValueType(form) == 7 ? 16 : 4; }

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

class BusScenario : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    _putenv_s("TZ", "EST5EDT");
    _tzset();
    ASSERT_TRUE(AwayFromUtc()) << "the time zone of the test did not take effect";

    const std::string database = SampleDatabase();
    hostcomm::SetProfile("KORVANE", "ScanListDeleteAtShutDown", "1");
    std::string error;
    driver_ = hostcomm::DriverLibrary::Load(hostcomm::DefaultDriverPath(), &error);
    ASSERT_NE(driver_, nullptr) << error;

    std::string json = "{\"database\": \"" + database +
                       "\", \"seed\": 7, \"startTime\": \"2024-05-01T00:00:00Z\", \"units\": [" +
                       UnitJson("1:5", 2, 0) + ", " + UnitJson("2:3", 1, 2) + "]}";
    for (char& c : json) {
      if (c == '\\') c = '/';
    }
    sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
    line_ = std::make_unique<korvane_sim::LoopAdapter>(*sim_, "bus");
    channel_ = std::make_unique<hostcomm::Channel>(*driver_, "loop:bus", 16);
    ASSERT_EQ(channel_->openResult(), 0);
    ASSERT_EQ(channel_->Start(), 0);
    hostcomm::SetPoll(10, [this] {
      line_->Pump();
      channel_->Poll();
    });

    std::vector<std::unique_ptr<hostcomm::Request>> inits;
    for (const char* a : {"1:5", "2:3"}) inits.push_back(channel_->InitUnit(a));
    ASSERT_TRUE(hostcomm::RunUntil(
        [&] {
          for (auto& r : inits) {
            if (r->Busy()) return false;
          }
          return true;
        },
        kLimitMs));
    for (size_t i = 0; i < inits.size(); ++i) {
      ASSERT_EQ(V(inits[i]->dcb.result), 0) << i;
      units_[i == 0 ? "1:5" : "2:3"] = inits[i]->dcb.unit;
    }
  }

  void TearDown() override {
    hostcomm::SetPoll(0, nullptr);
    channel_.reset();
    line_.reset();
    sim_.reset();
    driver_.reset();
    _putenv_s("TZ", "");
    _tzset();
    WindowsTest::TearDown();
  }

  // Noon of 15 January 2024 composed as local time and as UTC.
  static bool AwayFromUtc() {
    std::tm local{};
    local.tm_year = 124;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    std::tm utc = local;
    utc.tm_isdst = 0;
    return std::mktime(&local) - _mkgmtime(&utc) == 5 * 3600;
  }

  std::unique_ptr<hostcomm::Request> Read(const Point& p) {
    return channel_->Read(units_.at(p.unit), p.index, p.group, p.subIndex, ValueType(p.form),
                          p.flags, DataSize(p.form));
  }
  // Waits for the request's completion and checks that it succeeded.
  static void Complete(hostcomm::Request& r) {
    ASSERT_TRUE(hostcomm::RunUntil([&] { return !r.Busy(); }, kLimitMs));
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(V(r.dcb.result), 0);
  }
  void ReadAndCompare(const std::vector<Point>& points) {
    std::vector<std::unique_ptr<hostcomm::Request>> reads;
    for (const Point& p : points) reads.push_back(Read(p));
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(Describe(points[i]));
      Complete(*reads[i]);
      EXPECT_EQ(Got(points[i], *reads[i]), Expected(points[i]));
    }
  }

  korvane_sim::Address AddressOf(const std::string& unit) const {
    return korvane_sim::ParseUnitAddress(unit)->address;
  }
  korvane_sim::SimTime Now() const { return korvane_sim::SimTime(hostcomm::Now()); }

  // The simulator's value, in the form the host reads it.
  std::string Expected(const Point& p) const {
    const auto value = sim_->Value(AddressOf(p.unit), {p.index, p.group, p.subIndex});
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

  static std::string Got(const Point& p, const hostcomm::Request& r) {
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
      default: {
        const char* t = reinterpret_cast<const char*>(r.data.data());
        return std::string(t, strnlen(t, r.data.size()));
      }
    }
  }

  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::unique_ptr<korvane_sim::Simulator> sim_;
  std::unique_ptr<korvane_sim::LoopAdapter> line_;
  std::unique_ptr<hostcomm::Channel> channel_;
  std::map<std::string, int16_t> units_;
};

TEST_F(BusScenario, UnitsAreTakenIntoUse) {
  for (const auto& [address, number] : units_) {
    SCOPED_TRACE(address);
    const UnitRecord& u = channel_->Units()[number];
    EXPECT_NE(V(u.flags) & kUnitInUse, 0u);
    const auto a = AddressOf(address);
    EXPECT_EQ(V(u.network), a.network);
    EXPECT_EQ(V(u.node), a.node);
    EXPECT_EQ(sim_->Counters(a)->requests.count(korvane_sim::command::kReadUnitBlock), 1u);
  }
}

TEST_F(BusScenario, PointsReadSinglyInScanListsAndAsBlocksAsTheSimulatorHoldsThem) {
  const std::vector<Point> points = {
      {"1:5", 1, 0, 0, 0, Form::Number},          {"1:5", 1, 1, 1, kScanList, Form::Number},
      {"1:5", 1, 0, 2, kScanList, Form::Number},  {"1:5", 1, 0, 4, kWholeBlock, Form::Float},
      {"1:5", 1, 0, 5, kScanList, Form::Integer}, {"1:5", 2, 0, 0, 0, Form::OnOff},
      {"1:5", 2, 1, 1, kScanList, Form::OnOff},   {"1:5", 2, 0, 3, 0, Form::Date},
      {"1:5", 2, 1, 4, kScanList, Form::Clock},   {"1:5", 3, 0, 0, kScanList, Form::Text},
      {"1:5", 12, 0, 0, kScanList, Form::Float},  {"2:3", 1, 0, 1, 0, Form::Number},
      {"2:3", 3, 0, 1, kScanList, Form::Text},    {"2:3", 12, 0, 1, kWholeBlock, Form::OnOff},
  };
  ReadAndCompare(points);
  // The second round is served from the cache and still agrees.
  ReadAndCompare(points);
  const StatisticsRecord s = channel_->Statistics();
  EXPECT_GT(V(s.counters[kStatScanListReads]), 0);
  EXPECT_GT(V(s.counters[kStatCacheHits]), 0);
  const auto* unit = sim_->Counters(AddressOf("1:5"));
  EXPECT_GT(unit->requests.count(korvane_sim::command::kScanList), 0u);
  EXPECT_GT(unit->requests.count(korvane_sim::command::kReadOne), 0u);
  EXPECT_EQ(unit->undefinedReplies, 0u);
}

struct WriteCase {
  Point point;  // how the host reads it back
  uint8_t valueType;
  std::vector<uint8_t> value;
  int16_t bitCount;
  std::string expected;  // in the point's form
};

TEST_F(BusScenario, WritesReachTheUnitAndReadBackWithTimesInUtc) {
  const WriteCase cases[] = {
      {{"1:5", 1, 0, 0, 0, Form::Number}, 2, FloatBytes(23.0f), 31, "23.00"},
      {{"1:5", 1, 1, 3, 0, Form::Number}, 1, {90, 0}, 15, "01:30"},
      {{"1:5", 3, 0, 0, kScanList, Form::Text}, 7, TextBytes("Hello", 16), 127, "Hello"},
      {{"1:5", 2, 0, 3, 0, Form::Date}, 7, TextBytes("2024-06-15", 11), 87, "2024-06-15"},
      {{"1:5", 2, 1, 4, kScanList, Form::Clock}, 7, TextBytes("08:15", 6), 47, "08:15"},
      {{"2:3", 2, 0, 4, 0, Form::Clock}, 7, TextBytes("23:45", 6), 47, "23:45"},
  };
  for (const WriteCase& c : cases) {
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
  EXPECT_EQ(sim_->Counters(AddressOf("1:5"))->writesApplied, 5u);
  EXPECT_EQ(sim_->Counters(AddressOf("2:3"))->writesApplied, 1u);
}

TEST_F(BusScenario, AlarmEventMakesItsPointBeReadAgain) {
  const Point watched{"1:5", 1, 0, 1, kPeriodic, Form::Number};
  const Point other{"1:5", 1, 0, 0, kPeriodic, Form::Number};
  auto first = Read(watched);
  auto firstOther = Read(other);
  Complete(*first);
  Complete(*firstOther);
  EXPECT_EQ(Got(watched, *first), "20.25");
  // Changed without an event, the values stay as cached.
  const auto unit = AddressOf("1:5");
  ASSERT_EQ(sim_->Set(unit, {1, 0, 1}, "24.5", Now()), "");
  ASSERT_EQ(sim_->Set(unit, {1, 0, 0}, "30", Now()), "");
  hostcomm::Advance(5000);
  auto stale = Read(watched);
  Complete(*stale);
  EXPECT_EQ(Got(watched, *stale), "20.25");
  // The event names one of them: that one is read again.
  ASSERT_TRUE(sim_->RaiseAlarm(unit, {{1, 0, 1}}, Now()));
  hostcomm::Advance(3000);
  auto fresh = Read(watched);
  auto otherAgain = Read(other);
  Complete(*fresh);
  Complete(*otherAgain);
  EXPECT_EQ(Got(watched, *fresh), "24.50");
  EXPECT_EQ(Got(other, *otherAgain), "21.50");
  EXPECT_EQ(V(channel_->Statistics().counters[kStatAlarmEvents]), 1);
  EXPECT_EQ(sim_->Counters(unit)->alarmsAcknowledged, 1u);
}

TEST_F(BusScenario, StatisticsAgreeWithTheSimulatorAndResetOnRequest) {
  ReadAndCompare({{"1:5", 1, 0, 0, kScanList, Form::Number},
                  {"1:5", 1, 1, 2, kScanList, Form::Number},
                  {"2:3", 2, 0, 0, 0, Form::OnOff}});
  ASSERT_TRUE(sim_->RaiseAlarm(AddressOf("2:3"), {{2, 0, 0}}, Now()));
  hostcomm::Advance(10000);
  const StatisticsRecord s = channel_->Statistics(true);
  uint64_t requests = 0;
  uint64_t packetsSent = 0;
  uint64_t acksReceived = 0;
  for (const char* u : {"1:5", "2:3"}) {
    const auto* c = sim_->Counters(AddressOf(u));
    for (const auto& [command, n] : c->requests) requests += n;
    packetsSent += c->packetsSent;
    acksReceived += c->linkAcksReceived;
  }
  EXPECT_EQ(static_cast<uint64_t>(V(s.counters[kStatSentPackets])), requests);
  EXPECT_EQ(static_cast<uint64_t>(V(s.counters[kStatPacketsReceived])), sim_->line().framesOut);
  EXPECT_EQ(acksReceived, packetsSent);
  EXPECT_EQ(V(s.counters[kStatAlarmEvents]), 1);
  EXPECT_EQ(V(s.counters[kStatResentPackets]), 0);
  EXPECT_EQ(V(s.counters[kStatOutstandingDcbs]), 0);
  EXPECT_EQ(sim_->line().badChecksum, 0u);
  // Asked with a reset, the channel's counters start again from 0.
  const StatisticsRecord after = channel_->Statistics();
  EXPECT_EQ(V(after.counters[kStatSentPackets]), 0);
  EXPECT_EQ(V(after.counters[kStatAlarmEvents]), 0);
}

TEST_F(BusScenario, StopAndClose) {
  const auto unit = AddressOf("2:3");
  auto stop = channel_->Make(kCmdStopUnit, 0);
  stop->dcb.unit = units_.at("2:3");
  channel_->Submit(*stop);
  EXPECT_EQ(stop->completions, 1);
  EXPECT_EQ(V(stop->dcb.result), 0);
  EXPECT_EQ(sim_->Counters(unit)->scanListDeletes, 1u);
  EXPECT_EQ(hostcomm::Sleeps(), (std::vector<uint32_t>{1500}));
  EXPECT_EQ(V(channel_->Units()[units_.at("2:3")].flags) & kUnitInUse, 0u);

  const int16_t slot = channel_->slot();
  channel_->Close();
  hostcomm::Request late(kCmdRead, slot, 4);
  driver_->Call(&late.dcb);
  EXPECT_EQ(V(late.dcb.result), 18);
  EXPECT_EQ(late.completions, 1);
}

TEST_F(BusScenario, UnloadedWithAnOpenChannelTheDriverIsCalledNoMore) {
  // A host that forgets its channel without closing it; the channel's block
  // is never touched again.
  hostcomm::SetPoll(10, [this] { line_->Pump(); });
  (void)channel_.release();
  driver_.reset();
  EXPECT_FALSE(ModuleLoaded("korvane.dll"));
  // The channel's timers pointed into the library: they are gone with it.
  const uint64_t framesIn = sim_->line().framesIn;
  hostcomm::Advance(30000);
  EXPECT_EQ(sim_->line().framesIn, framesIn);
}

}  // namespace
}  // namespace windows_test
