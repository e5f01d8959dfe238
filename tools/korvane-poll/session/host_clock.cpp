#include "session/host_clock.h"

#include <thread>

#include "output/utc_time.h"

namespace poll {

void HostClock::Start(hostcomm::ClockKind kind, double speed) {
  kind_ = kind;
  speed_ = speed;
  hostcomm::Reset(kind);
  hostStart_ = hostcomm::Now();
  steadyStart_ = std::chrono::steady_clock::now();
  utcStart_ = std::chrono::system_clock::now();
}

void HostClock::Pass(uint32_t ms) {
  hostcomm::Advance(ms);
  if (kind_ != hostcomm::ClockKind::Virtual || speed_ <= 0) return;
  const double wallMs = (hostcomm::Now() - hostStart_) / speed_;
  std::this_thread::sleep_until(steadyStart_ +
                                std::chrono::microseconds(static_cast<int64_t>(wallMs * 1000.0)));
}

std::chrono::system_clock::time_point HostClock::Utc() const {
  return utcStart_ + std::chrono::milliseconds(hostcomm::Now() - hostStart_);
}

std::string HostClock::Stamp() const { return FormatUtc(Utc()); }

}  // namespace poll
