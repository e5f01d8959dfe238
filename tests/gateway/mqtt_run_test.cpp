// korvane-gateway against korvane-sim and a real mosquitto broker: the
// retained messages and their JSON against the simulator's values, writes
// through /set in the simulator's record and answered on /result, bad
// payloads writing nothing, a broker that goes away and comes back, and the
// last will of a gateway that is killed.
#include <signal.h>

#include "gateway_fixture.h"

namespace gatewaytest {
namespace {

// The simulator, the broker and the gateway between them, with prefix p.
struct MqttRun {
  ScratchDir dir;
  Simulator sim{dir};
  Broker broker{dir, FreePort()};
  std::unique_ptr<Background> gateway;

  MqttRun() {
    gateway = StartGateway({"--tags", TagList(dir), "--port", sim.port(), "--http", "off", "--mqtt",
                            "127.0.0.1:" + std::to_string(broker.port()), "--mqtt-prefix", "p",
                            "--max-age", "5"});
  }
  // Every tag of unit 1:5 published with quality good, and the status.
  bool AllGood(Watcher& w) {
    for (const char* tag : {"supply", "room_sp", "counter", "room", "outdoor"}) {
      if (!w.WaitFor(std::string("p/") + tag, [](const Watcher::Message& m) {
            return Json::parse(m.payload, nullptr, false).value("quality", "") == "good";
          }))
        return false;
    }
    return w.WaitFor("p/status").has_value();
  }
};

Json PayloadOf(const std::optional<Watcher::Message>& m) {
  return m ? Json::parse(m->payload, nullptr, false) : Json();
}

TEST(Mqtt, RetainedMessagesCarryTheSimulatorsValues) {
  MqttRun run;
  {
    Watcher first(run.broker.port(), "p/#");
    ASSERT_TRUE(run.AllGood(first)) << run.gateway->Stop(SIGTERM).out;
  }
  // A client that comes later gets every tag from the broker's store.
  Watcher late(run.broker.port(), "p/#");
  ASSERT_TRUE(run.AllGood(late));
  struct Expect {
    const char* tag;
    const char* point;
    double scale, offset;
  };
  for (const Expect& e : {Expect{"supply", "1.0.0", 1, 0}, Expect{"room_sp", "1.0.1", 1, 0},
                          Expect{"counter", "1.0.5", 0.1, 0}, Expect{"outdoor", "12.0.0", 2, -1}}) {
    auto m = late.WaitFor(std::string("p/") + e.tag);
    ASSERT_TRUE(m) << e.tag;
    EXPECT_TRUE(m->retained) << e.tag;
    const Json p = PayloadOf(m);
    const double held = Number(run.sim.Get("1:5", e.point)) * e.scale + e.offset;
    EXPECT_NEAR(p["value"].get<double>(), held, 1e-9) << e.tag << " " << m->payload;
    EXPECT_EQ(p["quality"], "good") << m->payload;
    EXPECT_EQ(p["result"], 0) << m->payload;
    EXPECT_EQ(p["time"].get<std::string>().size(), 24u) << m->payload;
  }
  EXPECT_EQ(PayloadOf(late.WaitFor("p/supply"))["unit"], "°C");
  EXPECT_EQ(PayloadOf(late.WaitFor("p/room"))["value"], run.sim.Get("1:5", "3.0.0"));
  auto status = late.WaitFor("p/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->payload, "online");
  EXPECT_TRUE(status->retained);
}

TEST(Mqtt, SetWritesTheSimulatorsRecordAndIsAnsweredOnResult) {
  MqttRun run;
  Watcher w(run.broker.port(), "p/#");
  ASSERT_TRUE(run.AllGood(w));
  struct Write {
    const char* tag;
    const char* payload;
    const char* point;
    const char* held;  // the simulator's value text after it
  };
  for (const Write& write : {Write{"room_sp", "22.5", "1.0.1", "22.50"},
                             Write{"counter", "{\"value\": 31.5}", "1.0.5", "315"},
                             Write{"room", "\"Kitchen\"", "3.0.0", "Kitchen"}}) {
    const std::string topic = std::string("p/") + write.tag;
    ASSERT_TRUE(w.Publish(topic + "/set", write.payload));
    const Json answer = PayloadOf(w.WaitFor(topic + "/result"));
    EXPECT_EQ(answer["status"], "ok") << answer.dump();
    EXPECT_EQ(answer["result"], 0) << answer.dump();
    EXPECT_EQ(answer["tag"], write.tag);
    const std::string held = run.sim.Get("1:5", write.point);
    if (std::string(write.tag) == "room_sp") {
      // A fixed-point setpoint keeps two decimals of the single-precision number.
      EXPECT_NEAR(Number(held), 22.5, 0.05) << held;
    } else {
      EXPECT_EQ(held, write.held);
    }
  }
  // The value written is read back and published.
  EXPECT_TRUE(w.WaitFor("p/counter", [](const Watcher::Message& m) {
    return Json::parse(m.payload, nullptr, false)["value"] == 31.5;
  }));
}

TEST(Mqtt, APayloadThatIsNoValueOfTheTagWritesNothing) {
  MqttRun run;
  Watcher w(run.broker.port(), "p/#");
  ASSERT_TRUE(run.AllGood(w));
  struct Bad {
    const char* tag;
    const char* payload;
    const char* point;
    const char* error;
  };
  for (const Bad& bad : {Bad{"room_sp", "warm", "1.0.1", "is not a value"},
                         Bad{"room_sp", "\"22\"", "1.0.1", "send a number"},
                         Bad{"counter", "31.55", "1.0.5", "whole numbers"},
                         Bad{"supply", "30", "1.0.0", "not writable"}}) {
    const std::string before = run.sim.Get("1:5", bad.point);
    w.Forget();
    const std::string topic = std::string("p/") + bad.tag;
    ASSERT_TRUE(w.Publish(topic + "/set", bad.payload));
    const Json answer = PayloadOf(w.WaitFor(topic + "/result"));
    EXPECT_EQ(answer["status"], "error") << bad.payload << " " << answer.dump();
    EXPECT_NE(answer.value("error", "").find(bad.error), std::string::npos) << answer.dump();
    EXPECT_EQ(run.sim.Get("1:5", bad.point), before) << bad.payload;
  }
}

TEST(Mqtt, ABrokerThatComesBackGetsTheLatestValues) {
  MqttRun run;
  {
    Watcher w(run.broker.port(), "p/#");
    ASSERT_TRUE(run.AllGood(w));
  }
  run.broker.Kill();
  // The bus is read while the broker is away: a value changed meanwhile is
  // what the broker gets when it is back (it keeps nothing of before).
  ASSERT_EQ(run.sim.Get("1:5", "1.0.0"), "21.50");
  ASSERT_TRUE(run.sim.Set("1:5", "1.0.0", "25.25"));
  std::string seen;
  ASSERT_TRUE(run.gateway->WaitForLine("MQTT connection lost", &seen)) << seen;
  run.broker.Start();
  Watcher w(run.broker.port(), "p/#");
  ASSERT_TRUE(w.WaitFor("p/supply", [](const Watcher::Message& m) {
    return Json::parse(m.payload, nullptr, false)["value"] == 25.25;
  })) << run.gateway->Stop(SIGTERM).out;
  // Retained again: a client that comes now gets it from the broker.
  Watcher late(run.broker.port(), "p/supply");
  auto supply = late.WaitFor("p/supply");
  ASSERT_TRUE(supply);
  EXPECT_TRUE(supply->retained);
  EXPECT_EQ(PayloadOf(supply)["value"], 25.25);
  auto status = w.WaitFor("p/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->payload, "online");
  EXPECT_TRUE(run.AllGood(w));
}

TEST(Mqtt, TheLastWillSaysOfflineWhenTheGatewayIsKilled) {
  MqttRun run;
  Watcher w(run.broker.port(), "p/status");
  ASSERT_TRUE(
      w.WaitFor("p/status", [](const Watcher::Message& m) { return m.payload == "online"; }));
  run.gateway->Stop(SIGKILL);
  auto offline =
      w.WaitFor("p/status", [](const Watcher::Message& m) { return m.payload == "offline"; });
  ASSERT_TRUE(offline);
  // Retained: a client that comes later learns it too.
  Watcher late(run.broker.port(), "p/status");
  auto stored = late.WaitFor("p/status");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->payload, "offline");
}

}  // namespace
}  // namespace gatewaytest
