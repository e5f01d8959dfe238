// The end-to-end session through korvane.dll under Windows: the driver loaded
// with LoadLibrary by the host stand-in, on a loop port with the controller
// simulator at its far end, in virtual time. Open, units, reads singly and in
// scan lists, writes read back, an alarm event, statistics, stop, close and
// unload. The process runs in a time zone away from UTC, so that times that
// the driver composes in local time instead of UTC come out wrong.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "korvane_sim/packet.h"
#include "shared/sim_bus.h"
#include "windows_fixture.h"

namespace windows_test {
namespace {

using namespace e2e;

class BusScenario : public SimBus {
 protected:
  void SetUp() override {
    _putenv_s("TZ", "EST5EDT");
    _tzset();
    ASSERT_TRUE(AwayFromUtc()) << "the time zone of the test did not take effect";
    SimBus::SetUp();
    if (HasFatalFailure()) return;
    Start("[" + UnitJson("1:5", 2, 0) + ", " + UnitJson("2:3", 1, 2) + "]", "[]",
          {{"ScanListDeleteAtShutDown", "1"}});
    if (HasFatalFailure()) return;
    TakeUnits({"1:5", "2:3"});
  }

  void TearDown() override {
    SimBus::TearDown();
    hostcomm::Reset();
    hostcomm::SetLogSink(nullptr);
    _putenv_s("TZ", "");
    _tzset();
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
  ReadTwiceAndCompare(points, "1:5");
}

TEST_F(BusScenario, WritesReachTheUnitAndReadBackWithTimesInUtc) {
  const WriteCase cases[] = {
      {{"1:5", 1, 0, 0, 0, Form::Number}, 2, FloatBytes(23.0f), 31, "23.00"},
      {{"1:5", 1, 1, 3, 0, Form::Number}, 1, {90, 0}, 15, "01:30"},
      {{"1:5", 3, 0, 0, kScanList, Form::Text}, 7, TextBytes("Hello", 16), 127, "Hello"},
      {{"1:5", 2, 0, 3, 0, Form::Date}, 7, TextBytes("2024-06-15", 11), 87, "2024-06-15"},
      {{"1:5", 2, 1, 4, kScanList, Form::Clock}, 7, TextBytes("08:15", 6), 47, "08:15"},
      {{"2:3", 2, 0, 4, 0, Form::Clock}, 7, TextBytes("23:45", 6), 47, "23:45"},
  };
  for (const WriteCase& c : cases) WriteAndReadBack(c);
  EXPECT_EQ(sim_->Counters(AddressOf("1:5"))->writesApplied, 5u);
  EXPECT_EQ(sim_->Counters(AddressOf("2:3"))->writesApplied, 1u);
}

TEST_F(BusScenario, AlarmEventMakesItsPointBeReadAgain) { AlarmEventRereadsItsPoint(); }

TEST_F(BusScenario, StatisticsAgreeWithTheSimulatorAndResetOnRequest) {
  ReadAndCompare({{"1:5", 1, 0, 0, kScanList, Form::Number},
                  {"1:5", 1, 1, 2, kScanList, Form::Number},
                  {"2:3", 2, 0, 0, 0, Form::OnOff}});
  ASSERT_TRUE(sim_->RaiseAlarm(AddressOf("2:3"), {{2, 0, 0}}, Now()));
  hostcomm::Advance(10000);
  const StatisticsRecord s = channel_->Statistics(true);
  ExpectStatisticsAgree(s, {"1:5", "2:3"});
  EXPECT_EQ(Count(s, kStatAlarmEvents), 1);
  // Asked with a reset, the channel's counters start again from 0.
  const StatisticsRecord after = channel_->Statistics();
  EXPECT_EQ(Count(after, kStatSentPackets), 0);
  EXPECT_EQ(Count(after, kStatAlarmEvents), 0);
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
