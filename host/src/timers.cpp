#include "timers.h"

#include <limits>
#include <vector>

#include "clock.h"
#include "log.h"
#include "reset.h"

namespace hostcomm {
namespace {

struct Timer {
  int16_t channel = 0;
  TimerFunction fn = nullptr;
  bool pending = false;
  uint64_t due = 0;
  uint64_t order = 0;  // start order: equal due times fire in the order started
};

// More than any sane number of channels needs (three per channel), small
// enough that the linear search for the next due timer stays cheap.
constexpr size_t kMaxTimers = 4096;

struct Timers {
  std::vector<Timer> table;
  uint64_t starts = 0;
};

Timers& State() {
  static Timers t;
  return t;
}

Timer* Find(int16_t id) {
  auto& t = State().table;
  if (id < 0 || static_cast<size_t>(id) >= t.size() || t[id].fn == nullptr) return nullptr;
  return &t[id];
}

Timer* Earliest() {
  Timer* best = nullptr;
  for (Timer& t : State().table) {
    if (!t.pending) continue;
    if (best == nullptr || t.due < best->due || (t.due == best->due && t.order < best->order)) {
      best = &t;
    }
  }
  return best;
}

}  // namespace

void ResetTimers() { State() = Timers{}; }

int16_t CreateTimer(int16_t channel, TimerFunction fn) {
  auto& t = State().table;
  if (fn == nullptr || t.size() >= kMaxTimers) {
    Log("TimerCreate refused for channel " + std::to_string(channel));
    return -1;
  }
  t.push_back(Timer{channel, fn, false, 0, 0});
  return static_cast<int16_t>(t.size() - 1);
}

void StartTimer(int16_t id, int32_t milliseconds) {
  Timer* t = Find(id);
  if (t == nullptr) return;
  const uint64_t ms = milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 0;
  t->pending = true;
  t->due = ClockNow() + ms;
  t->order = ++State().starts;
}

void StopTimer(int16_t id) {
  if (Timer* t = Find(id)) t->pending = false;
}

bool NextTimerDue(uint64_t* due) {
  const Timer* t = Earliest();
  if (t == nullptr) return false;
  *due = t->due;
  return true;
}

bool FireNextTimer(uint64_t upTo) {
  Timer* t = Earliest();
  if (t == nullptr || t->due > upTo) return false;
  t->pending = false;
  const TimerFunction fn = t->fn;
  const int16_t channel = t->channel;
  ReachTime(t->due);
  // The table may grow while fn runs (TimerCreate): t must not be used after.
  fn(channel);
  return true;
}

void DropTimers(const std::function<bool(TimerFunction)>& drop) {
  for (Timer& t : State().table) {
    if (t.fn != nullptr && drop(t.fn)) {
      t.fn = nullptr;
      t.pending = false;
    }
  }
}

}  // namespace hostcomm
