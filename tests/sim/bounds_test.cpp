// The bounds of every number the simulator takes, from its configuration, a
// fault's command-line form, a configuration changed in code and the listen
// address: a number beyond them is refused with a message naming it, never
// cut, never left to abort the simulator or to grow it without end.
#include <gtest/gtest.h>

#include "korvane_sim/listen_address.h"
#include "korvane_sim/simulator.h"
#include "sim_fixture.h"

using namespace korvane_sim;

namespace {

// The message of what f throws as E; "" when it throws nothing.
template <typename E, typename F>
std::string Refusal(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

TEST(SimBounds, FaultOptionsBeyondTheirBoundsAreRefused) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"noise:p=1,bytes=4294967295", "fault noise: bytes 4294967295 is above 4096"},
      {"noise:bytes=4294967296", "fault option bytes: '4294967296' is too large"},
      {"split:chunk=4097", "fault split: chunk 4097 is above 4096"},
      {"split:gap=4294967295", "fault split: gap 4294967295 is above 3600000"},
      {"delay:ms=3600001", "fault delay: ms 3600001 is above 3600000"},
      {"delay:jitter=4294967295", "fault delay: jitter 4294967295 is above 3600000"},
      {"drop:every=4294967296", "fault drop: every 4294967296 is above 4294967295"},
      {"drop:clear-after=99999999999", "fault drop: clear-after 99999999999 is above"},
      {"drop:limit=99999999999", "fault drop: limit 99999999999 is above"},
      {"drop:at=1+99999999999", "fault drop: at 99999999999 is above"},
      {"drop:limit=18446744073709551616", "is too large"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Refusal<FaultError>([&] { ParseFaultRule(c.text); }).find(c.message),
              std::string::npos)
        << c.text << " -> " << Refusal<FaultError>([&] { ParseFaultRule(c.text); });
  }
  // The bounds themselves are taken.
  const FaultRule noise = ParseFaultRule("noise:p=1,bytes=4096");
  EXPECT_EQ(noise.noiseBytes, kMaxNoiseBytes);
  EXPECT_EQ(ParseFaultRule("delay:ms=3600000,jitter=3600000").jitterMs, kMaxFaultMs);
  EXPECT_EQ(ParseFaultRule("split:chunk=4096,gap=3600000").maxChunk, kMaxChunk);
}

TEST(SimBounds, TheLargestNoiseGoesOutAheadOfTheFrame) {
  Config config = SmallConfig();
  config.faults.push_back(ParseFaultRule("noise:p=1,bytes=4096"));
  SimLine line(std::move(config));
  // Read 12.0.0 of 1:5: the link acknowledgement and the reply, each behind
  // 1 to 4096 bytes of noise.
  const std::string out =
      line.Send("10 1F 02 11 0D 41 00 85 80 0A 00 00 01 6B 80 0C 00 00 B6 10 17");
  const size_t bytes = (out.size() + 1) / 3;  // "XX " each
  EXPECT_GT(bytes, 7u + 29u + 1u);
  EXPECT_LE(bytes, 7u + 29u + 2u * kMaxNoiseBytes);
}

TEST(SimBounds, ConfigurationNumbersBeyondTheirBoundsAreRefused) {
  std::string manyUnits = R"({"database": "x", "units": [)";
  for (int i = 0; i < 1025; ++i) {
    manyUnits += (i ? "," : "") + std::string(R"({"address": ")") + std::to_string(i / 128) + ":" +
                 std::to_string(i % 128) + "\"}";
  }
  manyUnits += "]}";
  std::string manyGroups = R"({"database": "x", "units": [)";
  for (int i = 0; i < 129; ++i) {
    manyGroups += (i ? "," : "") + std::string(R"({"address": ")") + std::to_string(i / 100) + ":" +
                  std::to_string(i % 100) + "\", \"groups\": 255}";
  }
  manyGroups += "]}";
  const struct {
    std::string json;
    const char* message;
  } cases[] = {
      {R"({"database": "x", "faults": [{"fault": "noise", "noiseBytes": 4294967295}]})",
       "faults[0].noiseBytes: expected a whole number 0..4096"},
      {R"({"database": "x", "faults": [{"fault": "delay", "delayMs": 3600001}]})",
       "faults[0].delayMs: expected a whole number 0..3600000"},
      {R"({"database": "x", "faults": [{"fault": "split", "maxChunk": 5000}]})",
       "faults[0].maxChunk"},
      {R"({"database": "x", "faults": [{"fault": "drop", "every": 4294967296}]})",
       "faults[0].every"},
      {R"({"database": "x", "faults": ["noise:bytes=4294967295"]})",
       "faults[0]: fault noise: bytes 4294967295 is above 4096"},
      {R"({"database": "x", "units": [{"address": "1:2", "groups": 256}]})",
       "unit 1:2.groups: expected a whole number 0..255"},
      {R"({"database": "x", "tickMs": 1e400})", "number overflow"},
      {R"({"database": "x", "baud": 10000001})", "baud: expected a whole number 0..10000000"},
      {R"({"database": "x", "turnaroundMs": 60001})",
       "turnaroundMs: expected a whole number 0..60000"},
      {R"({"database": "x", "units": [{"address": "1:2", "turnaroundMs": -1}]})",
       "unit 1:2.turnaroundMs: expected a whole number 0..60000"},
      {manyUnits, "1025 units, more than the 1024 a line may have"},
      {manyGroups, "32895 groups in all, more than the 32768 the simulator holds"},
  };
  for (const auto& c : cases) {
    const std::string message = Refusal<ConfigError>([&] { ParseConfig(c.json, "."); });
    EXPECT_NE(message.find(c.message), std::string::npos)
        << c.json.substr(0, 80) << " -> " << message;
  }
}

TEST(SimBounds, AConfigurationChangedInCodeIsHeldToTheSameBounds) {
  // What a command line sets after the file was read: --baud, --fault.
  const struct {
    void (*change)(Config&);
    const char* message;
  } cases[] = {
      {[](Config& c) { c.baud = 20000000; }, "baud: 20000000 is not 0..10000000"},
      {[](Config& c) { c.turnaroundMs = 70000; }, "turnaroundMs: 70000 is not 0..60000"},
      {[](Config& c) { c.units[0].turnaroundMs = 70000; },
       "unit 1:5.turnaroundMs: 70000 is not 0..60000"},
      {[](Config& c) { c.tickMs = 0; }, "tickMs: 0 is not 1..3600000"},
      {[](Config& c) { c.alarmRetries = 1000; }, "alarmRetries: 1000 is not 0..100"},
      {[](Config& c) { c.units[0].groups = 300; }, "unit 1:5.groups: 300 is above 255"},
      {[](Config& c) {
         FaultRule f;
         f.kind = FaultKind::Noise;
         f.noiseBytes = UINT32_MAX;
         c.faults.push_back(f);
       },
       "faults[0]: fault noise: bytes 4294967295 is above 4096"},
      {[](Config& c) { c.units[0].points[0].value = std::numeric_limits<double>::infinity(); },
       "not a finite number"},
  };
  for (const auto& c : cases) {
    Config config = SmallConfig();
    c.change(config);
    const std::string message =
        Refusal<ConfigError>([&] { Simulator sim(std::move(config), SmallDatabase()); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.message << " -> " << message;
  }
}

TEST(SimBounds, TheUnitsBlocksMustFitTheSimulator) {
  // 40 indices of 252-byte blocks: 10 KB a group.
  std::vector<DatabaseRow> rows;
  for (int index = 1; index <= 40; ++index) {
    for (int sub = 0; sub < 14; ++sub) {
      char type[16];
      std::snprintf(type, sizeof type, "0x%02X%02X00", index, sub);
      rows.push_back({type, sub == 0 ? "T%u.%u" : ""});
    }
  }
  const Database db = Database::FromRows(rows);
  ASSERT_EQ(db.Find(40)->blockSize, 252u);
  Config config;
  for (int node = 0; node < 27; ++node) {
    ConfiguredUnit u;
    u.address.address = Address{1, static_cast<uint8_t>(node)};
    u.groups = 255;
    config.units.push_back(u);
  }
  // 27 x 255 x 10,080 bytes: 69 MB.
  const std::string message = Refusal<ConfigError>([&] { Simulator sim(config, db); });
  EXPECT_EQ(message,
            "units: their blocks would take 69400800 bytes of this database, more than the "
            "67108864 the simulator holds: give fewer units or groups");
  // One unit fewer fits.
  config.units.pop_back();
  EXPECT_EQ(Refusal<ConfigError>([&] { Simulator sim(config, db); }), "");
}

TEST(SimBounds, TheListenPortIsAWholeNumberUpTo65535) {
  const struct {
    const char* text;
    const char* host;  // null: refused
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:20700", "127.0.0.1", 20700},
      {":20700", "127.0.0.1", 20700},
      {"localhost:0", "localhost", 0},
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"127.0.0.1:99999", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:4294967296", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1:80x", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto a = ParseListenAddress(c.text, &error);
    if (c.host == nullptr) {
      EXPECT_FALSE(a) << c.text;
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    } else {
      ASSERT_TRUE(a) << c.text << ": " << error;
      EXPECT_EQ(a->host, c.host);
      EXPECT_EQ(a->port, c.port);
    }
  }
  std::string error;
  ParseListenAddress("127.0.0.1:99999", &error);
  EXPECT_EQ(error, "listen address '127.0.0.1:99999': the port is not a number 0..65535");
}

}  // namespace
