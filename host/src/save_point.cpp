// A save point of the host (hostcomm::SavePoint): the clock, the timers, the
// ports and the configuration of a running driver, put back as they were.
#include "reset.h"

namespace hostcomm {
namespace {
enum Part { kClock, kTimers, kPorts, kProfile };
}  // namespace

SavePoint::SavePoint() : parts_{SaveClock(), SaveTimers(), SavePorts(), SaveProfile()} {}

void SavePoint::Restore() const {
  // Ports first, as at a reset: a dropped port takes nothing with it that
  // the clock's event loop still watches.
  parts_[kPorts]();
  DiscardLoopBytes();
  parts_[kTimers]();
  parts_[kClock]();
  parts_[kProfile]();
  ResetRecords();
  ResetDriverErrors();
  ResetDebugTexts();
}

}  // namespace hostcomm
