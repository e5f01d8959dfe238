#include "driver_calls.h"

#include <map>

#include "hostcomm/host.h"
#include "reset.h"

namespace hostcomm {
namespace {

std::map<int16_t, DriverCalls>& State() {
  static std::map<int16_t, DriverCalls> calls;
  return calls;
}

}  // namespace

void CountTimerCall(int16_t channel) { ++State()[channel].timers; }
void CountReceiveCall(int16_t channel) { ++State()[channel].receives; }

DriverCalls CallsInto(int16_t channel) {
  const auto it = State().find(channel);
  return it == State().end() ? DriverCalls{} : it->second;
}

void ResetDriverCalls() { State().clear(); }

}  // namespace hostcomm
