// korvane-gateway with N tags on one channel of korvane-sim, every point a
// ramp that moves each second, publishing to a mosquitto broker. One
// iteration is one second of wall clock; cpu_pct is the gateway's CPU time
// (the program with the driver loaded in it) in that second as a share of
// one core, published_per_s the messages a subscriber received, reads_per_s
// the reads the driver answered.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench_processes.h"

namespace gatewaybench {
namespace {

constexpr int kGroupsPerUnit = 250;

struct Run {
  std::string dir;
  int httpPort = FreePort();
  int brokerPort = FreePort();
  std::unique_ptr<Child> sim, broker, gateway;
  std::unique_ptr<Counter> counter;
  bool ready = false;
};

std::string Write(const std::string& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir + "/" + name) << text;
  return dir + "/" + name;
}

// The simulator's configuration and the tag list: N points AB<g>.0 over
// units 1:1, 1:2, ... of 250 groups each.
void WriteLists(Run& run, int n, std::string* config, std::string* tags) {
  nlohmann::json units = nlohmann::json::array();
  std::string list = "name,unit,point,type,engineering unit,scale,offset,deadband,interval\n";
  for (int u = 0; u * kGroupsPerUnit < n; ++u) {
    nlohmann::json points = nlohmann::json::object();
    const std::string unit = "1:" + std::to_string(u + 1);
    for (int g = 0; g < kGroupsPerUnit && u * kGroupsPerUnit + g < n; ++g) {
      points["12." + std::to_string(g) + ".0"] = {
          {"value", g},
          {"dynamics", {{"kind", "ramp"}, {"rate", 1.0}, {"min", 0}, {"max", 100000}}}};
      list += "t" + std::to_string(u * kGroupsPerUnit + g) + "," + unit + ",AB" +
              std::to_string(g + 1) + ".0,real,,1,0,0,1\n";
    }
    units.push_back({{"address", unit}, {"groups", kGroupsPerUnit}, {"points", points}});
  }
  nlohmann::json sim = {{"database", KORVANE_SAMPLE_DATABASE}, {"units", units}};
  *config = Write(run.dir, "sim.json", sim.dump());
  *tags = Write(run.dir, "tags.csv", list);
}

// True once every tag is good.
bool AllGood(int port, int n) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/api/tags");
  if (!res || res->status != 200) return false;
  const auto all = nlohmann::json::parse(res->body, nullptr, false);
  int good = 0;
  for (const auto& t : all) good += t.value("quality", "") == "good";
  return good == n;
}

Run& Started(int n) {
  static std::map<int, std::unique_ptr<Run>> runs;
  auto& slot = runs[n];
  if (slot) return *slot;
  slot = std::make_unique<Run>();
  Run& run = *slot;
  char pattern[] = "/tmp/korvane-gateway-bench-XXXXXX";
  run.dir = ::mkdtemp(pattern);
  std::string config, tags;
  WriteLists(run, n, &config, &tags);
  const int simPort = FreePort();
  run.sim = std::make_unique<Child>(
      KORVANE_SIM_PATH,
      std::vector<std::string>{"--config", config, "--listen",
                               "127.0.0.1:" + std::to_string(simPort), "--no-stdin"});
  const std::string mq = Write(run.dir, "mosquitto.conf",
                               "listener " + std::to_string(run.brokerPort) +
                                   " 127.0.0.1\nallow_anonymous true\npersistence false\n");
  run.broker = std::make_unique<Child>("/usr/sbin/mosquitto", std::vector<std::string>{"-c", mq});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.gateway = std::make_unique<Child>(
      KORVANE_GATEWAY_PATH,
      std::vector<std::string>{"--tags", tags, "--db", KORVANE_SAMPLE_DATABASE, "--port",
                               "tcp:127.0.0.1:" + std::to_string(simPort), "--flags", "s", "--http",
                               "127.0.0.1:" + std::to_string(run.httpPort), "--mqtt",
                               "127.0.0.1:" + std::to_string(run.brokerPort)});
  run.counter = std::make_unique<Counter>(run.brokerPort, "korvane/#");
  for (int i = 0; i < 600 && !run.ready; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.ready = AllGood(run.httpPort, n);
  }
  return run;
}

double ReadsAnswered(int port) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/metrics");
  if (!res) return 0;
  const std::string key = "\nkorvane_gateway_reads_total ";
  const size_t at = res->body.find(key);
  return at == std::string::npos ? 0 : std::stod(res->body.substr(at + key.size()));
}

void GatewaySecond(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Run& run = Started(n);
  if (!run.ready) {
    state.SkipWithError("the tags did not all become good");
    return;
  }
  double cpu = 0, wall = 0, published = 0, reads = 0;
  for (auto _ : state) {
    const double cpu0 = run.gateway->CpuSeconds();
    const double reads0 = ReadsAnswered(run.httpPort);
    const uint64_t count0 = run.counter->count();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(dt);
    cpu += run.gateway->CpuSeconds() - cpu0;
    reads += ReadsAnswered(run.httpPort) - reads0;
    published += static_cast<double>(run.counter->count() - count0);
    wall += dt;
  }
  state.counters["cpu_pct"] = 100 * cpu / wall;
  state.counters["published_per_s"] = published / wall;
  state.counters["reads_per_s"] = reads / wall;
}

BENCHMARK(GatewaySecond)->Arg(200)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gatewaybench
