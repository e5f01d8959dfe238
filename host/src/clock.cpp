// Advance and RunUntil: the one place that runs timers, reception and the
// host's poll, one at a time and never inside a call into the driver.
#include "clock.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "event_loop.h"
#include "hostcomm/host.h"
#include "log.h"
#include "ports.h"
#include "reset.h"
#include "timers.h"

namespace hostcomm {
namespace {

using Steady = std::chrono::steady_clock;

struct PollState {
  uint32_t interval = 0;
  std::function<void()> fn;
  uint64_t next = 0;
};

// Which clock runs and the virtual time: read at every call of the driver's
// time services, so kept apart from the rest and constant-initialised, with
// no guard to pass.
struct Reading {
  ClockKind kind = ClockKind::Virtual;
  uint64_t virtualNow = 0;
};
constinit Reading reading;

struct ClockState {
  Steady::time_point origin = Steady::now();
  PollState poll;
  bool running = false;  // inside Advance or RunUntil
};

ClockState& State() {
  static ClockState c;
  return c;
}

// Reception after every step: ports move their bytes, receive functions run,
// and the host's poll runs when bytes are waiting.
void Step() {
  const bool waiting = ServicePorts(ClockNow());
  auto& p = State().poll;
  if (waiting && p.fn) p.fn();
}

bool PollDue(uint64_t upTo) {
  const auto& p = State().poll;
  return p.interval != 0 && p.fn && p.next <= upTo;
}

void FirePoll() {
  auto& p = State().poll;
  ReachTime(p.next);
  p.next = ClockNow() + p.interval;
  // Copy: the poll function may replace itself through SetPoll.
  auto fn = p.fn;
  fn();
}

// Fires the next timer or poll due at or before upTo, earliest first.
bool FireNext(uint64_t upTo) {
  uint64_t timerDue = 0;
  const bool timer = NextTimerDue(&timerDue) && timerDue <= upTo;
  const bool poll = PollDue(upTo);
  if (!timer && !poll) return false;
  if (timer && (!poll || timerDue <= State().poll.next)) {
    FireNextTimer(upTo);
  } else {
    FirePoll();
  }
  return true;
}

void AdvanceVirtual(uint32_t ms) {
  const uint64_t target = reading.virtualNow + ms;
  // A timer that keeps starting itself for 0 ms would hold the clock still
  // for ever; past this many firings at one instant the step gives up.
  constexpr uint32_t kMaxFiringsAtOneTime = 100000;
  uint64_t instant = reading.virtualNow;
  uint32_t firings = 0;
  while (FireNext(std::max(target, reading.virtualNow))) {
    Step();
    if (reading.virtualNow != instant) {
      instant = reading.virtualNow;
      firings = 0;
    } else if (++firings > kMaxFiringsAtOneTime) {
      Log("timers keep firing without time passing: step stopped at " + std::to_string(instant) +
          " ms");
      break;
    }
  }
  reading.virtualNow = std::max(reading.virtualNow, target);
  Step();
}

// The real clock's event loop: due timers and polls, then a wait on the
// ports' devices until the next thing is due, at most maxWaitMs.
bool RunReal(uint64_t end, const std::function<bool()>* done, uint32_t maxWaitMs) {
  for (;;) {
    while (FireNext(ClockNow())) Step();
    Step();
    if (done != nullptr && (*done)()) return true;
    const uint64_t now = ClockNow();
    if (now >= end) return false;
    uint64_t wake = std::min(end, now + maxWaitMs);
    uint64_t due = 0;
    if (NextTimerDue(&due)) wake = std::min(wake, due);
    if (State().poll.interval != 0 && State().poll.fn) wake = std::min(wake, State().poll.next);
    wake = std::min(wake, NextPortWake());
    WaitForPortEvents(wake > now ? static_cast<uint32_t>(wake - now) : 0);
  }
}

struct Running {
  Running() { State().running = true; }
  ~Running() { State().running = false; }
};

bool Nested(const char* what) {
  if (!State().running) return false;
  Log(std::string(what) + " called from inside a timer, receive or poll function: ignored");
  return true;
}

}  // namespace

void ResetClock(ClockKind kind) {
  auto& c = State();
  reading.kind = kind;
  reading.virtualNow = 0;
  c.origin = Steady::now();
  c.poll = PollState{};
}

std::function<void()> SaveClock() {
  const ClockState& c = State();
  const uint64_t now = reading.virtualNow;
  const uint64_t pollNext = c.poll.next;
  return [now, pollNext] {
    auto& s = State();
    reading.virtualNow = now;
    s.poll.next = pollNext;
  };
}

uint64_t ClockNow() {
  if (reading.kind == ClockKind::Virtual) return reading.virtualNow;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - State().origin)
          .count());
}

bool VirtualClock() { return reading.kind == ClockKind::Virtual; }

void ReachTime(uint64_t t) {
  if (reading.kind == ClockKind::Virtual && reading.virtualNow < t) reading.virtualNow = t;
}

void Pause(uint32_t milliseconds) {
  if (reading.kind == ClockKind::Virtual) {
    reading.virtualNow += milliseconds;
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

ClockKind Clock() { return reading.kind; }

uint32_t Now() { return static_cast<uint32_t>(ClockNow()); }

void Advance(uint32_t ms) {
  if (Nested("Advance")) return;
  Running running;
  if (VirtualClock()) {
    AdvanceVirtual(ms);
  } else {
    RunReal(ClockNow() + ms, nullptr, ms);
  }
}

bool RunUntil(const std::function<bool()>& done, uint32_t limitMs, uint32_t stepMs) {
  if (Nested("RunUntil")) return false;
  if (done()) return true;
  Running running;
  if (stepMs == 0) stepMs = 1;
  if (!VirtualClock()) return RunReal(ClockNow() + limitMs, &done, stepMs);
  for (uint32_t spent = 0; spent < limitMs;) {
    const uint32_t step = std::min(stepMs, limitMs - spent);
    AdvanceVirtual(step);
    spent += step;
    if (done()) return true;
  }
  return false;
}

bool AdvanceToNextTimer() {
  uint64_t due = 0;
  if (!VirtualClock() || !NextTimerDue(&due)) return false;
  const uint64_t now = ClockNow();
  Advance(due > now ? static_cast<uint32_t>(std::min<uint64_t>(due - now, UINT32_MAX)) : 0);
  return true;
}

void SetPoll(uint32_t intervalMs, std::function<void()> fn) {
  auto& p = State().poll;
  p.interval = intervalMs;
  p.fn = intervalMs != 0 ? std::move(fn) : nullptr;
  p.next = ClockNow() + intervalMs;
}

}  // namespace hostcomm
