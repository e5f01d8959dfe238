// The configuration file: what it sets up, and the mistakes it refuses with
// a message that names the place.
#include <gtest/gtest.h>

#include <filesystem>

#include "korvane_sim/simulator.h"
#include "sim_fixture.h"
#include "support/hex.h"

using namespace korvane_sim;

namespace {

TEST(SimConfig, ReadsEveryKey) {
  const Config c = ParseConfig(R"({
    "_note": "keys beginning with _ are ignored",
    "database": "db/korvane.dbf",
    "driverAddress": "2:3", "seed": 9, "tickMs": 250, "baud": 19200, "turnaroundMs": 2,
    "startTime": "2024-05-01T12:00:00Z", "sequencePerUnit": true,
    "alarmResendMs": 3000, "alarmRetries": 4,
    "units": [{"address": "1:7 G", "groups": 3, "undefined": ["4.*.*", "12.1.2"], "turnaroundMs": 7,
               "points": {"12.*.0": {"value": 5, "encoding": "integer", "deadband": 1,
                                      "dynamics": {"kind": "square", "low": 1, "high": 9, "periodMs": 60000}}},
               "silent": true}],
    "faults": ["drop:p=0.1", {"fault": "delay", "delayMs": 50, "unit": "1:7", "at": [1, 3]}]
  })",
                               "/base");
  EXPECT_EQ(c.database, std::filesystem::path("/base/db/korvane.dbf"));
  EXPECT_EQ(c.driverAddress, (Address{2, 3}));
  EXPECT_EQ(c.seed, 9u);
  EXPECT_EQ(c.tickMs, 250u);
  EXPECT_EQ(c.baud, 19200u);
  EXPECT_EQ(c.turnaroundMs, 2u);
  EXPECT_EQ(c.startTime, 1714564800);
  EXPECT_TRUE(c.sequencePerUnit);
  EXPECT_EQ(c.alarmResendMs, 3000u);
  EXPECT_EQ(c.alarmRetries, 4u);
  ASSERT_EQ(c.units.size(), 1u);
  const ConfiguredUnit& u = c.units[0];
  EXPECT_TRUE(u.address.gMark);
  EXPECT_EQ(u.address.address, (Address{1, 7}));
  EXPECT_EQ(u.groups, 3u);
  EXPECT_EQ(u.turnaroundMs, 7u);
  ASSERT_EQ(u.undefined.size(), 2u);
  EXPECT_FALSE(u.undefined[0].group);
  EXPECT_EQ(u.undefined[1].subIndex, 2);
  ASSERT_EQ(u.points.size(), 1u);
  EXPECT_FALSE(u.points[0].group);
  EXPECT_EQ(u.points[0].encoding, Encoding::Integer);
  EXPECT_EQ(u.points[0].dynamics->kind, PointDynamics::Kind::Square);
  EXPECT_DOUBLE_EQ(u.points[0].dynamics->high, 9);
  // The silent unit becomes a fault of its own, behind the listed ones.
  ASSERT_EQ(c.faults.size(), 3u);
  EXPECT_EQ(c.faults[1].kind, FaultKind::Delay);
  EXPECT_EQ(c.faults[1].at, (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(c.faults[0].kind, FaultKind::Drop);
  EXPECT_EQ(c.faults[2].kind, FaultKind::Silent);
}

TEST(SimConfig, RefusesMistakes) {
  struct Case {
    const char* json;
    const char* message;  // part of the error text
  };
  const Case cases[] = {
      {"{", "not JSON"},
      {R"({"units": []})", "names no database"},
      {R"({"database": "x", "colour": 1})", "unknown key 'colour'"},
      {R"({"database": "x", "units": [{"address": "1:200"}]})", "units[0].address"},
      {R"({"database": "x", "units": [{"address": "1:2"}, {"address": "1:2g"}]})", "given twice"},
      {R"({"database": "x", "units": [{"address": "1:2", "points": {"12.x.0": 1}}]})",
       "index.group.sub"},
      {R"({"database": "x", "units": [{"address": "1:2", "points": {"12.0.0": [1]}}]})",
       "a value is"},
      {R"({"database": "x", "units": [{"address": "1:2", "points": {"12.0.0": {"encoding": "hex"}}}]})",
       "encoding"},
      {R"({"database": "x", "units": [{"address": "1:2", "points": {"12.0.0": {"dynamics": {"kind": "sine"}}}}]})",
       "sine"},
      {R"({"database": "x", "faults": [{"fault": "drop", "probability": 3}]})",
       "faults[0].probability"},
      {R"({"database": "x", "faults": ["explode"]})", "unknown fault 'explode'"},
      {R"({"database": "x", "startTime": "yesterday"})", "startTime"},
  };
  for (const Case& c : cases) {
    try {
      ParseConfig(c.json, ".");
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.json << " -> " << e.what();
    }
  }
}

TEST(SimConfig, PointsMustFitTheDatabase) {
  struct Case {
    const char* point;
    const char* message;
  };
  const Case cases[] = {
      {R"(, "99.0.0": 1)", "point 99.0.0: the database has no index 99"},
      {R"(, "12.0.5": 1)", "index 12 has no sub-index 5"},
      {R"(, "12.2.0": 1)", "the unit has 2 groups"},
      {R"(, "20.0.1": 3.5)", "takes no number"},
      {R"(, "12.0.0": true)", "true/false fits on/off points only"},
      {R"(, "3.1.0": "a text much longer than sixteen")", "at most 16 characters"},
      {R"(, "3.0.0": {"dynamics": {"kind": "ramp", "rate": 1}})", "dynamics need a numeric point"},
      {R"(, "12.0.255": 4)", "whole block"},
      {R"(, "12.0.1": {"encoding": "fixed"})", "has no attribute byte"},
      {R"(, "12.1.0": {"raw": "00 01 02 03 04 05 06 07 08"})", "longer than the record"},
  };
  for (const Case& c : cases) {
    try {
      Simulator sim(SmallConfig("", c.point), SmallDatabase());
      ADD_FAILURE() << "accepted: " << c.point;
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.point << " -> " << e.what();
    }
  }
}

TEST(SimConfig, InitialValuesInTheirRecords) {
  Simulator sim(SmallConfig("", R"(,
      "12.1.0": {"value": 7, "encoding": "integer"},
      "3.1.1": {"attribute": 20, "value": 90},
      "20.0.255": {"raw": "41 42"},
      "20.1.2": "raw:43 44")"),
                SmallDatabase());
  EXPECT_EQ(Hex(*sim.Record({1, 5}, {12, 1, 0})), "04 00 00 00 07 00 00 00");
  EXPECT_EQ(*sim.Value({1, 5}, {3, 1, 1}), "01:30");
  EXPECT_EQ(*sim.Value({1, 5}, {20, 0, 0}), "\"ABrst\"");  // "first" under the raw bytes
  EXPECT_EQ(*sim.Value({1, 5}, {20, 1, 2}), "\"CD\"");
  // 12.*.1 reached both groups.
  EXPECT_EQ(*sim.Value({1, 5}, {12, 1, 1}), "on");
}

TEST(SimConfig, TheExampleConfigurationRunsOnTheSampleDatabase) {
  Config c = LoadConfig(std::string(KORVANE_SOURCE_DIR) + "/examples/sim.json");
  c.database = KORVANE_SAMPLE_DBF;
  Simulator sim(c);
  EXPECT_GE(sim.Units().size(), 2u);
  EXPECT_TRUE(sim.database().warnings().empty());
  // Every unit answers for its unit block.
  for (const UnitAddress& u : sim.Units()) {
    EXPECT_TRUE(sim.Record(u.address, {128, 255, 255}).has_value()) << ToString(u);
  }
  // An hour of dynamics and alarm events without trouble.
  for (int t = 0; t <= 3600; t += 60) sim.TakeOutput(SimTime(t * 1000));
  EXPECT_GT(sim.Counters(sim.Units()[0].address)->alarmsSent, 0u);
}

}  // namespace
