// The bus's pace against what the line allows: the driver and the simulator
// on a line paced at 115200 or 9600 baud with a 2 ms unit turnaround, in
// virtual time. Each run takes 40 units into use and reads N scan-list
// points once, then measures
//  - a full refresh: in steady state, the time one round of the scheduler
//    takes to read every cached element again, against the wire's bound
//    for it (the bytes both ways at ten bits a byte, plus one turnaround per
//    request);
//  - a cache-miss read: ten reads of points not cached, entered at spread
//    times, from entry to answer, against each one's round trip on the wire
//    (request, acknowledgement and reply) plus the turnaround.
// Arguments: points, baud, and 1 for PollInterval=0 with AnswerOnReply=1
// (0: the defaults). The reported time is the refresh's, in virtual time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bus_line.h"

namespace busbench {
namespace {

constexpr uint32_t kLimitMs = 20'000'000;
constexpr int kCycles = 2;
constexpr int kMisses = 10;

struct Refresh {
  double periodMs = 0;
  double boundMs = 0;
  double requests = 0;
};

// Data frames of the driver from index from on, as positions in sent().
std::vector<size_t> Requests(const BusLine& line, size_t from) {
  std::vector<size_t> out;
  for (size_t i = from; i < line.sent().size(); ++i) {
    if (line.sent()[i].data) out.push_back(i);
  }
  return out;
}

// The request after those that together ask for parameters parameters, from
// position from on; 0 when the driver has not written it yet.
size_t RequestAfter(const BusLine& line, size_t from, int64_t parameters) {
  int64_t asked = 0;
  for (size_t i : Requests(line, from)) {
    if (asked >= parameters) return i;
    asked += line.sent()[i].parameters;
  }
  return 0;
}

uint64_t BytesBetween(const std::vector<Frame>& frames, uint32_t from, uint32_t to) {
  uint64_t bytes = 0;
  for (const Frame& f : frames) {
    if (f.at >= from && f.at < to) bytes += f.bytes;
  }
  return bytes;
}

bool MeasureRefresh(BusLine& line, Refresh* r) {
  // One round to settle, then kCycles rounds measured.
  const size_t start = line.sent().size();
  size_t first = 0;
  if (!line.RunUntil([&] { return (first = RequestAfter(line, start, line.elements())) != 0; },
                     kLimitMs))
    return false;
  size_t last = 0;
  if (!line.RunUntil(
          [&] {
            return (last = RequestAfter(line, first, int64_t{kCycles} * line.elements())) != 0;
          },
          kLimitMs))
    return false;
  const uint32_t from = line.sent()[first].at;
  const uint32_t to = line.sent()[last].at;
  const size_t requests = Requests(line, first).size() - Requests(line, last).size();
  const uint64_t bytes =
      BytesBetween(line.sent(), from, to) + BytesBetween(line.received(), from, to);
  r->periodMs = static_cast<double>(to - from) / kCycles;
  r->requests = static_cast<double>(requests) / kCycles;
  r->boundMs = (line.LineMs(bytes) + static_cast<double>(requests) * line.turnaroundMs()) / kCycles;
  return true;
}

struct Miss {
  double latencyMs = 0;
  double wireMs = 0;
};

// The last request for index 12 and what the unit sent for it: its link
// acknowledgement and its reply.
double MissWireMs(const BusLine& line) {
  const auto& sent = line.sent();
  auto request = std::find_if(sent.rbegin(), sent.rend(), [](const Frame& f) {
    return f.data && f.command == 0x6B && f.index == 12;
  });
  if (request == sent.rend()) return 0;
  uint64_t bytes = request->bytes;
  bool ack = false;
  bool reply = false;
  for (const Frame& f : line.received()) {
    if (f.at < request->at) continue;
    if (!f.data && !ack) {
      ack = true;
      bytes += f.bytes;
    } else if (f.data && !reply && f.command == 0x6B && f.index == 12) {
      reply = true;
      bytes += f.bytes;
    }
  }
  return line.LineMs(bytes) + line.turnaroundMs();
}

bool MeasureMisses(BusLine& line, std::vector<Miss>* misses) {
  for (int k = 0; k < kMisses; ++k) {
    // Spread over the phases of the scheduler and the cache pass.
    hostcomm::Advance(static_cast<uint32_t>(10 + (k * 137) % 1000));
    auto read = line.ReadAndWait(k, 0, 60000);
    if (read->Busy() || read->dcb.result != 0) return false;
    misses->push_back({static_cast<double>(read->dcb.elapsed), MissWireMs(line)});
  }
  return true;
}

void Report(benchmark::State& state, const Refresh& r, const std::vector<Miss>& misses) {
  double latency = 0;
  double wire = 0;
  double worst = 0;
  for (const Miss& m : misses) {
    latency += m.latencyMs / misses.size();
    wire += m.wireMs / misses.size();
    worst = std::max(worst, m.wireMs > 0 ? m.latencyMs / m.wireMs : 0);
  }
  state.SetIterationTime(r.periodMs / 1000.0);
  state.counters["refresh_ms"] = r.periodMs;
  state.counters["refresh_bound_ms"] = r.boundMs;
  state.counters["refresh_ratio"] = r.boundMs > 0 ? r.periodMs / r.boundMs : 0;
  state.counters["requests"] = r.requests;
  state.counters["miss_ms"] = latency;
  state.counters["miss_wire_ms"] = wire;
  state.counters["miss_ratio"] = wire > 0 ? latency / wire : 0;
  state.counters["miss_worst_ratio"] = worst;
}

void BusPacing(benchmark::State& state) {
  LineSetup setup;
  setup.points = static_cast<int>(state.range(0));
  setup.baud = static_cast<uint32_t>(state.range(1));
  if (state.range(2) != 0) setup.settings = {{"PollInterval", "0"}, {"AnswerOnReply", "1"}};
  for (auto _ : state) {
    BusLine line(setup);
    if (!line.error().empty()) {
      state.SkipWithError(line.error().c_str());
      return;
    }
    Refresh refresh;
    std::vector<Miss> misses;
    if (!line.TakeUnitsAndReadAll(kLimitMs) || !MeasureRefresh(line, &refresh) ||
        !MeasureMisses(line, &misses)) {
      state.SkipWithError("the run did not finish in time");
      return;
    }
    Report(state, refresh, misses);
  }
}

BENCHMARK(BusPacing)
    ->ArgNames({"points", "baud", "fast"})
    ->ArgsProduct({{1000, 10000}, {115200, 9600}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The test command's smoke run: a few points, both kinds of settings.
void BusPacingSmoke(benchmark::State& state) { BusPacing(state); }
BENCHMARK(BusPacingSmoke)
    ->ArgNames({"points", "baud", "fast"})
    ->ArgsProduct({{80}, {115200}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace busbench
