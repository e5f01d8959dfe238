#include "sim_fixture.h"

#include "support/hex.h"

using namespace korvane_sim;

Database SmallDatabase() {
  return Database::FromRows({
      {"0x0C0013", "AB%u.%u"},
      {"0x0C0120", ""},
      {"0x0C0260", ""},
      {"0x030000", "TX%u.%u"},
      {"0x030153", ""},
      {"0x800000", "UNIT%u.%u"},
      {"0x800133", ""},
      {"0x140000", ""},
      {"0x140100", ""},
      {"0x140200", ""},
      {"0x140300", ""},
      {"0x140400", ""},
      {"0x140500", ""},
      {"0x140600", ""},
  });
}

std::string SmallConfigJson(const std::string& extraJson, const std::string& extraPoints) {
  return R"({
    "database": "unused.dbf",
    "driverAddress": "0:10",
    "startTime": "2024-01-01T00:00:00Z",
    )" + extraJson +
         R"(
    "units": [
      {"address": "1:5", "groups": 2, "points": {
        "12.0.0": 21.5,
        "12.*.1": true,
        "3.0.0": "Hall",
        "3.0.1": "06:30",
        "20.0.0": "first",
        "20.0.6": "last",
        "128.255.0": "KV-100",
        "128.255.1": 2.6)" +
         extraPoints + R"(
      }},
      {"address": "3:5g", "points": {"128.255.0": "G-UNIT"}}
    ]
  })";
}

Config SmallConfig(const std::string& extraJson, const std::string& extraPoints) {
  return ParseConfig(SmallConfigJson(extraJson, extraPoints), ".");
}

SimLine::SimLine(Config config) : sim(std::move(config), SmallDatabase()) {}

std::string SimLine::Send(const std::string& hex) {
  sim.Receive(FromHex(hex), now);
  return Take();
}

std::string SimLine::Take() {
  std::vector<uint8_t> all;
  for (const auto& chunk : sim.TakeOutput(now)) all.insert(all.end(), chunk.begin(), chunk.end());
  return Hex(all);
}

void SimLine::AdvanceTo(int64_t ms) { now = SimTime(ms); }
