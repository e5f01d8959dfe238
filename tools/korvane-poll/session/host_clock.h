// Host time as the poller runs it: the host stand-in's clock, paced against
// the wall clock by --speed, and the UTC stamps of what happens in it.
#pragma once

#include <hostcomm/host.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace poll {

class HostClock {
 public:
  // Resets the host with the clock kind. speed: host ms per wall ms; 0 lets
  // a virtual clock run as fast as it can.
  void Start(hostcomm::ClockKind kind, double speed);
  // Moves host time forward by ms (timers fire, reception is polled) and,
  // on a paced virtual clock, waits until the wall clock has caught up.
  void Pass(uint32_t ms);
  uint32_t Now() const { return hostcomm::Now(); }
  // The wall-clock time that host time stands for.
  std::chrono::system_clock::time_point Utc() const;
  std::string Stamp() const;
  hostcomm::ClockKind kind() const { return kind_; }
  double speed() const { return speed_; }

 private:
  hostcomm::ClockKind kind_ = hostcomm::ClockKind::Virtual;
  double speed_ = 1;
  uint32_t hostStart_ = 0;
  std::chrono::steady_clock::time_point steadyStart_;
  std::chrono::system_clock::time_point utcStart_;
};

}  // namespace poll
