// Alarm events the units send unasked: on command, when a point moves beyond
// its dead band, from dynamics; and the driver's acknowledgement of them.
#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "support/hex.h"

using namespace korvane_sim;

namespace {

// Records: kind (1 change, 2 commanded), 0, 0, index, group, sub-index,
// seconds since 1970 (2024-01-01 = 80 00 92 65 plus elapsed seconds), the
// first six bytes of the point's record.
const char* const kCommanded =
    "10 1F 02 11 1D 41 00 0A 00 85 80 01 00 8F 80 FF FF 01 "
    "02 00 00 0C 00 01 80 00 92 65 00 00 00 00 01 00 36 10 17";
// The driver's acknowledgement of reference 1: mode 3, command 8F, one data byte 0.
const char* const kAckOfReference1 =
    "10 1F 02 1E 0E 41 00 85 80 0A 00 01 03 8F 80 FF FF FF 00 AE 10 17";

TEST(SimAlarms, CommandedEventAndItsAcknowledgement) {
  SimLine line;
  ASSERT_TRUE(line.sim.RaiseAlarm({1, 5}, {{12, 0, 1}}, line.now));
  EXPECT_EQ(line.Take(), kCommanded);
  EXPECT_EQ(line.sim.Counters({1, 5})->alarmsSent, 1u);
  EXPECT_NE(line.sim.CountersText().find("alarms sent 1 acknowledged 0 unacknowledged 1"),
            std::string::npos);
  // The driver's link acknowledgement of our packet, then its alarm ack,
  // which gets our link acknowledgement and nothing more.
  EXPECT_EQ(line.Send("10 1F 06 11 17 10 17"), "");
  EXPECT_EQ(line.Send(kAckOfReference1), "10 1F 06 1E 18 10 17");
  const UnitCounters& c = *line.sim.Counters({1, 5});
  EXPECT_EQ(c.linkAcksReceived, 1u);
  EXPECT_EQ(c.alarmsAcknowledged, 1u);
  EXPECT_NE(line.sim.CountersText().find("alarms sent 1 acknowledged 1 unacknowledged 0"),
            std::string::npos);
}

TEST(SimAlarms, AcknowledgementsThatAreNotTaken) {
  SimLine line;
  line.sim.RaiseAlarm({1, 5}, {{12, 0, 1}}, line.now);
  line.Take();
  // Mode 0 instead of 3; then reference 9, which no event has.
  EXPECT_EQ(line.Send("10 1F 02 1F 0E 41 00 85 80 0A 00 01 00 8F 80 FF FF FF 00 AC 10 17"),
            "10 1F 06 1F 19 10 17");
  EXPECT_EQ(line.Send("10 1F 02 20 0E 41 00 85 80 0A 00 09 03 8F 80 FF FF FF 00 98 10 17"),
            "10 1F 06 20 26 10 17");
  const UnitCounters& c = *line.sim.Counters({1, 5});
  EXPECT_EQ(c.alarmAcksMalformed, 1u);
  EXPECT_EQ(c.alarmAcksUnmatched, 1u);
  EXPECT_EQ(c.alarmsAcknowledged, 0u);
  EXPECT_EQ(line.sim.Counters({1, 5})->alarmsSent, 1u);
}

TEST(SimAlarms, GUnitSendsItsVariant) {
  SimLine line;
  line.sim.RaiseAlarm({3, 5}, {{128, 255, 0}}, line.now);
  EXPECT_EQ(line.Take(),
            "10 1F 02 11 1D FD 00 0A 00 85 81 01 00 8F 80 FF FF 01 02 00 00 80 FF 00 80 00 92 65 "
            "47 2D 55 4E 49 54 94 10 17");
}

TEST(SimAlarms, SetBeyondTheDeadBand) {
  SimLine line(SmallConfig("", R"(, "12.1.0": {"value": 10.0, "deadband": 0.5})"));
  line.AdvanceTo(2500);
  EXPECT_EQ(line.sim.Set({1, 5}, {12, 1, 0}, "10.3", line.now), "");
  EXPECT_EQ(line.Take(), "");
  EXPECT_EQ(line.sim.Set({1, 5}, {12, 1, 0}, "10.6", line.now), "");
  EXPECT_EQ(line.Take(),
            "10 1F 02 11 1D 41 00 0A 00 85 80 01 00 8F 80 FF FF 01 "
            "01 00 00 0C 01 00 82 00 92 65 00 00 00 00 53 01 64 10 17");
  // Measured from the value last reported, 10.6.
  EXPECT_EQ(line.sim.Set({1, 5}, {12, 1, 0}, "10.9", line.now), "");
  EXPECT_EQ(line.Take(), "");
}

TEST(SimAlarms, DriverWritesRaiseNoEvent) {
  SimLine line(SmallConfig("", R"(, "12.1.0": {"value": 10.0, "deadband": 0.5})"));
  // 12.1.0 := 20.0 (raw 640 = 0x0280)
  const std::string ack = line.Send(
      "10 1F 02 1E 15 41 00 85 80 0A 00 00 00 8B 80 0C 01 00 00 00 00 00 80 02 00 00 C3 10 17");
  EXPECT_EQ(ack.substr(0, 20), "10 1F 06 1E 18 10 17");
  EXPECT_EQ(*line.sim.Value({1, 5}, {12, 1, 0}), "20.00");
  line.AdvanceTo(5000);
  EXPECT_EQ(line.Take(), "");
  EXPECT_EQ(line.sim.Counters({1, 5})->alarmsSent, 0u);
}

TEST(SimAlarms, RampCrossesTheDeadBandOnATick) {
  SimLine line(SmallConfig(
      "",
      R"(, "12.1.0": {"value": 10.0, "deadband": 2.5, "dynamics": {"kind": "ramp", "rate": 1.0}})"));
  EXPECT_EQ(line.sim.NextDue(), SimTime(1000));
  line.AdvanceTo(2999);
  EXPECT_EQ(line.Take(), "");
  EXPECT_EQ(*line.sim.Value({1, 5}, {12, 1, 0}), "12.00");
  line.AdvanceTo(3000);
  EXPECT_EQ(line.Take(),
            "10 1F 02 11 1D 41 00 0A 00 85 80 01 00 8F 80 FF FF 01 "
            "01 00 00 0C 01 00 83 00 92 65 00 00 00 00 A0 01 96 10 17");
}

TEST(SimAlarms, DynamicsOfEveryKind) {
  SimLine line(SmallConfig("", R"(,
      "12.1.0": {"value": 20, "dynamics": {"kind": "ramp", "rate": -2, "min": 15, "max": 21, "wrap": true}},
      "12.1.1": {"dynamics": {"kind": "square", "periodMs": 4000}},
      "3.1.1": {"value": 50, "encoding": "integer", "dynamics": {"kind": "randomWalk", "step": 10, "min": 45, "max": 55}},
      "128.255.1": {"value": 1, "dynamics": {"kind": "constant"}})"));
  struct Step {
    int64_t at;
    const char* ramp;
    const char* square;
  };
  // Ramp: 20, 18, 16, then past 15 to 20 again (wrapped), 18.
  // Square: low for the first half period, high for the second.
  const Step steps[] = {{1000, "18.00", "off"}, {2000, "16.00", "on"},  {3000, "20.00", "on"},
                        {4000, "18.00", "off"}, {5000, "16.00", "off"}, {6000, "20.00", "on"}};
  for (const Step& s : steps) {
    line.AdvanceTo(s.at);
    line.Take();
    EXPECT_EQ(*line.sim.Value({1, 5}, {12, 1, 0}), s.ramp) << s.at;
    EXPECT_EQ(*line.sim.Value({1, 5}, {12, 1, 1}), s.square) << s.at;
    const double walk = std::stod(*line.sim.Value({1, 5}, {3, 1, 1}));
    EXPECT_GE(walk, 45);
    EXPECT_LE(walk, 55);
  }
  EXPECT_EQ(*line.sim.Value({1, 5}, {128, 255, 1}), "1.00");
  // No dead band: no events.
  EXPECT_EQ(line.sim.Counters({1, 5})->alarmsSent, 0u);
}

TEST(SimAlarms, RandomWalkRepeatsWithItsSeed) {
  const auto run = [](uint32_t seed) {
    SimLine line(
        SmallConfig("\"seed\": " + std::to_string(seed) + ",",
                    R"(, "12.1.0": {"value": 20, "dynamics": {"kind": "randomWalk", "step": 1}})"));
    std::string values;
    for (int t = 1; t <= 10; ++t) {
      line.AdvanceTo(t * 1000);
      line.Take();
      values += *line.sim.Value({1, 5}, {12, 1, 0}) + " ";
    }
    return values;
  };
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

TEST(SimAlarms, UnacknowledgedEventIsResentThenGivenUp) {
  SimLine line(SmallConfig(R"("alarmResendMs": 2000, "alarmRetries": 1,)"));
  line.sim.RaiseAlarm({1, 5}, {{12, 0, 1}}, line.now);
  EXPECT_EQ(line.Take(), kCommanded);
  EXPECT_EQ(line.sim.NextDue(), SimTime(2000));
  line.AdvanceTo(1999);
  EXPECT_EQ(line.Take(), "");
  line.AdvanceTo(2000);
  // The same event with the next sequence number.
  EXPECT_EQ(line.Take(),
            "10 1F 02 12 1D 41 00 0A 00 85 80 01 00 8F 80 FF FF 01 "
            "02 00 00 0C 00 01 80 00 92 65 00 00 00 00 01 00 35 10 17");
  line.AdvanceTo(4000);
  EXPECT_EQ(line.Take(), "");
  const UnitCounters& c = *line.sim.Counters({1, 5});
  EXPECT_EQ(c.alarmsResent, 1u);
  EXPECT_EQ(c.alarmsGivenUp, 1u);
  EXPECT_EQ(line.sim.NextDue(), std::nullopt);
  // Too late now: nothing awaits it.
  line.Send(kAckOfReference1);
  EXPECT_EQ(line.sim.Counters({1, 5})->alarmAcksUnmatched, 1u);
}

TEST(SimAlarms, SevenRecordsTakeTwoPackets) {
  SimLine line;
  std::vector<PointRef> points;
  for (uint8_t s = 0; s < 7; ++s) points.push_back({12, 0, s});
  line.sim.RaiseAlarm({1, 5}, points, line.now);
  // 112 data bytes: 111 in the first packet (continuation 81), 1 in the
  // second (00); both carry the record count 7.
  EXPECT_EQ(line.Take(),
            "10 1F 02 11 7C 41 00 0A 00 85 80 01 00 8F 81 FF FF 07 "
            "02 00 00 0C 00 00 80 00 92 65 00 00 00 00 B0 02 "
            "02 00 00 0C 00 01 80 00 92 65 00 00 00 00 01 00 "
            "02 00 00 0C 00 02 80 00 92 65 00 00 00 00 00 00 "
            "02 00 00 0C 00 03 80 00 92 65 00 00 00 00 00 00 "
            "02 00 00 0C 00 04 80 00 92 65 00 00 00 00 00 00 "
            "02 00 00 0C 00 05 80 00 92 65 00 00 00 00 00 00 "
            "02 00 00 0C 00 06 80 00 92 65 00 00 00 00 00 E4 10 17 "
            "10 1F 02 12 0E 41 00 0A 00 85 80 01 00 8F 00 FF FF 07 00 D9 10 17");
}

TEST(SimAlarms, EventsGoToTheDriverThatLastAsked) {
  SimLine line;
  // A read from 0:12 instead of 0:10.
  line.Send("10 1F 02 11 0D 41 00 85 80 0C 00 00 01 6B 80 0C 00 00 B0 10 17");
  line.sim.RaiseAlarm({1, 5}, {{12, 0, 1}}, line.now);
  const std::string event = line.Take();
  EXPECT_EQ(event.substr(0, 32), "10 1F 02 12 1D 41 00 0C 00 85 80");
}

TEST(SimAlarms, SilentUnitSendsNone) {
  SimLine line(SmallConfig(R"("faults": [{"fault": "silent", "unit": "1:5"}],)"));
  EXPECT_FALSE(line.sim.RaiseAlarm({1, 5}, {{12, 0, 1}}, line.now));
  EXPECT_EQ(line.Take(), "");
  EXPECT_EQ(line.sim.Counters({1, 5})->alarmsSuppressed, 1u);
  EXPECT_TRUE(line.sim.RaiseAlarm({3, 5}, {{12, 0, 1}}, line.now));
}

}  // namespace
