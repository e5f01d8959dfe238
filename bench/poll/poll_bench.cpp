// The poller's own work in watch mode against what it watches: korvane-poll's
// session and watch in process, with the built driver library and the
// in-process simulator, in virtual time (--speed 0). 40 units hold N points
// (index 12, its groups and sub-indices 0-2); the watch reads every point once a
// second. A run of W refreshes and one of W + M are timed; their difference
// is the CPU time of M seconds of host time in steady state, once every
// point has its value:
//   cpu_pct  CPU time per second of host time, in % of one core.
// It counts everything in the process: the poller's tracking of requests
// and its table, and the driver and the simulator beneath it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "modes/modes.h"
#include "output/output.h"
#include "session/session.h"

namespace pollbench {
namespace {

constexpr int kUnits = 40;
constexpr int kSubIndices = 3;
constexpr int kWarmRefreshes = 3;
constexpr int kMeasuredRefreshes = 60;
constexpr uint32_t kIntervalMs = 1000;

std::string Address(int unit) { return "1:" + std::to_string(unit + 1); }

// The simulator's configuration with points points spread round the units;
// written to a file of its own, whose path it returns.
std::string WriteSimulator(int points) {
  nlohmann::json units = nlohmann::json::array();
  for (int u = 0; u < kUnits; ++u) {
    nlohmann::json values = nlohmann::json::object();
    for (int i = u; i < points; i += kUnits) {
      const int k = i / kUnits;
      values["12." + std::to_string(k / kSubIndices) + "." + std::to_string(k % kSubIndices)] =
          20.0 + (k % 10);
    }
    const int groups = (points / kUnits + kSubIndices) / kSubIndices;
    units.push_back({{"address", Address(u)}, {"groups", groups}, {"points", values}});
  }
  nlohmann::json config = {{"database", KORVANE_SAMPLE_DATABASE},
                           {"startTime", "2024-05-01T12:00:00Z"},
                           {"units", units}};
  const std::string path = "/tmp/korvane-poll-bench-" + std::to_string(::getpid()) + "-" +
                           std::to_string(points) + ".json";
  std::ofstream(path) << config.dump();
  return path;
}

// The command line: every unit, then its points as ranges of sub-indices.
std::vector<std::string> Arguments(int points, const std::string& sim, int refreshes) {
  std::vector<std::string> args = {"--speed",   "0",
                                   "--db",      KORVANE_SAMPLE_DATABASE,
                                   "--driver",  KORVANE_DRIVER_PATH,
                                   "--port",    "sim:" + sim,
                                   "--units",   std::to_string(kUnits),
                                   "--timeout", "3600",
                                   "--format",  "json",
                                   "--watch",   std::to_string(kIntervalMs),
                                   "--count",   std::to_string(refreshes)};
  for (int u = 0; u < kUnits; ++u) {
    const int perUnit = (points - u + kUnits - 1) / kUnits;
    if (perUnit <= 0) continue;
    args.push_back(Address(u));
    for (int k = 0; k < perUnit; k += kSubIndices) {
      const int last = std::min(perUnit, k + kSubIndices) - 1;
      const std::string group = "12/" + std::to_string(k / kSubIndices) + ".";
      args.push_back(group + std::to_string(k % kSubIndices) + "-" + group +
                     std::to_string(last % kSubIndices) + ":real");
    }
  }
  return args;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One whole watch of refreshes, its output discarded; its CPU seconds, or
// a negative number when it failed.
double TimedWatch(const std::vector<std::string>& args) {
  const poll::ParseOutcome parsed = poll::ParseCommandLine(args);
  if (!parsed.options) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return -1;
  }
  std::ostringstream out;
  std::ostringstream err;
  const double start = CpuSeconds();
  {
    poll::Output output(parsed.options->format, out, &err);
    poll::Session session(*parsed.options, output, err);
    if (session.Setup() != 0 || poll::RunWatch(*parsed.options, session, output, false) != 0) {
      std::fprintf(stderr, "%s", err.str().c_str());
      return -1;
    }
  }
  return CpuSeconds() - start;
}

void Watch(benchmark::State& state, int measured) {
  const int points = static_cast<int>(state.range(0));
  const std::string sim = WriteSimulator(points);
  const auto shortRun = Arguments(points, sim, kWarmRefreshes);
  const auto longRun = Arguments(points, sim, kWarmRefreshes + measured);
  double pct = 0;
  for (auto _ : state) {
    const double a = TimedWatch(shortRun);
    const double b = TimedWatch(longRun);
    if (a < 0 || b < 0) {
      state.SkipWithError("the watch failed");
      break;
    }
    pct = (b - a) / (measured * kIntervalMs / 1000.0) * 100.0;
  }
  std::remove(sim.c_str());
  state.counters["cpu_pct"] = pct;
}

void WatchCpu(benchmark::State& state) { Watch(state, kMeasuredRefreshes); }
void WatchSmoke(benchmark::State& state) { Watch(state, 1); }

BENCHMARK(WatchCpu)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WatchSmoke)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pollbench
