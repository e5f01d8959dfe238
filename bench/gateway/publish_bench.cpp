// The gateway's MQTT side alone, in this process: a board of 10,000 tags of
// which 1,000 change every second (100 every 100 ms, as reads come back),
// published to a mosquitto broker and counted by mosquitto_sub in a process
// of its own. cpu_pct is this process's CPU time per second of wall clock
// as a share of one core: the board, the change detection and the
// publishing, without the bus.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_processes.h"
#include "board/tag_board.h"
#include "run/gateway_mqtt.h"

namespace gatewaybench {
namespace {

double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

size_t Lines(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

std::vector<gateway::Tag> Tags(int n) {
  std::vector<gateway::Tag> tags(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    tags[static_cast<size_t>(i)].name = "t" + std::to_string(i);
    tags[static_cast<size_t>(i)].type.kind = poll::ValueKind::Real;
  }
  return tags;
}

void PublishChanges(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int changes = static_cast<int>(state.range(1));
  char pattern[] = "/tmp/korvane-publish-bench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const int port = FreePort();
  std::ofstream(dir + "/mosquitto.conf")
      << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
  Child broker("/usr/sbin/mosquitto", {"-c", dir + "/mosquitto.conf"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string seen = dir + "/seen.txt";
  Child sub("/bin/sh", {"-c", "exec mosquitto_sub -p " + std::to_string(port) +
                                  " -t 'korvane/#' -F '%t' > " + seen});
  gateway::TagBoard board(Tags(n));
  gateway::WriteQueue writes;
  gateway::GatewayOptions options;
  options.mqtt = "127.0.0.1:" + std::to_string(port);
  std::ostringstream log;
  gateway::GatewayMqtt mqtt(options, board, writes, log);
  mqtt.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double cpu = 0, wall = 0;
  size_t published = 0;
  int step = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const size_t seen0 = Lines(seen);
    const auto t0 = std::chrono::steady_clock::now();
    for (int tick = 0; tick < 10; ++tick) {
      for (int k = 0; k < changes / 10; ++k, ++step) {
        gateway::Reading r;
        r.answered = true;
        r.value = static_cast<double>(step);
        r.time = std::chrono::system_clock::now();
        r.at = std::chrono::steady_clock::now();
        board.Update(static_cast<size_t>(step % n), r);
      }
      std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100 * (tick + 1)));
    }
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(dt);
    cpu += ProcessCpuSeconds() - cpu0;
    wall += dt;
    published += Lines(seen) - seen0;
  }
  mqtt.Stop();
  state.counters["cpu_pct"] = 100 * cpu / wall;
  state.counters["published_per_s"] = static_cast<double>(published) / wall;
}

BENCHMARK(PublishChanges)->Args({10000, 1000})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gatewaybench
