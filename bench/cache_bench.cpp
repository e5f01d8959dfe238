// The cache's costs for N cached points over 40 units: requests entering,
// cache-timer passes, scheduler runs, one second of a host that re-reads
// every point once a second, and the heap a cached point takes.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench_channel.h"
#include "driver_heap.h"
#include "entry/driver_entry.h"
#include "transaction/transaction.h"

namespace bench {
namespace {

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : {100, 1000, 10000, 50000, 100000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

// N reads of points already cached.
void EnterRequestHit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel;
  channel.Prepare(n);
  channel.SubmitAll();
  channel.WithdrawAll();
  channel.MarkAll(true);
  for (auto _ : state) {
    channel.SubmitAll();
    state.PauseTiming();
    channel.WithdrawAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(EnterRequestHit)->Apply(Sizes);

// N reads of points not cached yet: the cache grows from nothing to N.
void EnterRequestMiss(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel;
  channel.Prepare(n);
  for (auto _ : state) {
    channel.SubmitAll();
    state.PauseTiming();
    channel.Clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(EnterRequestMiss)->Apply(Sizes);

// One cache-timer pass with N reads waiting on N elements that hold nothing.
void CacheTimerNoneAnswerable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel;
  channel.Prepare(n);
  channel.SubmitAll();
  for (auto _ : state) CacheTimer(channel.slot(), LetGoOfElement);
  if (Stat(channel.ch(), kStatOutstandingDcbs) != n) state.SkipWithError("a read was answered");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(CacheTimerNoneAnswerable)->Apply(Sizes);

// One cache-timer pass answering N reads from N valid elements.
void CacheTimerAllAnswerable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel;
  channel.Prepare(n);
  channel.SubmitAll();
  channel.MarkAll(true);
  channel.WithdrawAll();
  for (auto _ : state) {
    state.PauseTiming();
    channel.SubmitAll();
    state.ResumeTiming();
    CacheTimer(channel.slot(), LetGoOfElement);
  }
  if (Stat(channel.ch(), kStatOutstandingDcbs) != 0) state.SkipWithError("a read still waits");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(CacheTimerAllAnswerable)->Apply(Sizes);

// One scheduler run over N valid elements with nothing waiting: it picks the
// next element of the rotation and sends its read.
void RequestTimerRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel;
  channel.Prepare(n);
  channel.SubmitAll();
  channel.WithdrawAll();
  channel.MarkAll(true);
  int sent = 0;
  for (auto _ : state) {
    RequestTimer(channel.slot());
    if (++sent == 1000) {
      channel.loop().PopWritten();
      sent = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RequestTimerRun)->Apply(Sizes);

// One second of a host that reads every one of N points once a second, as
// I/O servers do: N reads entering and the cache-timer pass that answers
// them.
void RunHostSecond(benchmark::State& state, const std::string& settings) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel(settings);
  channel.Prepare(n);
  channel.SubmitAll();
  channel.MarkAll(true);
  CacheTimer(channel.slot(), LetGoOfElement);
  for (auto _ : state) {
    channel.SubmitAll();
    CacheTimer(channel.slot(), LetGoOfElement);
  }
  if (Stat(channel.ch(), kStatOutstandingDcbs) != 0) state.SkipWithError("a read still waits");
  state.SetItemsProcessed(state.iterations() * n);
}
void HostSecond(benchmark::State& state) { RunHostSecond(state, ""); }
BENCHMARK(HostSecond)->Apply(Sizes);
// The same on a channel with AnswerOnReply, whose waiting reads are kept in
// the index by block as they join the queue.
void HostSecondAnswerOnReply(benchmark::State& state) { RunHostSecond(state, "AnswerOnReply=1"); }
BENCHMARK(HostSecondAnswerOnReply)->Apply(Sizes);

// With AnswerOnReply and N reads waiting, each on an element of its own that
// holds no value: one element becoming valid as a reply would leave it, the
// reads waiting on it answered and delivered, and a read of it entering
// again to wait. What the reply answers must not depend on how many other
// reads wait.
void ReplyAnswersItsReads(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel("AnswerOnReply=1");
  channel.Prepare(n);
  channel.SubmitAll();
  ChannelState* ch = channel.ch();
  std::vector<std::pair<CacheElement*, DCB*>> waiting;
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr; e = e->next) {
    if (e->waitingDcb != nullptr) waiting.emplace_back(e, e->waitingDcb);
  }
  if (waiting.size() != static_cast<size_t>(n)) {
    state.SkipWithError("not every read waits on an element of its own");
    return;
  }
  size_t k = 0;
  int64_t answered = 0;
  for (auto _ : state) {
    CacheElement* e = waiting[k].first;
    MarkValid(e);
    AnswerReadsWaitingOn(ch, e);
    answered += Stat(ch, kStatOutstandingDcbs) == n - 1 ? 1 : 0;
    DeliverAnswers(ch);
    e->status &= static_cast<uint16_t>(~kValueValid);
    Driver(waiting[k].second);
    k = k + 1 == waiting.size() ? 0 : k + 1;
  }
  if (answered != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("a reply did not answer its read");
  if (Stat(ch, kStatOutstandingDcbs) != n) state.SkipWithError("a read no longer waits");
}
BENCHMARK(ReplyAnswersItsReads)->Apply(Sizes);

// The driver's heap per cached point beyond the value's own bytes, with
// nothing waiting.
void HeapPerPoint(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchChannel channel;
  channel.Prepare(n);
  double perPoint = 0;
  for (auto _ : state) {
    const size_t before = DriverHeapBytes();
    channel.SubmitAll();
    channel.WithdrawAll();
    const size_t after = DriverHeapBytes();
    size_t valueBytes = 0;
    for (CacheElement* e = channel.ch()->cache.cacheHead; e != nullptr; e = e->next) {
      valueBytes += e->point.length;
    }
    perPoint = (static_cast<double>(after - before) - static_cast<double>(valueBytes)) / n;
    state.PauseTiming();
    channel.Clear();
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_point"] = perPoint;
}
BENCHMARK(HeapPerPoint)->Apply(Sizes)->Iterations(1);

}  // namespace
}  // namespace bench
