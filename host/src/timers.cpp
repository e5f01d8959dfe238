#include "timers.h"

#include <iterator>
#include <map>

#include "clock.h"
#include "driver_calls.h"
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
  std::map<int16_t, Timer> table;
  uint64_t starts = 0;
  // Not put back by Reset: a driver that outlives a reset must not reach a
  // timer created after it with an id it kept from before.
  int16_t lastId = -1;
};

Timers& State() {
  static Timers t;
  return t;
}

Timer* Find(int16_t id) {
  auto& t = State().table;
  auto it = t.find(id);
  return it != t.end() ? &it->second : nullptr;
}

Timer* Earliest() {
  Timer* best = nullptr;
  for (auto& [id, t] : State().table) {
    if (!t.pending) continue;
    if (best == nullptr || t.due < best->due || (t.due == best->due && t.order < best->order)) {
      best = &t;
    }
  }
  return best;
}

}  // namespace

void ResetTimers() {
  auto& s = State();
  s.table.clear();
  s.starts = 0;
}

std::function<void()> SaveTimers() {
  // lastId stays as it is at the restore, for the same reason as at a reset.
  return [table = State().table, starts = State().starts] {
    State().table = table;
    State().starts = starts;
  };
}

int16_t CreateTimer(int16_t channel, TimerFunction fn) {
  auto& s = State();
  if (fn == nullptr || s.table.size() >= kMaxTimers) {
    Log("TimerCreate refused for channel " + std::to_string(channel));
    return -1;
  }
  do {
    s.lastId = static_cast<int16_t>(s.lastId >= 0x7fff - 1 ? 0 : s.lastId + 1);
  } while (s.table.count(s.lastId) != 0);
  s.table[s.lastId] = Timer{channel, fn, false, 0, 0};
  return s.lastId;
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
  // The table may change while fn runs (TimerCreate): t must not be used after.
  CountTimerCall(channel);
  fn(channel);
  return true;
}

void DropTimers(const std::function<bool(TimerFunction)>& drop) {
  auto& table = State().table;
  for (auto it = table.begin(); it != table.end();) {
    it = drop(it->second.fn) ? table.erase(it) : std::next(it);
  }
}

}  // namespace hostcomm
